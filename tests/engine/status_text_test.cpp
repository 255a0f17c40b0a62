#include "engine/status_text.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(StatusText, KeepsTheFirst79CharactersAndReplacesTheWholeText) {
    StatusText status;
    status.set("Trying %s.", std::string(100, 'x').c_str());
    EXPECT_EQ(status.text().size(), 79u);
    status.set("Failed %s (%s).", "a", "b");
    EXPECT_EQ(status.text(), "Failed a (b).");
}

} // namespace
} // namespace quorvex

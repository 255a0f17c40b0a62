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

    // "Trying " and 36 two-byte letters: byte 79 would split the 37th.
    std::string name;
    for (int i = 0; i < 40; ++i) {
        name += "\xC3\xA9"; // é
    }
    status.set("Trying %s.", name.c_str());
    EXPECT_EQ(status.text(), "Trying " + name.substr(0, 72));
}

} // namespace
} // namespace quorvex

// The drift history file: bounded, kept across runs, and tolerant of entries
// it cannot read.
#include "config/drift_history.h"
#include "support/scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DriftHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { m_file = DriftHistory::besideLog(m_folder / "quorvex.log"); }

    const quorvex::testing::ScratchFolder m_scratch{"quorvex-history"};
    const fs::path m_folder = m_scratch.path();
    fs::path m_file;
};

TEST_F(DriftHistoryTest, KeepsTheNewestCorrectionsAcrossRunsAndSkipsBrokenEntries) {
    EXPECT_EQ(m_file, m_folder / "quorvex-drift.ini");
    {
        // A full history, one entry of which someone's editor broke.
        std::ofstream out(m_file);
        out << "[History]\nCount=" << DriftHistory::Capacity << "\n";
        for (std::size_t i = 0; i < DriftHistory::Capacity; ++i) {
            out << "Correction"
                << (i < 10    ? "00"
                    : i < 100 ? "0"
                              : "")
                << i << '=' << (i == 1 ? std::string("12 x") : std::to_string(1000 + i) + " -7")
                << "\n";
        }
    }
    DriftHistory history(m_file);
    history.load();
    ASSERT_EQ(history.samples().size(), DriftHistory::Capacity - 1);
    ASSERT_FALSE(history.append({5000, 1}).has_value());
    ASSERT_FALSE(history.append({5001, 2}).has_value());

    // The oldest went; the next run finds the rest in order.
    DriftHistory reloaded(m_file);
    reloaded.load();
    ASSERT_EQ(reloaded.samples().size(), DriftHistory::Capacity);
    EXPECT_EQ(reloaded.samples().front(), (DriftSample{1002, -7}));
    EXPECT_EQ(reloaded.samples().back(), (DriftSample{5001, 2}));
}

} // namespace
} // namespace quorvex

// The drift history file: bounded, kept across runs, untouched by a dry run,
// and tolerant of entries it cannot read.
#include "config/drift_history.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DriftHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvex-history-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = DriftHistory::besideLog(m_folder / "quorvex.log");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    fs::path m_folder;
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

TEST_F(DriftHistoryTest, AReadOnlyHistoryShowsTheFileButNeverWritesIt) {
    DriftHistory history(m_file);
    ASSERT_FALSE(history.append({1, 250}).has_value());
    DriftHistory dryRun(m_file, /*readOnly=*/true);
    dryRun.load();
    ASSERT_FALSE(dryRun.append({2, 500}).has_value());
    ASSERT_FALSE(dryRun.clear().has_value());
    DriftHistory reloaded(m_file);
    reloaded.load();
    EXPECT_EQ(reloaded.samples(), (std::vector<DriftSample>{{1, 250}}));
}

} // namespace
} // namespace quorvex

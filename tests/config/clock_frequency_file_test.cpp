// The saved clock frequency: what a restart finds, whatever the file holds.

#include "config/clock_frequency_file.h"
#include "support/scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch folder, and the frequency file sits in a "state" subfolder that
// does not exist until something writes it.
class ClockFrequencyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs after the members are built, so m_folder is already set here.
        m_file = ClockFrequencyFile::besideLog(m_folder / "state" / "quorvex.log");
    }
    void write(const std::string& text) {
        // The folder is made here because a test may write malformed content before any save has
        // created it.
        fs::create_directories(m_file.parent_path());
        std::ofstream(m_file) << text;
    }
    std::string text() const {
        std::ostringstream out;
        // The raw text is read back so the tests can check the exact format, not just a value that
        // parses.
        out << std::ifstream(m_file).rdbuf();
        return out.str();
    }

    const quorvex::testing::ScratchFolder m_scratch{"quorvex-frequency"};
    // This member uses m_scratch, so it must stay declared after it; members are built in
    // declaration order.
    const fs::path m_folder = m_scratch.path();
    fs::path m_file;
};

TEST_F(ClockFrequencyFileTest, KeepsTheFrequencyAcrossRunsAndWritesOnlyAChange) {
    EXPECT_EQ(m_file, m_folder / "state" / "quorvex-frequency");
    ClockFrequencyFile file(m_file);
    const auto none = file.load();
    EXPECT_FALSE(none.ppm);
    EXPECT_EQ(none.note, "") << "a first start is no fault";

    // The value is written with six decimals and a newline, so -49.8735124 is stored as
    // -49.873512, and a reload gives that rounded value.
    EXPECT_EQ(file.save(-49.8735124), std::nullopt); // the folder is created
    EXPECT_EQ(text(), "-49.873512\n");
    EXPECT_EQ(ClockFrequencyFile(m_file).load().ppm, -49.873512);

    // A change below the step is not worth a write; a larger one is.
    EXPECT_EQ(file.keep(-49.87), std::nullopt);
    EXPECT_EQ(text(), "-49.873512\n");
    // -49.87 is 0.0035 from the stored value and is not written; -49.5 is about 0.37 away and is.
    // The step lies between those two distances.
    EXPECT_EQ(file.keep(-49.5), std::nullopt);
    EXPECT_EQ(text(), "-49.500000\n");

    // A dry run reads but never writes.
    ClockFrequencyFile dry(m_file, true);
    EXPECT_EQ(dry.load().ppm, -49.5);
    EXPECT_EQ(dry.save(12.0), std::nullopt);
    EXPECT_EQ(text(), "-49.500000\n");
}

TEST_F(ClockFrequencyFileTest, AMalformedFileGivesNoFrequencyAndANote) {
    // None of these parse to an accepted frequency. The list covers empty text, trailing text, a
    // comma decimal, NaN, infinity, 600, 1e9 and hex. Each note names the file.
    for (const char* content : {"", "abc", "12 13", "-49,5", "nan", "inf", "600", "1e9", "0x10"}) {
        write(content);
        const auto loaded = ClockFrequencyFile(m_file).load();
        EXPECT_FALSE(loaded.ppm) << content;
        EXPECT_NE(loaded.note.find(m_file.string()), std::string::npos) << content;
    }
    // Surrounding spaces and a CRLF ending are accepted.
    write("  17.25\r\n");
    EXPECT_EQ(ClockFrequencyFile(m_file).load().ppm, 17.25);
}

} // namespace
} // namespace quorvex

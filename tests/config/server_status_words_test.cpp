/*
 * Checks that serverStatusWords turns a ServerRecord's last outcome code and its attempt and
 * success counters into three texts: a recent status, a recent quality and a success percentage.
 * Every case builds its record through withHistory, so only those three counters differ from a
 * default record.
 */
#include "config/server_record.h"
#include "config/server_status_words.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Only LastSuccessful, NumberOfAttempts and NumberOfSuccess are set; every other field keeps the
// default a ServerRecord is built with.
ServerRecord withHistory(std::int32_t lastSuccessful, std::uint32_t attempts,
                         std::uint32_t successes) {
    ServerRecord record;
    record.LastSuccessful = lastSuccessful;
    record.NumberOfAttempts = attempts;
    record.NumberOfSuccess = successes;
    return record;
}

// Every row uses 4 attempts and 1 success, so only the outcome code varies; codes 0 and 6, just
// outside 1 to 5, both give "Unknown" twice.
TEST(ServerStatusWords, EachOutcomeHasItsStatusAndQualityWords) {
    const struct {
        std::int32_t code;
        const char* status;
        const char* quality;
    } table[] = {
        {1, "Available", "Valid"},          {2, "Unresponsive", "Invalid"},
        {3, "Unreachable", "Invalid"},      {4, "Available", "Unlocked"},
        {5, "Available", "Too much drift"}, {0, "Unknown", "Unknown"},
        {6, "Unknown", "Unknown"},
    };
    for (const auto& row : table) {
        // Streaming the code into each expectation names the row that failed.
        const ServerStatusWords words = serverStatusWords(withHistory(row.code, 4, 1));
        EXPECT_EQ(words.recentStatus, row.status) << row.code;
        EXPECT_EQ(words.recentQuality, row.quality) << row.code;
    }
}

TEST(ServerStatusWords, SuccessIsCutOffAndUnknownWithoutAttempts) {
    // 3 of 4 is exactly 75; the next line's 2 of 3 is 66.67 and shows "66%", so the percentage is
    // cut, not rounded.
    EXPECT_EQ(serverStatusWords(withHistory(1, 4, 3)).success, "75%");
    EXPECT_EQ(serverStatusWords(withHistory(1, 3, 2)).success, "66%");
    EXPECT_EQ(serverStatusWords(withHistory(2, 5, 0)).success, "0%");
    EXPECT_EQ(serverStatusWords(withHistory(2, 5, 0)).recentQuality, "Invalid");
    EXPECT_EQ(serverStatusWords(withHistory(1, 7, 7)).success, "100%");

    // No attempts yet, or a count that cannot be right: "0%" and an unknown quality.
    ServerStatusWords words = serverStatusWords(withHistory(1, 0, 0));
    EXPECT_EQ(words.success, "0%");
    EXPECT_EQ(words.recentStatus, "Available");
    EXPECT_EQ(words.recentQuality, "Unknown");
    // Three successes out of two attempts is the impossible count: the success text falls to "0%"
    // and the quality to "Unknown", as with no attempts.
    words = serverStatusWords(withHistory(4, 2, 3));
    EXPECT_EQ(words.success, "0%");
    EXPECT_EQ(words.recentQuality, "Unknown");

    // Large counters do not overflow the percentage.
    EXPECT_EQ(serverStatusWords(withHistory(1, 4'000'000'000u, 3'000'000'000u)).success, "75%");
}

} // namespace
} // namespace quorvex

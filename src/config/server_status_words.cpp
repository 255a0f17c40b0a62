/*
 * Turns a record's LastSuccessful code and its two counters into the three cells of one status
 * row. The status and quality words come from fixed switches, so the row never holds a null
 * pointer. The success percentage is only formed when the counters agree with each other.
 */
#include "config/server_status_words.h"

#include "config/server_record.h"

#include <cstdio>

namespace quorvex {

const char* recentStatusWord(std::int32_t lastSuccessful) {
    switch (lastSuccessful) {
    // Codes 4 and 5 read as reachable here, while the quality word below still tells them apart
    // from 1.
    case 1:
    case 4:
    case 5:
        return "Available";
    case 2:
        return "Unresponsive";
    case 3:
        return "Unreachable";
    default:
        return "Unknown";
    }
}

const char* recentQualityWord(std::int32_t lastSuccessful) {
    switch (lastSuccessful) {
    case 1:
        return "Valid";
    case 2:
    case 3:
        return "Invalid";
    case 4:
        return "Unlocked";
    case 5:
        return "Too much drift";
    default:
        return "Unknown";
    }
}

ServerStatusWords serverStatusWords(const ServerRecord& record) {
    ServerStatusWords words{recentStatusWord(record.LastSuccessful),
                            recentQualityWord(record.LastSuccessful), "0%"};
    const std::uint32_t attempts = record.NumberOfAttempts;
    const std::uint32_t successes = record.NumberOfSuccess;
    // Zero attempts, or more successes than attempts (5 of 3, say), keep "0%" and override the
    // quality word with "Unknown", even for a code that had a word of its own.
    if (attempts > 0 && successes <= attempts) {
        // Computed in floating point and cut off: 2 of 3 reads 66%.
        const double percent = static_cast<double>(successes) * 100.0 / attempts;
        // The largest text is "100%", so 16 bytes leave room.
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
        words.success = text;
    } else {
        words.recentQuality = "Unknown";
    }
    return words;
}

} // namespace quorvex

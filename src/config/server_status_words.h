#pragma once
// How a server's last outcome and its reliability read in the server status
// list: the "Recent Status", "Recent Quality" and "Success" columns. The
// Status page and `quorvex-sync --list` show the same words.

#include <cstdint>
#include <string>

namespace quorvex {

struct ServerRecord;

// The reachability word of a LastSuccessful code ("Available", "Unresponsive", ...).
const char* recentStatusWord(std::int32_t lastSuccessful);
// The answer-quality word of a LastSuccessful code ("Valid", "Unlocked", ...).
const char* recentQualityWord(std::int32_t lastSuccessful);

struct ServerStatusWords {
    std::string recentStatus;
    std::string recentQuality;
    std::string success; // "75%"
};

// The three cells of one row: with no attempts (or more successes than
// attempts) the success reads "0%" and the quality "Unknown".
ServerStatusWords serverStatusWords(const ServerRecord& record);

} // namespace quorvex

#pragma once

#include <cstdint>

namespace quorvex {

// Outcome of one query, and of a server's last attempt (stored as LastSuccessful).
enum class QueryStatus : std::int32_t {
    Available = 1,
    Unresponsive = 2,
    Unreachable = 3,
    Unlocked = 4,
    TooMuchDrift = 5,
};

const char* queryStatusName(QueryStatus status);

} // namespace quorvex

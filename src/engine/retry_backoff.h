#pragma once
// When to try again after an update failed on every server: after 1 minute,
// then 2, 4, 8 and so on, never longer than the update interval, until an
// update succeeds. Times are on the monotonic clock, so setting the wall
// clock neither hastens nor delays a try.

#include <cstdint>
#include <optional>

namespace quorvex {

class RetryBackoff {
public:
    static constexpr std::int64_t FirstDelayUs = 60'000'000;

    // Plans the next try after a failure at nowUs (monotonic µs); capUs is the
    // longest delay (the update interval; never below the first delay).
    // Returns the delay, µs.
    std::int64_t failed(std::int64_t nowUs, std::int64_t capUs);
    // An update succeeded, or trying again is pointless: no tries planned.
    void reset();
    // True once when the planned try has come; the next is planned by the
    // next failure.
    bool take(std::int64_t nowUs);
    // The planned try, monotonic µs; empty: none.
    std::optional<std::int64_t> nextUs() const { return m_nextUs; }

private:
    int m_failures = 0; // in a row, since the last success
    std::optional<std::int64_t> m_nextUs;
};

} // namespace quorvex

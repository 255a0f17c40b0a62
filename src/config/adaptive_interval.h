#pragma once
// How long to wait between two timed updates: the fixed interval, or the time
// the clock needs at its measured drift rate to drift by the desired accuracy,
// divided by the safety factor and kept within the bounds.

#include <cstdint>

namespace quorvex {

struct UpdateSettings;
class DriftStatistics;

// Computes UpdateSpan (seconds) and stores it in the statistics. now: seconds since 1970.
std::uint32_t computeUpdateInterval(const UpdateSettings& settings, DriftStatistics& statistics,
                                    std::int32_t now);

// The Update page's schedule.
class UpdateSchedule {
public:
    void start(std::int32_t now) { m_intervalStart = now; }
    std::int32_t intervalStart() const { return m_intervalStart; }
    // True (and the interval restarts and is recomputed) when intervalStart +
    // UpdateSpan <= now; the caller then raises updateRequested.
    bool checkUpdateDue(const UpdateSettings& settings, DriftStatistics& statistics,
                        std::int32_t now);

private:
    std::int32_t m_intervalStart = 0;
};

} // namespace quorvex

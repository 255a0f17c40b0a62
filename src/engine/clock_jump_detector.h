#pragma once
// Tells from two readings of the clocks what happened in between: how long
// the machine slept (the boot-time clock ran on while the monotonic one stood
// still), and how far the wall clock was moved beyond that sleep and beyond
// our own steps, that is by someone else.

#include "platform/system_clock.h"

#include <cstdint>
#include <optional>

namespace quorvex {

struct ClockChange {
    std::int64_t sleptUs = 0; // time asleep, µs
    std::int64_t jumpUs = 0;  // the wall clock moved by others, µs; positive: forwards
};

class ClockJumpDetector {
public:
    // Compares with the previous reading and keeps this one; the first gives
    // no change. ownStepsUs: the sum of our own steps so far, µs.
    ClockChange observe(const ClockReadings& readings, std::int64_t ownStepsUs);

private:
    struct Baseline {
        std::int64_t wallAheadUs; // wall minus monotonic, less our own steps
        std::int64_t bootAheadUs; // boot time minus monotonic
    };
    std::optional<Baseline> m_baseline;
};

} // namespace quorvex

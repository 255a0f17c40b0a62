#include "engine/clock_jump_detector.h"

namespace quorvex {

ClockChange ClockJumpDetector::observe(const ClockReadings& readings, std::int64_t ownStepsUs) {
    // Both differences stay constant while nothing happens: the monotonic
    // clock is slewed with the wall clock, and only a sleep parts it from
    // the boot-time clock.
    const Baseline now{readings.wallUs - readings.monotonicUs - ownStepsUs,
                       readings.bootUs - readings.monotonicUs};
    ClockChange change;
    if (m_baseline) {
        change.sleptUs = now.bootAheadUs - m_baseline->bootAheadUs;
        // The wall clock runs on through a sleep; only what goes beyond it was set.
        change.jumpUs = now.wallAheadUs - m_baseline->wallAheadUs - change.sleptUs;
    }
    m_baseline = now;
    return change;
}

} // namespace quorvex

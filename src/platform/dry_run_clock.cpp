// The clock of a dry run: the system clock stays as it is.

#include "platform/dry_run_clock.h"

namespace quorvex {

// Every read adds the stored offset to the real clock, so after a set to real time plus 2 s, every
// read here runs 2 s ahead.
UtcTime DryRunClock::nowUtc() const {
    return m_real.nowUtc() + std::chrono::microseconds{m_offsetUs.load()};
}

PreciseTime DryRunClock::nowPrecise() const {
    return m_real.nowPrecise() + std::chrono::microseconds{m_offsetUs.load()};
}

PreciseTime DryRunClock::fromSystemRealtime(PreciseTime time) const {
    return time + std::chrono::microseconds{m_offsetUs.load()};
}

ClockReadings DryRunClock::readings() const {
    ClockReadings out = m_real.readings();
    out.wallUs += m_offsetUs.load();
    return out;
}

ClockSetResult DryRunClock::setUtc(UtcTime time, const ClockSetRequest&) {
    // Measured against the real clock, not the simulated one, so a second set replaces the offset
    // instead of adding to it. The default result reports Set.
    m_offsetUs.store(
        std::chrono::duration_cast<std::chrono::microseconds>(time - m_real.nowPrecise()).count());
    return {};
}

} // namespace quorvex

// The clock of a dry run: the system clock stays as it is.

#include "platform/dry_run_clock.h"

namespace quorvex {

UtcTime DryRunClock::nowUtc() const {
    return m_real.nowUtc() + std::chrono::microseconds{m_offsetUs.load()};
}

ClockReadings DryRunClock::readings() const {
    ClockReadings out = m_real.readings();
    out.wallUs += m_offsetUs.load();
    return out;
}

ClockSetResult DryRunClock::setUtc(UtcTime time, const ClockSetRequest&) {
    m_offsetUs.store((time - m_real.nowUtc()).count());
    return {};
}

} // namespace quorvex

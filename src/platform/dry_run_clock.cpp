// The clock of a dry run: the system clock stays as it is.

#include "platform/dry_run_clock.h"

namespace quorvex {

UtcTime DryRunClock::nowUtc() const {
    return m_real.nowUtc() + std::chrono::microseconds{m_offsetUs.load()};
}

std::optional<ClockSetError> DryRunClock::setUtc(UtcTime time) {
    m_offsetUs.store((time - m_real.nowUtc()).count());
    return std::nullopt;
}

} // namespace quorvex

#pragma once
// The real clock: clock_gettime/clock_settime(CLOCK_REALTIME), CLOCK_MONOTONIC
// for the tick, and the C library's zone rules (TZ) for local time.

#include "platform/system_clock.h"

#include <mutex>

namespace quorvex {

class PosixSystemClock : public SystemClock {
public:
    UtcTime nowUtc() const override;
    std::optional<ClockSetError> setUtc(UtcTime time) override;
    std::uint32_t tickCount() const override;
    CalendarTime toLocal(UtcTime time) const override;
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override;
    ZoneInfo zoneInfo() const override;

private:
    // tzset() rewrites the C library's zone globals; conversions through this
    // clock take turns so that none reads them half-written.
    mutable std::mutex m_zoneMutex;
};

} // namespace quorvex

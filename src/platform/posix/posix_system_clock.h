#pragma once
// The real clock: clock_gettime(CLOCK_REALTIME), CLOCK_MONOTONIC for the tick,
// and the C library's zone rules (TZ) for local time. Sets go to the driver it
// was given: by default clock_settime, which needs the right to set the time.

#include "platform/system_clock.h"

#include <memory>
#include <mutex>

namespace quorvex {

class PosixSystemClock : public SystemClock {
public:
    PosixSystemClock();
    explicit PosixSystemClock(std::unique_ptr<ClockSetter> setter);
    ~PosixSystemClock() override;

    UtcTime nowUtc() const override;
    PreciseTime nowPrecise() const override;
    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    ClockSetResult disableAutomaticSync(const ClockSetRequest& request) override;
    std::uint32_t tickCount() const override;
    ClockReadings readings() const override;
    CalendarTime toLocal(UtcTime time) const override;
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override;
    ZoneInfo zoneInfo() const override;

private:
    std::unique_ptr<ClockSetter> m_setter;
    // tzset() rewrites the C library's zone globals; conversions through this
    // clock take turns so that none reads them half-written.
    mutable std::mutex m_zoneMutex;
};

} // namespace quorvex

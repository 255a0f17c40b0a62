#pragma once
// A clock for --dry-run: reads pass through to another clock, but a set never
// touches the system. It keeps the offset the set asked for instead, so the
// program's own "now" follows the simulated correction.

#include "platform/system_clock.h"

#include <atomic>
#include <cstdint>

namespace quorvex {

class DryRunClock : public SystemClock {
public:
    explicit DryRunClock(SystemClock& real) : m_real(real) {}

    UtcTime nowUtc() const override;
    PreciseTime nowPrecise() const override;
    PreciseTime fromSystemRealtime(PreciseTime time) const override;
    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    // Never reached: a dry run is never refused. Leaves the system alone all the same.
    ClockSetResult disableAutomaticSync(const ClockSetRequest&) override { return {}; }
    std::uint32_t tickCount() const override { return m_real.tickCount(); }
    // The wall clock as the simulation has it.
    ClockReadings readings() const override;
    CalendarTime toLocal(UtcTime time) const override { return m_real.toLocal(time); }
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override {
        return m_real.localToEpochSeconds(local);
    }
    ZoneInfo zoneInfo() const override { return m_real.zoneInfo(); }

    // Simulated minus real time, microseconds.
    std::int64_t offsetMicroseconds() const { return m_offsetUs.load(); }

private:
    SystemClock& m_real;
    std::atomic<std::int64_t> m_offsetUs{0};
};

} // namespace quorvex

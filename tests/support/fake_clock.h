#pragma once
// A clock the test moves by hand: UTC time, tick count and a fixed zone.
// setUtc records the request and moves the fake time; it can be told to refuse.

#include "platform/system_clock.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

// 2000-01-01 UTC, seconds since 1970: the era start of contexts on a fake
// clock, whose dates lie before the build's day.
inline constexpr std::int64_t FakeEraStart = 946'684'800;

class FakeClock : public SystemClock {
public:
    FakeClock();

    UtcTime nowUtc() const override;
    // A kernel's stamp of a datagram's arrival means nothing on a fake clock:
    // the arrival is now, as this clock reads it.
    PreciseTime fromSystemRealtime(PreciseTime) const override { return nowPrecise(); }
    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    // Counts the call; ends a refusal for AutomaticSyncOn.
    ClockSetResult disableAutomaticSync(const ClockSetRequest& request) override;
    std::uint32_t tickCount() const override;
    ClockReadings readings() const override;
    CalendarTime toLocal(UtcTime time) const override;
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override;
    ZoneInfo zoneInfo() const override;

    // Test controls.
    void setNow(UtcTime time);
    void advance(std::chrono::microseconds step); // moves UTC and the tick together
    // The machine sleeps: UTC and the boot-time clock move, the tick does not.
    void sleep(std::chrono::microseconds duration);
    void setTick(std::uint32_t tick);
    void advanceTick(std::uint32_t ms); // moves only the tick
    // Local time = UTC + offset (seconds); daylight adds dstExtra while dstActive.
    void setZone(ZoneInfo zone, int utcOffsetSeconds);
    // Makes setUtc fail with the given reason (empty: succeed again);
    // timeRejected: the refusal is of the time, as EINVAL.
    void refuseSet(std::string reason, bool timeRejected = false);
    // Makes setUtc refuse times at or after earliest as out of range (EINVAL).
    void rejectTimesFrom(UtcTime earliest);
    // Makes setUtc refuse the way the system's time service would.
    void refuseSetWith(ClockSetOutcome outcome);
    std::vector<UtcTime> setRequests() const;
    // The interactive flag of each set, in order.
    std::vector<bool> setInteractive() const;
    int disableRequests() const;

private:
    mutable std::mutex m_mutex;
    UtcTime m_now;
    std::uint32_t m_tick = 1000;
    std::int64_t m_monotonicUs = 1'000'000; // moves with the tick, but never wraps
    std::int64_t m_sleptUs = 0;             // boot time minus monotonic time
    ZoneInfo m_zone;
    int m_offsetSeconds = 0;
    std::string m_refusal;
    bool m_timeRejected = false;
    std::optional<UtcTime> m_rejectFrom;
    ClockSetOutcome m_refusalOutcome = ClockSetOutcome::Set;
    std::vector<UtcTime> m_sets;
    std::vector<bool> m_interactive;
    int m_disables = 0;
};

} // namespace quorvex::testing

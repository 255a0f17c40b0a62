#pragma once
// A clock the test moves by hand: UTC time, tick count and a fixed zone.
// setUtc records the request and moves the fake time; it can be told to refuse.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_clock.h"

namespace quorvex::testing {

class FakeClock : public SystemClock {
public:
    FakeClock();

    UtcTime nowUtc() const override;
    std::optional<std::string> setUtc(UtcTime time) override;
    std::uint32_t tickCount() const override;
    CalendarTime toLocal(UtcTime time) const override;
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override;
    ZoneInfo zoneInfo() const override;

    // Test controls.
    void setNow(UtcTime time);
    void advance(std::chrono::microseconds step); // moves UTC and the tick together
    void setTick(std::uint32_t tick);
    void advanceTick(std::uint32_t ms);           // moves only the tick
    // Local time = UTC + offset (seconds); daylight adds dstExtra while dstActive.
    void setZone(ZoneInfo zone, int utcOffsetSeconds);
    // Makes setUtc fail with the given reason (empty: succeed again).
    void refuseSet(std::string reason);
    std::vector<UtcTime> setRequests() const;

private:
    mutable std::mutex m_mutex;
    UtcTime m_now;
    std::uint32_t m_tick = 1000;
    ZoneInfo m_zone;
    int m_offsetSeconds = 0;
    std::string m_refusal;
    std::vector<UtcTime> m_sets;
};

} // namespace quorvex::testing

#include "support/fake_clock.h"

namespace quorvex::testing {

using namespace std::chrono;

FakeClock::FakeClock()
    : m_now(sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9}) {
    // The zone names stay UTC until setZone replaces the zone.
    m_zone.standardName = "UTC";
    m_zone.daylightName = "UTC";
}

UtcTime FakeClock::nowUtc() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

ClockSetResult FakeClock::setUtc(UtcTime time, const ClockSetRequest& request) {
    std::lock_guard lock(m_mutex);
    // These are recorded before any refusal, so refused requests also show in setRequests and
    // setInteractive.
    m_sets.push_back(time);
    m_interactive.push_back(request.interactive);
    // Refusals are checked in this order: refuseSet's reason, then rejectTimesFrom, then
    // refuseSetWith; the fake time moves only when none applies.
    if (!m_refusal.empty()) {
        return {m_timeRejected ? ClockSetOutcome::TimeRejected : ClockSetOutcome::Failed,
                m_refusal};
    }
    if (m_rejectFrom && time >= *m_rejectFrom) {
        return {ClockSetOutcome::TimeRejected, "Invalid argument"};
    }
    if (m_refusalOutcome != ClockSetOutcome::Set) {
        return {m_refusalOutcome, {}};
    }
    m_now = time;
    return {};
}

ClockSetResult FakeClock::disableAutomaticSync(const ClockSetRequest&) {
    std::lock_guard lock(m_mutex);
    ++m_disables;
    // Only this refusal ends here; one from refuseSet or rejectTimesFrom stays.
    if (m_refusalOutcome == ClockSetOutcome::AutomaticSyncOn) {
        m_refusalOutcome = ClockSetOutcome::Set;
    }
    return {};
}

void FakeClock::refuseSetWith(ClockSetOutcome outcome) {
    std::lock_guard lock(m_mutex);
    m_refusalOutcome = outcome;
}

std::vector<bool> FakeClock::setInteractive() const {
    std::lock_guard lock(m_mutex);
    return m_interactive;
}

int FakeClock::disableRequests() const {
    std::lock_guard lock(m_mutex);
    return m_disables;
}

std::uint32_t FakeClock::tickCount() const {
    std::lock_guard lock(m_mutex);
    return m_tick;
}

CalendarTime FakeClock::toLocal(UtcTime time) const {
    std::lock_guard lock(m_mutex);
    CalendarTime local = toUtcCalendar(time + seconds{m_offsetSeconds});
    local.daylight = m_zone.hasDaylightRule && m_zone.phase == ZonePhase::Daylight;
    return local;
}

std::optional<std::int64_t> FakeClock::localToEpochSeconds(const CalendarTime& local) const {
    std::lock_guard lock(m_mutex);
    const auto utc = fromUtcCalendar(local);
    // The calendar is read as if it were UTC and then the offset is taken off: with an offset of
    // 3600, local 18:00 gives 17:00 UTC in seconds.
    return duration_cast<seconds>(utc.time_since_epoch()).count() - m_offsetSeconds;
}

ZoneInfo FakeClock::zoneInfo() const {
    std::lock_guard lock(m_mutex);
    return m_zone;
}

void FakeClock::setNow(UtcTime time) {
    std::lock_guard lock(m_mutex);
    m_now = time;
}

void FakeClock::advance(microseconds step) {
    std::lock_guard lock(m_mutex);
    m_now += step;
    // The tick takes whole milliseconds only, so an advance of 1500 µs adds 1 to it and 1500 to
    // the monotonic count; the 32-bit tick may wrap, the 64-bit count does not.
    m_tick += static_cast<std::uint32_t>(duration_cast<milliseconds>(step).count());
    m_monotonicUs += step.count();
}

void FakeClock::sleep(microseconds duration) {
    std::lock_guard lock(m_mutex);
    m_now += duration;
    m_sleptUs += duration.count();
}

ClockReadings FakeClock::readings() const {
    std::lock_guard lock(m_mutex);
    // Boot time is the monotonic count plus the time slept, so after sleep of 5 s it runs 5 s
    // ahead of monotonic while the tick stays put.
    return ClockReadings{m_now.time_since_epoch().count(), m_monotonicUs,
                         m_monotonicUs + m_sleptUs};
}

void FakeClock::setTick(std::uint32_t tick) {
    std::lock_guard lock(m_mutex);
    m_tick = tick;
}

void FakeClock::advanceTick(std::uint32_t ms) {
    std::lock_guard lock(m_mutex);
    m_tick += ms;
    m_monotonicUs += std::int64_t{ms} * 1000;
}

void FakeClock::setZone(ZoneInfo zone, int utcOffsetSeconds) {
    std::lock_guard lock(m_mutex);
    m_zone = std::move(zone);
    m_offsetSeconds = utcOffsetSeconds;
}

void FakeClock::refuseSet(std::string reason, bool timeRejected) {
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(reason);
    m_timeRejected = timeRejected;
}

void FakeClock::rejectTimesFrom(UtcTime earliest) {
    std::lock_guard lock(m_mutex);
    m_rejectFrom = earliest;
}

std::vector<UtcTime> FakeClock::setRequests() const {
    std::lock_guard lock(m_mutex);
    return m_sets;
}

} // namespace quorvex::testing

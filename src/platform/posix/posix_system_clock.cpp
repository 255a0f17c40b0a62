// The machine's clock and time zone through the POSIX clock and C library calls.

#include "platform/posix/posix_system_clock.h"

#include "platform/posix/direct_clock_setter.h"

#include <time.h>

namespace quorvex {

using namespace std::chrono;

namespace {

CalendarTime fromTm(const tm& t, int millisecond) {
    CalendarTime out;
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.millisecond = millisecond;
    out.weekday = t.tm_wday;
    out.daylight = t.tm_isdst > 0;
    return out;
}

// Local broken-down time of a calendar time; the caller has run tzset().
bool localTm(time_t seconds, tm& out) {
    return ::localtime_r(&seconds, &out) != nullptr;
}

} // namespace

UtcTime PosixSystemClock::nowUtc() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UtcTime{duration_cast<microseconds>(seconds{ts.tv_sec} + nanoseconds{ts.tv_nsec})};
}

PreciseTime PosixSystemClock::nowPrecise() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return PreciseTime{seconds{ts.tv_sec} + nanoseconds{ts.tv_nsec}};
}

PosixSystemClock::PosixSystemClock() : m_setter(std::make_unique<DirectClockSetter>()) {}

PosixSystemClock::PosixSystemClock(std::unique_ptr<ClockSetter> setter)
    : m_setter(std::move(setter)) {}

PosixSystemClock::~PosixSystemClock() = default;

ClockSetResult PosixSystemClock::setUtc(UtcTime time, const ClockSetRequest& request) {
    return m_setter->setUtc(time, request);
}

ClockSetResult PosixSystemClock::disableAutomaticSync(const ClockSetRequest& request) {
    return m_setter->disableAutomaticSync(request);
}

std::uint32_t PosixSystemClock::tickCount() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Unsigned arithmetic: the count wraps at 2^32 ms (about 49.7 days).
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

ClockReadings PosixSystemClock::readings() const {
    const auto read = [](clockid_t id) {
        timespec ts{};
        ::clock_gettime(id, &ts);
        return std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
    };
    // Monotonic first and boot time last: a sleep between the reads can only
    // make the sleep look longer, never a set look like one.
    ClockReadings out;
    out.monotonicUs = read(CLOCK_MONOTONIC);
    out.wallUs = read(CLOCK_REALTIME);
    out.bootUs = read(CLOCK_BOOTTIME);
    return out;
}

CalendarTime PosixSystemClock::toLocal(UtcTime time) const {
    const auto secs = floor<seconds>(time);
    const int ms = static_cast<int>(duration_cast<milliseconds>(time - secs).count());
    const std::lock_guard lock(m_zoneMutex);
    // Picks up a zone changed while the program runs (TZ, /etc/localtime).
    ::tzset();
    tm t{};
    if (!localTm(static_cast<time_t>(secs.time_since_epoch().count()), t))
        return toUtcCalendar(time); // beyond the C library's range
    return fromTm(t, ms);
}

std::optional<std::int64_t> PosixSystemClock::localToEpochSeconds(const CalendarTime& local) const {
    tm t{};
    t.tm_year = local.year - 1900;
    t.tm_mon = local.month - 1;
    t.tm_mday = local.day;
    t.tm_hour = local.hour;
    t.tm_min = local.minute;
    t.tm_sec = local.second;
    t.tm_isdst = -1; // the zone's rules decide
    t.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
    const std::lock_guard lock(m_zoneMutex);
    ::tzset();
    const time_t result = ::mktime(&t);
    if (result == static_cast<time_t>(-1) && t.tm_wday == -1)
        return std::nullopt;
    return static_cast<std::int64_t>(result);
}

ZoneInfo PosixSystemClock::zoneInfo() const {
    const std::lock_guard lock(m_zoneMutex);
    ::tzset();
    ZoneInfo zone;
    zone.standardName = tzname[0] != nullptr ? tzname[0] : "";
    zone.daylightName = tzname[1] != nullptr ? tzname[1] : "";

    const time_t now = ::time(nullptr);
    tm current{};
    if (!localTm(now, current)) {
        zone.phase = ZonePhase::Unknown;
        return zone;
    }
    zone.phase = current.tm_isdst > 0    ? ZonePhase::Daylight
                 : current.tm_isdst == 0 ? ZonePhase::Standard
                                         : ZonePhase::Unknown;

    // The zone observes daylight time this year when mid-January and mid-July
    // differ (either hemisphere); their abbreviations name the two seasons.
    tm probe{};
    probe.tm_year = current.tm_year;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    tm seasons[2]{};
    bool known = true;
    for (int i = 0; i < 2; ++i) {
        tm fields = probe;
        fields.tm_mon = i == 0 ? 0 : 6;
        fields.tm_isdst = -1;
        const time_t at = ::mktime(&fields);
        known = known && localTm(at, seasons[i]);
    }
    if (known) {
        zone.hasDaylightRule = (seasons[0].tm_isdst > 0) != (seasons[1].tm_isdst > 0);
        for (const tm& season : seasons) {
            if (season.tm_zone == nullptr)
                continue;
            (season.tm_isdst > 0 ? zone.daylightName : zone.standardName) = season.tm_zone;
        }
    }
    if (zone.daylightName.empty())
        zone.daylightName = zone.standardName;
    return zone;
}

} // namespace quorvex

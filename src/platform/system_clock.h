#pragma once
// The one door to the machine's clock: read UTC, step it (through the set
// operation of ClockSetter), read the millisecond tick, and convert between UTC
// and the local zone. The engine never reads the
// real clock any other way, so tests can run it on a fake clock.

#include "platform/clock_setter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

// Broken-down calendar time, as the platform's calendar conversions give it.
// month 1..12, day 1..31, weekday 0 = Sunday, millisecond 0..999.
struct CalendarTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;
    bool daylight = false; // only meaningful for local times
};

// The three clocks read together, microseconds from each one's own origin.
// Their differences tell what happened between two readings: the wall clock
// minus the monotonic one moves when the time is set or the machine slept;
// the boot-time clock minus the monotonic one grows only while it sleeps.
struct ClockReadings {
    std::int64_t wallUs = 0;      // UTC since 1970, as nowUtc() gives it
    std::int64_t monotonicUs = 0; // stands still while the machine sleeps
    std::int64_t bootUs = 0;      // runs on while the machine sleeps
};

// Which part of the year the zone is in now.
enum class ZonePhase { Standard, Daylight, Unknown };

struct ZoneInfo {
    std::string standardName;     // e.g. "Central European Standard Time" or "CET"
    std::string daylightName;     // e.g. "Central European Summer Time" or "CEST"
    bool hasDaylightRule = false; // the zone has both transition dates
    ZonePhase phase = ZonePhase::Standard;
};

class SystemClock : public ClockSetter {
public:
    virtual ~SystemClock() = default;

    // The current time in UTC, at least millisecond resolution.
    virtual UtcTime nowUtc() const = 0;
    // The same with the clock's full resolution (nanoseconds where the system
    // gives them): the timestamps of an exchange.
    virtual PreciseTime nowPrecise() const { return nowUtc(); }
    // A time the kernel stamped on the system's real-time clock (a datagram's
    // arrival) as this clock reads it; only a dry run's clock differs.
    virtual PreciseTime fromSystemRealtime(PreciseTime time) const { return time; }
    // Steps the clock by offset (positive: forwards), measured from the
    // moment of the set, so that time spent waiting before it (a password
    // dialog, a question) does not make it stale. May block (the system's
    // time service asks for a password): run it beside the loop.
    virtual ClockSetResult stepBy(std::chrono::nanoseconds offset, const ClockSetRequest& request) {
        return setUtc(
            std::chrono::time_point_cast<std::chrono::microseconds>(nowPrecise() + offset),
            request);
    }

    // Milliseconds from an arbitrary origin on a monotonic clock; wraps at 2^32.
    virtual std::uint32_t tickCount() const = 0;

    // The wall, monotonic and boot-time clocks, read one right after the other.
    virtual ClockReadings readings() const = 0;

    // UTC time to local calendar fields (daylight flag set by the zone's rules).
    virtual CalendarTime toLocal(UtcTime time) const = 0;

    // Local calendar fields to seconds since 1970-01-01 UTC, with daylight saving
    // decided by the zone's rules (the fields' daylight flag is ignored).
    // Empty when the fields cannot be represented.
    virtual std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const = 0;

    // The zone as it stands now.
    virtual ZoneInfo zoneInfo() const = 0;
};

// UTC conversions that need no zone: plain proleptic Gregorian arithmetic.
CalendarTime toUtcCalendar(UtcTime time);
UtcTime fromUtcCalendar(const CalendarTime& utc);

} // namespace quorvex

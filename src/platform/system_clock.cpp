/*
 * Converts between UTC time points and calendar fields with std::chrono's civil calendar, needing
 * no zone: toUtcCalendar splits a time into date, time of day and weekday, and fromUtcCalendar
 * adds the fields back into a time point.
 */
#include "platform/system_clock.h"

namespace quorvex {

using namespace std::chrono;

CalendarTime toUtcCalendar(UtcTime time) {
    // floor, unlike truncation, keeps times before 1970 on their own day: an hour before the epoch
    // gives 1969-12-31 with hour 23.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<milliseconds>(time - day)};
    CalendarTime out;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out.hour = static_cast<int>(hms.hours().count());
    out.minute = static_cast<int>(hms.minutes().count());
    out.second = static_cast<int>(hms.seconds().count());
    out.millisecond = static_cast<int>(hms.subseconds().count());
    out.weekday = static_cast<int>(weekday{day}.c_encoding());
    out.daylight = false;
    return out;
}

UtcTime fromUtcCalendar(const CalendarTime& utc) {
    // Out-of-range fields roll over as in a mktime-style normalisation.
    const auto ymd = year_month_day{year{utc.year} / month{1} / day{1}} + months{utc.month - 1};
    const sys_days date = sys_days{ymd} + days{utc.day - 1};
    return date + hours{utc.hour} + minutes{utc.minute} + seconds{utc.second} +
           milliseconds{utc.millisecond};
}

} // namespace quorvex

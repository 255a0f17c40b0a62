/*
 * Checks the UTC calendar conversions: an instant split into calendar fields and rebuilt exactly,
 * to the millisecond, and the instant at the start of the NTP era.
 */
#include "platform/system_clock.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;

TEST(UtcCalendar, RoundTripsAnInstantWithMilliseconds) {
    const UtcTime t =
        sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9} + milliseconds{123};
    const CalendarTime c = toUtcCalendar(t);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 6);
    EXPECT_EQ(c.hour, 17);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 9);
    EXPECT_EQ(c.millisecond, 123);
    EXPECT_EQ(c.weekday, 0); // a Sunday
    EXPECT_EQ(fromUtcCalendar(c), t);
}

TEST(UtcCalendar, HandlesTheNtpEraStart) {
    CalendarTime c;
    c.year = 1900;
    c.month = 1;
    c.day = 1;
    // Seventy years with 17 leap days are 25567 days, and 25567 × 86400 s gives 2208988800 s
    // before 1970.
    EXPECT_EQ(duration_cast<seconds>(fromUtcCalendar(c).time_since_epoch()).count(), -2208988800LL);
}

} // namespace
} // namespace quorvex

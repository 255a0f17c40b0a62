/*
 * Tests two clocks. The dry-run clock keeps an offset over a real clock and never passes a set on
 * to it. The POSIX clock is only read and asked to convert local time under a TZ value the test
 * sets.
 */
#include "platform/dry_run_clock.h"
#include "platform/posix/posix_system_clock.h"
#include "support/fake_clock.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(DryRunClock, NeverSetsTheRealClockAndFollowsTheAskedOffset) {
    testing::FakeClock real;
    DryRunClock dry(real);
    EXPECT_EQ(dry.nowUtc(), real.nowUtc());

    const UtcTime asked = real.nowUtc() + 90s + 250ms;
    EXPECT_TRUE(dry.setUtc(asked, {}).set());
    EXPECT_TRUE(real.setRequests().empty());
    // A target 90 s and 250 ms ahead of the real clock is kept as 90'250'000 µs.
    EXPECT_EQ(dry.offsetMicroseconds(), 90'250'000);
    EXPECT_EQ(dry.nowUtc(), asked);

    // The simulated time runs on with the real one.
    real.advance(5s);
    EXPECT_EQ(dry.nowUtc(), asked + 5s);
    EXPECT_EQ(dry.tickCount(), real.tickCount());

    // A later correction replaces the offset; it does not add to it.
    EXPECT_TRUE(dry.setUtc(real.nowUtc() - 2s, {}).set());
    EXPECT_EQ(dry.offsetMicroseconds(), -2'000'000);
    EXPECT_TRUE(real.setRequests().empty());
}

// Sets TZ for one test and puts the old value back.
class ScopedZone {
public:
    // Keeps the old TZ, if there was one, so that the destructor can tell an unset TZ from a set
    // one and either restore or unset it.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedZone() { m_old ? ::setenv("TZ", m_old->c_str(), 1) : ::unsetenv("TZ"); }

private:
    std::optional<std::string> m_old;
};

// Only reads: a test never sets the machine's clock.
TEST(PosixSystemClock, ReadsUtcAndAMonotonicMillisecondTick) {
    PosixSystemClock clock;
    const auto system = time_point_cast<microseconds>(system_clock::now());
    EXPECT_LT(abs(clock.nowUtc() - system), 1s);

    const std::uint32_t before = clock.tickCount();
    std::this_thread::sleep_for(30ms);
    const std::uint32_t elapsed = clock.tickCount() - before; // wraps like the tick
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 1000u);
}

TEST(PosixSystemClock, ConvertsWithTheZonesDaylightRules) {
    // In POSIX TZ terms, CET-1CEST,M3.5.0,M10.5.0/3 is one hour ahead of UTC in winter and two in
    // summer. Summer time runs from the last Sunday of March to the last Sunday of October, ending
    // at 03:00.
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    PosixSystemClock clock;

    const UtcTime summer = sys_days{year{2026} / 7 / 1} + 10h + 123ms;
    const CalendarTime local = clock.toLocal(summer);
    // 10:00 UTC in July plus two hours of summer time gives 12:00 local time.
    EXPECT_EQ(local.hour, 12);
    EXPECT_EQ(local.millisecond, 123);
    EXPECT_TRUE(local.daylight);
    EXPECT_EQ(local.weekday, 3); // a Wednesday
    // The conversion back is in whole seconds, so the 123 ms drop out on both sides.
    EXPECT_EQ(clock.localToEpochSeconds(local),
              duration_cast<seconds>(summer.time_since_epoch()).count());

    const UtcTime winter = sys_days{year{2026} / 1 / 15} + 23h + 30min;
    const CalendarTime next = clock.toLocal(winter);
    // 23:30 UTC plus one winter hour crosses midnight into the 16th.
    EXPECT_EQ(next.day, 16);
    EXPECT_EQ(next.hour, 0);
    EXPECT_FALSE(next.daylight);

    const ZoneInfo info = clock.zoneInfo();
    EXPECT_EQ(info.standardName, "CET");
    EXPECT_EQ(info.daylightName, "CEST");
    EXPECT_TRUE(info.hasDaylightRule);
    EXPECT_NE(info.phase, ZonePhase::Unknown);
}

TEST(PosixSystemClock, ZoneWithoutDaylightTimeHasNoRule) {
    ScopedZone zone("JST-9");
    PosixSystemClock clock;
    const ZoneInfo info = clock.zoneInfo();
    EXPECT_EQ(info.standardName, "JST");
    EXPECT_FALSE(info.hasDaylightRule);
    EXPECT_EQ(info.phase, ZonePhase::Standard);
    // Nine hours ahead, 20:00 UTC becomes 05:00 the next day.
    EXPECT_EQ(clock.toLocal(sys_days{year{2026} / 7 / 1} + 20h).hour, 5);
}

} // namespace
} // namespace quorvex

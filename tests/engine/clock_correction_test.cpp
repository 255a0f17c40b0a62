#include "engine/clock_correction.h"
#include "support/fake_clock.h"
#include "support/scripted_reply.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using testing::FakeEraStart;

const UtcTime LocalNow = sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9};

// An exchange as the wire gives it: the server's stamps through NTP
// timestamps, so their 2^-32 s resolution is part of what is tested.
PreciseTime viaNtp(PreciseTime time) {
    const auto stamp = testing::toNtpTimestamp(time_point_cast<microseconds>(time));
    return ntpToPreciseTime(stamp.seconds, stamp.fraction, FakeEraStart);
}

// A request that leaves at t1 and takes `out` to the server and `back` to
// return; the server holds it for `held` and its clock reads `serverAhead`
// more than ours.
CorrectionMeasurement timedExchange(PreciseTime t1, nanoseconds serverAhead, nanoseconds out = 0ns,
                                    nanoseconds back = 0ns, nanoseconds held = 0ns) {
    const PreciseTime t2 = t1 + out + serverAhead;
    const PreciseTime t3 = t2 + held;
    const PreciseTime t4 = t1 + out + held + back;
    return measureCorrection({t1, viaNtp(t2), viaNtp(t3), t4});
}

CorrectionMeasurement measureAt(UtcTime serverTime) {
    return timedExchange(LocalNow, serverTime - LocalNow);
}

TEST(ClockCorrection, EqualTimesGiveZeroOffsetWithLocalClockBehind) {
    const auto m = measureAt(LocalNow);
    EXPECT_EQ(m.offsetSeconds, 0);
    EXPECT_EQ(m.offsetMilliseconds, 0);
    EXPECT_TRUE(m.localClockBehind);
    EXPECT_EQ(m.newTime, LocalNow);
}

TEST(ClockCorrection, ServerAheadAndBehindGiveMagnitudeAndDirection) {
    const auto ahead = measureAt(LocalNow + seconds{3600} + milliseconds{12});
    EXPECT_EQ(ahead.offsetSeconds, 3600);
    EXPECT_EQ(ahead.offsetMilliseconds, 12);
    EXPECT_TRUE(ahead.localClockBehind);
    EXPECT_EQ(ahead.signedOffsetMs(), 3'600'012);

    const auto behind = measureAt(LocalNow - seconds{125} - milliseconds{500});
    EXPECT_EQ(behind.offsetSeconds, 125);
    EXPECT_EQ(behind.offsetMilliseconds, 500);
    EXPECT_FALSE(behind.localClockBehind);
    EXPECT_EQ(behind.signedOffsetMs(), -125'500);
}

TEST(ClockCorrection, AHalfFractionIsHalfASecondToTheNanosecond) {
    const PreciseTime t = ntpToPreciseTime(3'000'000'000u, 0x80000000u, FakeEraStart);
    EXPECT_EQ(t.time_since_epoch() % 1s, 500ms);
    EXPECT_EQ(ntpToPreciseTime(0, 1, FakeEraStart).time_since_epoch() % 1s, 0ns);
    // The largest fraction is a second less 0.23 ns: the next second, rounded.
    EXPECT_EQ(ntpToPreciseTime(0, 0xFFFFFFFFu, FakeEraStart) - ntpToPreciseTime(0, 0, FakeEraStart),
              1s);
}

TEST(ClockCorrection, AllFourTimestampsLeaveNoBiasFromThePathOrTheServer) {
    // A symmetric path of 101 ms and 7 ms inside the server: the offset is
    // exact (it was once the receive stamp plus half the round trip, cut to
    // milliseconds), and the delay leaves out the server's own time.
    const auto m = timedExchange(PreciseTime{LocalNow}, 1234567ns, 50500us, 50500us, 7ms);
    // (The stamps pass through microseconds here.)
    EXPECT_NEAR(static_cast<double>(m.offset.count()), 1'234'567.0, 1000.0);
    EXPECT_NEAR(static_cast<double>(m.delay.count()), 101e6, 1000.0);
    EXPECT_EQ(m.roundTripMs, 101u);
    EXPECT_EQ(m.offsetMilliseconds, 1);                          // stored rounded: 1.235 ms is 1 ms
    EXPECT_EQ(floor<milliseconds>(m.newTime), LocalNow + 109ms); // 108 ms later, 1.235 ms ahead

    // An asymmetric path errs by half the difference, as it must.
    const auto skewed = timedExchange(PreciseTime{LocalNow}, 0ns, 30ms, 10ms);
    EXPECT_NEAR(static_cast<double>(skewed.offset.count()), 10e6, 1000.0);
    EXPECT_EQ(skewed.delay, 40ms);
}

TEST(ClockCorrection, StoredMillisecondsAreRoundedNotCut) {
    EXPECT_EQ(measureAt(LocalNow + microseconds{1499}).offsetMilliseconds, 1);
    EXPECT_EQ(measureAt(LocalNow + microseconds{1501}).offsetMilliseconds, 2);
    const auto nearlyASecond = measureAt(LocalNow - microseconds{999'600});
    EXPECT_EQ(nearlyASecond.offsetSeconds, 1);
    EXPECT_EQ(nearlyASecond.offsetMilliseconds, 0);
    EXPECT_FALSE(nearlyASecond.localClockBehind);
}

TEST(ClockCorrection, CorrectionTimeIsUtcSecondsAndOffsetsKeepTheirSize) {
    const auto m = measureAt(LocalNow + seconds{1});
    EXPECT_EQ(m.correctionTime, duration_cast<seconds>(LocalNow.time_since_epoch()).count() + 1);

    // 100 years ahead: far past 32 bits of milliseconds and 31 of seconds.
    const PreciseTime t1{sys_days{year{1936} / 1 / 1}};
    const PreciseTime server = ntpToPreciseTime(
        0x10000u, 0, sys_days{year{2030} / 1 / 1}.time_since_epoch().count() * 86400);
    const auto far = measureCorrection({t1, server, server, t1});
    EXPECT_TRUE(far.localClockBehind);
    EXPECT_GT(far.offsetSeconds, std::int64_t{1} << 31);
    EXPECT_FALSE(far.fitsRecords());
    EXPECT_TRUE(m.fitsRecords());
}

TEST(ClockCorrection, TimestampsAreReadInTheEraAfterTheBuild) {
    const std::int64_t build2026 = sys_days{year{2026} / 12 / 8}.time_since_epoch().count() * 86400;
    // 2026-12-06 lies in era 0 before the build: the next era, 2163.
    EXPECT_EQ(ntpSecondsToUnix(4'005'504'000u, build2026),
              4'005'504'000 - 2'208'988'800 + (1LL << 32));
    // Seconds 0 and 0xFFFFFFFF: 2036-02-07 06:28:16 and the second before it.
    EXPECT_EQ(ntpSecondsToUnix(0, build2026), 2'085'978'496);
    EXPECT_EQ(ntpSecondsToUnix(0xFFFFFFFFu, build2026), 2'085'978'495);
    EXPECT_EQ(ntpSecondsToUnix(0, FakeEraStart), 2'085'978'496);
    EXPECT_EQ(ntpSecondsToUnix(4'005'504'000u, FakeEraStart), 4'005'504'000 - 2'208'988'800);
}

TEST(ClockCorrection, CourseFollowsTheLimitInWholeSeconds) {
    EXPECT_EQ(chooseCorrectionCourse(true, 500, 499, false), CorrectionCourse::Apply);
    EXPECT_EQ(chooseCorrectionCourse(true, 500, 500, false), CorrectionCourse::Refuse);
    EXPECT_EQ(chooseCorrectionCourse(true, 500, 500, true), CorrectionCourse::Ask);
    EXPECT_EQ(chooseCorrectionCourse(true, 0, 2'000'000'000, false), CorrectionCourse::Apply);
    EXPECT_EQ(chooseCorrectionCourse(false, 500, 100'000, true), CorrectionCourse::MeasureOnly);
    EXPECT_EQ(chooseCorrectionCourse(true, 1, 0, false), CorrectionCourse::Apply);
}

TEST(ClockCorrection, QuestionTextGivesSecondsAndMilliseconds) {
    EXPECT_EQ(largeDriftQuestion(600, 7), "Time drift of 600s 7ms. OK to continue?");
    EXPECT_EQ(largeDriftDetail("alpha", "10.0.0.1", false),
              "Server: alpha (10.0.0.1).\nThis computer's clock is ahead of the server's time.");
    EXPECT_EQ(largeDriftDetail("10.0.0.1", "10.0.0.1", true),
              "Server: 10.0.0.1.\nThis computer's clock is behind the server's time.");
    EXPECT_STREQ(LargeDriftTitle, "Large Time Drift!");
}

} // namespace
} // namespace quorvex

#include "engine/clock_correction.h"
#include "support/fake_clock.h"
#include "support/scripted_reply.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using testing::FakeEraStart;

const UtcTime LocalNow = sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9};

CorrectionMeasurement measureAt(UtcTime serverTime, std::uint32_t roundTripMs = 0,
                                std::uint32_t t0 = 5000) {
    const auto stamp = testing::toNtpTimestamp(serverTime);
    return measureCorrection(t0, t0 + roundTripMs, LocalNow, stamp.seconds, stamp.fraction,
                             FakeEraStart);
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

TEST(ClockCorrection, HalfFractionAddsHalfASecond) {
    const auto stamp = testing::toNtpTimestamp(LocalNow);
    const auto m = measureCorrection(0, 0, LocalNow, stamp.seconds, 0x80000000u, FakeEraStart);
    EXPECT_EQ(m.newTime, floor<seconds>(LocalNow) + milliseconds{500});
    EXPECT_EQ(m.offsetMilliseconds, 500);
}

TEST(ClockCorrection, HalfTheRoundTripIsAddedAndTheOddMillisecondDropped) {
    const auto m = measureAt(LocalNow, 101);
    EXPECT_EQ(m.roundTripMs, 101u);
    EXPECT_EQ(m.newTime, LocalNow + milliseconds{50});
    EXPECT_EQ(m.offsetSeconds, 0);
    EXPECT_EQ(m.offsetMilliseconds, 50);
}

TEST(ClockCorrection, RoundTripSurvivesTickWrap) {
    const auto m = measureAt(LocalNow, 40, 0xFFFFFFF0u);
    EXPECT_EQ(m.roundTripMs, 40u);
    EXPECT_EQ(m.newTime, LocalNow + milliseconds{20});
}

TEST(ClockCorrection, SubMillisecondPartsAreDropped) {
    // The server's 0.999 ms and the local clock's 0.9 ms both fall away.
    const auto stamp = testing::toNtpTimestamp(LocalNow + microseconds{1999});
    const auto m = measureCorrection(0, 0, LocalNow + microseconds{900}, stamp.seconds,
                                     stamp.fraction, FakeEraStart);
    EXPECT_EQ(m.newTime, LocalNow + milliseconds{1});
    EXPECT_EQ(m.offsetMilliseconds, 1);
}

TEST(ClockCorrection, CorrectionTimeIsUtcSecondsAndOffsetsKeepTheirSize) {
    const auto m = measureAt(LocalNow + seconds{1});
    EXPECT_EQ(m.correctionTime, duration_cast<seconds>(LocalNow.time_since_epoch()).count() + 1);

    // 100 years ahead: far past 32 bits of milliseconds and 31 of seconds.
    const auto far =
        measureCorrection(0, 0, sys_days{year{1936} / 1 / 1}, 0x10000u, 0,
                          sys_days{year{2030} / 1 / 1}.time_since_epoch().count() * 86400);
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

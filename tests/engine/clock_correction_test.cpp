#include "engine/clock_correction.h"
#include "support/fake_clock.h"
#include "support/scripted_reply.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using testing::FakeClock;

const UtcTime LocalNow = sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9};

CorrectionMeasurement measureAt(UtcTime serverTime, std::uint32_t roundTripMs = 0,
                                std::uint32_t t0 = 5000) {
    FakeClock clock;
    const auto stamp = testing::toNtpTimestamp(serverTime);
    return measureCorrection(t0, t0 + roundTripMs, LocalNow, stamp.seconds, stamp.fraction, clock);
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
    FakeClock clock;
    const auto stamp = testing::toNtpTimestamp(LocalNow);
    const auto m = measureCorrection(0, 0, LocalNow, stamp.seconds, 0x80000000u, clock);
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
    FakeClock clock;
    const auto stamp = testing::toNtpTimestamp(LocalNow + microseconds{1999});
    const auto m =
        measureCorrection(0, 0, LocalNow + microseconds{900}, stamp.seconds, stamp.fraction, clock);
    EXPECT_EQ(m.newTime, LocalNow + milliseconds{1});
    EXPECT_EQ(m.offsetMilliseconds, 1);
}

TEST(ClockCorrection, CorrectionTimeReadsTheFieldsAsLocalTime) {
    FakeClock clock;
    clock.setZone(ZoneInfo{"CET", "CEST", false, ZonePhase::Standard}, 3600);
    const auto stamp = testing::toNtpTimestamp(LocalNow);
    const auto m = measureCorrection(0, 0, LocalNow, stamp.seconds, stamp.fraction, clock);
    const auto utcSeconds = duration_cast<seconds>(LocalNow.time_since_epoch()).count();
    EXPECT_EQ(m.correctionTime, utcSeconds - 3600);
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
    EXPECT_STREQ(LargeDriftTitle, "Large Time Drift!");
}

} // namespace
} // namespace quorvex

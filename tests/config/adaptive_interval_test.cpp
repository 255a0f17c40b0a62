#include "config/adaptive_interval.h"
#include "config/drift_statistics.h"
#include "config/update_settings.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

constexpr std::int32_t Now = 1'800'000'000; // seconds since 1970

UpdateSettings adaptive() {
    UpdateSettings settings; // accuracy 30 s, safety factor 2, bounds 60 s and 4 h
    settings.ConstUpdate = false;
    return settings;
}

// Statistics with the given corrections, drift (ms) and elapsed time (s) at Now.
DriftStatistics& withDrift(DriftStatistics& statistics, std::uint32_t corrections,
                           double driftMsecs, std::int32_t elapsed) {
    DriftFigures figures;
    figures.NumberOfCorrections = corrections;
    figures.DriftMsecs = driftMsecs;
    figures.StartTime = Now - elapsed;
    figures.EndTime = Now;
    statistics.setFigures(figures);
    return statistics;
}

std::uint32_t interval(const UpdateSettings& settings, std::uint32_t corrections, double driftMsecs,
                       std::int32_t elapsed) {
    DriftStatistics statistics;
    const std::uint32_t span = computeUpdateInterval(
        settings, withDrift(statistics, corrections, driftMsecs, elapsed), Now);
    EXPECT_EQ(statistics.figures().UpdateSpan, span); // stored as well as returned
    return span;
}

TEST(AdaptiveIntervalTest, FixedModeMultipliesTheUnit) {
    UpdateSettings settings;
    settings.TimeValueName = "Minutes";
    settings.updateUnitSeconds();
    settings.FixedInterval = 15;
    EXPECT_EQ(interval(settings, 0, 0, 0), 900u);

    settings.TimeValueName = "Days";
    settings.updateUnitSeconds();
    settings.FixedInterval = 50000; // 4.32e9 s wraps around 2^32
    EXPECT_EQ(interval(settings, 0, 0, 0), static_cast<std::uint32_t>(86400ull * 50000ull));
}

TEST(AdaptiveIntervalTest, LearnsUntilMoreCorrectionsThanTheSafetyFactorAndAtLeastThree) {
    UpdateSettings settings = adaptive();
    EXPECT_EQ(interval(settings, 2, 600000, 86400), 900u);
    EXPECT_EQ(interval(settings, 3, 600000, 86400), 2160u);
    settings.SafetyFactor = 10;
    EXPECT_EQ(interval(settings, 10, 600000, 86400), 900u);
    settings.SafetyFactor = 0;
    EXPECT_EQ(interval(settings, 2, 600000, 86400), 900u);
}

TEST(AdaptiveIntervalTest, WorkedExamples) {
    const UpdateSettings settings = adaptive();
    // 600 s drift over a day: 30 / (600 / 86400) / 2 = 2160 s.
    EXPECT_EQ(interval(settings, 5, 600000, 86400), 2160u);
    EXPECT_EQ(interval(settings, 5, -600000, 86400), 2160u); // the sign does not matter
    // 0.6 s over a day: 2160000 s, held to 4 hours.
    EXPECT_EQ(interval(settings, 5, 600, 86400), 14400u);
    // No drift at all: the infinite quotient gives the upper bound.
    EXPECT_EQ(interval(settings, 5, 0, 86400), 14400u);
}

TEST(AdaptiveIntervalTest, QuotientIsTruncatedThenBounded) {
    UpdateSettings settings = adaptive();
    // q = 15 * E / d with d in seconds.
    EXPECT_EQ(interval(settings, 5, 150000, 599), 60u);       // 59.9 -> lower bound 60
    EXPECT_EQ(interval(settings, 5, 150000, 144009), 14400u); // 14400.9 -> upper bound
    EXPECT_EQ(interval(settings, 5, 150000, 21607), 2160u);   // 2160.7 -> 2160

    settings.MaxUpdate = 20000; // lower bound above the upper one: always the upper one
    EXPECT_EQ(interval(settings, 5, 600000, 86400), 14400u);
    EXPECT_EQ(interval(settings, 5, 0, 86400), 14400u);
    EXPECT_EQ(interval(settings, 5, 600000, 0), 14400u);
}

TEST(AdaptiveIntervalTest, OutOfRangeSettingsGoThroughTheSameArithmetic) {
    UpdateSettings settings = adaptive();
    settings.SafetyFactor = 0; // infinite quotient
    EXPECT_EQ(interval(settings, 5, 600000, 86400), 14400u);

    settings = adaptive();
    settings.MaxInterval = 4000000; // 1.44e10 s wraps to 1515098112
    EXPECT_EQ(interval(settings, 5, 0, 86400), static_cast<std::uint32_t>(4000000ull * 3600ull));
}

TEST(AdaptiveIntervalTest, NoElapsedTimeGivesTheLowerBound) {
    const UpdateSettings settings = adaptive();
    EXPECT_EQ(interval(settings, 5, 600000, 0), 60u);
    EXPECT_EQ(interval(settings, 5, 0, 0), 60u);
}

TEST(AdaptiveIntervalTest, NegativeElapsedTimeCountsAsNotEnoughData) {
    const UpdateSettings settings = adaptive();
    // First correction an hour after now: the lower bound, never the longest wait.
    EXPECT_EQ(interval(settings, 5, 600000, -3600), 60u);
    EXPECT_EQ(interval(settings, 5, 1, -3600), 60u);
    EXPECT_EQ(interval(settings, 5, 0, -3600), 60u);
}

TEST(AdaptiveIntervalTest, ZeroAccuracyWithoutDriftStaysAtTheLowerBound) {
    UpdateSettings settings = adaptive();
    settings.DesiredAccuracy = 0;
    EXPECT_EQ(interval(settings, 5, 0, 86400), 60u);
    EXPECT_EQ(interval(settings, 5, 600000, 86400), 60u);
}

TEST(UpdateScheduleTest, DueWhenTheIntervalHasRunOutIncludingEquality) {
    UpdateSettings settings; // fixed, 4 hours
    DriftStatistics statistics;
    statistics.setUpdateSpan(100);
    UpdateSchedule schedule;
    schedule.start(Now);

    EXPECT_FALSE(schedule.checkUpdateDue(settings, statistics, Now + 99));
    EXPECT_EQ(schedule.intervalStart(), Now);
    EXPECT_EQ(statistics.figures().UpdateSpan, 100u); // not recomputed while not due

    EXPECT_TRUE(schedule.checkUpdateDue(settings, statistics, Now + 100));
    EXPECT_EQ(schedule.intervalStart(), Now + 100);
    EXPECT_EQ(statistics.figures().UpdateSpan, 14400u);
    EXPECT_FALSE(schedule.checkUpdateDue(settings, statistics, Now + 101));
}

TEST(UpdateScheduleTest, ZeroSpanIsDueAtOnce) {
    UpdateSettings settings;
    DriftStatistics statistics;
    statistics.clear(Now); // sets the span to 0
    UpdateSchedule schedule;
    schedule.start(Now);
    EXPECT_TRUE(schedule.checkUpdateDue(settings, statistics, Now));
}

TEST(UpdateScheduleTest, SpanBeyondTheSignedRangeLiesInTheFuture) {
    UpdateSettings settings;
    DriftStatistics statistics;
    statistics.setUpdateSpan(3'000'000'000u);
    UpdateSchedule schedule;
    schedule.start(Now);
    EXPECT_FALSE(schedule.checkUpdateDue(settings, statistics, Now + 1));
    EXPECT_FALSE(schedule.checkUpdateDue(settings, statistics, INT32_MAX));
}

} // namespace
} // namespace quorvex

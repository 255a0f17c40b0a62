/*
 * These tests cover DriftStatistics, which collects clock corrections into DriftFigures and moves
 * them to and from the "Drift" section of an IniDocument. addCorrection adds or subtracts each
 * correction's milliseconds, records it as the last drift and widens the start and end times.
 * clear resets everything to a given time. Attempt and failure counters are 16-bit and wrap. The
 * double DriftMsecs is stored as two int32 halves of its bit pattern. The figures are compared
 * through text written by save and read back by load.
 */
#include "config/drift_statistics.h"
#include "config/ini_document.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(DriftStatisticsTest, CorrectionsSumWithTheirSignAndWidenTheTimeSpan) {
    DriftStatistics statistics;
    // A true fourth argument adds the 2 s 250 ms, giving 2250 ms.
    statistics.addCorrection(1000, 2, 250, true);
    DriftFigures f = statistics.figures();
    EXPECT_EQ(f.StartTime, 1000);
    EXPECT_EQ(f.EndTime, 1000);
    EXPECT_EQ(f.NumberOfCorrections, 1u);
    EXPECT_EQ(f.DriftMsecs, 2250.0);
    EXPECT_EQ(f.LastDriftSecs, 2);
    EXPECT_EQ(f.LastDriftMilliSecs, 250);

    // A false fourth argument subtracts: 2250 - 500 = 1750. Time 900 is earlier than the start, so
    // StartTime moves back.
    statistics.addCorrection(900, 0, 500, false);
    f = statistics.figures();
    EXPECT_EQ(f.StartTime, 900);
    EXPECT_EQ(f.EndTime, 1000);
    EXPECT_EQ(f.DriftMsecs, 1750.0);

    // A zero correction still counts, still moves EndTime and still replaces the last drift.
    statistics.addCorrection(1100, 0, 0, false);
    f = statistics.figures();
    EXPECT_EQ(f.NumberOfCorrections, 3u);
    EXPECT_EQ(f.EndTime, 1100);
    EXPECT_EQ(f.DriftMsecs, 1750.0);
    EXPECT_EQ(f.LastDriftSecs, 0);
}

TEST(DriftStatisticsTest, ClearingStartsOverAtNow) {
    DriftStatistics statistics;
    statistics.addCorrection(1000, 5, 0, true);
    statistics.countAttempt();
    // clear also zeroes the attempt and failure counters, and it sets the span to 0.
    statistics.clear(5000);
    DriftFigures expected;
    expected.StartTime = 5000;
    expected.EndTime = 5000;
    expected.UpdateSpan = 0;
    EXPECT_EQ(statistics.figures(), expected);

    // No corrections since clearing: the next one sets both times, even an earlier one.
    statistics.addCorrection(7000, 1, 0, false);
    EXPECT_EQ(statistics.figures().StartTime, 7000);
    EXPECT_EQ(statistics.figures().EndTime, 7000);
    // elapsedSinceStart is now minus StartTime and is signed: 7100 gives 100 and 6900 gives -100.
    EXPECT_EQ(statistics.elapsedSinceStart(7100), 100);
    EXPECT_EQ(statistics.elapsedSinceStart(6900), -100);
}

TEST(DriftStatisticsTest, CountersWrapAtSixteenBits) {
    DriftStatistics statistics;
    // Both counters return to 0 after 65536 calls, so countAttempt raises failures as well as
    // attempts. takeBackFailure at 0 wraps down to 65535.
    for (int i = 0; i < 65536; ++i) {
        statistics.countAttempt();
    }
    EXPECT_EQ(statistics.figures().NumberOfAttempts, 0);
    EXPECT_EQ(statistics.figures().NumberOfFailures, 0);
    statistics.takeBackFailure();
    EXPECT_EQ(statistics.figures().NumberOfFailures, 65535);
}

TEST(DriftStatisticsTest, DriftIsStoredAsTheTwoHalvesOfItsBitPattern) {
    struct Case {
        double drift;
        std::int32_t hiWord; // low half of the pattern
        std::int32_t loWord; // high half
    };
    // 0.1 has the bit pattern 0x3FB999999999999A and -2.5 has 0xC004000000000000. Read as signed
    // int32, the low halves are -1717986918 and 0, and the high halves are 1069128089 and
    // -1073479680.
    for (const Case& c : {Case{0.1, -1717986918, 1069128089}, Case{-2.5, 0, -1073479680}}) {
        DriftStatistics statistics;
        DriftFigures f;
        f.DriftMsecs = c.drift;
        statistics.setFigures(f);
        IniDocument doc;
        statistics.save(doc);
        // The default of 1 matches neither expected value, so a key that was never written fails
        // the check.
        EXPECT_EQ(doc.readInt("Drift", "DriftMsecsHiWord", 1), c.hiWord);
        EXPECT_EQ(doc.readInt("Drift", "DriftMsecsLoWord", 1), c.loWord);

        DriftStatistics back;
        back.load(IniDocument::parse(doc.text()));
        // The bit patterns are compared, not the values, so the round trip must be exact to the
        // last bit.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.figures().DriftMsecs),
                  std::bit_cast<std::uint64_t>(c.drift));
    }
}

TEST(DriftStatisticsTest, RoundTripKeepsEveryFigure) {
    // Every field is set at an extreme: a negative start, NumberOfCorrections above INT32_MAX,
    // UpdateSpan at UINT32_MAX and failures at 65535. All must survive save and load.
    DriftFigures f;
    f.StartTime = -5;
    f.EndTime = 2000000000;
    f.DriftMsecs = -123456.789;
    f.NumberOfCorrections = 3000000000u;
    f.LastDriftSecs = 77;
    f.LastDriftMilliSecs = 999;
    f.NumberOfFailures = 65535;
    f.NumberOfAttempts = 40000;
    f.UpdateSpan = 4294967295u;
    DriftStatistics statistics;
    statistics.setFigures(f);
    IniDocument doc;
    statistics.save(doc);
    DriftStatistics back;
    back.load(IniDocument::parse(doc.text()));
    EXPECT_EQ(back.figures(), f);
}

TEST(DriftStatisticsTest, LoadingAnEmptyStoreGivesZerosAndAnHourInterval) {
    DriftStatistics statistics;
    statistics.addCorrection(1000, 1, 0, true);
    // load replaces the earlier correction entirely. Keys that are missing give 0, except
    // UpdateSpan, which gives 3600.
    statistics.load(IniDocument{});
    DriftFigures expected;
    expected.UpdateSpan = 3600;
    EXPECT_EQ(statistics.figures(), expected);
}

TEST(DriftStatisticsTest, LoadingKeepsTheLowSixteenBitsOfSmallCounters) {
    DriftStatistics statistics;
    // Only the low 16 bits of each value are kept: 65537 becomes 1, -1 becomes 65535, and 70000
    // becomes 4464.
    statistics.load(IniDocument::parse("[Drift]\nNumberOfAttempts=65537\nNumberOfFailures=-1\n"
                                       "LastDriftMilliSecs=70000\n"));
    EXPECT_EQ(statistics.figures().NumberOfAttempts, 1);
    EXPECT_EQ(statistics.figures().NumberOfFailures, 65535);
    EXPECT_EQ(statistics.figures().LastDriftMilliSecs, 70000 - 65536);
}

TEST(DriftStatisticsTest, NonFiniteStoredDriftIsTakenAsItIs) {
    DriftStatistics statistics;
    // High half 0x7FF00000, low half 0: +infinity.
    statistics.load(
        IniDocument::parse("[Drift]\nDriftMsecsLoWord=2146435072\nDriftMsecsHiWord=0\n"));
    // load does not check that the rebuilt double is finite.
    EXPECT_TRUE(std::isinf(statistics.figures().DriftMsecs));
}

} // namespace
} // namespace quorvex

/*
 * Tests TimeQuery, which resolves a server address, waits for a one-at-a-time query slot, and
 * sends a burst of 48-byte requests to port 123 while an echo probe runs beside them. It then
 * keeps the exchange with the smallest delay, judges the offset against the correction limit (and
 * a question when manualUpdate is set), and may set the clock. Each test drives an EngineRig that
 * bundles a virtual clock and event loop, a fake network and question dialog, the server list with
 * its records, drift statistics, status text and events. Results are read from the query's
 * accessors, the clock's set requests, the record, the statistics and the events. The summary
 * message is posted only when the query is reported or destroyed.
 */
#include "engine/time_query.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>
#include <memory>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::EngineRig;
using testing::FakeQuestion;
using testing::ReplyScript;

// Virtual time the loop may run before a query counts as stuck.
constexpr auto Patience = 1min;

class TimeQueryTest : public ::testing::Test {
protected:
    TimeQueryTest() {
        rig.addServer("alpha", "10.0.0.1");
        rig.answerPings();
    }

    // Defaults match the server the fixture registers, so a plain call queries a listed server and
    // may set the clock. The query is started at once, so it immediately competes for the query
    // slot.
    std::unique_ptr<TimeQuery> startQuery(bool setClock = true, std::string name = "alpha",
                                          std::string address = "10.0.0.1") {
        auto query =
            std::make_unique<TimeQuery>(rig.context, std::move(name), std::move(address), setClock);
        query->start();
        return query;
    }

    // Runs the loop until the query has ended or the span has passed.
    bool runToEnd(TimeQuery& query, microseconds span = Patience) {
        // Returns false when the span of virtual time runs out first. Tests use that to prove a
        // query is still waiting, not that it failed.
        return rig.runUntil([&query] { return query.finished(); }, span);
    }

    // Runs a query to its end; fails the test if it does not end.
    std::unique_ptr<TimeQuery> runQuery(bool setClock = true) {
        // The check is EXPECT, not ASSERT, so a query that never ends is still returned and the
        // test goes on to inspect it.
        auto query = startQuery(setClock);
        EXPECT_TRUE(runToEnd(*query));
        return query;
    }

    // The slot is shared through the context: a busy slot after destruction would block every
    // later query.
    bool querySlotFree() { return !rig.context.querySlot.busy(); }

    // Declared last and owned by the fixture, so the rig outlives nothing the fixture creates and
    // each test gets a fresh one.
    EngineRig rig;
};

// Traces the whole successful path: measurement, clock step, record, statistics, and the summary
// message that appears only on destruction.
TEST_F(TimeQueryTest, GoodReplySetsTheClockAndKeepsTheRecords) {
    rig.serveScript(ReplyScript::Normal, seconds{3600} + milliseconds{250}, 20);
    const UtcTime localBefore = rig.clock.nowUtc();
    auto query = runQuery();

    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_TRUE(query->handled());
    EXPECT_TRUE(query->replyEvaluated());
    // All four timestamps: the round trip adds nothing to the offset.
    EXPECT_EQ(query->offset(), seconds{3600} + milliseconds{250});
    EXPECT_EQ(query->delay(), 20ms);
    EXPECT_EQ(query->offsetSeconds(), 3600);
    EXPECT_EQ(query->offsetMilliseconds(), 250);
    // The server is 3600.250 s ahead, so the local clock is behind. The drift statistics store
    // that as a negative number of milliseconds.
    EXPECT_TRUE(query->localClockBehind());
    EXPECT_EQ(query->roundTripMs(), 20u);
    // A burst of exchanges, then the step, measured from the moment of the set.
    EXPECT_EQ(query->samplesTaken(), TimeQuery::BurstSize);
    ASSERT_EQ(rig.clock.setRequests().size(), 1u);
    // Each of the BurstSize exchanges takes 20 ms of virtual time before the set, so the requested
    // time is the starting time, plus those round trips, plus the offset.
    EXPECT_EQ(rig.clock.setRequests()[0],
              localBefore + TimeQuery::BurstSize * 20ms + seconds{3600} + milliseconds{250});

    const auto record = rig.record("alpha");
    EXPECT_EQ(record.LastSuccessful, 1);
    EXPECT_EQ(record.NumberOfAttempts, 1u);
    EXPECT_EQ(record.NumberOfSuccess, 1u);
    EXPECT_EQ(record.IPAddress, testing::testAddress(10, 0, 0, 1));
    const auto figures = rig.context.driftStatistics.figures();
    EXPECT_EQ(figures.NumberOfAttempts, 1);
    EXPECT_EQ(figures.NumberOfFailures, 0);
    EXPECT_EQ(figures.NumberOfCorrections, 1u);
    EXPECT_EQ(figures.LastDriftSecs, 3600);
    EXPECT_EQ(figures.LastDriftMilliSecs, 250);
    // The drift keeps the opposite sign of the offset: offset +3600.250 s gives -3,600,250 ms.
    EXPECT_DOUBLE_EQ(figures.DriftMsecs, -3'600'250.0); // local clock was behind

    EXPECT_TRUE(rig.events.messages().empty()); // the report comes with destruction
    query.reset();
    EXPECT_EQ(rig.events.messages(), std::vector<std::string>{"Synchronized with alpha"});
    EXPECT_TRUE(querySlotFree());
}

// Two explicit report calls and the destructor make three chances to post, and the count proves
// only one message results.
TEST_F(TimeQueryTest, ReportIsPostedExactlyOnce) {
    rig.serveScript(ReplyScript::Normal, 2s);
    auto query = runQuery();
    query->report();
    query->report();
    query.reset();
    EXPECT_EQ(rig.events.count("Synchronized with alpha"), 1u);
}

// The fake server captures every request so the test can check the wire format against the NTP
// header layout of 48 bytes.
TEST_F(TimeQueryTest, RequestCarriesANonceAndVersionOne) {
    std::vector<std::vector<std::byte>> requests;
    rig.network.setUdpServer(
        [&](const IpAddress&, std::uint16_t port, std::span<const std::byte> r) {
            requests.emplace_back(r.begin(), r.end());
            EXPECT_EQ(port, 123);
            return testing::scriptedReplies(ReplyScript::Normal, r, rig.clock.nowUtc());
        });
    runQuery().reset();
    // One request per exchange: the burst sends exactly BurstSize datagrams.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(TimeQuery::BurstSize));
    for (const auto& request : requests) {
        ASSERT_EQ(request.size(), 48u);
        EXPECT_EQ(request[0], std::byte{0x0B});
        // Bytes 1 to 39 stay zero, and the first byte is the fixed value the test name calls
        // version one. Only the transmit timestamp in bytes 40 to 47 carries data.
        for (std::size_t i = 1; i < 40; ++i) {
            EXPECT_EQ(request[i], std::byte{0}) << "byte " << i;
        }
    }
    // A fresh random transmit timestamp for each exchange.
    EXPECT_NE(std::vector(requests[0].begin() + 40, requests[0].end()),
              std::vector(requests[1].begin() + 40, requests[1].end()));
}

// Replies that arrive but cannot be evaluated: the exchange fails as unresponsive
// and nothing is measured or set.
class UnusableReplyTest : public TimeQueryTest,
                          public ::testing::WithParamInterface<ReplyScript> {};

// Each parameter delivers replies that reach the query but are rejected, so the status becomes
// Unresponsive and the server record gets no success even though datagrams arrived.
TEST_P(UnusableReplyTest, IsNotEvaluated) {
    rig.serveScript(GetParam(), 3600s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Unresponsive);
    EXPECT_FALSE(query->handled());
    EXPECT_FALSE(query->replyEvaluated());
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_EQ(rig.record("alpha").NumberOfSuccess, 0u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfFailures, 1);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfCorrections, 0u);
    query.reset();
    EXPECT_TRUE(rig.events.contains("alpha is unresponsive"));
}

// The three scripts cover a reply in the wrong mode, a kiss-of-death reply and a zero receive
// timestamp.
INSTANTIATE_TEST_SUITE_P(Faults, UnusableReplyTest,
                         ::testing::Values(ReplyScript::WrongMode, ReplyScript::KissOfDeath,
                                           ReplyScript::ZeroReceive));

// The first reply carries an originate timestamp that does not match the request. It is dropped,
// and the following normal reply still yields the 10 s offset.
TEST_F(TimeQueryTest, StrayReplyIsDroppedAndTheRightOneCounts) {
    rig.serveScript(ReplyScript::WrongOriginateThenNormal, 10s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_EQ(query->offsetSeconds(), 10);
}

// Short forged datagrams arriving first must not end the exchange. The true reply sets the clock
// exactly once.
TEST_F(TimeQueryTest, SpoofedShortDatagramsAreDroppedAndTheTrueReplyCounts) {
    rig.serveScript(ReplyScript::SpoofedThenNormal, 10s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_EQ(query->offsetSeconds(), 10);
    EXPECT_EQ(rig.clock.setRequests().size(), 1u);
}

// A reply with the wrong originate timestamp is never accepted, so the query is still waiting
// after 100 ms. Destroying it must still release the slot and leave the clock alone.
TEST_F(TimeQueryTest, OnlyAStrayReplyLeavesTheQueryWaiting) {
    rig.serveScript(ReplyScript::WrongOriginate, 10s);
    auto query = startQuery();
    EXPECT_FALSE(runToEnd(*query, 100ms));
    EXPECT_FALSE(query->replyEvaluated());
    query.reset();
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_TRUE(querySlotFree());
}

// With no replies the query never ends on its own. It holds the slot until destruction, and
// destruction alone records the failure and posts the unavailable message.
TEST_F(TimeQueryTest, SilentServerIsDestroyedWithoutEffectAndLeavesTheSlotFree) {
    rig.serveScript(ReplyScript::Silence, 0s);
    auto query = startQuery();
    EXPECT_FALSE(runToEnd(*query, 50ms));
    EXPECT_FALSE(querySlotFree());
    query.reset();
    EXPECT_TRUE(querySlotFree());
    // The server still answered pings here, which is what separates this outcome from the
    // unresponsive one in the probe-failure test further down.
    EXPECT_EQ(rig.record("alpha").LastSuccessful, 3);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfFailures, 1);
    EXPECT_EQ(rig.events.messages(), std::vector<std::string>{"alpha is unavailable"});
}

// One row of the leap-indicator table: the script to serve, whether alpha is registered to ignore
// reply quality, the expected status, and whether a correction is expected.
struct LeapCase {
    ReplyScript script;
    bool ignoreQuality;
    QueryStatus status;
    bool corrected;
};

class LeapIndicatorTest : public TimeQueryTest, public ::testing::WithParamInterface<LeapCase> {};

// The status comes from the reply's alarm state alone. Setting ignoreQuality lets the clock be set
// but keeps the Unlocked status.
TEST_P(LeapIndicatorTest, AlarmBitDecidesUnlocked) {
    const LeapCase c = GetParam();
    // The fixture's alpha is replaced so it can be registered with the row's ignoreQuality flag.
    rig.context.serverList.clearServers();
    rig.addServer("alpha", "10.0.0.1", c.ignoreQuality);
    rig.serveScript(c.script, 30s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), c.status);
    EXPECT_EQ(query->handled(), c.corrected);
    EXPECT_EQ(query->replyEvaluated(), c.corrected);
    EXPECT_EQ(rig.clock.setRequests().size(), c.corrected ? 1u : 0u);
    // The record's LastSuccessful field holds the status as its integer value, the same form the
    // literal numbers in the other tests compare against.
    EXPECT_EQ(rig.record("alpha").LastSuccessful, static_cast<int>(c.status));
    EXPECT_EQ(rig.record("alpha").NumberOfSuccess, c.corrected ? 1u : 0u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfFailures, c.corrected ? 0 : 1);
}

// Every alarm script is tried with and without ignoreQuality, except Stratum16, which appears only
// without it. Leap2 is the one script that leaves the server Available and corrects without the
// flag.
INSTANTIATE_TEST_SUITE_P(
    Leap, LeapIndicatorTest,
    ::testing::Values(LeapCase{ReplyScript::Leap1, false, QueryStatus::Unlocked, false},
                      LeapCase{ReplyScript::Leap1, true, QueryStatus::Unlocked, true},
                      LeapCase{ReplyScript::Unsynchronised, false, QueryStatus::Unlocked, false},
                      LeapCase{ReplyScript::Unsynchronised, true, QueryStatus::Unlocked, true},
                      // A server still starting (ntpsec before its first sync).
                      LeapCase{ReplyScript::StartingUp, false, QueryStatus::Unlocked, false},
                      LeapCase{ReplyScript::StartingUp, true, QueryStatus::Unlocked, true},
                      LeapCase{ReplyScript::Stratum16, false, QueryStatus::Unlocked, false},
                      LeapCase{ReplyScript::Leap2, false, QueryStatus::Available, true}));

TEST_F(TimeQueryTest, RepliesFromOtherErasStayWithinTheLimit) {
    // Times that wrapped the 32-bit offset once: 1950, receive seconds 0 with
    // a fraction, and seconds 0xFFFFFFFF. Read in the era after the build, each
    // is decades ahead, and 500 s refuse them all.
    rig.context.correctionLimit = 500;
    // 2036-02-07 06:28:16 UTC is where the 32-bit NTP seconds count wraps, so eraEnd + 500 ms
    // encodes as seconds 0 and eraEnd - 1 s as 0xFFFFFFFF.
    const UtcTime eraEnd = sys_days{year{2036} / 2 / 7} + 6h + 28min + 16s;
    for (const UtcTime serverTime :
         {UtcTime{sys_days{year{1950} / 6 / 1}}, eraEnd + 500ms, eraEnd - 1s}) {
        const auto stamp = testing::toNtpTimestamp(serverTime);
        // Guards the premise: each chosen time must encode as one of the wrapped forms before the
        // query is asked to read it.
        ASSERT_TRUE(stamp.seconds == 0 || stamp.seconds == 0xFFFFFFFFu ||
                    stamp.seconds < 2'000'000'000u);
        rig.serveScript(ReplyScript::Normal,
                        duration_cast<microseconds>(serverTime - rig.clock.nowUtc()));
        auto query = runQuery();
        EXPECT_EQ(query->status(), QueryStatus::TooMuchDrift);
        EXPECT_TRUE(query->localClockBehind());
        // 250,000,000 s is about eight years, far past the 500 s limit, so TooMuchDrift must come
        // from the era reading and not from a small offset.
        EXPECT_GT(query->offsetSeconds(), 250'000'000);
        EXPECT_TRUE(rig.clock.setRequests().empty());
        // Refused, so no part of how the clock drifts.
        EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfCorrections, 0u);
    }
}

TEST_F(TimeQueryTest, QuarterCenturyCorrectionKeepsItsSizeInTheStatistics) {
    // A machine whose clock battery died starts in 2001; the server says 2026.
    const UtcTime serverTime = rig.clock.nowUtc();
    // The server time is captured before the clock is moved back, so the served offset spans the
    // whole gap from 2001.
    rig.clock.setNow(sys_days{year{2001} / 1 / 1});
    rig.serveScript(ReplyScript::Normal,
                    duration_cast<microseconds>(serverTime - rig.clock.nowUtc()));
    auto query = runQuery();
    ASSERT_EQ(query->status(), QueryStatus::Available);
    const std::int64_t offsetMs =
        duration_cast<milliseconds>(serverTime - sys_days{year{2001} / 1 / 1}).count();
    EXPECT_EQ(query->offsetSeconds(), offsetMs / 1000);
    const DriftFigures f = rig.context.driftStatistics.figures();
    EXPECT_EQ(f.DriftMsecs, -static_cast<double>(offsetMs));
    EXPECT_EQ(f.LastDriftSecs, offsetMs / 1000);
    // StartTime follows the server's time in whole seconds since the epoch, not the 2001 local
    // time the query started with.
    EXPECT_EQ(f.StartTime, duration_cast<seconds>(serverTime.time_since_epoch()).count());

    // 70 years is beyond every stored field: unusable, whatever the limit.
    rig.clock.setNow(sys_days{year{1970} / 1 / 2});
    rig.serveScript(ReplyScript::Normal,
                    duration_cast<microseconds>(sys_days{year{2040} / 1 / 1} - rig.clock.nowUtc()));
    query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Unresponsive);
    EXPECT_FALSE(query->replyEvaluated());
    // The counts still include the set from the first half, which shows the second query added
    // nothing.
    EXPECT_EQ(rig.clock.setRequests().size(), 1u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfCorrections, 1u);
}

// 499.999 s is below 500, so the correction goes through without a question.
TEST_F(TimeQueryTest, CorrectionJustUnderTheLimitIsApplied) {
    rig.context.correctionLimit = 500;
    rig.serveScript(ReplyScript::Normal, seconds{499} + milliseconds{999});
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_TRUE(query->handled());
    EXPECT_EQ(rig.clock.setRequests().size(), 1u);
}

// The limit is exclusive and compares the size of the offset, so -500 s is refused. manualUpdate
// is not set here, so no question is asked either.
TEST_F(TimeQueryTest, CorrectionOfExactlyTheLimitIsRefusedWithoutAQuestion) {
    rig.context.correctionLimit = 500;
    rig.serveScript(ReplyScript::Normal, -500s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::TooMuchDrift);
    EXPECT_FALSE(query->handled());
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_TRUE(rig.question.asked().empty());
    // The server answered, but no correction was made: the statistics count
    // a failure, not a correction (they once counted every reply).
    EXPECT_EQ(rig.record("alpha").NumberOfSuccess, 1u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfCorrections, 0u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfFailures, 1);
    // No drift is added, because the refused reply does not count as a correction.
    EXPECT_DOUBLE_EQ(rig.context.driftStatistics.figures().DriftMsecs, 0.0);
    query.reset();
    EXPECT_EQ(rig.events.messages(), std::vector<std::string>{"alpha has drift too large"});
}

// The answer arrives after 4 s of virtual time while the clock keeps running, so the query must
// add those 4 s to the 600 s offset it measured.
TEST_F(TimeQueryTest, AnsweringYesAppliesTheCorrectionPlusTheTimeTheQuestionStoodOpen) {
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.question.setMode(FakeQuestion::Mode::Yes);
    rig.question.setAnswerDelay(4s);
    const UtcTime localBefore = rig.clock.nowUtc();
    rig.serveScript(ReplyScript::Normal, 600s);
    auto query = runQuery();

    ASSERT_EQ(rig.question.asked().size(), 1u);
    // The text gives the offset split into seconds and milliseconds: 600 s becomes "600s 0ms".
    EXPECT_EQ(rig.question.asked()[0].title, "Large Time Drift!");
    EXPECT_EQ(rig.question.asked()[0].text, "Time drift of 600s 0ms. OK to continue?");
    // The detail names the server and says which way the clock is off.
    const std::string detail = rig.question.asked()[0].detail;
    EXPECT_NE(detail.find("alpha"), std::string::npos) << detail;
    EXPECT_NE(detail.find("clock is behind"), std::string::npos) << detail;
    EXPECT_TRUE(query->handled());
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_FALSE(query->promptOpen());
    // A yes answer clears manualUpdate in the shared context.
    EXPECT_FALSE(rig.context.manualUpdate);
    ASSERT_EQ(rig.clock.setRequests().size(), 1u);
    // Worked numbers: the start time plus the 600 s offset plus the 4 s the question stood open.
    EXPECT_EQ(rig.clock.setRequests()[0], localBefore + 600s + 4s);
    EXPECT_TRUE(rig.events.contains("User over-ride on max time correction with alpha."));
    // The statistics get the offset measured, not the one applied.
    EXPECT_EQ(rig.context.driftStatistics.figures().LastDriftSecs, 600);
}

// A no answer refuses the correction but keeps manualUpdate set. The reply still counts as a
// success for the server record.
TEST_F(TimeQueryTest, AnsweringNoRefusesAndCountsTheReplyButNoCorrection) {
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.question.setMode(FakeQuestion::Mode::No);
    rig.serveScript(ReplyScript::Normal, 600s);
    auto query = runQuery();

    EXPECT_EQ(query->status(), QueryStatus::TooMuchDrift);
    EXPECT_FALSE(query->handled());
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_TRUE(rig.context.manualUpdate); // the next attempt asks again
    EXPECT_TRUE(rig.events.contains("Max Time correction exceeded from alpha."));
    const auto record = rig.record("alpha");
    // 5 is the stored form of the TooMuchDrift status after the refusal.
    EXPECT_EQ(record.LastSuccessful, 5);
    EXPECT_EQ(record.NumberOfSuccess, 1u);
    EXPECT_EQ(record.IPAddress, testing::testAddress(10, 0, 0, 1));
    const auto figures = rig.context.driftStatistics.figures();
    EXPECT_EQ(figures.NumberOfFailures, 1);
    EXPECT_EQ(figures.NumberOfCorrections, 0u);
}

// The question is never answered. Destroying the query withdraws it once, frees the slot and
// leaves the clock and manualUpdate untouched.
TEST_F(TimeQueryTest, QueryDestroyedWhileTheQuestionIsOpenHasNoFurtherEffect) {
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.question.setMode(FakeQuestion::Mode::Never);
    rig.serveScript(ReplyScript::Normal, 600s);
    auto query = startQuery();
    ASSERT_TRUE(rig.runUntil([this] { return !rig.question.asked().empty(); }));
    EXPECT_TRUE(query->promptOpen());
    // While the question stands open, the status already reads Available even though nothing has
    // been set.
    EXPECT_EQ(query->status(), QueryStatus::Available);

    query.reset();
    EXPECT_EQ(rig.question.withdrawn(), 1);
    EXPECT_TRUE(querySlotFree());
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_TRUE(rig.context.manualUpdate);
    const auto figures = rig.context.driftStatistics.figures();
    EXPECT_EQ(figures.NumberOfCorrections, 0u);
    EXPECT_EQ(figures.NumberOfFailures, 1);
    EXPECT_EQ(rig.record("alpha").NumberOfSuccess, 0u);
    // The summary follows the Available status even though no correction was applied.
    EXPECT_EQ(rig.events.messages(), std::vector<std::string>{"Synchronized with alpha"});
}

// The fake clock rejects the set. The status stays Available because the server answered, but
// handled is false and the error text reaches the status line and the events.
TEST_F(TimeQueryTest, RefusedClockSetIsNotHandledAndTellsWhy) {
    rig.clock.refuseSet("Operation not permitted");
    rig.serveScript(ReplyScript::Normal, 42s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_FALSE(query->handled());
    EXPECT_EQ(query->clockSetError(), "Operation not permitted");
    EXPECT_EQ(rig.context.statusText.text(), "Could not set the clock (Operation not permitted).");
    EXPECT_TRUE(
        rig.events.contains("Could not set the clock from alpha: Operation not permitted."));
    EXPECT_EQ(rig.record("alpha").NumberOfSuccess, 1u);
    query.reset();
    // A failed set suppresses the summary message on destruction.
    EXPECT_FALSE(rig.events.contains("Synchronized with alpha"));
}

// With setClock false, even a limit of 1 s does not refuse a 3600 s offset, and the clock is never
// asked to change.
TEST_F(TimeQueryTest, MeasuringQueryNeverTouchesTheClock) {
    rig.context.correctionLimit = 1;
    rig.serveScript(ReplyScript::Normal, -3600s);
    auto query = runQuery(false);
    EXPECT_TRUE(query->handled());
    EXPECT_EQ(query->status(), QueryStatus::Available);
    // The server is 3600 s behind, so the local clock is ahead.
    EXPECT_FALSE(query->localClockBehind());
    EXPECT_TRUE(rig.clock.setRequests().empty());
    // Measured, not applied: no correction for the statistics.
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfCorrections, 0u);
}

// The probe fails first, but the status it leaves is overwritten once the exchange succeeds.
TEST_F(TimeQueryTest, FailedProbeIsOverwrittenByAGoodExchange) {
    rig.network.clearIcmp();
    rig.serveScript(ReplyScript::Normal, 1s);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Available);
}

// With neither echo replies nor NTP replies, the status becomes Unresponsive instead of the
// unavailable result seen when pings are answered.
TEST_F(TimeQueryTest, FailedProbeAndSilenceReportUnresponsive) {
    rig.network.clearIcmp();
    rig.serveScript(ReplyScript::Silence, 0s);
    auto query = startQuery();
    EXPECT_FALSE(runToEnd(*query, 50ms));
    EXPECT_EQ(query->status(), QueryStatus::Unresponsive);
    query.reset();
    EXPECT_EQ(rig.events.messages(), std::vector<std::string>{"alpha is unresponsive"});
}

// A ":port" suffix overrides the default 123, and the address part is still used directly.
TEST_F(TimeQueryTest, AddressWithPortConnectsToThatPort) {
    rig.serveScript(ReplyScript::Normal, 1s);
    auto query = startQuery(true, "alpha", "10.0.0.1:10123");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), QueryStatus::Available);
    const auto connections = rig.network.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].first.v4(), testing::testAddress(10, 0, 0, 1));
    EXPECT_EQ(connections[0].second, 10123);
}

// The name is looked up again on every query, so a moved host is followed. When the lookup fails,
// the address of the last reply is used.
TEST_F(TimeQueryTest, HostNameFollowsTheNameServiceAndFallsBackToTheLastAddress) {
    rig.context.serverList.clearServers();
    rig.addServer("alpha", "time.example.test");
    rig.serveScript(ReplyScript::Normal, 1s);
    const auto queryOnce = [&] {
        auto query = startQuery(true, "alpha", "time.example.test");
        ASSERT_TRUE(runToEnd(*query));
        EXPECT_EQ(query->status(), QueryStatus::Available);
    };
    // The host moves between two updates: the second goes to its new address.
    rig.network.answerLookup("time.example.test", testing::testAddress(10, 0, 0, 7));
    queryOnce();
    rig.network.answerLookup("time.example.test", testing::testAddress(10, 0, 0, 8));
    queryOnce();
    // The name service fails: the address of the last reply stands in.
    rig.network.forgetLookup("time.example.test");
    queryOnce();
    // Three queries make three lookups, and the failed third one still counts.
    EXPECT_EQ(rig.network.lookups(), 3);
    const auto connections = rig.network.connections();
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0].first.v4(), testing::testAddress(10, 0, 0, 7));
    EXPECT_EQ(connections[1].first.v4(), testing::testAddress(10, 0, 0, 8));
    EXPECT_EQ(connections[2].first.v4(), testing::testAddress(10, 0, 0, 8));
}

TEST_F(TimeQueryTest, DottedAddressNeverConsultsCacheOrNameService) {
    rig.context.serverList.clearServers();
    rig.addServer("alpha", "10.0.0.1", false, testing::testAddress(10, 9, 9, 9));
    rig.serveScript(ReplyScript::Normal, 1s);
    runQuery().reset();
    EXPECT_EQ(rig.network.lookups(), 0);
    EXPECT_EQ(rig.network.connections().at(0).first.v4(), testing::testAddress(10, 0, 0, 1));
}

// No script is served: resolution fails first, so no connection is opened and the status is
// Unreachable.
TEST_F(TimeQueryTest, UnknownHostIsReportedAndEndsTheQuery) {
    auto query = std::make_unique<TimeQuery>(rig.context, "alpha", "nowhere.test", true);
    query->start();
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), QueryStatus::Unreachable);
    EXPECT_EQ(rig.context.statusText.text(), "Could not find alpha (nowhere.test).");
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfFailures, 1);
    EXPECT_TRUE(rig.network.connections().empty());
}

TEST_F(TimeQueryTest, ZeroAddressIsNotFoundWithoutALookup) {
    auto query = startQuery(true, "alpha", "0.0.0.0");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(rig.context.statusText.text(), "Could not find alpha (0.0.0.0).");
    EXPECT_EQ(rig.network.lookups(), 0);
}

// 65536 does not fit a port, so the endpoint fails to parse and is reported like an unknown host.
TEST_F(TimeQueryTest, PortOutOfRangeIsNotFound) {
    auto query = startQuery(true, "alpha", "10.0.0.1:65536");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(rig.context.statusText.text(), "Could not find alpha (10.0.0.1:65536).");
    EXPECT_TRUE(rig.network.connections().empty());
}

// An empty server name suppresses the status message.
TEST_F(TimeQueryTest, EmptyNamePostsNoMessage) {
    auto query = startQuery(true, "", "nowhere.test");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(rig.context.statusText.text(), "");
}

// A refused connect gives Unreachable with a different message from a failed lookup.
TEST_F(TimeQueryTest, RefusedConnectionIsReported) {
    rig.network.refuseConnect(true);
    auto query = runQuery();
    EXPECT_EQ(query->status(), QueryStatus::Unreachable);
    EXPECT_EQ(rig.context.statusText.text(), "Could not reach alpha (10.0.0.1).");
}

// A lookup that never returns must not hold up destruction. The slot is freed and no status text
// is posted.
TEST_F(TimeQueryTest, QueryBlockedInTheLookupIsDestroyedPromptly) {
    rig.network.blockLookup("slow.example.test");
    auto query = startQuery(true, "alpha", "slow.example.test");
    EXPECT_FALSE(runToEnd(*query, 50ms));
    query.reset();
    EXPECT_TRUE(querySlotFree());
    EXPECT_EQ(rig.context.statusText.text(), "");
}

// The slot is claimed elsewhere first, so the query makes no attempt until that claim's handle is
// reset, and then it runs to the end.
TEST_F(TimeQueryTest, QueriesRunOneAtATime) {
    rig.serveScript(ReplyScript::Normal, 1s);
    auto other = rig.context.querySlot.claim([] {});
    auto query = startQuery();
    EXPECT_FALSE(runToEnd(*query, 50ms));
    EXPECT_EQ(rig.record("alpha").NumberOfAttempts, 0u);
    other.reset();
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_TRUE(querySlotFree());
}

// The query is destroyed before the slot frees. When the slot is released afterwards, nothing is
// attempted or counted for it.
TEST_F(TimeQueryTest, QueryWaitingForTheSlotIsDestroyedWithoutEffect) {
    auto other = rig.context.querySlot.claim([] {});
    auto query = startQuery();
    rig.loop.runFor(50ms);
    query.reset();
    other.reset();
    rig.loop.runFor(50ms);
    EXPECT_EQ(rig.record("alpha").NumberOfAttempts, 0u);
    EXPECT_EQ(rig.context.driftStatistics.figures().NumberOfAttempts, 0);
}

// A name with no server record still measures, but there is no record to update and no message to
// post.
TEST_F(TimeQueryTest, QueryWithoutRecordStillMeasures) {
    rig.serveScript(ReplyScript::Normal, 5s);
    auto query = startQuery(false, "unlisted", "10.0.0.1");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_EQ(query->offsetSeconds(), 5);
    query.reset();
    EXPECT_TRUE(rig.events.messages().empty()); // nothing to report without a record
}

// The steps a server test shows: what each did, in order, and where it failed.
std::vector<std::string> stepLines(const TimeQuery& query) {
    std::vector<std::string> lines;
    std::uint32_t previous = 0;
    for (const QueryStepReport& report : query.trace().steps()) {
        EXPECT_GE(report.elapsedMs, previous);
        previous = report.elapsedMs;
        lines.push_back(std::string(queryStepName(report.step)) +
                        (report.passed ? " ok: " : " FAILED: ") + report.detail);
    }
    return lines;
}

// The rig hands out these one-way delays in order, out then back, so the four exchanges take 42,
// 2, 10 and 12 ms. The 40/2 split would bias the offset by 19 ms and the 3/9 split by -3 ms.
TEST_F(TimeQueryTest, TheBurstKeepsTheExchangeWithTheSmallestDelay) {
    // One way: out, back, for each exchange in turn. Each but the second
    // has an asymmetric path that would bias the offset by (out - back) / 2.
    const std::vector<microseconds> ways = {40ms, 2ms, 1ms, 1ms, 5ms, 5ms, 3ms, 9ms};
    std::size_t next = 0;
    rig.network.setOneWayDelay([&] { return ways[next++ % ways.size()]; });
    const auto offset = seconds{1} + microseconds{123'456};
    rig.network.setUdpServer([&](const IpAddress&, std::uint16_t, std::span<const std::byte> r) {
        return testing::scriptedReplies(ReplyScript::Normal, r, rig.clock.nowUtc() + offset);
    });
    auto query = runQuery(false);
    // Four exchanges use all eight one-way delays.
    EXPECT_EQ(query->samplesTaken(), 4);
    // The 1 ms + 1 ms exchange has the smallest round trip and equal legs, so its offset is exact.
    EXPECT_EQ(query->delay(), 2ms);
    EXPECT_EQ(query->offset(), offset);
    EXPECT_EQ(query->offsetMilliseconds(), 123);
}

TEST_F(TimeQueryTest, AHostThatDropsPingsCostsNoWait) {
    // An echo socket whose requests are never answered: the probe would take
    // its five seconds, but the exchange does not wait for it.
    rig.network.setIcmp({true, std::nullopt}, [](std::span<const std::byte>) {
        return std::vector<testing::Datagram>{};
    });
    rig.serveScript(ReplyScript::Normal, 3s, 20);
    const std::int64_t started = rig.loop.nowUs();
    auto query = startQuery();
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), QueryStatus::Available);
    // Four 20 ms round trips take 80 ms, well under the 100 ms bound. A five-second probe wait
    // would break that bound.
    EXPECT_LE(rig.loop.nowUs() - started, 100'000); // four round trips of 20 ms
    for (const std::string& line : stepLines(*query)) {
        EXPECT_EQ(line.find("Probe"), std::string::npos) << line;
    }
}

// With no suffix the port defaults to 123. Accepted ports run from 1 to 65535, written as digits
// only.
TEST(ServerEndpoint, ParsesHostAndPort) {
    const auto plain = parseServerEndpoint("time.example.test");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "time.example.test");
    EXPECT_EQ(plain->port, 123);
    const auto dotted = parseServerEndpoint("127.0.0.1:11123");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->host, "127.0.0.1");
    EXPECT_EQ(dotted->port, 11123);
    EXPECT_EQ(parseServerEndpoint("host:1")->port, 1);
    EXPECT_EQ(parseServerEndpoint("host:65535")->port, 65535);
    // The suffix is rejected when it is zero, too large, empty, contains a letter, or carries a
    // sign.
    for (const char* bad : {"host:0", "host:65536", "host:", "host:12a", "host:-1", "host:+5"}) {
        EXPECT_FALSE(parseServerEndpoint(bad)) << bad;
    }
}

// The script has no round-trip delay, so every reply time reads 0.000 ms. The clock is set, so the
// judgement line says so.
TEST_F(TimeQueryTest, TheTraceTellsEachStepAndWhereTheServerFailed) {
    rig.serveScript(ReplyScript::Normal, seconds{2} + milliseconds{250});
    auto query = runQuery();
    // The probe runs beside the first request, so it ends after the send.
    EXPECT_EQ(stepLines(*query), (std::vector<std::string>{
                                     "Resolve ok: 10.0.0.1",
                                     "Send ok: 48 bytes to 10.0.0.1:123",
                                     "Probe ok: echo reply from 10.0.0.1",
                                     "Reply ok: after 0.000 ms",
                                     "Reply ok: 4 exchanges, the best after 0.000 ms",
                                     "Judgement ok: offset +2.250 s, the clock was set",
                                 }));

    // A name nobody knows: the address of the last reply, if there is one;
    // else the trace ends at the first step.
    rig.network.forgetLookup("nowhere.invalid");
    // alpha has a last address from the previous reply, so resolution passes using 10.0.0.1.
    query = startQuery(true, "alpha", "nowhere.invalid");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(stepLines(*query)[0],
              "Resolve ok: nowhere.invalid not found; the last address 10.0.0.1 is used");
    // beta has no earlier reply to fall back on, so the trace stops after one failed step.
    query = startQuery(true, "beta", "nowhere.invalid");
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(stepLines(*query),
              (std::vector<std::string>{"Resolve FAILED: nowhere.invalid not found"}));

    // No echo and a correction over the limit: the probe only marks, the judgement refuses.
    rig.network.clearIcmp();
    rig.context.correctionLimit = 500;
    rig.serveScript(ReplyScript::Normal, -seconds{600});
    query = runQuery();
    const auto lines = stepLines(*query);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "Probe FAILED: no echo reply from 10.0.0.1; the exchange goes on");
    EXPECT_EQ(lines[5], "Judgement FAILED: offset -600.000 s, over the limit of 500 s");
}

} // namespace
} // namespace quorvex

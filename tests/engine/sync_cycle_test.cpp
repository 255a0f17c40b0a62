/*
 * Tests SyncCycle and CycleControl against an EngineContext whose services are all fakes: a
 * virtual event loop whose every step advances a fake clock, a fake network that hands each UDP
 * request to a scripted server chosen by its IPv4 address, a fake question and an event sink that
 * records messages. CycleRig builds that context, lists servers in priority order and keeps every
 * tray state and status text the context reports. runCycle starts a cycle and runs the loop until
 * the cycle has ended, returning the virtual time it took, so timing expectations can be exact
 * sums of the scripted delays. Each test then checks server counters, events, status texts,
 * clock-set requests and the last update outcome.
 */
#include "engine/clock_correction.h"
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
#include "engine/sync_cycle.h"
#include "platform/time_service_watch.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/fake_question.h"
#include "support/recording_event_sink.h"
#include "support/scripted_reply.h"
#include "support/virtual_event_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::Datagram;
using testing::FakeClock;
using testing::FakeNetwork;
using testing::FakeQuestion;
using testing::RecordingEventSink;
using testing::ReplyScript;
using testing::VirtualEventLoop;

// The four bytes are copied rather than shifted, so the value keeps network byte order in memory
// whatever the host's endianness; this makes the key stored in m_scripts match what to.v4() gives
// for 10.0.0.last.
Ipv4Address address(std::uint8_t last) {
    const std::uint8_t bytes[4] = {10, 0, 0, last};
    Ipv4Address value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// One server's behaviour: the reply script it answers with, and an offset added to the fake clock
// for the times it reports.
struct ServerScript {
    ReplyScript script = ReplyScript::Normal;
    std::chrono::seconds offset{0}; // server time minus local time
};

// Owns the fakes and the context built on them. Tests reach the services directly through the
// public members and the recorded callbacks through the accessors.
class CycleRig {
public:
    // The fake era start makes the scripted timestamps and the fake clock agree on the NTP era.
    // The two handlers append to vectors rather than overwrite, so a test can check both the order
    // and the count of tray changes and status texts.
    CycleRig() {
        context.ntpEraStart = testing::FakeEraStart;
        context.setTrayIconHandler(
            [this](bool synchronized) { m_trayStates.push_back(synchronized); });
        context.statusText.setChangeHandler(
            [this](const std::string& text) { m_statusTexts.push_back(text); });
        // Each way of an exchange takes 5 ms.
        network.setOneWayDelay([] { return std::chrono::microseconds{5000}; });
        // An address with no script gets Silence, so a request to any address not added through
        // addServer goes unanswered.
        network.setUdpServer([this](const IpAddress& to, std::uint16_t,
                                    std::span<const std::byte> request) {
            ServerScript script;
            const auto found = m_scripts.find(to.v4());
            if (found != m_scripts.end()) {
                script = found->second;
            } else {
                script.script = ReplyScript::Silence;
            }
            // The server's time is the fake clock at the moment the request is handled plus the
            // offset; with an offset of 2 s the server is 2 s ahead, the local clock is behind,
            // and the outcome's offset comes out positive.
            return testing::scriptedReplies(script.script, request, clock.nowUtc() + script.offset);
        });
    }

    // Server "name" at 10.0.0.last; earlier servers get a higher priority, so
    // the list keeps the order in which they are added.
    void addServer(const std::string& name, std::uint8_t last, ServerScript script,
                   std::int32_t retryCount = 1, std::int32_t timeout = 10) {
        ServerRecord record;
        record.ServerName = name;
        record.ServerAddress = "10.0.0." + std::to_string(last);
        // Priorities count down from 10: the first server gets 10, the second 9, and an eleventh
        // would get 0.
        record.Priority = m_nextPriority--;
        record.RetryCount = retryCount;
        record.Timeout = timeout;
        context.serverList.insertServer(record);
        // Adding two servers with the same last byte replaces the first one's script, since the
        // map has one entry per address.
        m_scripts[address(last)] = script;
    }

    // Both accessors return copies, so a vector a test holds is a snapshot that later callbacks do
    // not change.
    std::vector<bool> trayStates() { return m_trayStates; }
    std::vector<std::string> statusTexts() { return m_statusTexts; }
    // A message counts when it contains the name anywhere, so "silent" also matches messages about
    // "silent1" or "silent2".
    std::size_t eventsAbout(const std::string& name) const {
        const auto messages = events.messages();
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(),
                          [&](const std::string& m) { return m.find(name) != std::string::npos; }));
    }
    // An unknown name yields a default-constructed record rather than an empty optional, so a test
    // compares against default counters instead of dereferencing nothing.
    ServerRecord record(const std::string& name) const {
        return context.serverList.lookupServer(name).value_or(ServerRecord{});
    }

    FakeClock clock;
    // Each step of the loop advances the fake clock by the same amount, so loop time and clock
    // time never drift apart.
    VirtualEventLoop loop{[this](std::chrono::microseconds step) { clock.advance(step); }};
    FakeNetwork network{&loop};
    FakeQuestion question{loop, FakeQuestion::Mode::No};
    RecordingEventSink events;
    // Members are initialised in declaration order, so every service exists before the context
    // that refers to them, and the context is destroyed first.
    EngineContext context{EngineServices{loop, clock, network, question, events}};

private:
    std::map<Ipv4Address, ServerScript> m_scripts;
    std::vector<bool> m_trayStates;
    std::vector<std::string> m_statusTexts;
    std::int32_t m_nextPriority = 10;
};

// Runs one cycle to its end; returns how long it took on the loop's clock.
std::chrono::milliseconds runCycle(CycleRig& rig, SyncCycle& cycle) {
    // Read from the loop's own microsecond clock, which only moves when the loop steps.
    const std::int64_t start = rig.loop.nowUs();
    cycle.start();
    // EXPECT rather than ASSERT: a cycle still running after 10 minutes is recorded as a failure,
    // yet the elapsed time is still returned.
    EXPECT_TRUE(rig.loop.runUntil([&] { return cycle.hasEnded(); }, 10min));
    // Integer division truncates to whole milliseconds: 900 400 µs gives 900 ms.
    return std::chrono::milliseconds{(rig.loop.nowUs() - start) / 1000};
}

// With manualUpdate set and no servers, the test checks that the end steps still run:
// cycleFinished is set while manualUpdate and cycleRunning are cleared, and sequence 0 shows that
// no outcome was stored.
TEST(SyncCycle, AnEmptyListRunsTheEndStepsAndIsNoFailureForTheTray) {
    CycleRig rig;
    rig.context.manualUpdate = true;
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);
    EXPECT_FALSE(cycle.succeeded());
    // A first start has no servers yet: nothing was tried, so nothing failed.
    EXPECT_TRUE(rig.trayStates().empty());
    EXPECT_TRUE(rig.context.cycleFinished);
    EXPECT_FALSE(rig.context.manualUpdate);
    EXPECT_FALSE(rig.context.cycleRunning);
    EXPECT_EQ(rig.network.requestsSent(), 0);
    EXPECT_TRUE(rig.events.messages().empty());
    EXPECT_EQ(rig.context.lastUpdate.get().sequence, 0u);
}

// Timeout 1 s for the silent server; "good" answers with an offset of 2 s, and "unused" checks
// that the first success ends the cycle.
TEST(SyncCycle, ASilentServerCostsItsTimeoutOnceAndTheNextServerSynchronises) {
    CycleRig rig;
    rig.addServer("silent", 1, {ReplyScript::Silence}, /*retryCount=*/0, /*timeout=*/1);
    rig.addServer("good", 2, {ReplyScript::Normal, 2s});
    rig.addServer("unused", 3, {ReplyScript::Normal});
    SyncCycle cycle(rig.context);
    const auto took = runCycle(rig, cycle);

    EXPECT_TRUE(cycle.succeeded());
    // The query gives up a tenth before the timeout, to tell why; then one burst.
    EXPECT_EQ(took, 900ms + TimeQuery::BurstSize * 10ms);
    EXPECT_EQ(rig.record("silent").NumberOfAttempts, 1u); // RetryCount 0 gives one attempt
    EXPECT_EQ(rig.record("good").NumberOfSuccess, 1u);
    EXPECT_EQ(rig.record("unused").NumberOfAttempts, 0u);
    EXPECT_EQ(rig.trayStates(), std::vector<bool>{true});
    EXPECT_EQ(rig.eventsAbout("silent"), 1u);
    EXPECT_EQ(rig.events.count("Synchronized with good"), 1u);

    const auto texts = rig.statusTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Trying silent.");
    EXPECT_EQ(texts[1], "Failed silent (10.0.0.1).");
    EXPECT_EQ(texts[2], "Trying good.");
    // rfind with position 0 is a starts-with test; the part after "2s " is left open.
    EXPECT_EQ(texts.back().rfind("good Last update: 2s ", 0), 0u) << texts.back();
    ASSERT_EQ(rig.clock.setRequests().size(), 1u);

    // The outcome kept for the desktop: the server, and the offset signed
    // (the clock was 2 s behind: positive).
    const UpdateOutcome last = rig.context.lastUpdate.get();
    EXPECT_EQ(last.sequence, 1u);
    EXPECT_TRUE(last.succeeded);
    EXPECT_TRUE(last.clockSet);
    EXPECT_EQ(last.serverName, "good");
    // The offset is at least the scripted 2 s, and the exchange delays add less than a second to
    // it.
    EXPECT_GE(last.offsetMs, 2000);
    EXPECT_LT(last.offsetMs, 3000);

    // The kept query was reported at the end of the run and is not reported again.
    EXPECT_EQ(rig.events.count("Synchronized with good"), 1u);
}

// Leap1 makes each reply unlocked. With RetryCount 2 the server is tried twice, with one event per
// attempt, before "good" sets the clock.
TEST(SyncCycle, AnUnlockedReplyFailsTheAttemptAndIsRetried) {
    CycleRig rig;
    rig.addServer("unlocked", 1, {ReplyScript::Leap1}, /*retryCount=*/2);
    rig.addServer("good", 2, {ReplyScript::Normal});
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);
    EXPECT_TRUE(cycle.succeeded());
    EXPECT_EQ(rig.record("unlocked").NumberOfAttempts, 2u);
    EXPECT_EQ(rig.events.count("unlocked is unlocked"), 2u);
    EXPECT_EQ(rig.clock.setRequests().size(), 1u); // only the good server set the clock
}

// RetryCount 3 gives three attempts, each judged at once because the timeout is 0, so the whole
// cycle stays under a second. The tray turns false because servers were tried and none succeeded.
TEST(SyncCycle, TimeoutZeroJudgesTheAttemptAtOnce) {
    CycleRig rig;
    rig.addServer("silent", 1, {ReplyScript::Silence}, 3, /*timeout=*/0);
    SyncCycle cycle(rig.context);
    const auto took = runCycle(rig, cycle);
    EXPECT_FALSE(cycle.succeeded());
    EXPECT_LT(took, 1000ms);
    // Each attempt was given up at once (its query may not even have begun).
    const auto texts = rig.statusTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Failed silent (10.0.0.1)."), 3);
    EXPECT_EQ(texts.back(), "Failed silent (10.0.0.1).");
    EXPECT_EQ(rig.trayStates(), std::vector<bool>{false});
}

// The limit is 500 s against a 1000 s offset. The rig's question answers No, so each attempt asks
// once: two for "first" (RetryCount 2) and one for "second", three in all.
TEST(SyncCycle, ARefusedCorrectionIsAskedAgainInAnUpdateTheUserStarted) {
    CycleRig rig;
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.addServer("first", 1, {ReplyScript::Normal, 1000s}, /*retryCount=*/2);
    rig.addServer("second", 2, {ReplyScript::Normal, -1000s});
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);

    EXPECT_FALSE(cycle.succeeded());
    EXPECT_EQ(rig.question.asked().size(), 3u);
    EXPECT_EQ(rig.events.count("Max Time correction exceeded from first."), 2u);
    EXPECT_EQ(rig.events.count("Max Time correction exceeded from second."), 1u);
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_EQ(rig.trayStates(), std::vector<bool>{false});
    EXPECT_FALSE(rig.context.manualUpdate);
    // The user's own "No" is nothing to tell the desktop about.
    EXPECT_FALSE(rig.context.lastUpdate.get().correctionRefused);
}

// Without manualUpdate there is no user to ask, so the correction is refused outright. The
// outcome's offset is about 1 000 000 ms, within 1000 ms.
TEST(SyncCycle, WithoutTheUserALargeCorrectionIsRefusedWithoutAQuestion) {
    CycleRig rig;
    rig.context.correctionLimit = 500;
    rig.addServer("far", 1, {ReplyScript::Normal, 1000s});
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);
    EXPECT_FALSE(cycle.succeeded());
    EXPECT_TRUE(rig.question.asked().empty());
    EXPECT_EQ(rig.events.count("far has drift too large"), 1u);
    // Recorded for the desktop's notification: which server, how far off.
    const UpdateOutcome last = rig.context.lastUpdate.get();
    EXPECT_FALSE(last.succeeded);
    EXPECT_TRUE(last.correctionRefused);
    EXPECT_EQ(last.serverName, "far");
    EXPECT_NEAR(static_cast<double>(last.offsetMs), 1'000'000.0, 1000.0); // clock behind: positive
}

// A question in Never mode stays open, so only the deadlines end the cycle. The 5 s timeout is the
// first deadline.
TEST(SyncCycle, AnOpenQuestionExtendsTheDeadlineOnceByTwentySeconds) {
    CycleRig rig;
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.question.setMode(FakeQuestion::Mode::Never);
    rig.addServer("far", 1, {ReplyScript::Normal, 1000s}, 1, /*timeout=*/5);
    auto cycle = std::make_unique<SyncCycle>(rig.context);
    const std::int64_t start = rig.loop.nowUs();
    cycle->start();
    // The question is asked within the first deadline, since the cycle's timing starts at start().
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.question.asked().empty(); }, 5s));

    // Past the first deadline the cycle still waits for the answer...
    EXPECT_FALSE(rig.loop.runUntil([&] { return cycle->hasEnded(); }, 10s));
    // ...until the extension has run out too; then status 1 counts as success.
    ASSERT_TRUE(rig.loop.runUntil([&] { return cycle->hasEnded(); }, 20s));
    // Exact equality holds because only the virtual loop moves time: 5 000 000 µs plus 20 000 000
    // µs.
    EXPECT_EQ(rig.loop.nowUs() - start, 25'000'000); // 5 s and 20 s more
    EXPECT_TRUE(cycle->succeeded());
    EXPECT_EQ(rig.statusTexts().back().rfind("far Last update: 1000s", 0), 0u);
    EXPECT_EQ(rig.events.count("Synchronized with far"), 1u);

    // Destroying the cycle withdraws the question, which then has no effect.
    cycle.reset();
    EXPECT_EQ(rig.question.withdrawn(), 1);
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_EQ(rig.events.count("Synchronized with far"), 1u);
}

// The clock refuses every set. The test checks that the cycle stops after the first attempt
// instead of trying the second attempt or "second", and that the refusal's reason is carried into
// the status text.
TEST(SyncCycle, ARefusedClockSetEndsTheWholeCycleAsFailed) {
    CycleRig rig;
    rig.clock.refuseSet("Operation not permitted");
    rig.addServer("first", 1, {ReplyScript::Normal, 3s}, /*retryCount=*/2);
    rig.addServer("second", 2, {ReplyScript::Normal, 3s});
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);

    EXPECT_FALSE(cycle.succeeded());
    EXPECT_EQ(rig.record("first").NumberOfAttempts, 1u);
    EXPECT_EQ(rig.record("second").NumberOfAttempts, 0u);
    EXPECT_EQ(rig.trayStates(), std::vector<bool>{false});
    EXPECT_EQ(rig.context.statusText.text(), "Could not set the clock (Operation not permitted).");
    EXPECT_TRUE(rig.context.cycleFinished);
    EXPECT_FALSE(rig.context.cycleRunning);
}

// Times a year or more past now are rejected, and "future" is ten years ahead. Its two attempts
// each make a set request and each fail, then "good" makes the third.
TEST(SyncCycle, ATimeTheSystemRefusesFailsThatServerOnlyAndTheNextSynchronises) {
    CycleRig rig;
    // The first server's time lies beyond what the system accepts (EINVAL).
    rig.clock.rejectTimesFrom(rig.clock.nowUtc() + 24h * 365);
    rig.addServer("future", 1, {ReplyScript::Normal, 24h * 3650}, /*retryCount=*/2);
    rig.addServer("good", 2, {ReplyScript::Normal, 3s});
    SyncCycle cycle(rig.context);
    runCycle(rig, cycle);

    EXPECT_TRUE(cycle.succeeded());
    EXPECT_EQ(rig.record("future").NumberOfAttempts, 2u);
    EXPECT_EQ(rig.record("good").NumberOfAttempts, 1u);
    EXPECT_EQ(rig.clock.setRequests().size(), 3u);
    EXPECT_EQ(rig.events.count("Could not set the clock from future: Invalid argument."), 2u);
    EXPECT_EQ(rig.events.count("Synchronized with good"), 1u);
    EXPECT_EQ(rig.events.count("Synchronized with future"), 0u);
    EXPECT_EQ(rig.trayStates(), std::vector<bool>{true});
}

// PasswordNeeded refuses the set. In a timed cycle the very first refusal ends the cycle, with one
// event and no synchronisation.
TEST(SyncCycle, TheSystemsRefusalsEndTheCycleInPlainWordsAndOnlyUserUpdatesMayAskForAPassword) {
    CycleRig rig;
    rig.clock.refuseSetWith(ClockSetOutcome::PasswordNeeded);
    rig.addServer("first", 1, {ReplyScript::Normal, 3s}, /*retryCount=*/2);
    rig.addServer("second", 2, {ReplyScript::Normal, 3s});
    {
        SyncCycle timed(rig.context);
        runCycle(rig, timed);
        EXPECT_FALSE(timed.succeeded());
    }
    EXPECT_EQ(rig.record("second").NumberOfAttempts, 0u);
    EXPECT_EQ(rig.context.statusText.text(),
              "Setting the clock needs a password: update by hand or join group quorvex.");
    EXPECT_EQ(rig.eventsAbout("Synchronized"), 0u);
    EXPECT_EQ(rig.eventsAbout("needs a password"), 1u);

    // The user's own update, and quorvex-sync at a terminal, may bring up the dialog.
    rig.clock.refuseSetWith(ClockSetOutcome::Set);
    rig.context.manualUpdate = true;
    {
        SyncCycle manual(rig.context);
        runCycle(rig, manual);
        EXPECT_TRUE(manual.succeeded());
    }
    // The manual cycle's end steps clear manualUpdate, so this third cycle is interactive only
    // through passwordDialogAllowed.
    rig.context.passwordDialogAllowed = true;
    {
        SyncCycle fromTerminal(rig.context);
        runCycle(rig, fromTerminal);
    }
    // One entry per set request: the timed cycle made exactly one, non-interactive; the manual and
    // terminal cycles each made one interactive request.
    EXPECT_EQ(rig.clock.setInteractive(), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(rig.question.asked().empty());
}

// The question is answered No in both runs, yet it is asked only in the first. The event telling
// how to turn the sync off appears in each run, two in all.
TEST(SyncCycle, AutomaticSyncRefusalAsksOnceAndSwitchesItOffOnlyOnYes) {
    CycleRig rig;
    rig.clock.refuseSetWith(ClockSetOutcome::AutomaticSyncOn);
    rig.addServer("first", 1, {ReplyScript::Normal, 3s});
    for (int run = 0; run < 2; ++run) {
        SyncCycle cycle(rig.context);
        runCycle(rig, cycle);
        EXPECT_FALSE(cycle.succeeded());
    }
    ASSERT_EQ(rig.question.asked().size(), 1u); // once, not every update
    EXPECT_EQ(rig.question.asked()[0].title, SystemSyncTitle);
    EXPECT_EQ(rig.clock.disableRequests(), 0);
    EXPECT_EQ(rig.context.statusText.text(),
              "Clock not set: system time sync is on (timedatectl set-ntp false).");
    EXPECT_EQ(rig.eventsAbout("Turn it off (timedatectl set-ntp false) to let Quorvex"), 2u);
    EXPECT_EQ(rig.eventsAbout("Synchronized"), 0u);

    // Yes: switched off, then set with the same correction plus the time the question stood open.
    CycleRig yes;
    // Yes after 4 s: the fake clock moves on while the question is open, so the second set request
    // carries 4 s more than the refused first one.
    yes.question.setMode(FakeQuestion::Mode::Yes);
    yes.question.setAnswerDelay(4s);
    yes.clock.refuseSetWith(ClockSetOutcome::AutomaticSyncOn);
    yes.addServer("first", 1, {ReplyScript::Normal, 3s});
    SyncCycle cycle(yes.context);
    runCycle(yes, cycle);
    EXPECT_TRUE(cycle.succeeded());
    EXPECT_EQ(yes.clock.disableRequests(), 1);
    const std::vector<UtcTime> sets = yes.clock.setRequests();
    ASSERT_EQ(sets.size(), 2u);
    // The difference between the two requested times must be at least the 4 s delay and less than
    // 5 s.
    EXPECT_GE(sets[1] - sets[0], 4000ms);
    EXPECT_LT(sets[1] - sets[0], 5000ms);
    EXPECT_EQ(yes.clock.setInteractive().back(), true);
    EXPECT_EQ(yes.eventsAbout("was switched off"), 1u);
    EXPECT_EQ(yes.eventsAbout("Synchronized with first"), 1u);
}

TEST(SyncCycle, AnotherTimeServiceIsToldOnceBeforeTheUpdates) {
    // Returns whatever found holds, ignoring the stop token, so changing found between cycles
    // changes what the next cycle sees.
    struct Watch : TimeServiceWatch {
        std::string found = "chronyd";
        std::string otherTimeService(std::stop_token) override { return found; }
    } watch;
    CycleRig rig;
    rig.context.setTimeServiceWatch(&watch);
    rig.addServer("first", 1, {ReplyScript::Normal, 3s});
    for (int run = 0; run < 2; ++run) {
        SyncCycle cycle(rig.context);
        runCycle(rig, cycle);
    }
    // Two cycles, yet only one such event and one such status text.
    EXPECT_EQ(rig.eventsAbout("Also setting this computer's clock: chronyd. Two programs"), 1u);
    const auto texts = rig.statusTexts();
    EXPECT_EQ(std::count_if(
                  texts.begin(), texts.end(),
                  [](const std::string& t) { return t == "Also setting this clock: chronyd."; }),
              1);

    // A refusal because the system's synchronisation is on names the service
    // that keeps the time, and the way to let Quorvex keep it.
    watch.found = "systemd-timesyncd";
    rig.clock.refuseSetWith(ClockSetOutcome::AutomaticSyncOn);
    SyncCycle refused(rig.context);
    runCycle(rig, refused);
    EXPECT_EQ(rig.context.statusText.text(),
              "Clock not set: systemd-timesyncd keeps the time (timedatectl set-ntp false).");
}

// A 30 s timeout keeps the first query waiting long enough to be interrupted by the second start.
TEST(CycleControl, AStartWhileACycleRunsStopsItPromptlyAndReportsItsQueryOnce) {
    CycleRig rig;
    rig.addServer("silent", 1, {ReplyScript::Silence}, 1, /*timeout=*/30);
    CycleControl cycles(rig.context);
    cycles.startSyncCycle();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.network.requestsSent() == 1; }, 1s));
    EXPECT_TRUE(rig.context.cycleRunning);

    // The restart stops the running cycle at once: its query reports "silent" before this call
    // returns, and no end steps run, so no tray state is set.
    cycles.startSyncCycle();
    EXPECT_EQ(rig.eventsAbout("silent"), 1u);
    EXPECT_FALSE(rig.trayStates().size() > 0); // the stopped cycle had no end steps

    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.network.requestsSent() == 2; }, 1s));
    // Stopping ends the second cycle the same way: one more report, no end steps, and
    // cycleFinished stays false.
    cycles.stopSyncCycle();
    EXPECT_FALSE(cycles.hasCycle());
    EXPECT_EQ(rig.eventsAbout("silent"), 2u);
    EXPECT_TRUE(rig.trayStates().empty());
    EXPECT_FALSE(rig.context.cycleFinished);

    // Nothing is left holding the query slot or the list.
    rig.loop.runFor(1s);
    EXPECT_FALSE(rig.context.querySlot.busy());
    // try_to_lock makes a lock still held show up as a failed expectation instead of blocking the
    // test.
    std::unique_lock listLock(rig.context.serverList.lock(), std::try_to_lock);
    EXPECT_TRUE(listLock.owns_lock());
}

// The 30 s timeout keeps the cycle alive while the never-answered question is open.
TEST(CycleControl, StoppingWhileTheQuestionIsOpenWithdrawsItAndChangesNothing) {
    CycleRig rig;
    rig.context.correctionLimit = 500;
    rig.context.manualUpdate = true;
    rig.question.setMode(FakeQuestion::Mode::Never);
    rig.addServer("far", 1, {ReplyScript::Normal, 1000s}, 1, /*timeout=*/30);
    CycleControl cycles(rig.context);
    cycles.startSyncCycle();
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.question.asked().empty(); }, 5s));

    cycles.stopSyncCycle();
    EXPECT_EQ(rig.question.withdrawn(), 1);
    EXPECT_TRUE(rig.clock.setRequests().empty());
    EXPECT_TRUE(rig.trayStates().empty());
    // manualUpdate is cleared only by end steps, so it still holds after a stop.
    EXPECT_TRUE(rig.context.manualUpdate); // no end steps after a stop
    EXPECT_EQ(rig.eventsAbout("far"), 1u); // the query's own report, once
}

// Each silent server has one attempt of 1 s, so the two cost 2 × 900 ms before "good" answers.
TEST(SyncCycle, TwoSilentServersCostExactlyTheirDeadlines) {
    CycleRig rig;
    rig.addServer("silent1", 1, {ReplyScript::Silence}, 1, 1);
    rig.addServer("silent2", 2, {ReplyScript::Silence}, 1, 1);
    rig.addServer("good", 3, {ReplyScript::Normal});
    SyncCycle cycle(rig.context);
    const auto took = runCycle(rig, cycle);
    EXPECT_TRUE(cycle.succeeded());
    // Each query gives up a tenth before its deadline, then one burst of 10 ms exchanges.
    EXPECT_EQ(took, 2 * 900ms + TimeQuery::BurstSize * 10ms);
}

} // namespace
} // namespace quorvex

// The query over real loopback sockets against a scripted server in the test:
// the faults a server can send, silence, the question, and the limit. The
// clock stays fake; the server's time is the fake clock's plus an offset.

#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_network.h"
#include "support/fake_clock.h"
#include "support/fake_question.h"
#include "support/loop_runner.h"
#include "support/recording_event_sink.h"
#include "support/scripted_udp_server.h"

#include <gtest/gtest.h>
#include <memory>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::FakeQuestion;
using testing::ReplyScript;
using testing::ScriptedUdpServer;

// Upper bound on real time for one query over loopback.
constexpr auto LoopbackPatience = 5s;

class LoopbackQueryTest : public ::testing::Test {
protected:
    // The fake era start keeps the scripted server's timestamps and the fake clock in one era.
    LoopbackQueryTest() : context(EngineServices{loop, clock, network, question, events}) {
        context.ntpEraStart = testing::FakeEraStart;
    }

    // Serves the script with the fake clock plus offset, and lists the server.
    void serve(ReplyScript script, microseconds offset, bool ignoreQuality = false) {
        // Assigning a new server destroys the previous one. The offset is captured by value and
        // the fake clock is read at each reply, so a later setNow shifts the server's time as
        // well.
        server = std::make_unique<ScriptedUdpServer>(
            ScriptedUdpServer::sntp(script, [this, offset] { return clock.nowUtc() + offset; }));
        ServerRecord record;
        record.ServerName = "scripted";
        record.ServerAddress = server->address();
        record.IgnoreQuality = ignoreQuality ? 1 : 0;
        context.serverList.insertServer(record);
    }

    // The caller owns the query; destroying it ends the query, which the silence and question
    // tests rely on.
    std::unique_ptr<TimeQuery> start() {
        auto query = std::make_unique<TimeQuery>(context, "scripted", server->address(), true);
        query->start();
        return query;
    }

    // Returns false when the limit passes first, leaving the query alive for the test to destroy.
    bool runToEnd(TimeQuery& query, milliseconds limit = LoopbackPatience) {
        return testing::runUntil(
            loop, [&query] { return query.finished(); }, limit);
    }

    // The slot is the context's, so it stays busy until a query releases it.
    bool querySlotFree() const { return !context.querySlot.busy(); }

    SdEventLoop loop;
    testing::FakeClock clock;
    PosixNetwork network{loop};
    FakeQuestion question{loop};
    testing::RecordingEventSink events;
    EngineContext context;
    std::unique_ptr<ScriptedUdpServer> server;
};

// One reply scenario. evaluated is expected of replyEvaluated() and handled(); it also means
// exactly one set request and no recorded failure.
struct ReplyCase {
    const char* name;
    ReplyScript script;
    bool ignoreQuality;
    QueryStatus status;
    bool evaluated;
};

class LoopbackReplyTest : public LoopbackQueryTest,
                          public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoopbackReplyTest, EndsWithTheExpectedOutcome) {
    // Worked offset: the server is 7.25 s behind, so the local clock is ahead, and the magnitude
    // splits into offsetSeconds 7 and offsetMilliseconds 250.
    const ReplyCase c = GetParam();
    serve(c.script, seconds{-7} - milliseconds{250}, c.ignoreQuality);
    auto query = start();
    ASSERT_TRUE(runToEnd(*query));
    EXPECT_EQ(query->status(), c.status);
    EXPECT_EQ(query->replyEvaluated(), c.evaluated);
    EXPECT_EQ(query->handled(), c.evaluated);
    EXPECT_EQ(clock.setRequests().size(), c.evaluated ? 1u : 0u);
    if (c.evaluated) {
        EXPECT_EQ(query->offsetSeconds(), 7);
        EXPECT_EQ(query->offsetMilliseconds(), 250);
        EXPECT_FALSE(query->localClockBehind());
    }
    // Each query counts exactly one attempt in the drift statistics, and one failure just when its
    // reply was not evaluated.
    const auto figures = context.driftStatistics.figures();
    EXPECT_EQ(figures.NumberOfAttempts, 1);
    EXPECT_EQ(figures.NumberOfFailures, c.evaluated ? 0 : 1);
    // LastSuccessful keeps the final status as its integer value.
    EXPECT_EQ(context.serverList.lookupServer("scripted")->LastSuccessful,
              static_cast<int>(c.status));
}

// Ignoring quality turns unlocked replies (Leap1, Leap3, StartingUp) into evaluated ones but
// leaves KissOfDeath unresponsive. Leap2 is accepted as Available. The last lambda gives each case
// its readable test name.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoopbackReplyTest,
    ::testing::Values(
        ReplyCase{"Normal", ReplyScript::Normal, false, QueryStatus::Available, true},
        // Whoever spoofs the server's address cannot end the exchange early.
        ReplyCase{"SpoofedThenRight", ReplyScript::SpoofedThenNormal, false, QueryStatus::Available,
                  true},
        ReplyCase{"WrongMode", ReplyScript::WrongMode, false, QueryStatus::Unresponsive, false},
        ReplyCase{"KissOfDeath", ReplyScript::KissOfDeath, true, QueryStatus::Unresponsive, false},
        ReplyCase{"StrayThenRight", ReplyScript::WrongOriginateThenNormal, false,
                  QueryStatus::Available, true},
        ReplyCase{"Leap1", ReplyScript::Leap1, false, QueryStatus::Unlocked, false},
        ReplyCase{"Leap1Ignored", ReplyScript::Leap1, true, QueryStatus::Unlocked, true},
        ReplyCase{"Leap2", ReplyScript::Leap2, false, QueryStatus::Available, true},
        ReplyCase{"Leap3", ReplyScript::Unsynchronised, false, QueryStatus::Unlocked, false},
        ReplyCase{"Leap3Ignored", ReplyScript::Unsynchronised, true, QueryStatus::Unlocked, true},
        ReplyCase{"StartingUp", ReplyScript::StartingUp, false, QueryStatus::Unlocked, false},
        ReplyCase{"StartingUpIgnored", ReplyScript::StartingUp, true, QueryStatus::Unlocked, true},
        // What chrony and systemd-timesyncd refuse is never used either.
        ReplyCase{"ZeroTransmit", ReplyScript::ZeroTransmit, false, QueryStatus::Unresponsive,
                  false},
        ReplyCase{"Version0", ReplyScript::Version0, false, QueryStatus::Unresponsive, false},
        ReplyCase{"Version7", ReplyScript::Version7, false, QueryStatus::Unresponsive, false},
        ReplyCase{"Length49", ReplyScript::Length49, false, QueryStatus::Unresponsive, false},
        ReplyCase{"JunkPadding", ReplyScript::JunkPadding, false, QueryStatus::Unresponsive, false},
        // Sound extension fields and a MAC are read whole and do no harm.
        ReplyCase{"LargeWithFields", ReplyScript::LargeWithFields, false, QueryStatus::Available,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A silent server leaves the query unfinished after 100 ms with exactly one request sent. After
// destruction and 10 ms of loop time the slot is free, nothing was set and exactly one event was
// recorded.
TEST_F(LoopbackQueryTest, SilentServerIsDestroyedPromptly) {
    serve(ReplyScript::Silence, 0s);
    auto query = start();
    EXPECT_FALSE(runToEnd(*query, 100ms));
    EXPECT_EQ(server->requests(), 1);
    query.reset();
    testing::runFor(loop, 10ms);
    EXPECT_TRUE(querySlotFree());
    EXPECT_TRUE(clock.setRequests().empty());
    // Unavailable after an answered probe; unresponsive where this machine
    // allows no ICMP socket.
    ASSERT_EQ(events.messages().size(), 1u);
    EXPECT_TRUE(events.contains("scripted is unavailable") ||
                events.contains("scripted is unresponsive"));
}

// A reply whose originate time does not match is not accepted and does not end the query, which
// keeps waiting until it is destroyed.
TEST_F(LoopbackQueryTest, StrayReplyAloneKeepsTheQueryWaiting) {
    serve(ReplyScript::WrongOriginate, 3s);
    auto query = start();
    EXPECT_FALSE(runToEnd(*query, 100ms));
    query.reset();
    testing::runFor(loop, 10ms);
    EXPECT_TRUE(clock.setRequests().empty());
    EXPECT_TRUE(querySlotFree());
}

// The limit is exclusive: 499.999 s under a 500 s limit is applied, while exactly 500 s is refused
// as TooMuchDrift and the set count stays at 1.
TEST_F(LoopbackQueryTest, LimitAppliesJustUnderAndRefusesExactly) {
    context.correctionLimit = 500;
    serve(ReplyScript::Normal, seconds{499} + milliseconds{999});
    auto under = start();
    ASSERT_TRUE(runToEnd(*under));
    EXPECT_TRUE(under->handled());
    EXPECT_EQ(clock.setRequests().size(), 1u);
    under.reset();

    clock.setNow(clock.nowUtc() - seconds{499} - milliseconds{999}); // undo the set
    serve(ReplyScript::Normal, seconds{500});
    auto exact = start();
    ASSERT_TRUE(runToEnd(*exact));
    EXPECT_EQ(exact->status(), QueryStatus::TooMuchDrift);
    EXPECT_FALSE(exact->handled());
    EXPECT_EQ(clock.setRequests().size(), 1u);
}

// A 90 s offset over a 60 s limit in a user update asks each time: No leaves TooMuchDrift with no
// set, Yes gives Available and one set, with two questions asked in all.
TEST_F(LoopbackQueryTest, QuestionAnsweredYesOrNo) {
    context.correctionLimit = 60;
    context.manualUpdate = true;
    question.setMode(FakeQuestion::Mode::No);
    serve(ReplyScript::Normal, 90s);
    auto refused = start();
    ASSERT_TRUE(runToEnd(*refused));
    EXPECT_EQ(refused->status(), QueryStatus::TooMuchDrift);
    EXPECT_TRUE(clock.setRequests().empty());
    refused.reset();

    question.setMode(FakeQuestion::Mode::Yes);
    auto accepted = start();
    ASSERT_TRUE(runToEnd(*accepted));
    EXPECT_EQ(accepted->status(), QueryStatus::Available);
    EXPECT_TRUE(accepted->handled());
    EXPECT_EQ(clock.setRequests().size(), 1u);
    EXPECT_EQ(question.asked().size(), 2u);
}

// A question in Never mode stays open until destruction withdraws it; nothing is set and the slot
// is freed.
TEST_F(LoopbackQueryTest, QuestionNeverAnsweredIsWithdrawnByDestruction) {
    context.correctionLimit = 60;
    context.manualUpdate = true;
    question.setMode(FakeQuestion::Mode::Never);
    serve(ReplyScript::Normal, 90s);
    auto query = start();
    ASSERT_TRUE(testing::runUntil(
        loop, [this] { return !question.asked().empty(); }, LoopbackPatience));
    query.reset();
    testing::runFor(loop, 10ms);
    EXPECT_EQ(question.withdrawn(), 1);
    EXPECT_TRUE(clock.setRequests().empty());
    EXPECT_TRUE(querySlotFree());
}

} // namespace
} // namespace quorvex

// The query against a real NTP server: chronyd on loopback, its clock shifted
// by libfaketime. The offset is measured against this machine's real clock,
// through a dry-run clock so that nothing can set it.

#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "platform/dry_run_clock.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"
#include "support/chrony_server.h"
#include "support/loop_runner.h"
#include "support/recording_event_sink.h"

#include <gtest/gtest.h>
#include <memory>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::ChronyServer;

// Slack for real sockets, scheduling and the server's own clock when comparing offsets in
// milliseconds: ±50 ms.
constexpr std::int64_t ChronyToleranceMs = 50;

class ChronyQueryTest : public ::testing::Test {
protected:
    // realClock is declared before clock, so it exists when the dry-run clock is built from it;
    // the context then gets the dry-run clock and never the real one.
    ChronyQueryTest()
        : clock(realClock), context(EngineServices{loop, clock, network, question, events}) {}

    // Delegates with the server's own address.
    std::unique_ptr<TimeQuery> runAgainst(const ChronyServer& server, bool ignoreQuality = false) {
        return runAgainst(server.address(), ignoreQuality);
    }

    // The record is listed first so that the query finds the server, with its IgnoreQuality flag,
    // in the list. Each attempt gets 5 s and the loop is run for at most 10 s; the query is
    // returned even when it has not finished, so later expectations fail on its status.
    std::unique_ptr<TimeQuery> runAgainst(const std::string& address, bool ignoreQuality = false) {
        ServerRecord record;
        record.ServerName = "chrony";
        record.ServerAddress = address;
        record.IgnoreQuality = ignoreQuality ? 1 : 0;
        context.serverList.insertServer(record);
        auto query = std::make_unique<TimeQuery>(context, "chrony", address, true);
        query->setAttemptDeadline(5s);
        query->start();
        EXPECT_TRUE(testing::runUntil(
            loop, [&query] { return query->finished(); }, 10s));
        return query;
    }

    // Recombines the unsigned parts: offsetSeconds 125 and offsetMilliseconds 500 with the local
    // clock ahead give -125 500 ms.
    static std::int64_t signedOffsetMs(const TimeQuery& query) {
        const std::int64_t magnitude =
            std::int64_t{query.offsetSeconds()} * 1000 + query.offsetMilliseconds();
        return query.localClockBehind() ? magnitude : -magnitude;
    }

    SdEventLoop loop;
    PosixSystemClock realClock;
    DryRunClock clock;
    // Real sockets; names come from here, never from DNS. "dual.test" has
    // both loopback addresses, IPv4 first.
    PosixNetwork network{loop, [](const std::string& host) -> std::vector<IpAddress> {
                             // Every other name resolves to nothing, so no lookup ever leaves the
                             // process.
                             if (host != "dual.test") {
                                 return {};
                             }
                             return {*IpAddress::parse("127.0.0.1"), *IpAddress::parse("::1")};
                         }};
    FixedAnswer question{loop, Answer::No};
    testing::RecordingEventSink events;
    EngineContext context;
};

// With the server an hour ahead, the local clock is behind and the signed offset is +3 600 000 ms.
// The correction lands in the dry-run clock.
TEST_F(ChronyQueryTest, MeasuresAServerAnHourAhead) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"+3600", true});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst(server);
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_TRUE(query->handled());
    EXPECT_TRUE(query->localClockBehind());
    EXPECT_NEAR(signedOffsetMs(*query), 3'600'000, ChronyToleranceMs);
    // The dry-run clock took the correction instead of the system.
    EXPECT_NEAR(clock.offsetMicroseconds() / 1000, 3'600'000, ChronyToleranceMs);
    EXPECT_LT(query->roundTripMs(), 1000u);
}

// The address found is cached in the IPv6 field with IPv6First set, leaving the IPv4 cache empty.
TEST_F(ChronyQueryTest, MeasuresAServerOnIpv6AndCachesItsAddressApart) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"+3600", true, true});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst(server);
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_NEAR(signedOffsetMs(*query), 3'600'000, ChronyToleranceMs);
    const ServerRecord record = *context.serverList.lookupServer("chrony");
    EXPECT_EQ(record.IPv6Address, "::1");
    EXPECT_EQ(record.IPAddress, 0u); // the IPv4 cache holds IPv4 only
    EXPECT_EQ(record.IPv6First, 1);
}

TEST_F(ChronyQueryTest, DualStackNameGoesOnToTheFamilyThatAnswers) {
    // Nothing listens on 127.0.0.1 at the port: that address fails at once
    // (port unreachable) and the query moves on to ::1 within its deadline.
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer server({"", true, true});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst("dual.test:" + std::to_string(server.port()));
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_NEAR(signedOffsetMs(*query), 0, ChronyToleranceMs);
    // The address that answered is the one cached.
    EXPECT_EQ(context.serverList.lookupServer("chrony")->IPv6Address, "::1");
}

// Worked case: a server 125.5 s behind gives localClockBehind false and -125 500 ms.
TEST_F(ChronyQueryTest, MeasuresAServerBehindByAFraction) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"-125.5", true});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst(server);
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_FALSE(query->localClockBehind());
    EXPECT_NEAR(signedOffsetMs(*query), -125'500, ChronyToleranceMs);
}

// A server without a reference reports as unlocked; the query is not handled, and the dry-run
// clock's offset stays 0, so nothing was applied.
TEST_F(ChronyQueryTest, ServerWithoutReferenceIsUnlocked) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer server({"", false});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst(server);
    EXPECT_EQ(query->status(), QueryStatus::Unlocked);
    EXPECT_FALSE(query->handled());
    EXPECT_EQ(clock.offsetMicroseconds(), 0);
}

// IgnoreQuality lets the unlocked reply be used: the status stays Unlocked, but the query is
// handled and measures an offset near zero.
TEST_F(ChronyQueryTest, UnlockedServerStillMeasuresWhenQualityIsIgnored) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer server({"", false});
    ASSERT_TRUE(server.running()) << server.log();
    auto query = runAgainst(server, true);
    EXPECT_EQ(query->status(), QueryStatus::Unlocked);
    EXPECT_TRUE(query->handled());
    EXPECT_NEAR(signedOffsetMs(*query), 0, ChronyToleranceMs);
}

} // namespace
} // namespace quorvex

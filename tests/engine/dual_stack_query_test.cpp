// Queries of names with addresses of both families, on the fake network: the
// order in which they are tried, the share of the attempt each gets, and the
// two address caches when the name service fails.

#include "engine/time_query.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>
#include <memory>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::EngineRig;
using testing::ReplyScript;

const IpAddress V6 = *IpAddress::parse("2001:db8::123");
const IpAddress V4 = *IpAddress::parse("10.0.0.1");

class DualStackQueryTest : public ::testing::Test {
protected:
    DualStackQueryTest() {
        rig.addServer("dual", "time.dual.test");
        rig.answerPings();
        rig.serveScript(ReplyScript::Normal, 2s);
    }

    std::unique_ptr<TimeQuery> run(std::chrono::milliseconds deadline = 10s) {
        auto query = std::make_unique<TimeQuery>(rig.context, "dual", "time.dual.test", true);
        query->setAttemptDeadline(deadline);
        query->start();
        EXPECT_TRUE(rig.runUntil([&] { return query->finished(); }));
        return query;
    }

    std::vector<IpAddress> connected() const {
        std::vector<IpAddress> addresses;
        for (const auto& [address, port] : rig.network.connections()) {
            addresses.push_back(address);
        }
        return addresses;
    }

    EngineRig rig;
};

TEST_F(DualStackQueryTest, TriesTheAddressesInTheResolversOrderUntilOneAnswers) {
    rig.network.answerLookup("time.dual.test", {V6, V4});
    rig.network.refuseConnectTo(V6); // no IPv6 route here
    auto query = run();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_TRUE(query->handled());
    EXPECT_EQ(connected(), (std::vector{V6, V4}));
    // The diagnosis shows both addresses, and where the first one failed.
    const auto steps = query->trace().steps();
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps[0].detail, "time.dual.test is 2001:db8::123, 10.0.0.1");
    EXPECT_EQ(steps[1].step, QueryStep::Send);
    EXPECT_FALSE(steps[1].passed);
    EXPECT_EQ(steps[1].detail, "no socket to [2001:db8::123]:123");
    EXPECT_EQ(steps[2].detail, "48 bytes to 10.0.0.1:123");
    // Each address was probed with the echo of its own family.
    EXPECT_EQ(rig.network.icmpFamilies(),
              (std::vector{IpAddress::Family::V6, IpAddress::Family::V4}));
    const ServerRecord record = rig.record("dual");
    EXPECT_EQ(record.IPAddress, V4.v4());
    EXPECT_EQ(record.IPv6Address, "");
    EXPECT_EQ(record.NumberOfAttempts, 1u);
    EXPECT_EQ(record.NumberOfSuccess, 1u);
}

TEST_F(DualStackQueryTest, SilentFirstAddressGivesWayWithinItsShareOfTheDeadline) {
    rig.network.answerLookup("time.dual.test", {V6, V4});
    rig.network.setUdpServer(
        [this](const IpAddress& to, std::uint16_t, std::span<const std::byte> request) {
            if (to.isV6()) {
                return std::vector<testing::Datagram>{}; // a firewall drops it
            }
            return testing::scriptedReplies(ReplyScript::Normal, request, rig.clock.nowUtc() + 2s);
        });
    const auto before = std::chrono::steady_clock::now();
    auto query = run(600ms);
    // Half the attempt for each of the two addresses.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 600ms);
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_EQ(connected(), (std::vector{V6, V4}));
    EXPECT_EQ(rig.record("dual").IPAddress, V4.v4());
}

TEST_F(DualStackQueryTest, CachesStandInInTheOrderTheyLastWorked) {
    // An IPv6 reply first, then an IPv4 one: each fills its own cache.
    rig.network.answerLookup("time.dual.test", {V6});
    run().reset();
    rig.network.answerLookup("time.dual.test", {V4});
    run().reset();
    ServerRecord record = rig.record("dual");
    EXPECT_EQ(record.IPv6Address, "2001:db8::123");
    EXPECT_EQ(record.IPAddress, V4.v4());
    EXPECT_EQ(record.IPv6First, 0);

    // The name service fails: IPv4 worked last, so it is tried first, and
    // answers; then IPv6, after IPv4 fails without a route.
    rig.network.forgetLookup("time.dual.test");
    run().reset();
    rig.network.refuseConnectTo(V4);
    auto query = run();
    EXPECT_EQ(query->status(), QueryStatus::Available);
    EXPECT_EQ(connected(), (std::vector{V6, V4, V4, V4, V6}));
    EXPECT_EQ(rig.record("dual").IPv6First, 1);

    // Now IPv6 goes first.
    run().reset();
    EXPECT_EQ(connected().at(5), V6);
}

TEST(ServerEndpoint, ReadsIpv6LiteralsWithAndWithoutBrackets) {
    const auto bracketed = parseServerEndpoint("[2001:DB8::1]:10123");
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->host, "2001:DB8::1");
    EXPECT_EQ(bracketed->port, 10123);
    EXPECT_EQ(parseServerEndpoint("[::1]")->port, 123);
    // Two colons or more without brackets: the whole text is the address.
    for (const char* bare : {"::1", "2001:db8::1", "fe80::1:123", "::ffff:10.0.0.1"}) {
        const auto endpoint = parseServerEndpoint(bare);
        ASSERT_TRUE(endpoint) << bare;
        EXPECT_EQ(endpoint->host, bare);
        EXPECT_EQ(endpoint->port, 123);
    }
    for (const char* bad : {"[::1]:0", "[::1]:65536", "[::1]:", "[::1", "[::1]123", "[]:123",
                            "[10.0.0.1]:123", "[time.example]:123", "1:2:zz", ":::"}) {
        EXPECT_FALSE(parseServerEndpoint(bad)) << bad;
    }
    // The cache keeps the usual short form, whatever form the user typed.
    EXPECT_EQ(IpAddress::parse("2001:DB8:0:0:0:0:0:1")->toString(), "2001:db8::1");
    EXPECT_TRUE(IpAddress::parse("ff02::1")->unusable());
    EXPECT_TRUE(IpAddress::parse("::")->unusable());
    EXPECT_EQ(IpAddress::parse("::ffff:10.0.0.1"), V4); // an IPv4 host, probed as one
}

} // namespace
} // namespace quorvex

/*
 * Tests the ICMP echo helpers (building a request, the internet checksum, matching replies) and
 * then the timing of ReachabilityProbe. The probe runs on a virtual event loop whose steps advance
 * a fake clock, while FakeNetwork scripts the replies to each echo request. The probe gets a
 * budget in milliseconds and reports through its callback whether a matching reply came. The tests
 * show one send per second of budget, no pass running past the budget, and no callback or timer
 * left once the probe is destroyed.
 */
#include "engine/reachability_probe.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/virtual_event_loop.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::Datagram;
using testing::FakeClock;
using testing::FakeNetwork;

// Raw is passed as {true, identifier} when matching, and its replies begin with a 20-byte IPv4
// header. Ping replies have no such header and carry 0x9D02 as their identifier.
const FakeNetwork::IcmpKind Raw{true, std::nullopt};
const FakeNetwork::IcmpKind Ping{false, std::uint16_t{0x9D02}};
constexpr Ipv4Address Host = 0x0100007F; // 127.0.0.1

TEST(ReachabilityProbe, EchoRequestHasTheFieldsAndAValidChecksum) {
    // Type 8 and code 0 make this an echo request.
    const auto request = makeEchoRequest(0x1234, 3, 0xA1B2C3D4);
    EXPECT_EQ(request[0], std::byte{8});
    EXPECT_EQ(request[1], std::byte{0});
    std::uint16_t identifier = 0, sequence = 0;
    std::uint32_t stamp = 0;
    // The fields are copied raw, so they compare in host order just as they were given.
    std::memcpy(&identifier, request.data() + 4, 2);
    std::memcpy(&sequence, request.data() + 6, 2);
    std::memcpy(&stamp, request.data() + 8, 4);
    EXPECT_EQ(identifier, 0x1234);
    EXPECT_EQ(sequence, 3);
    EXPECT_EQ(stamp, 0xA1B2C3D4u);
    // Bytes from 12 up to EchoRequestSize are padding filled with 0x45.
    for (std::size_t i = 12; i < EchoRequestSize; ++i) {
        EXPECT_EQ(request[i], std::byte{0x45});
    }
    // A buffer that holds its own checksum sums to zero.
    EXPECT_EQ(internetChecksum(request), 0);
}

TEST(ReachabilityProbe, ChecksumFoldsCarriesAndAddsAnOddTrailingByte) {
    // RFC 1071's example words 0001 f203 f4f5 f6f7, as bytes in memory order.
    const std::byte words[] = {std::byte{0x00}, std::byte{0x01}, std::byte{0xf2}, std::byte{0x03},
                               std::byte{0xf4}, std::byte{0xf5}, std::byte{0xf6}, std::byte{0xf7}};
    // The sum is read in memory order, so it is compared as stored bytes rather than as a number.
    const std::uint16_t sum = internetChecksum(words);
    std::byte stored[2];
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], std::byte{0x22}); // ~0xddf2 on the wire
    EXPECT_EQ(stored[1], std::byte{0x0d});
    const std::byte odd[] = {std::byte{0x01}};
    // A lone byte is summed as if a zero byte followed it, giving ~0x0001 here.
    EXPECT_EQ(internetChecksum(odd), static_cast<std::uint16_t>(~0x0001));
}

TEST(ReachabilityProbe, MatchingChecksTypeIdentifierAndHeaderLength) {
    const auto request = makeEchoRequest(0x4A1C, 0, 0);
    const Datagram reply = FakeNetwork::echoReplyFor(request, Raw);
    EXPECT_TRUE(isMatchingEchoReply(reply, {true, 0x4A1C}));
    EXPECT_FALSE(isMatchingEchoReply(reply, {true, 0x4A1D}));
    // 27 bytes is too short to hold the reply, so it does not match.
    EXPECT_FALSE(isMatchingEchoReply(std::span{reply}.first(27), {true, 0x4A1C}));
    EXPECT_FALSE(isMatchingEchoReply({}, {true, 0x4A1C}));

    Datagram request20(20, std::byte{0});
    request20[0] = std::byte{0x45};
    request20.insert(request20.end(), request.begin(), request.end());
    // A raw socket also receives the outgoing echo request (type 8), which must not count as a
    // reply.
    EXPECT_FALSE(isMatchingEchoReply(request20, {true, 0x4A1C})); // our own request

    // An IPv4 header with options (24 bytes) moves the ICMP message.
    Datagram withOptions = reply;
    // An IHL of 6 means a 24-byte header, so 4 option bytes are inserted after byte 20 to match.
    withOptions[0] = std::byte{0x46};
    withOptions.insert(withOptions.begin() + 20, 4, std::byte{1});
    EXPECT_TRUE(isMatchingEchoReply(withOptions, {true, 0x4A1C}));

    const Datagram bare = FakeNetwork::echoReplyFor(request, Ping);
    EXPECT_TRUE(isMatchingEchoReply(bare, {false, 0x9D02}));
}

class ProbeTest : public ::testing::Test {
protected:
    // Runs a probe to its end on the virtual loop; its answer.
    bool probe(std::uint32_t budgetMs) {
        std::optional<bool> answer;
        ReachabilityProbe probe(network, loop, clock, IpAddress::fromV4(Host), budgetMs,
                                [&answer](bool replied) { answer = replied; });
        // The timeout is in virtual time and only bounds a probe that never reports.
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }, std::chrono::minutes{1}));
        return answer.value_or(false);
    }

    FakeClock clock;
    // Every step of the virtual loop advances the fake clock, so the probe's deadlines pass
    // without real waiting.
    testing::VirtualEventLoop loop{[this](std::chrono::microseconds step) { clock.advance(step); }};
    FakeNetwork network{&loop};
};

TEST_F(ProbeTest, ZeroBudgetFailsWithoutSending) {
    network.setIcmp(Raw, [](std::span<const std::byte> r) {
        return std::vector<Datagram>{FakeNetwork::echoReplyFor(r, Raw)};
    });
    // A budget of zero reports false without sending anything.
    EXPECT_FALSE(probe(0));
    EXPECT_EQ(network.echoRequestsSent(), 0);
}

TEST_F(ProbeTest, NoIcmpSocketFails) {
    // No ICMP socket is configured, and the probe reports false.
    EXPECT_FALSE(probe(5000));
}

TEST_F(ProbeTest, RawSocketSkipsItsOwnRequestAndFindsTheReply) {
    network.setIcmp(Raw, [](std::span<const std::byte> r) {
        Datagram own(20, std::byte{0});
        own[0] = std::byte{0x45};
        own.insert(own.end(), r.begin(), r.end());
        return std::vector<Datagram>{own, FakeNetwork::echoReplyFor(r, Raw)};
    });
    EXPECT_TRUE(probe(5000));
    EXPECT_EQ(network.echoRequestsSent(), 1);
}

TEST_F(ProbeTest, ReplyForAnotherProcessIsSkipped) {
    network.setIcmp(Raw, [](std::span<const std::byte> r) {
        return std::vector<Datagram>{FakeNetwork::echoReplyWithIdentifier(r, Raw, 0x0101),
                                     FakeNetwork::echoReplyFor(r, Raw)};
    });
    EXPECT_TRUE(probe(5000));
}

TEST_F(ProbeTest, DatagramSocketMatchesTheKernelsIdentifier) {
    network.setIcmp(Ping, [](std::span<const std::byte> r) {
        return std::vector<Datagram>{FakeNetwork::echoReplyFor(r, Ping)};
    });
    EXPECT_TRUE(probe(5000));
}

TEST_F(ProbeTest, SilentHostCostsOnePassPerSecondOfBudget) {
    network.setIcmp(Raw, nullptr);
    const std::int64_t start = loop.nowUs();
    EXPECT_FALSE(probe(5000));
    // Five passes for a 5000 ms budget, taking exactly 5 s of virtual time.
    EXPECT_EQ(network.echoRequestsSent(), 5);
    EXPECT_EQ(loop.nowUs() - start, 5'000'000);
}

TEST_F(ProbeTest, ASendThatTimesOutMovesOnAndNoPassRunsPastTheBudget) {
    network.setIcmp(Raw, [](std::span<const std::byte> r) {
        return std::vector<Datagram>{FakeNetwork::echoReplyFor(r, Raw)};
    });
    // The first send times out; the second is answered.
    network.timeOutEchoSends(1);
    EXPECT_TRUE(probe(5000));
    EXPECT_EQ(network.echoRequestsSent(), 2);

    // Half of a one-second attempt: the silent host costs 500 ms, not a pass of 1000.
    network.setIcmp(Raw, nullptr);
    const std::int64_t start = loop.nowUs();
    EXPECT_FALSE(probe(500));
    // The 500 ms budget cuts the one-second pass short.
    EXPECT_EQ(loop.nowUs() - start, 500'000);
}

TEST_F(ProbeTest, OnlyForeignRepliesFailWhenTheBudgetRunsOut) {
    network.setIcmp(Raw, [](std::span<const std::byte> r) {
        return std::vector<Datagram>{FakeNetwork::echoReplyWithIdentifier(r, Raw, 0x0101)};
    });
    EXPECT_FALSE(probe(2000));
    // Two passes for 2000 ms; foreign replies never end the probe early.
    EXPECT_EQ(network.echoRequestsSent(), 2);
}

TEST_F(ProbeTest, DestroyingTheProbeEndsIt) {
    network.setIcmp(Raw, nullptr);
    bool called = false;
    {
        ReachabilityProbe probe(network, loop, clock, IpAddress::fromV4(Host), 5000,
                                [&called](bool) { called = true; });
        // After 1.5 s, two requests have been sent.
        loop.runFor(std::chrono::milliseconds{1500});
    }
    loop.runFor(std::chrono::seconds{10});
    EXPECT_FALSE(called);
    EXPECT_EQ(network.echoRequestsSent(), 2);
    // Destroying the probe cancels its timers, so its callback never runs.
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

} // namespace
} // namespace quorvex

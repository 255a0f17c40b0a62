/*
 * Tests the POSIX networking layer built on an sd-event loop. It checks strict dotted-decimal
 * parsing and name resolution through an injected lookup that runs on a helper thread and is
 * abandoned on stop. It also covers ICMP echo over raw or ping sockets for IPv4 and IPv6, a UDP
 * socket moved from IPv4 to IPv6, and the process identifier. The sockets hand datagrams to
 * callbacks run by the loop. Each socket test therefore arms a timer that exits loop.run(), so a
 * missing reply fails the test instead of hanging it.
 */
#include "engine/reachability_probe.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_icmp_socket.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const IpAddress loopback = IpAddress::fromV4(htonl(INADDR_LOOPBACK));

TEST(NetworkAddress, ParsesOnlyPlainDottedDecimal) {
    SdEventLoop loop;
    PosixNetwork net(loop);
    const auto parsed = net.parseAddress("192.168.0.200");
    ASSERT_TRUE(parsed);
    // Copying the parsed value out byte by byte shows it is held in network order: 192 comes first
    // and 200 last.
    const std::array<unsigned char, 4> expected{0xC0, 0xA8, 0x00, 0xC8};
    std::array<unsigned char, 4> bytes;
    std::memcpy(bytes.data(), &*parsed, 4);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(formatAddress(*parsed), "192.168.0.200");
    EXPECT_EQ(net.parseAddress("0.0.0.0"), Ipv4Address{0});
    EXPECT_EQ(net.parseAddress("255.255.255.255"), Ipv4Address{0xFFFFFFFF});

    // Refused inputs include too few or too many parts, an octet over 255, spaces, an empty part,
    // leading zeros, hex, signs, a trailing dot, one bare number and a host name.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1..2.3",
                            "01.2.3.4", "0x1.2.3.4", "+1.2.3.4", "1.2.3.-4", "1.2.3.4.",
                            "1000.1.1.1", "16777226", "pool.example"})
        EXPECT_FALSE(net.parseAddress(bad)) << bad;
}

// A lookup that blocks until the test lets it go; shared with the helper
// thread, which may outlive the call that started it.
struct BlockedLookup {
    std::mutex mutex;
    std::condition_variable cv;
    // `released` is set by the test to let the lookup return. `started` and `finished` are set by
    // the lookup as it begins and ends, and every change is followed by notify_all.
    bool released = false;
    bool started = false;
    bool finished = false;
};

TEST(PosixNetworkResolve, AbandonsABlockedLookupOnStop) {
    // Held through a shared_ptr that the lookup captures by value, so the state outlives this test
    // body if the helper thread is still waiting.
    auto blocked = std::make_shared<BlockedLookup>();
    SdEventLoop loop;
    PosixNetwork net(loop, [blocked](const std::string&) -> std::vector<IpAddress> {
        std::unique_lock lock(blocked->mutex);
        blocked->started = true;
        blocked->cv.notify_all();
        blocked->cv.wait(lock, [&] { return blocked->released; });
        blocked->finished = true;
        blocked->cv.notify_all();
        // Nobody reads this answer, because resolve() has already returned Cancelled.
        return {IpAddress::fromV4(0x0100007F)};
    });

    std::stop_source stop;
    ResolveResult result;
    steady_clock::time_point returned;
    // resolve() blocks until the lookup answers or the token stops, so it runs on its own thread
    // while this thread issues the stop.
    std::thread caller([&] {
        result = net.resolve("time.example", stop.get_token());
        returned = steady_clock::now();
    });
    {
        std::unique_lock lock(blocked->mutex);
        // Waits until the lookup is under way, so the stop lands on a lookup in flight rather than
        // one not yet begun.
        ASSERT_TRUE(blocked->cv.wait_for(lock, 5s, [&] { return blocked->started; }));
    }
    const auto stopped = steady_clock::now();
    stop.request_stop();
    caller.join();
    EXPECT_EQ(result.result, WaitResult::Cancelled);
    // Within 50 ms of the stop, even though the lookup is still blocked at that point.
    EXPECT_LT(returned - stopped, 50ms);

    // The lookup itself ends later, on its own, with nobody waiting for it.
    std::unique_lock lock(blocked->mutex);
    // Only after the caller has gone is the lookup released. Seeing `finished` shows the helper
    // thread ran to its end on the shared state.
    blocked->released = true;
    blocked->cv.notify_all();
    EXPECT_TRUE(blocked->cv.wait_for(lock, 5s, [&] { return blocked->finished; }));
}

TEST(PosixNetworkResolve, ReportsTheLookupsAnswerAndSkipsItForAddresses) {
    int calls = 0; // only touched by the helper thread while resolve() waits
    SdEventLoop loop;
    PosixNetwork net(loop, [&calls](const std::string& host) -> std::vector<IpAddress> {
        ++calls;
        if (host == "known")
            return {IpAddress::fromV4(0x0A00000A)};
        return {};
    });
    // An empty stop token can never be stopped, so these calls wait for the lookup to finish.
    const auto known = net.resolve("known", {});
    EXPECT_EQ(known.result, WaitResult::Ready);
    EXPECT_EQ(known.addresses, std::vector{IpAddress::fromV4(0x0A00000A)});
    // An empty address list from the lookup is reported as Failed.
    EXPECT_EQ(net.resolve("unknown", {}).result, WaitResult::Failed);
    EXPECT_EQ(calls, 2);

    // A dotted address is parsed directly. The lookup is not run, so `calls` stays at 2, and the
    // same holds for the empty name below.
    const auto dotted = net.resolve("10.0.0.1", {});
    EXPECT_EQ(dotted.result, WaitResult::Ready);
    EXPECT_EQ(dotted.addresses.at(0).toString(), "10.0.0.1");
    EXPECT_EQ(net.resolve("", {}).result, WaitResult::Failed);
    EXPECT_EQ(calls, 2);
}

// A plain UDP socket on a free loopback port, as the far end of a test.
class LoopbackPeer {
public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
    // chose.
    LoopbackPeer() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = loopback.v4();
        socklen_t length = sizeof local;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
        m_port = ntohs(local.sin_port);
    }
    ~LoopbackPeer() { close(); }
    // Setting `m_fd` to -1 makes a second close, including the one in the destructor, do nothing.
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    std::uint16_t port() const { return m_port; }

    // Sends every datagram back to its sender, once.
    void echoOne() {
        char buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // Blocks until one datagram arrives and replies to the address it came from. It handles a
        // single datagram per call.
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(n, 0);
        ::sendto(m_fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                 length);
    }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// Sends one echo request to 127.0.0.1 and waits on the loop for its reply.
void expectEchoReply(SdEventLoop& loop, IcmpSocket& socket, std::uint16_t ownIdentifier) {
    // 44 bytes: an 8-byte ICMP header and 36 bytes of payload. Byte 0 is type 8, an echo request.
    // The identifier sits at bytes 4 and 5 in memory order, the sequence and checksum are zero,
    // and the fill starts at byte 12.
    std::array<std::byte, 44> request{};
    request[0] = std::byte{8};
    std::memcpy(&request[4], &ownIdentifier, 2);
    std::fill(request.begin() + 12, request.end(), std::byte{0x45});
    // RFC 1071 checksum in memory order; the datagram kind computes its own.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < request.size(); i += 2) {
        std::uint16_t word;
        std::memcpy(&word, &request[i], 2);
        sum += word;
    }
    // Folds the carries back into 16 bits. For example, 0x1FFFF becomes 0x10000, and the second
    // step adds the new carry to give 0x10001. Its low 16 bits, 0x0001, complement to 0xFFFE.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    const auto checksum = static_cast<std::uint16_t>(~sum);
    std::memcpy(&request[2], &checksum, 2);

    // A ping socket replaces the identifier with the kernel's own, so replies carry
    // kernelIdentifier(). A raw socket keeps the one written into the request.
    const std::uint16_t expected = socket.kernelIdentifier().value_or(ownIdentifier);
    bool replied = false;
    socket.startReceiving(
        [&](const ReceivedDatagram& datagram) {
            const auto reply = datagram.data;
            // Raw IPv4 sockets pass the IP header up with the reply. Its length is the low nibble
            // of byte 0 times 4, so a nibble of 5 skips 20 bytes.
            const std::size_t h =
                socket.includesIpHeader() ? (std::to_integer<std::size_t>(reply[0]) & 0x0F) * 4 : 0;
            // Too short to hold an ICMP header after the IP header, so the datagram is ignored.
            if (reply.size() < h + 8) {
                return;
            }
            std::uint16_t identifier;
            std::memcpy(&identifier, &reply[h + 4], 2);
            // Another program's echo traffic may come first.
            if (reply[h] == std::byte{0} && identifier == expected) {
                replied = true;
                loop.exit(0);
            }
        },
        [&](const std::string& error) { ADD_FAILURE() << error; });
    ASSERT_TRUE(socket.sendNow(loopback, request));
    // Exits the loop after 2 s if no matching reply came, so `replied` stays false.
    const auto limit = loop.addTimer(2s, [&] { loop.exit(0); });
    loop.run();
    EXPECT_TRUE(replied) << "no echo reply from 127.0.0.1";
}

TEST(PosixIcmpSocket, GetsAnEchoReplyFromLoopback) {
    SdEventLoop loop;
    PosixNetwork net(loop);
    // Returns null when neither socket kind may be opened in this environment.
    auto socket = net.openIcmp(IpAddress::Family::V4);
    if (!socket)
        GTEST_SKIP() << "neither raw nor ping sockets are permitted here";
    // On a raw socket the process identifier goes into the request and comes back unchanged.
    expectEchoReply(loop, *socket, net.processIdentifier());
}

TEST(PosixIcmpSocket, DatagramKindGetsAnEchoReplyFromLoopback) {
    SdEventLoop loop;
    auto socket =
        PosixIcmpSocket::open(PosixIcmpSocket::Kind::Datagram, IpAddress::Family::V4, loop);
    if (!socket)
        GTEST_SKIP() << "ping sockets are not permitted (net.ipv4.ping_group_range)";
    EXPECT_FALSE(socket->includesIpHeader());
    // A ping socket always has a kernel identifier, so 0x1234 is overwritten and the reply is
    // matched on the kernel's value instead.
    ASSERT_TRUE(socket->kernelIdentifier());
    expectEchoReply(loop, *socket, 0x1234);
}

TEST(PosixIcmpSocket, ProbesIpv6LoopbackWithAnIcmpv6Echo) {
    SdEventLoop loop;
    PosixNetwork net(loop);
    if (!net.openIcmp(IpAddress::Family::V6))
        GTEST_SKIP() << "neither raw nor ping ICMPv6 sockets are permitted here";
    // A second socket is opened only to check that ICMPv6 delivers no IP header, whichever kind
    // openIcmp chose.
    EXPECT_FALSE(net.openIcmp(IpAddress::Family::V6)->includesIpHeader());
    PosixSystemClock clock;
    std::optional<bool> replied;
    // The probe sends its own echo to ::1 and calls back with whether an answer came, given 2000
    // as its limit.
    ReachabilityProbe probe(net, loop, clock, *IpAddress::parse("::1"), 2000, [&](bool answer) {
        replied = answer;
        loop.exit(0);
    });
    loop.run();
    EXPECT_EQ(replied, true);
}

TEST(PosixIcmpSocket, DatagramKindEchoesIpv6LoopbackWhereThePingRangeAllowsIt) {
    // The ping range is the namespace's own: widened in one of the test's own,
    // never on this machine.
    std::optional<std::string> skipped;
    // `skipped` holds a reason once a step fails. GTEST_SKIP is called from the main thread after
    // the join, not inside this thread.
    std::thread scenario([&] {
        // Each helper returns a reason on failure and nullopt on success, so the assignment both
        // records the reason and ends the chain.
        if ((skipped = testing::enterNetworkNamespace()) ||
            (skipped =
                 testing::writeNamespaceSysctl("net/ipv4/ping_group_range", "0 2147483647"))) {
            return;
        }
        SdEventLoop loop;
        auto socket =
            PosixIcmpSocket::open(PosixIcmpSocket::Kind::Datagram, IpAddress::Family::V6, loop);
        if (!socket) {
            skipped = "no ICMPv6 ping socket even so";
            return;
        }
        EXPECT_FALSE(socket->includesIpHeader());
        ASSERT_TRUE(socket->kernelIdentifier());
        bool matched = false;
        socket->startReceiving(
            [&](const ReceivedDatagram& datagram) {
                matched =
                    isMatchingEchoReply(datagram.data, {false, *socket->kernelIdentifier(), 129});
                loop.exit(0);
            },
            [&](const std::string& error) { ADD_FAILURE() << error; });
        // Built with identifier 0x1234 for IPv6; the ping socket puts its own identifier in its
        // place.
        const auto request = makeEchoRequest(0x1234, 0, 0, IpAddress::Family::V6);
        ASSERT_TRUE(socket->sendNow(*IpAddress::parse("::1"), request));
        const auto limit = loop.addTimer(1s, [&] { loop.exit(0); });
        loop.run();
        EXPECT_TRUE(matched);
    });
    scenario.join();
    if (skipped) {
        GTEST_SKIP() << *skipped;
    }
}

TEST(PosixUdpSocket, ExchangesDatagramsWithIpv6LoopbackAfterIpv4) {
    // One socket, reconnected across families as a query moves through a
    // dual-stack name's addresses, while it is being read on the loop.
    const int peer = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof local;
    ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&local), &length), 0);

    SdEventLoop loop;
    PosixNetwork net(loop);
    auto socket = net.openUdp();
    std::vector<std::byte> received;
    socket->startReceiving(
        [&](const ReceivedDatagram& datagram) {
            received.assign(datagram.data.begin(), datagram.data.end());
            loop.exit(0);
        },
        [&](const std::string& error) { ADD_FAILURE() << error; });
    // Connected to IPv4 port 9 first, with nothing sent, so the next connect has to move the
    // socket across families.
    ASSERT_TRUE(socket->connect(loopback, 9));
    ASSERT_TRUE(socket->connect(*IpAddress::parse("::1"), ntohs(local.sin6_port)));
    const std::array<std::byte, 3> request{std::byte{7}, std::byte{8}, std::byte{9}};
    EXPECT_EQ(socket->send(request), 3);
    std::array<std::byte, 16> got{};
    sockaddr_in6 from{};
    socklen_t fromLength = sizeof from;
    // The peer reads the request synchronously and sends it straight back to its sender. The reply
    // then reaches `socket` through the loop's callback.
    ASSERT_EQ(::recvfrom(peer, got.data(), got.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLength),
              3);
    ASSERT_EQ(::sendto(peer, got.data(), 3, 0, reinterpret_cast<sockaddr*>(&from), fromLength), 3);
    const auto limit = loop.addTimer(1s, [&] { loop.exit(0); });
    loop.run();
    ::close(peer);
    EXPECT_EQ(received, std::vector<std::byte>(request.begin(), request.end()));
}

TEST(PosixNetwork, ProcessIdentifierIsTheLowBitsOfThePid) {
    SdEventLoop loop;
    // Only the low 16 bits are kept: a pid of 70000 gives 4464.
    EXPECT_EQ(PosixNetwork(loop).processIdentifier(), static_cast<std::uint16_t>(::getpid()));
}

} // namespace
} // namespace quorvex

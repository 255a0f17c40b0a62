// The network's forms that wait on no thread, on the service's loop: UDP
// datagrams with the kernel's receive time over loopback, a refused port, and
// lookups that answer late or are abandoned.

#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

// A plain UDP socket on 127.0.0.1 that plays the server.
class LoopbackPeer {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; if
    // either call fails the port stays 0, which the test rejects. The 2 s receive timeout keeps
    // receive() from blocking for ever.
    LoopbackPeer() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
        timeval limit{2, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~LoopbackPeer() { close(); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return m_port; }
    // Waits for the client's datagram and notes where it came from.
    std::size_t receive() {
        // 65536 bytes is more than any UDP payload, so no datagram is cut short here.
        std::vector<std::byte> buffer(65536);
        socklen_t length = sizeof m_client;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&m_client), &length);
        // A timeout or error reads as 0 bytes, which fails the size checks in the test.
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    // Answers the address recorded by the last receive(), so receive() has to come first.
    bool reply(const std::vector<std::byte>& data) {
        return ::sendto(m_fd, data.data(), data.size(), 0,
                        reinterpret_cast<const sockaddr*>(&m_client),
                        sizeof m_client) == static_cast<ssize_t>(data.size());
    }
    // Setting m_fd to -1 lets the destructor call close() again after the test already has,
    // without closing the descriptor twice.
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
    std::uint16_t m_port = 0;
    sockaddr_in m_client{};
};

// Byte i is (i * 31 + seed) mod 256; with seed 2 that gives 2, 33, 64, and so on. The seed makes
// the two replies differ, so each arrival can be matched to its reply.
std::vector<std::byte> pattern(std::size_t size, unsigned seed) {
    std::vector<std::byte> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::byte>((i * 31 + seed) & 0xFF);
    }
    return data;
}

// Reads CLOCK_REALTIME so the result can be compared with a datagram's kernelTime.
PreciseTime realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return PreciseTime{std::chrono::seconds{now.tv_sec} + std::chrono::nanoseconds{now.tv_nsec}};
}

TEST(UdpSocketOnTheLoop, ReadsWholeDatagramsWithTheirKernelTimeAndReportsARefusedPort) {
    SdEventLoop loop;
    PosixNetwork network(loop);
    LoopbackPeer server;
    ASSERT_NE(server.port(), 0);
    auto socket = network.openUdp();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->connect(IpAddress::fromV4(htonl(INADDR_LOOPBACK)), server.port()));

    struct Arrival {
        std::vector<std::byte> data;
        std::optional<PreciseTime> kernelTime;
        PreciseTime handledAt;
    };
    std::vector<Arrival> arrivals;
    std::vector<std::string> errors;
    std::size_t awaited = 0;
    // Both handlers count arrivals and errors together against awaited, so one target covers a mix
    // of the two.
    socket->startReceiving(
        [&](const ReceivedDatagram& datagram) {
            arrivals.push_back(
                {{datagram.data.begin(), datagram.data.end()}, datagram.kernelTime, realTimeNow()});
            if (arrivals.size() + errors.size() >= awaited) {
                loop.exit(0);
            }
        },
        [&](const std::string& error) {
            errors.push_back(error);
            if (arrivals.size() + errors.size() >= awaited) {
                loop.exit(0);
            }
        });
    // The timer bounds each run when the awaited count is never reached; it lives only until this
    // lambda returns.
    const auto runUntil = [&](std::size_t count, std::chrono::milliseconds limit) {
        awaited = count;
        const auto timer = loop.addTimer(limit, [&] { loop.exit(0); });
        loop.run();
    };

    const std::vector<std::byte> request = pattern(48, 1);
    // The server has to receive first so that it learns the client's address to reply to.
    ASSERT_EQ(socket->send(request), 48);
    ASSERT_EQ(server.receive(), 48u);
    // A jumbo datagram, as IPv4 fragments on loopback: it must arrive whole.
    const std::vector<std::byte> small = pattern(48, 2);
    const std::vector<std::byte> large = pattern(9000, 3);
    ASSERT_TRUE(server.reply(small));
    ASSERT_TRUE(server.reply(large));
    // Two arrivals are awaited, one for each reply.
    runUntil(2, 2s);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].data, small);
    EXPECT_EQ(arrivals[1].data, large);
    for (const Arrival& arrival : arrivals) {
        ASSERT_TRUE(arrival.kernelTime.has_value());
        // Taken by the kernel before the handler ran, on the same clock.
        EXPECT_LE(*arrival.kernelTime, arrival.handledAt);
        // A datagram that sat unread for 50 ms or more fails this check.
        EXPECT_LT(arrival.handledAt - *arrival.kernelTime, 50ms);
    }
    EXPECT_TRUE(errors.empty());

    // Nobody listens any more: the kernel's port unreachable reaches the
    // error handler once, and the socket then rests.
    server.close();
    ASSERT_EQ(socket->send(request), 48);
    // A total of three means the two arrivals plus one error.
    runUntil(3, 2s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Connection refused");
    // A fourth report would need a second error or a stray datagram; instead the 100 ms timer ends
    // the run.
    runUntil(4, 100ms);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(arrivals.size(), 2u);
}

// A lookup the test answers by hand, on the lookup's helper thread.
struct HeldLookups {
    // The mutex guards asked and release; the resolver waits on released until release is set.
    std::mutex mutex;
    std::condition_variable released;
    std::vector<std::string> asked;
    bool release = false;
};

TEST(PosixNetworkResolveAsync, AnswersLateOnTheLoopAndNeverOnceAbandoned) {
    SdEventLoop loop;
    auto held = std::make_shared<HeldLookups>();
    // It owns what it touches: an abandoned lookup's thread outlives the network.
    PosixNetwork network(loop, [held](const std::string& host) -> std::vector<IpAddress> {
        std::unique_lock lock(held->mutex);
        held->asked.push_back(host);
        held->released.wait(lock, [&] { return held->release; });
        if (host == "nowhere.test") {
            return {};
        }
        return {*IpAddress::parse("127.0.0.5"), *IpAddress::parse("::1")};
    });
    // Every answer must arrive on this thread, the one that runs the loop.
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::string> answers;
    const auto record = [&](const std::string& name) {
        // name is copied because each call to record gets a temporary string.
        return [&, name](ResolveResult result) {
            EXPECT_EQ(std::this_thread::get_id(), loopThread);
            std::string text = name + ":";
            if (result.result == WaitResult::Ready) {
                for (const IpAddress& address : result.addresses) {
                    text += " " + address.toString();
                }
            } else {
                text += " failed";
            }
            answers.push_back(text);
            // Only literal, late and missing are expected to answer, so the third answer ends the
            // run.
            if (answers.size() == 3) {
                loop.exit(0);
            }
        };
    };

    auto literal = network.resolveAsync("127.0.0.9", record("literal"));
    auto abandonedLiteral = network.resolveAsync("::1", record("abandoned literal"));
    auto late = network.resolveAsync("late.test", record("late"));
    auto missing = network.resolveAsync("nowhere.test", record("missing"));
    auto abandoned = network.resolveAsync("abandoned.test", record("abandoned"));
    ASSERT_TRUE(literal && late && missing && abandoned && abandonedLiteral);
    // Nothing has answered yet because the loop has not run.
    EXPECT_TRUE(answers.empty()) << "even a literal answers through the loop";
    abandonedLiteral.reset();

    // The lookups are all under way and held: one is abandoned, then all answer.
    for (int i = 0; i < 500; ++i) {
        {
            const std::lock_guard lock(held->mutex);
            // Polls for up to about 500 ms until late, missing and abandoned are all blocked in
            // the resolver; literals never reach it, so three is the whole set.
            if (held->asked.size() == 3) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    // Abandoned while its thread is still held, so its answer is already owed when it is dropped.
    abandoned.reset();
    {
        const std::lock_guard lock(held->mutex);
        EXPECT_EQ(held->asked.size(), 3u);
        held->release = true;
    }
    held->released.notify_all();

    // The timeout exits with 1, so a run that times out fails the check against 0.
    const auto limit = loop.addTimer(5s, [&] { loop.exit(1); });
    ASSERT_EQ(loop.run(), 0);
    // The abandoned one had its answer ready too; give it the chance to show.
    const auto quiet = loop.addTimer(50ms, [&] { loop.exit(0); });
    loop.run();
    // The answers come back in thread-dependent order, so they are sorted before comparing.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"late: 127.0.0.5 ::1", "literal: 127.0.0.9",
                                                 "missing: failed"}));
}

} // namespace
} // namespace quorvex

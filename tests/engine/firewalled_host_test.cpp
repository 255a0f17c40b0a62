// A server behind a firewall that drops ICMP echo but answers NTP: chronyd in a
// network namespace of the test's own whose kernel ignores echo requests. The
// update must still use it, within its timeout. Skipped where no namespace can
// be made (no privilege) or chronyd is missing.

#include "engine/engine_context.h"
#include "engine/reachability_probe.h"
#include "engine/sync_cycle.h"
#include "platform/dry_run_clock.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"
#include "support/chrony_server.h"
#include "support/recording_event_sink.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::ChronyServer;
using SteadyClock = std::chrono::steady_clock;

// Moves the calling thread (and every thread and process it starts later) into
// a new network namespace with loopback up and echo requests ignored. Empty on
// success, else why not.
std::optional<std::string> enterFirewalledNamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!up) {
        return std::string("loopback up: ") + std::strerror(errno);
    }
    // The sysctl belongs to the namespace of the thread that opens it.
    const int sysctl = ::open("/proc/sys/net/ipv4/icmp_echo_ignore_all", O_WRONLY | O_CLOEXEC);
    const bool ignored = sysctl >= 0 && ::write(sysctl, "1\n", 2) == 2;
    if (sysctl >= 0) {
        ::close(sysctl);
    }
    if (!ignored) {
        return std::string("icmp_echo_ignore_all: ") + std::strerror(errno);
    }
    return std::nullopt;
}

TEST(FirewalledHost, AServerThatDropsPingIsUsedWithinAThreeSecondTimeout) {
    QUORVEX_REQUIRE_CHRONYD(false);
    std::optional<std::string> skipped;
    // The namespace is the thread's own, so the whole scenario runs on one
    // thread of its own; the main thread stays in the machine's namespace.
    std::thread scenario([&] {
        if (auto reason = enterFirewalledNamespace()) {
            skipped = std::move(reason);
            return;
        }
        ChronyServer server({"", true});
        ASSERT_TRUE(server.running()) << server.log();

        PosixSystemClock realClock;
        DryRunClock clock(realClock);
        PosixNetwork network;
        FixedAnswer question(Answer::No);
        testing::RecordingEventSink events;
        EngineContext context(EngineServices{clock, network, question, events});

        // The host really drops ping here (where this process may probe at all).
        if (network.openIcmp(IpAddress::Family::V4)) {
            EXPECT_FALSE(probeHost(
                network, clock, IpAddress::fromV4(*network.parseAddress("127.0.0.1")), 1000, {}));
        }

        ServerRecord record;
        record.ServerName = "firewalled";
        record.ServerAddress = server.address();
        record.Timeout = 3;
        context.serverList.insertServer(record);
        const auto start = SteadyClock::now();
        SyncCycle cycle(context);
        cycle.resume();
        EXPECT_TRUE(cycle.waitForEnd(10s));
        const auto took = SteadyClock::now() - start;
        EXPECT_TRUE(cycle.succeeded());
        EXPECT_EQ(context.serverList.lookupServer("firewalled")->LastSuccessful, 1);
        // Half the timeout for the probe, then the exchange.
        EXPECT_LT(took, 3s);
        std::fprintf(stderr, "firewalled host, Timeout 3: the update took %lld ms\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    });
    scenario.join();
    if (skipped) {
        GTEST_SKIP() << "no network namespace of our own: " << *skipped;
    }
}

} // namespace
} // namespace quorvex

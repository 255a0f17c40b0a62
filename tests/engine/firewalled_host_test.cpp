// A server behind a firewall that drops ICMP echo but answers NTP: chronyd in a
// network namespace of the test's own whose kernel ignores echo requests. The
// update must still use it, within its timeout. Skipped where no namespace can
// be made (no privilege) or chronyd is missing.

#include "engine/engine_context.h"
#include "engine/reachability_probe.h"
#include "engine/sync_cycle.h"
#include "platform/dry_run_clock.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"
#include "support/chrony_server.h"
#include "support/network_namespace.h"
#include "support/recording_event_sink.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::ChronyServer;
using SteadyClock = std::chrono::steady_clock;

// Moves the calling thread into a namespace of its own whose kernel ignores
// echo requests. Empty on success, else why not.
std::optional<std::string> enterFirewalledNamespace() {
    if (auto failed = testing::enterNetworkNamespace()) {
        return failed;
    }
    return testing::writeNamespaceSysctl("net/ipv4/icmp_echo_ignore_all", "1");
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

        SdEventLoop loop;
        PosixSystemClock realClock;
        DryRunClock clock(realClock);
        PosixNetwork network(loop);
        FixedAnswer question(loop, Answer::No);
        testing::RecordingEventSink events;
        EngineContext context(EngineServices{loop, clock, network, question, events});

        // The host really drops ping here (where this process may probe at all).
        if (network.openIcmp(IpAddress::Family::V4)) {
            std::optional<bool> replied;
            ReachabilityProbe probe(network, loop, clock,
                                    IpAddress::fromV4(*network.parseAddress("127.0.0.1")), 1000,
                                    [&](bool answer) {
                                        replied = answer;
                                        loop.exit(0);
                                    });
            loop.run();
            EXPECT_EQ(replied, false);
        }

        ServerRecord record;
        record.ServerName = "firewalled";
        record.ServerAddress = server.address();
        record.Timeout = 3;
        context.serverList.insertServer(record);
        const auto start = SteadyClock::now();
        SyncCycle cycle(context);
        cycle.setEndedHandler([&loop] { loop.exit(0); });
        cycle.start();
        loop.run();
        const auto took = SteadyClock::now() - start;
        EXPECT_TRUE(cycle.succeeded());
        EXPECT_EQ(context.serverList.lookupServer("firewalled")->LastSuccessful, 1);
        // The probe runs beside the exchange: the answer does not wait for it.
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

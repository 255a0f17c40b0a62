// The kernel's rtnetlink messages, caused in a network namespace of the test's
// own so that this machine's network stays as it is.

#include "platform/linux/netlink_route_watch.h"
#include "support/network_namespace.h"
#include "support/recording_system_events.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSystemEvents;

constexpr auto RouteEventLimit = 5s;
constexpr auto RouteQuietSpell = 300ms;

// Gives the namespace's loopback a second IPv4 address (as "ifconfig lo:1"):
// an address and its local routes appear. Empty on success, else why not.
std::optional<std::string> addLoopbackAddress(const char* label, const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, label, IFNAMSIZ - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    std::memcpy(&request.ifr_addr, &in, sizeof in);
    const bool added = ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    const int error = errno;
    ::close(fd);
    if (!added) {
        return std::string("SIOCSIFADDR: ") + std::strerror(error);
    }
    return std::nullopt;
}

TEST(NetlinkRouteWatch, ReportsANewAddressAndNothingOnceStopped) {
    std::optional<std::string> skipped;
    // The namespace is the thread's own, so the scenario runs on a thread of
    // its own with a loop of its own; the socket belongs to the namespace of
    // the thread that starts.
    std::thread scenario([&] {
        if (auto reason = testing::enterNetworkNamespace()) {
            skipped = std::move(reason);
            return;
        }
        SdEventLoop loop;
        RecordingSystemEvents recorded(loop);
        NetlinkRouteWatch watch;
        ASSERT_TRUE(watch.start(loop, recorded.handler()));
        EXPECT_TRUE(watch.start(loop, recorded.handler())) << "a second start changes nothing";
        recorded.runFor(RouteQuietSpell);
        EXPECT_TRUE(recorded.events().empty()) << "nothing changed yet";

        // The kernel tells while the loop is not running; the loop reads it
        // when it runs. The handler stops the watch at the first event.
        recorded.stopAfter(1, watch);
        ASSERT_EQ(addLoopbackAddress("lo:1", "10.23.0.1"), std::nullopt);
        ASSERT_TRUE(recorded.waitForCount(1, RouteEventLimit));
        EXPECT_EQ(recorded.events(), std::vector{SystemEvent::NetworkChanged});
        ASSERT_EQ(addLoopbackAddress("lo:2", "10.23.0.2"), std::nullopt);
        recorded.runFor(RouteQuietSpell);
        EXPECT_EQ(recorded.events().size(), 1u) << "stopped from its own handler";

        ASSERT_TRUE(watch.start(loop, recorded.handler())) << "a stopped watch can start again";
        ASSERT_EQ(addLoopbackAddress("lo:3", "10.23.0.3"), std::nullopt);
        ASSERT_TRUE(recorded.waitForCount(2, RouteEventLimit));
        watch.stop();
        const std::size_t seen = recorded.events().size();
        ASSERT_EQ(addLoopbackAddress("lo:4", "10.23.0.4"), std::nullopt);
        recorded.runFor(RouteQuietSpell);
        EXPECT_EQ(recorded.events().size(), seen);
    });
    scenario.join();
    if (skipped) {
        GTEST_SKIP() << "no network namespace here: " << *skipped;
    }
}

} // namespace
} // namespace quorvex

// NetworkManager's and logind's signals through sd-bus, from python-dbusmock's
// own templates on a private bus.

#include "platform/linux/logind_sleep_watch.h"
#include "platform/linux/network_manager_watch.h"
#include "platform/linux/system_bus.h"
#include "support/private_system_bus.h"
#include "support/recording_system_events.h"
#include "support/system_bus_guard.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::PrivateSystemBus;
using testing::RecordingSystemEvents;

constexpr auto EventLimit = 5s;
// How long a test waits for an event that must not come.
constexpr auto QuietSpell = 300ms;

const PrivateSystemBus::Mock NetworkManager{"networkmanager",
                                            "org.freedesktop.NetworkManager",
                                            "/org/freedesktop/NetworkManager",
                                            "{}",
                                            {}};
const PrivateSystemBus::Mock Logind{
    "logind", "org.freedesktop.login1", "/org/freedesktop/login1", "{}", {}};

constexpr std::uint32_t ConnectedGlobal = 70; // NM_STATE_CONNECTED_GLOBAL

bool emitStateChanged(PrivateSystemBus& bus, std::uint32_t state) {
    return bus.emitSignal(NetworkManager.busName, NetworkManager.path,
                          "org.freedesktop.NetworkManager", "StateChanged", 'u', state);
}

bool emitPrepareForSleep(PrivateSystemBus& bus, bool sleeping) {
    return bus.emitSignal(Logind.busName, Logind.path, "org.freedesktop.login1.Manager",
                          "PrepareForSleep", 'b', sleeping ? 1 : 0);
}

// Sends NetworkManager's signal from a connection that is not NetworkManager.
bool emitStateChangedAsImpostor(const PrivateSystemBus& bus) {
    int error = 0;
    const SdBusPtr connection = connectSystemBus(bus.address(), error);
    return connection &&
           sd_bus_emit_signal(connection.get(), "/org/freedesktop/NetworkManager",
                              "org.freedesktop.NetworkManager", "StateChanged", "u",
                              ConnectedGlobal) >= 0 &&
           sd_bus_flush(connection.get()) >= 0;
}

// Sends a signal straight to every other connection on the bus, as a unicast
// that the bus hands over whatever the receiver's matches say. append adds
// the arguments.
bool sendToEveryone(sd_bus* from, const char* path, const char* interface, const char* member,
                    const std::function<int(sd_bus_message*)>& append) {
    const char* self = nullptr;
    char** names = nullptr;
    if (sd_bus_get_unique_name(from, &self) < 0 || sd_bus_list_names(from, &names, nullptr) < 0) {
        return false;
    }
    bool sent = true;
    for (char** name = names; *name != nullptr; ++name) {
        if ((*name)[0] == ':' && std::string_view(*name) != self) {
            sd_bus_message* message = nullptr;
            sent = sent &&
                   sd_bus_message_new_signal(from, &message, path, interface, member) >= 0 &&
                   sd_bus_message_set_destination(message, *name) >= 0 && append(message) >= 0 &&
                   sd_bus_send(from, message, nullptr) >= 0;
            sd_bus_message_unref(message);
        }
        std::free(*name);
    }
    std::free(names);
    return sent && sd_bus_flush(from) >= 0;
}

// Points QUORVEX_SYSTEM_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS at another bus
// for the test's span, then back at the dead one.
class SystemBusEnvironment {
public:
    explicit SystemBusEnvironment(const std::string& address) {
        ::setenv("QUORVEX_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusEnvironment() {
        ::setenv("QUORVEX_SYSTEM_BUS_ADDRESS", testing::DeadSystemBus, 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", testing::DeadSystemBus, 1);
    }
    SystemBusEnvironment(const SystemBusEnvironment&) = delete;
    SystemBusEnvironment& operator=(const SystemBusEnvironment&) = delete;
};

TEST(NetworkManagerWatch, HearsStateChangesOfAServiceThatStartedLaterAndOnlyFromIt) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.running()) << bus.log();
    SdEventLoop loop;
    RecordingSystemEvents recorded(loop);
    NetworkManagerWatch watch(bus.address());
    ASSERT_TRUE(watch.start(loop, recorded.handler())) << "NetworkManager may start after us";
    EXPECT_TRUE(watch.start(loop, recorded.handler())) << "a second start changes nothing";
    ASSERT_TRUE(bus.startMock(NetworkManager)) << bus.log();

    // Anybody may send a signal on the system bus: one that only looks like
    // NetworkManager's is not an event.
    ASSERT_TRUE(emitStateChangedAsImpostor(bus));
    ASSERT_TRUE(emitStateChanged(bus, ConnectedGlobal)) << bus.log();
    ASSERT_TRUE(recorded.waitForCount(1, EventLimit));
    recorded.runFor(QuietSpell);
    EXPECT_EQ(recorded.events(), std::vector{SystemEvent::NetworkChanged});

    // Nothing reaches the handler once stop() has returned, even what the bus
    // had already sent.
    ASSERT_TRUE(emitStateChanged(bus, 20)); // NM_STATE_DISCONNECTED
    watch.stop();
    recorded.runFor(QuietSpell);
    EXPECT_EQ(recorded.events().size(), 1u);
    watch.stop(); // twice is harmless
}

TEST(LogindSleepWatch, TellsSuspendFromResumeAndMayBeStoppedFromItsHandler) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(bus.startMock(Logind)) << bus.log();
    SdEventLoop loop;
    RecordingSystemEvents recorded(loop);
    LogindSleepWatch watch(bus.address());
    ASSERT_TRUE(watch.start(loop, recorded.handler()));

    // All three wait on the bus before the loop runs; the handler closes the
    // connection at the second, in the middle of reading them.
    recorded.stopAfter(2, watch);
    ASSERT_TRUE(emitPrepareForSleep(bus, true)) << bus.log();
    ASSERT_TRUE(emitPrepareForSleep(bus, false)) << bus.log();
    ASSERT_TRUE(emitPrepareForSleep(bus, true)) << bus.log();
    ASSERT_TRUE(recorded.waitForCount(2, EventLimit));
    recorded.runFor(QuietSpell);
    EXPECT_EQ(recorded.events(), (std::vector{SystemEvent::Suspending, SystemEvent::Resumed}));

    ASSERT_TRUE(watch.start(loop, recorded.handler())) << "a stopped watch can start again";
    ASSERT_TRUE(emitPrepareForSleep(bus, false)) << bus.log();
    ASSERT_TRUE(recorded.waitForCount(3, EventLimit));
    EXPECT_EQ(recorded.events().back(), SystemEvent::Resumed);
}

TEST(LogindSleepWatch, TakesPrepareForSleepOnlyFromTheOwnerOfLogindsName) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(bus.startMock(Logind)) << bus.log();
    SdEventLoop loop;
    RecordingSystemEvents recorded(loop);
    LogindSleepWatch watch(bus.address());
    ASSERT_TRUE(watch.start(loop, recorded.handler()));

    // Another client tells us, and only us, that it now owns logind's name,
    // then that the machine woke up. Neither comes from the bus or logind.
    int error = 0;
    const SdBusPtr impostor = connectSystemBus(bus.address(), error);
    ASSERT_TRUE(impostor);
    const char* impostorName = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(impostor.get(), &impostorName), 0);
    ASSERT_TRUE(sendToEveryone(impostor.get(), "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameOwnerChanged", [&](sd_bus_message* message) {
                                   return sd_bus_message_append(
                                       message, "sss", Logind.busName.c_str(), "", impostorName);
                               }));
    ASSERT_TRUE(sendToEveryone(
        impostor.get(), Logind.path.c_str(), "org.freedesktop.login1.Manager", "PrepareForSleep",
        [](sd_bus_message* message) { return sd_bus_message_append(message, "b", 0); }));

    // logind itself is heard.
    ASSERT_TRUE(emitPrepareForSleep(bus, true)) << bus.log();
    ASSERT_TRUE(recorded.waitForCount(1, EventLimit));
    recorded.runFor(QuietSpell);
    EXPECT_EQ(recorded.events(), std::vector{SystemEvent::Suspending});
}

TEST(SystemBusWatches, AGivenAddressThatFailsIsTheOnlyBusTried) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    // A live bus with both services sits where the system bus would be looked for.
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(bus.startMock(NetworkManager)) << bus.log();
    ASSERT_TRUE(bus.startMock(Logind)) << bus.log();
    const SystemBusEnvironment environment(bus.address());

    SdEventLoop loop;
    RecordingSystemEvents recorded(loop);
    const std::string dead = "unix:path=/nonexistent/quorvex-dead-bus";
    NetworkManagerWatch network(dead);
    LogindSleepWatch sleep(dead);
    EXPECT_FALSE(network.start(loop, recorded.handler()));
    EXPECT_FALSE(sleep.start(loop, recorded.handler()));
    ASSERT_TRUE(emitStateChanged(bus, ConnectedGlobal));
    ASSERT_TRUE(emitPrepareForSleep(bus, false));
    recorded.runFor(QuietSpell);
    EXPECT_TRUE(recorded.events().empty());
}

TEST(SystemEventSources, TheBusWatchesUseTheTestsBusAndTheKernelsSourcesComeToo) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(bus.startMock(Logind)) << bus.log();

    SdEventLoop loop;
    RecordingSystemEvents recorded(loop); // outlives the sources, which stop as they go
    const std::vector<std::unique_ptr<SystemEventSource>> sources =
        makeSystemEventSources(bus.address());
    std::vector<std::string> names;
    SystemEventSource* logind = nullptr;
    for (const auto& source : sources) {
        names.push_back(source->name());
        if (source->name() == "logind") {
            logind = source.get();
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"netlink", "clock", "NetworkManager", "logind"}));
    ASSERT_NE(logind, nullptr);

    ASSERT_TRUE(logind->start(loop, recorded.handler()));
    ASSERT_TRUE(emitPrepareForSleep(bus, false));
    ASSERT_TRUE(recorded.waitForCount(1, EventLimit));
    EXPECT_EQ(recorded.events(), std::vector{SystemEvent::Resumed});
}

} // namespace
} // namespace quorvex

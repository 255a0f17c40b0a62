// systemd-timedated through sd-bus, against a stand-in on a private bus.

#include "platform/linux/system_time_service_watch.h"
#include "platform/linux/timedated_client.h"
#include "platform/process_environment.h"
#include "support/system_bus_guard.h"
#include "support/timedated_standin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::TimedatedStandIn;

TimedatedStandIn::Options standInWith(bool ntp, std::string refuse = {}, bool service = true) {
    TimedatedStandIn::Options options;
    options.ntp = ntp;
    options.refuse = std::move(refuse);
    options.startService = service;
    return options;
}

ClockSetRequest quiet() {
    return {};
}
ClockSetRequest interactive() {
    return {true, {}};
}

TEST(TimedatedClient, SetsTheTimeRelativeInMicrosecondsWithTheInteractiveFlagAsked) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    TimedatedStandIn standIn(standInWith(false));
    ASSERT_TRUE(standIn.running()) << standIn.log();
    TimedatedClient client(standIn.address());

    EXPECT_EQ(client.setTimeRelative(-1'500'000us, quiet()).outcome, ClockSetOutcome::Set);
    EXPECT_EQ(client.setTimeRelative(2'500'000us, interactive()).outcome, ClockSetOutcome::Set);
    EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"SetTime -1500000 True False",
                                                         "SetTime 2500000 True True"}));
}

TEST(TimedatedClient, TellsPolkitsAndTimedatedsRefusalsApart) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    {
        TimedatedStandIn password(standInWith(false, "password"));
        ASSERT_TRUE(password.running()) << password.log();
        TimedatedClient client(password.address());
        EXPECT_EQ(client.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::PasswordNeeded);
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome, ClockSetOutcome::Set);
    }
    {
        TimedatedStandIn denied(standInWith(false, "denied"));
        ASSERT_TRUE(denied.running()) << denied.log();
        TimedatedClient client(denied.address());
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome,
                  ClockSetOutcome::NotAuthorised);
        EXPECT_EQ(client.disableNtp(interactive()).outcome, ClockSetOutcome::NotAuthorised);
    }
    {
        TimedatedStandIn dismissed(standInWith(false, "dismissed"));
        ASSERT_TRUE(dismissed.running()) << dismissed.log();
        TimedatedClient client(dismissed.address());
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome, ClockSetOutcome::Dismissed);
    }
}

TEST(TimedatedClient, AutomaticSyncRefusesUntilSwitchedOffAndTheWatchSeesIt) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    TimedatedStandIn standIn(standInWith(true));
    ASSERT_TRUE(standIn.running()) << standIn.log();
    TimedatedClient client(standIn.address());
    std::stop_source stop;

    // An empty folder stands for /proc: no daemon runs beside it.
    char pattern[] = "/tmp/quorvex-proc-XXXXXX";
    const std::filesystem::path proc = ::mkdtemp(pattern);
    SystemTimeServiceWatch watch(TimedatedClient(standIn.address()), proc);
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "the system's automatic time sync");

    EXPECT_EQ(client.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::AutomaticSyncOn);
    EXPECT_EQ(client.disableNtp(interactive()).outcome, ClockSetOutcome::Set);
    EXPECT_EQ(client.ntpEnabled(stop.get_token()), false);
    EXPECT_EQ(client.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::Set);
    EXPECT_EQ(standIn.calls(),
              (std::vector<std::string>{"SetTime 1000000 True False", "SetNTP False True",
                                        "SetTime 1000000 True False"}));

    // With the system's synchronisation off, a running daemon is what keeps the clock.
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "");
    std::filesystem::create_directories(proc / "4242");
    std::ofstream(proc / "4242" / "comm") << "chronyd\n";
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "chronyd");
    std::filesystem::remove_all(proc);
}

TEST(TimedatedClient, AMissingTimedatedOrBusIsNotThereAndNothingElseIsTried) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    std::stop_source stop;
    TimedatedClient dead(testing::DeadSystemBus);
    const ClockSetResult noBus = dead.setTimeRelative(1s, interactive());
    EXPECT_EQ(noBus.outcome, ClockSetOutcome::NoWay) << noBus.detail;
    EXPECT_FALSE(dead.ntpEnabled(stop.get_token()));
    // An empty test address is an address that fails, not a way to the system bus.
    const auto empty =
        ProcessEnvironment({{"QUORVEX_SYSTEM_BUS_ADDRESS", ""}}, {}).systemBusAddress();
    ASSERT_EQ(empty, std::optional<std::string>(""));
    EXPECT_EQ(TimedatedClient(empty).setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::NoWay);

    TimedatedStandIn emptyBus(standInWith(false, {}, false));
    ASSERT_TRUE(emptyBus.running()) << emptyBus.log();
    TimedatedClient nobody(emptyBus.address());
    EXPECT_EQ(nobody.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::NoWay);
    EXPECT_EQ(nobody.disableNtp(interactive()).outcome, ClockSetOutcome::NoWay);

    // A withdrawn request does not wait for an answer.
    stop.request_stop();
    EXPECT_EQ(nobody.setTimeRelative(1s, {true, stop.get_token()}).outcome,
              ClockSetOutcome::Failed);
}

TEST(TimedatedClient, AStopEndsACallThatWaitsForAnAnswer) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    TimedatedStandIn standIn(standInWith(false, "hang"));
    ASSERT_TRUE(standIn.running()) << standIn.log();
    TimedatedClient client(standIn.address());
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const ClockSetResult result = client.setTimeRelative(1s, {true, stop.get_token()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s); // the stand-in answers after 5 s
    EXPECT_EQ(result.outcome, ClockSetOutcome::Failed);
}

} // namespace
} // namespace quorvex

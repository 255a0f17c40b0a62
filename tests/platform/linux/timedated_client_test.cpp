// systemd-timedated through sd-bus, against a stand-in on a private bus.

#include "engine/status_text.h"
#include "platform/linux/system_time_service_watch.h"
#include "platform/linux/timedated_client.h"
#include "platform/process_environment.h"
#include "support/logind_standin.h"
#include "support/system_bus_guard.h"
#include "support/timedated_standin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::TimedatedStandIn;

TimedatedStandIn::Options standInWith(bool ntp, std::string refuse = {}, bool service = true,
                                      int ntpLagMs = 0) {
    TimedatedStandIn::Options options;
    options.ntp = ntp;
    options.refuse = std::move(refuse);
    options.startService = service;
    options.ntpLagMs = ntpLagMs;
    return options;
}

// A default request is not interactive and carries an empty stop token. The call log shows the
// interactive flag as the last argument of SetTime and SetNTP.
ClockSetRequest quiet() {
    return {};
}
// Sets only the first member, the interactive flag. The stop token stays empty, so nothing can
// withdraw the call.
ClockSetRequest interactive() {
    return {true, {}};
}

// The call log records each SetTime as microseconds, the relative flag and the interactive flag.
// For example, -1'500'000us becomes "-1500000", and both calls send the relative flag as True.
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
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome, ClockSetOutcome::Set);
    }
    {
        // No logind on this bus: polkit would see no session either.
        TimedatedStandIn denied(standInWith(false, "denied"));
        ASSERT_TRUE(denied.running()) << denied.log();
        TimedatedClient client(denied.address());
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome,
                  ClockSetOutcome::NotInActiveSession);
        EXPECT_EQ(client.disableNtp(interactive()).outcome, ClockSetOutcome::NotAuthorised);
    }
    {
        TimedatedStandIn dismissed(standInWith(false, "dismissed"));
        ASSERT_TRUE(dismissed.running()) << dismissed.log();
        TimedatedClient client(dismissed.address());
        EXPECT_EQ(client.setTimeRelative(1s, interactive()).outcome, ClockSetOutcome::Dismissed);
    }
}

// A plain substring test, so it is case-sensitive and any match inside a longer word counts.
bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a refusal says: the cause's way out, whole in the status line, and
// never advice that cannot help this caller.
void expectWordsFor(const ClockSetResult& result, std::optional<bool> member,
                    const testing::LogindSession& session) {
    const std::string status = clockSetStatusText(result);
    const std::string text = clockSetRefusalText(result);
    // The status line must hold the whole text, so anything past StatusText::MaxLength counts as a
    // failure rather than a cut.
    EXPECT_LE(status.size(), StatusText::MaxLength) << status;
    // Comparing the optional with true skips both nullopt (membership unknown) and false, so only
    // a known member is checked for advice to join.
    if (member == true) {
        EXPECT_FALSE(mentions(status + text, "join")) << status << " / " << text;
    }
    // Starting an agent or updating by hand cannot help without a graphical session, so a tty
    // session or no session must get neither piece of advice.
    if (session.type == "tty" || !session.exists) {
        EXPECT_FALSE(mentions(text, "Start one yourself")) << text;
        EXPECT_FALSE(mentions(status, "update by hand")) << status;
    }
    // Outcomes not listed here, such as Set or Failed, have no required phrase; only the length
    // check and the rules above apply to them.
    const std::map<ClockSetOutcome, std::string> wayOut = {
        {ClockSetOutcome::NotAMember, "usermod -aG quorvex"},
        {ClockSetOutcome::NotInActiveSession, "timedatectl set-ntp true"},
        {ClockSetOutcome::NoPasswordAgent, "with sudo"},
        {ClockSetOutcome::GroupRuleMissing, "50-quorvex.rules"},
        {ClockSetOutcome::PasswordNeeded, "Start one yourself"},
    };
    if (const auto it = wayOut.find(result.outcome); it != wayOut.end()) {
        EXPECT_TRUE(mentions(text, it->second)) << text;
    }
}

TEST(TimedatedClient, ARefusalNamesItsCauseFromTheGroupAndTheSession) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    using testing::LogindSession;
    using enum ClockSetOutcome;
    // `member` is what the client's membership callback returns. `cause` is the outcome the client
    // must derive from that answer and the logind session.
    struct Case {
        const char* what;
        std::optional<bool> member;
        LogindSession session;
        ClockSetOutcome cause;
    };
    // The case names give the flags their meaning. `overSsh` differs from `atConsole` only in the
    // third flag, `inBackground` has the second flag false, and `noSession` clears all three.
    // `atDesktop` uses the type's defaults.
    const LogindSession atDesktop{};
    const LogindSession atConsole{true, true, false, "tty"};
    const LogindSession overSsh{true, true, true, "tty"};
    const LogindSession inBackground{true, false, false, "x11"};
    const LogindSession noSession{false, false, false, ""};

    // A timed update, which may not ask for a password.
    TimedatedStandIn password(standInWith(false, "password"));
    ASSERT_TRUE(password.running()) << password.log();
    ASSERT_TRUE(testing::startLogind(password.bus())) << password.log();
    for (const Case& c : {
             Case{"a member at the desktop", true, atDesktop, GroupRuleMissing},
             Case{"a member over ssh", true, overSsh, NotInActiveSession},
             Case{"a member switched away", true, inBackground, NotInActiveSession},
             Case{"an outsider at the console", false, atConsole, NotAMember},
             Case{"an outsider at the desktop", false, atDesktop, PasswordNeeded},
             Case{"an outsider without a session", false, noSession, NotInActiveSession},
         }) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::setLogindSession(password.bus(), c.session)) << password.log();
        // The second constructor argument is the membership callback. It captures `c` by
        // reference, so each client sees its own case's answer.
        TimedatedClient client(password.address(), [&] { return c.member; });
        // A quiet request stands for the timed update that must not prompt, so "password" leaves
        // room only for the causes in the table.
        const ClockSetResult result = client.setTimeRelative(1s, quiet());
        EXPECT_EQ(result.outcome, c.cause);
        expectWordsFor(result, c.member, c.session);
    }

    // An update started by hand, where no password agent takes the question.
    TimedatedStandIn noAgent(standInWith(false, "noagent"));
    ASSERT_TRUE(noAgent.running()) << noAgent.log();
    ASSERT_TRUE(testing::startLogind(noAgent.bus())) << noAgent.log();
    // Both cases share the console session, so it is set once before the loop.
    ASSERT_TRUE(testing::setLogindSession(noAgent.bus(), atConsole));
    for (const Case& c : {
             Case{"an outsider at the console, by hand", false, atConsole, NoPasswordAgent},
             Case{"a member at the console, by hand", true, atConsole, GroupRuleMissing},
         }) {
        SCOPED_TRACE(c.what);
        TimedatedClient client(noAgent.address(), [&] { return c.member; });
        const ClockSetResult result = client.setTimeRelative(1s, interactive());
        EXPECT_EQ(result.outcome, c.cause);
        expectWordsFor(result, c.member, c.session);
    }
    // Switching the system's sync off needs an administrator, member or not.
    TimedatedClient member(noAgent.address(), [] { return true; });
    EXPECT_EQ(member.disableNtp(interactive()).outcome, NoPasswordAgent);

    // Every status text fits the status line whole, a long reason of the system's too.
    for (int outcome = 0; outcome <= static_cast<int>(Failed); ++outcome) {
        // A 200-character detail stands for a long reason from the system; the status text built
        // from it must still fit.
        const ClockSetResult result{static_cast<ClockSetOutcome>(outcome), std::string(200, 'x')};
        EXPECT_LE(clockSetStatusText(result).size(), StatusText::MaxLength) << outcome;
    }
}

TEST(TimedatedClient, AutomaticSyncRefusesUntilSwitchedOffAndTheWatchSeesIt) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    // As timedated does, the stand-in answers SetNTP before the NTP unit has
    // stopped: the set that follows at once must not meet the sync still on.
    TimedatedStandIn standIn(standInWith(true, {}, true, 300));
    ASSERT_TRUE(standIn.running()) << standIn.log();
    TimedatedClient client(standIn.address());
    std::stop_source stop;

    // An empty folder stands for /proc: no daemon runs beside it.
    char pattern[] = "/tmp/quorvex-proc-XXXXXX";
    // The watch reads process entries from this folder instead of the real /proc. While it is
    // empty, no other time daemon is seen.
    const std::filesystem::path proc = ::mkdtemp(pattern);
    // The watch is given its own client on the same address, so it asks timedated separately from
    // `client`.
    SystemTimeServiceWatch watch(TimedatedClient(standIn.address()), proc);
    // While NTP is on, the system's own sync is reported as the other time service.
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "the system's automatic time sync");

    // The call log below still shows this SetTime, so AutomaticSyncOn comes from the service's
    // refusal, not from a check before the call.
    EXPECT_EQ(client.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::AutomaticSyncOn);
    // disableNtp must not return Set until the unit has stopped. Otherwise the next SetTime could
    // still meet the sync on during the 300 ms lag.
    EXPECT_EQ(client.disableNtp(interactive()).outcome, ClockSetOutcome::Set);
    EXPECT_EQ(client.ntpEnabled(stop.get_token()), false);
    EXPECT_EQ(client.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::Set);
    // The refused SetTime, then SetNTP False with the interactive flag, then the SetTime that now
    // succeeds; each takes 1 s as 1000000 µs.
    EXPECT_EQ(standIn.calls(),
              (std::vector<std::string>{"SetTime 1000000 True False", "SetNTP False True",
                                        "SetTime 1000000 True False"}));

    // With the system's synchronisation off, a running daemon is what keeps the clock.
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "");
    // A fake process with pid 4242 whose comm file holds "chronyd". The watch reports that name,
    // with the trailing newline gone.
    std::filesystem::create_directories(proc / "4242");
    std::ofstream(proc / "4242" / "comm") << "chronyd\n";
    EXPECT_EQ(watch.otherTimeService(stop.get_token()), "chronyd");
    std::filesystem::remove_all(proc);
}

// Without a bus, or with no timedated on it, every call reports NoWay, and ntpEnabled reports
// false instead of failing.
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

    // The bus runs but the service is not started, so nobody owns the timedated name on it.
    TimedatedStandIn emptyBus(standInWith(false, {}, false));
    ASSERT_TRUE(emptyBus.running()) << emptyBus.log();
    TimedatedClient nobody(emptyBus.address());
    EXPECT_EQ(nobody.setTimeRelative(1s, quiet()).outcome, ClockSetOutcome::NoWay);
    EXPECT_EQ(nobody.disableNtp(interactive()).outcome, ClockSetOutcome::NoWay);

    // A withdrawn request does not wait for an answer.
    stop.request_stop();
    // The same call without a stop token gave NoWay. With a token already stopped, it reports
    // Failed instead.
    EXPECT_EQ(nobody.setTimeRelative(1s, {true, stop.get_token()}).outcome,
              ClockSetOutcome::Failed);
}

// The unit takes 5 s to stop, well past the 2 s each part of this test allows.
TEST(TimedatedClient, TheWaitForTheSyncToStopIsBoundedAndEndsOnAStop) {
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    // A unit that takes 5 s to stop.
    TimedatedStandIn standIn(standInWith(true, {}, true, 5000));
    ASSERT_TRUE(standIn.running()) << standIn.log();
    TimedatedClient client(standIn.address());

    auto start = std::chrono::steady_clock::now();
    // The third argument bounds the wait for the sync to stop. After 300 ms the sync is still on,
    // so the result is AutomaticSyncOn.
    const ClockSetResult bounded = client.disableNtp(interactive(), 300ms);
    EXPECT_EQ(bounded.outcome, ClockSetOutcome::AutomaticSyncOn) << bounded.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    start = std::chrono::steady_clock::now();
    // Failed, rather than AutomaticSyncOn, shows that the stop ended the wait rather than a time
    // bound.
    const ClockSetResult stopped = client.disableNtp({true, stop.get_token()});
    EXPECT_EQ(stopped.outcome, ClockSetOutcome::Failed) << stopped.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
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

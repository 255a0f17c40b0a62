// The window's first start beside another time service: systemd-timesyncd,
// systemd-timedated and systemd's manager stood in for by
// tests/support/time_keeping_standin.py on a private bus, never the machine's own.

#include "app/bus_front.h"
#include "app/c_time_sync_app.h"
#include "app/clock_keeper_choice.h"
#include "app/local_front.h"
#include "config/settings_store.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/desktop_notifier.h"
#include "platform/process_environment.h"
#include "support/private_system_bus.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/server_fixtures.h"
#include "ui/shell/shell_fixture.h"
#include "ui/support/recording_prompter.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::ui::testing {
namespace {

using quorvex::testing::PrivateSystemBus;
using Keeper = LocalFront::ClockKeeper;

class ClockKeeperChoiceTest : public ::testing::Test {
protected:
    ClockKeeperChoiceTest() {
        // A server that never answers, tried at start: any update that
        // starts ends as a failure within a second and is counted.
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Index]\nNServers=1\n[SERVER000]\nServerName=Silent\n"
                   "ServerAddress=127.0.0.1:9\nPriority=5\nTimeout=1\nRetryCount=1\n"
                   "[Update]\nSynchronizeOnStartup=1\n");
    }

    bool startStandIn(const std::string& parameters) {
        return bus.startMock(
            {std::string(QUORVEX_SOURCE_DIR) + "/tests/support/time_keeping_standin.py",
             "org.freedesktop.timedate1",
             "/org/freedesktop/timedate1",
             parameters,
             {"-l", bus.directory() + "/calls.log"}});
    }
    // Quorvex's own service takes its name on the bus (a stand-in of it).
    bool startQuorvexService() {
        return bus.startMock(
            {std::string(QUORVEX_SOURCE_DIR) + "/tests/support/quorvex_service_standin.py",
             BusFront::ServiceName,
             BusFront::ObjectPath,
             R"({"StatusText": "Synchronized with alpha"})",
             {}});
    }
    std::string calls() const {
        std::ifstream file(bus.directory() + "/calls.log");
        return {std::istreambuf_iterator<char>(file), {}};
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("quorvex.ini")); }
    QByteArray settingsText() const {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A window standing alone (no Quorvex service on the bus) whose choice settles.
    std::unique_ptr<CTimeSyncApp> startWindow(const std::vector<int>& choices) {
        CommandLine line;
        line.settingsPath = settingsPath();
        line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
        line.showSplash = false;
        line.minimised = true;
        CTimeSyncApp::Hooks hooks;
        hooks.makeTray = [] { return std::make_unique<FakeTray>(); };
        hooks.makeNotifier = [] { return std::unique_ptr<DesktopNotifier>(); };
        hooks.makeEventSources = [] { return std::vector<std::unique_ptr<SystemEventSource>>{}; };
        hooks.makePrompter = [this, choices] {
            auto made = std::make_unique<RecordingPrompter>();
            for (const int choice : choices) {
                made->queueChoice(choice);
            }
            prompter = made.get();
            return made;
        };
        auto app = std::make_unique<CTimeSyncApp>(
            line, hooks,
            ProcessEnvironment({{"QUORVEX_SYSTEM_BUS_ADDRESS", bus.address()},
                                {"HOME", folder.path().toStdString()}},
                               {}));
        EXPECT_TRUE(app->start());
        EXPECT_FALSE(app->attached());
        EXPECT_NE(app->keeperChoice(), nullptr);
        return app;
    }
    // The look has ended, and any question and hand-over with it.
    static bool settles(CTimeSyncApp& app) {
        return waitFor([&] { return keeper(app) != Keeper::Deciding; }, 10'000);
    }
    static Keeper keeper(CTimeSyncApp& app) {
        return static_cast<LocalFront*>(app.front())->clockKeeper();
    }
    static QString status(CTimeSyncApp& app) {
        return app.mainFrame()->clockStatusBar()->paneText(0);
    }
    // Lets the window tick for a while: a second and a half, two ticks.
    static void runTicks() { QTest::qWait(1500); }

    PrivateSystemBus bus;
    QTemporaryDir folder;
    RecordingPrompter* prompter = nullptr;
};

TEST_F(ClockKeeperChoiceTest, KeepingTimesyncdAsksOnceShowsItsStateAndCorrectsNothing) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"Timesyncd": true, "NTP": true})")) << bus.log();

    auto app = startWindow({0});
    // The start-up update waits for the answer.
    EXPECT_EQ(keeper(*app), Keeper::Deciding);
    ASSERT_TRUE(settles(*app)) << bus.log();
    ASSERT_EQ(prompter->records().size(), 1u);
    const PromptRecord& question = prompter->records().front();
    EXPECT_EQ(question.title, "Who Keeps the Time");
    EXPECT_TRUE(question.text.startsWith("systemd-timesyncd keeps this computer's clock already."))
        << question.text.toStdString();
    EXPECT_EQ(question.buttons,
              QStringList({"Keep systemd-timesyncd", "Let Quorvex Keep the Time"}));
    EXPECT_EQ(keeper(*app), Keeper::Other);
    EXPECT_TRUE(settingsText().contains("[Desktop]\nClockKeeper=other")) << settingsText().data();

    // Its state, read from timesyncd's properties, whole in the status line,
    // and everything known in the event log.
    EXPECT_TRUE(waitFor([&] {
        return status(*app) ==
               "Time kept by systemd-timesyncd, in step, offset +1.5 ms. Update Now to change.";
    })) << status(*app).toStdString();
    const OtherTimeServiceState& other = app->keeperChoice()->other();
    EXPECT_EQ(other.server, "ntp.example.org");
    EXPECT_EQ(other.serverAddress, "192.0.2.7");
    ASSERT_TRUE(other.offset);
    EXPECT_EQ(other.offset->count(), 1'500'000); // the server 1.5 ms ahead
    ASSERT_TRUE(other.driftPpm);
    EXPECT_DOUBLE_EQ(*other.driftPpm, 5.0);
    const QStringList events = app->front()->events();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.front().contains(
        "systemd-timesyncd keeps this computer's clock, in step with ntp.example.org "
        "(192.0.2.7), stratum 2; offset +1.5 ms; last measured 1 min"))
        << events.front().toStdString();
    EXPECT_TRUE(events.front().endsWith(
        "ago; it asks every 34 min 8 s; the clock runs 5.000 ppm fast by itself. Quorvex makes "
        "no corrections of its own while it does."))
        << events.front().toStdString();

    // No update of its own: neither the start-up one nor the user's, which
    // offers the choice again instead.
    runTicks();
    app->front()->updateNow();
    ASSERT_TRUE(waitFor([&] { return prompter->records().size() == 2; }));
    runTicks();
    EXPECT_EQ(app->context().lastUpdate.get().sequence, 0u);
    EXPECT_FALSE(app->context().cycleRunning.load());
    EXPECT_EQ(keeper(*app), Keeper::Other);
    EXPECT_EQ(calls().find("SetNTP"), std::string::npos) << calls();
    app->requestExit();
    app->shutDown();
    app.reset();

    // The second start remembers: no question, and still no correction.
    auto again = startWindow({});
    ASSERT_TRUE(settles(*again));
    EXPECT_TRUE(prompter->records().empty());
    EXPECT_EQ(keeper(*again), Keeper::Other);
    runTicks();
    EXPECT_EQ(again->context().lastUpdate.get().sequence, 0u);
}

TEST_F(ClockKeeperChoiceTest, LettingQuorvexKeepTheTimeSelectsItsUnitThroughTimedated) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"Timesyncd": true, "NTP": true})")) << bus.log();

    auto app = startWindow({1});
    // Settled once the hand-over has ended.
    ASSERT_TRUE(settles(*app)) << bus.log();
    // SetNTP(true), with polkit's dialog allowed: the user asked for it.
    EXPECT_NE(calls().find("SetNTP True True"), std::string::npos) << calls();
    ASSERT_EQ(prompter->records().size(), 2u);
    EXPECT_TRUE(prompter->records().back().text.startsWith(
        "The system chose Quorvex's service (quorvex-sync.service) to keep the time and "
        "stopped systemd-timesyncd."))
        << prompter->records().back().text.toStdString();
    EXPECT_TRUE(settingsText().contains("ClockKeeper=quorvex")) << settingsText().data();
    // Quorvex's service keeps the time now: this window does not work against it.
    EXPECT_EQ(keeper(*app), Keeper::Other);
    EXPECT_TRUE(waitFor([&] {
        return status(*app) ==
               "Quorvex's service keeps the time now; this window shows it as soon as it runs.";
    })) << status(*app).toStdString();
    runTicks();
    EXPECT_EQ(app->context().lastUpdate.get().sequence, 0u);

    // The service starts (systemd starts it for timedated): the window saves
    // what it kept and becomes the service's face, on the page it showed.
    app->mainFrame()->view()->selectTab(3);
    QSignalSpy attached(app.get(), &CTimeSyncApp::attachedToService);
    ASSERT_TRUE(startQuorvexService()) << bus.log();
    ASSERT_TRUE(waitFor([&] { return attached.count() == 1; }, 8000));
    EXPECT_TRUE(app->attached());
    EXPECT_EQ(app->mainFrame()->windowTitle(), "Velmarin Quorvex (system service)");
    EXPECT_EQ(app->mainFrame()->view()->currentIndex(), 3);
    EXPECT_TRUE(waitFor([&] { return status(*app) == "Synchronized with alpha"; }))
        << status(*app).toStdString();
    EXPECT_TRUE(settingsText().contains("[Drift]")) << settingsText().data();
    app->requestExit();
    app->shutDown();
}

TEST_F(ClockKeeperChoiceTest, ARefusedHandOverSaysWhoKeepsTheTimeAndTheWayOn) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"Timesyncd": true, "NTP": true, "Refuse": "denied"})"))
        << bus.log();

    auto app = startWindow({1});
    ASSERT_TRUE(settles(*app)) << bus.log();
    ASSERT_EQ(prompter->records().size(), 2u);
    EXPECT_EQ(prompter->records().back().text,
              "The system's policy (polkit) did not allow you to change the time service: that "
              "needs an administrator. Ask one to run: sudo timedatectl set-ntp true. Until "
              "then systemd-timesyncd keeps the time.");
    // Nothing remembered: the next start asks again; meanwhile no fight.
    EXPECT_FALSE(settingsText().contains("ClockKeeper")) << settingsText().data();
    EXPECT_EQ(keeper(*app), Keeper::Other);
    EXPECT_TRUE(waitFor([&] { return status(*app).startsWith("Time kept by systemd-timesyncd"); }))
        << status(*app).toStdString();
}

// The service starts while the window's own update waits for a server that
// never answers: the window changes over only once that update has ended.
TEST_F(ClockKeeperChoiceTest, AServiceThatStartsDuringAnUpdateIsAttachedOnceItEnds) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"NTP": false})")) << bus.log();
    // A loopback port that takes requests and never answers.
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&where), size), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&where), &size), 0);
    ServerRecord server =
        makeServer("silent", "127.0.0.1:" + std::to_string(ntohs(where.sin_port)));
    server.Timeout = 2;
    server.RetryCount = 1;
    SettingsStore store(settingsPath().toStdString());
    storeServers(store, {server});

    auto app = startWindow({});
    ASSERT_TRUE(settles(*app)) << bus.log();
    ASSERT_TRUE(waitFor([&] { return app->front()->updating(); }));
    QSignalSpy attached(app.get(), &CTimeSyncApp::attachedToService);
    ASSERT_TRUE(startQuorvexService()) << bus.log();
    // The service is there, but the update under way is not cut off.
    QTest::qWait(300);
    EXPECT_EQ(attached.count(), 0);
    EXPECT_TRUE(app->front()->updating());
    const std::uint64_t before = app->context().lastUpdate.get().sequence;
    ASSERT_TRUE(waitFor([&] { return attached.count() == 1; }, 10'000));
    // The update ended (and was told) before the window changed over.
    EXPECT_GT(app->context().lastUpdate.get().sequence, before);
    EXPECT_TRUE(app->attached());
    app->requestExit();
    app->shutDown();
    ::close(silent);
}

// The service starts while the user has a dialog open: the dialog is not
// taken away, and the window changes over as soon as it closes, however it
// closes, and although the focus may not move.
TEST_F(ClockKeeperChoiceTest, AServiceThatStartsBehindADialogIsAttachedOnceItCloses) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"NTP": false})")) << bus.log();
    auto app = startWindow({});
    ASSERT_TRUE(settles(*app)) << bus.log();
    ASSERT_TRUE(waitFor([&] { return !app->front()->updating(); }));

    QSignalSpy attached(app.get(), &CTimeSyncApp::attachedToService);
    {
        QMessageBox dialog(QMessageBox::Question, QStringLiteral("Quorvex"),
                           QStringLiteral("Remove the server?"),
                           QMessageBox::Yes | QMessageBox::No);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        ASSERT_TRUE(startQuorvexService()) << bus.log();
        QTest::qWait(500);
        EXPECT_EQ(attached.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
        // The answer the user gives still reaches the window it was asked for.
        dialog.done(QMessageBox::No);
    }
    ASSERT_TRUE(waitFor([&] { return attached.count() == 1; }, 8000));
    EXPECT_TRUE(app->attached());
    app->requestExit();
    app->shutDown();
}

TEST_F(ClockKeeperChoiceTest, WithNothingElseKeepingTheTimeTheWindowUpdatesAtOnce) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startStandIn(R"({"NTP": false})")) << bus.log();

    auto app = startWindow({});
    ASSERT_TRUE(settles(*app)) << bus.log();
    EXPECT_TRUE(prompter->records().empty());
    EXPECT_EQ(keeper(*app), Keeper::Quorvex);
    // The start-up update that waited for the look runs now.
    EXPECT_TRUE(waitFor([&] { return app->context().lastUpdate.get().sequence > 0; }, 8000));
}

} // namespace
} // namespace quorvex::ui::testing

// The server test dialog against real servers on loopback: chronyd, and a
// scripted SNTP server for answers chronyd does not give. The clock is a
// dry-run clock over the real one, so a correction is simulated, never made.

#include "app/app_services.h"
#include "app/qt_event_loop.h"
#include "config/settings_store.h"
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "engine/update_timer.h"
#include "eventlog/event_log.h"
#include "pages/dialog_test_server.h"
#include "platform/dry_run_clock.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"
#include "support/chrony_server.h"
#include "support/scripted_udp_server.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/recording_prompter.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace quorvex::ui::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::ChronyServer;
using quorvex::testing::ReplyScript;
using quorvex::testing::ScriptedUdpServer;

// A real QtEventLoop, real POSIX network and a DryRunClock over PosixSystemClock feed one
// EngineContext, with settings and event log in a temporary folder. Members are built in
// declaration order, and the constructor depends on it: folder must come before settings and
// eventLog, which read paths from it, and context before timer and services, which take it.
class LoopbackTest : public ::testing::Test {
protected:
    LoopbackTest()
        : clock(realClock), settings(folder.filePath("quorvex.ini").toStdString()),
          eventLog(clock, folder.filePath("quorvex.log").toStdString()),
          context(EngineServices{loop, clock, network, question, eventLog}),
          timer(context), services{context, settings, eventLog, timer, prompter, true, {}, {}} {
        // Each tray report is appended under m_trayMutex, the same lock trays() takes, so a report
        // and a read never touch the vector at once.
        services.setTrayIconState = [this](bool synchronized) {
            std::lock_guard lock(m_trayMutex);
            m_trays.push_back(synchronized);
        };
    }
    // The dialog goes first because it was built on *query and holds it. Resetting both here fixes
    // that order whatever the member layout becomes.
    ~LoopbackTest() override {
        dialog.reset();
        query.reset();
    }

    // Stores a record for the name so the query's outcome is counted against it. IgnoreQuality 1
    // is what lets an unsynchronised answer through, as the third test shows.
    void addServer(const std::string& name, const std::string& address, bool ignoreQuality) {
        ServerRecord record = makeServer(name, address);
        record.IgnoreQuality = ignoreQuality ? 1 : 0;
        context.serverList.insertServer(record);
    }

    // Tests the server as "Test Server " does and waits for the outcome.
    QString test(const std::string& name, const std::string& address, int timeout = 5) {
        // The old dialog is dropped before the query it watches is replaced. Otherwise it would
        // outlive its TimeQuery.
        dialog.reset();
        query = std::make_unique<TimeQuery>(context, name, address, true);
        query->start();
        dialog = std::make_unique<DialogTestServer>(services, *query, QString::fromStdString(name),
                                                    QString::fromStdString(address), timeout);
        dialog->show();
        QElapsedTimer waited;
        waited.start();
        // The ceiling is two seconds past the dialog's own countdown, so expiry is still seen. A
        // timeout of 5 gives 7000 ms. QTest::qWait runs the event loop that drives both the query
        // and the dialog.
        while (!dialog->done() && waited.elapsed() < (timeout + 2) * 1000) {
            QTest::qWait(20);
        }
        EXPECT_TRUE(dialog->done());
        return dialog->statusText();
    }

    // Returns a copy taken under the lock, so callers compare a stable vector.
    std::vector<bool> trays() {
        std::lock_guard lock(m_trayMutex);
        return m_trays;
    }

    QtEventLoop loop;
    PosixSystemClock realClock;
    DryRunClock clock;
    PosixNetwork network{loop};
    FixedAnswer question{loop, Answer::No};
    QTemporaryDir folder;
    SettingsStore settings;
    EventLog eventLog;
    EngineContext context;
    UpdateTimer timer;
    RecordingPrompter prompter;
    AppServices services;
    std::unique_ptr<TimeQuery> query;
    std::unique_ptr<DialogTestServer> dialog;

private:
    std::mutex m_trayMutex;
    std::vector<bool> m_trays;
};

TEST_F(LoopbackTest, ChronydAnswersAndTheClockIsSetWithTheNormalIcon) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    addServer("chrony", chrony.address(), false);

    const QString status = test("chrony", chrony.address());
    // chronyd serves this machine's own clock: the drift is below a second.
    EXPECT_TRUE(status.startsWith("Success. Drift 0s ")) << status.toStdString();
    EXPECT_EQ(trays(), std::vector<bool>{true});
    // Under one second, counted in microseconds. The dry-run clock only records the simulated
    // correction.
    EXPECT_LT(std::abs(clock.offsetMicroseconds()), 1'000'000);
    const auto record = context.serverList.lookupServer("chrony");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->LastSuccessful, 1);
    EXPECT_EQ(record->NumberOfSuccess, 1u);
}

TEST_F(LoopbackTest, AChronydAnHourAheadIsRefusedOverTheLimit) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({"+3600", true});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    addServer("ahead", chrony.address(), false);
    // A limit of 600 s is far below the hour's lead. The correction is refused, and the dry-run
    // offset stays exactly 0.
    context.correctionLimit = 600;

    EXPECT_EQ(test("ahead", chrony.address()), "Time difference too large.");
    EXPECT_EQ(clock.offsetMicroseconds(), 0);
    EXPECT_EQ(trays(), std::vector<bool>{false});
}

TEST_F(LoopbackTest, AnUnlockedServerIsRefusedUnlessItsAlarmIsIgnored) {
    // The reply time is read from the dry-run clock at each request, two seconds ahead. Both
    // server records point at this one server.
    ScriptedUdpServer server(ScriptedUdpServer::sntp(ReplyScript::Unsynchronised,
                                                     [this] { return clock.nowUtc() + 2s; }));
    addServer("unlocked", server.address(), false);
    addServer("tolerated", server.address(), true);

    // With IgnoreQuality 0 the unsynchronised answer is refused before any correction. Only the
    // tolerated record moves the clock.
    EXPECT_EQ(test("unlocked", server.address()), "Unlocked.");
    EXPECT_EQ(clock.offsetMicroseconds(), 0);

    const QString status = test("tolerated", server.address());
    // Two seconds, give or take the round trip's rounding on a busy machine.
    int seconds = 0, milliseconds = 0;
    // Both fields must parse, so the status has to keep this exact "Success. Drift" shape.
    ASSERT_EQ(std::sscanf(status.toStdString().c_str(), "Success. Drift %ds %dms", &seconds,
                          &milliseconds),
              2)
        << status.toStdString();
    EXPECT_NEAR(seconds * 1000 + milliseconds, 2000, 50) << status.toStdString();
    EXPECT_GT(clock.offsetMicroseconds(), 1'500'000);
    // One tray report per test run, in order: false from the refused answer, true from the
    // accepted one.
    EXPECT_EQ(trays(), (std::vector<bool>{false, true}));
}

TEST_F(LoopbackTest, ASilentServerFailsWithBothButtonsEnabled) {
    // The handler returns no datagrams for any request, so the server never answers.
    ScriptedUdpServer server(
        [](std::span<const std::byte>) { return std::vector<quorvex::testing::Datagram>{}; });
    addServer("silent", server.address(), false);
    // A 1 s timeout gives the helper a 3 s ceiling.
    EXPECT_EQ(test("silent", server.address(), 1), "Failed.");
    EXPECT_TRUE(child<QPushButton>(*dialog, "okButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*dialog, "cancelButton")->isEnabled());
    EXPECT_EQ(trays(), std::vector<bool>{false});
    // The dialog and the unfinished query must be torn down within 500 ms. Ending a query still
    // waiting on a silent server must not block.
    QElapsedTimer ending;
    ending.start();
    dialog.reset();
    query.reset();
    EXPECT_LT(ending.elapsed(), 500);
}

} // namespace
} // namespace quorvex::ui::testing

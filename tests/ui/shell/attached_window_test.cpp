// The window attached to the system's time service: a stand-in of the service
// (tests/support/quorvex_service_standin.py) on a private bus, never the
// machine's own.

#include "app/bus_front.h"
#include "app/bus_refusal.h"
#include "app/c_time_sync_app.h"
#include "app/server_test.h"
#include "app/ui_translations.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/desktop_notifier.h"
#include "pages/drift_chart.h"
#include "pages/report_list_view.h"
#include "platform/process_environment.h"
#include "support/private_system_bus.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/server_fixtures.h"
#include "ui/shell/shell_fixture.h"
#include "ui/support/wake_up_counter.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineSeries>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvex::ui::testing {
namespace {

using quorvex::testing::PrivateSystemBus;

// The service's state when it starts.
std::string standInState(const std::string& refuseConfigure) {
    return R"({"StatusText": "Synchronized with alpha",
        "Servers": [{"ServerName": "alpha", "ServerAddress": "10.0.0.1", "Priority": 7,
                     "NumberOfAttempts": 4, "NumberOfSuccess": 3, "LastSuccessful": 1},
                    {"ServerName": "beta", "ServerAddress": "10.0.0.2", "Priority": 5}],
        "Statistics": {"NumberOfAttempts": 10, "NumberOfFailures": 4, "DriftMsecs": 1500.0,
                       "UpdateSpan": 900},
        "DriftHistory": [[1796569509, 850], [1796573109, -120]],
        "Events": ["12-06-2026 17:05:09 Synchronized with alpha",
                   "12-06-2026 16:05:09 beta is unresponsive"],
        "UpdateSettings": {"FixedInterval": 6, "TimeValueName": "Minutes"},
        "LastUpdate": {"Sequence": 3, "Succeeded": true, "Time": 1700000000,
                       "ServerName": "alpha", "OffsetMs": 850},
        "RefuseConfigure": ")" +
           refuseConfigure + R"("})";
}

class AttachedWindow : public ::testing::Test {
protected:
    bool startService(const std::string& refuseConfigure = {}) {
        return bus.startMock(
            {std::string(QUORVEX_SOURCE_DIR) + "/tests/support/quorvex_service_standin.py",
             BusFront::ServiceName,
             BusFront::ObjectPath,
             standInState(refuseConfigure),
             {"-l", bus.directory() + "/calls.log"}});
    }

    // The methods the stand-in was called with, without their arguments.
    std::vector<std::string> calls() const {
        std::ifstream file(bus.directory() + "/calls.log");
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) {
            std::istringstream words(line);
            std::string time;
            std::string method;
            words >> time >> method;
            out.push_back(method);
        }
        return out;
    }
    bool called(const std::string& method) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), method) != all.end();
    }

    // Another client of the service (an administrator's terminal, say).
    QDBusMessage callService(const QString& interface, const QString& method,
                             const QVariantList& arguments) {
        if (!m_client) {
            m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                QString::fromStdString(bus.address()), QUuid::createUuid().toString()));
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(BusFront::ServiceName), QString::fromLatin1(BusFront::ObjectPath),
            interface, method);
        message.setArguments(arguments);
        return m_client->call(message, QDBus::Block, 5000);
    }
    void setServiceStatus(const QString& text) {
        callService(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QStringLiteral("example.velmarin.Quorvex1.Service"),
                     QStringLiteral("StatusText"), QVariant::fromValue(QDBusVariant(text))});
    }

    ProcessEnvironment environment() const {
        return ProcessEnvironment(
            {{"QUORVEX_SYSTEM_BUS_ADDRESS", bus.address()}, {"HOME", folder.path().toStdString()}},
            {});
    }

    ~AttachedWindow() override {
        if (m_client) {
            const QString name = m_client->name();
            m_client.reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }

    PrivateSystemBus bus;
    QTemporaryDir folder;

private:
    std::unique_ptr<QDBusConnection> m_client;
};

TEST_F(AttachedWindow, ShowsAndEditsTheServicesStateAndRunsNoEngineOfItsOwn) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startService("Changing the time servers needs an administrator.")) << bus.log();

    CommandLine line;
    line.settingsPath = folder.filePath(QStringLiteral("quorvex.ini"));
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.showSplash = false;
    RecordingPrompter* prompter = nullptr;
    bool watchersMade = false;
    CTimeSyncApp::Hooks hooks = quietHooks();
    hooks.makeEventSources = [&watchersMade] {
        watchersMade = true;
        return std::vector<std::unique_ptr<SystemEventSource>>{};
    };
    hooks.makePrompter = [&prompter] {
        auto made = std::make_unique<RecordingPrompter>();
        prompter = made.get();
        return made;
    };
    CTimeSyncApp app(line, hooks, environment());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.attached());
    EXPECT_EQ(app.mainFrame()->windowTitle(), "Velmarin Quorvex (system service)");
    // No engine: no system watchers, and the window's own timer never starts updates.
    EXPECT_FALSE(watchersMade);

    CTabView* view = app.mainFrame()->view();
    QWidget* servers = view->page(0);
    QWidget* update = view->page(1);
    QWidget* statistics = view->page(3);
    QWidget* status = view->page(4);

    // Every page shows the service's state once it has been read.
    auto* serverList = child<ReportListView>(*servers, "serverList");
    ASSERT_TRUE(waitFor([&] { return serverList->rowCount() == 2; }));
    EXPECT_EQ(serverList->cellText(0, 0), "alpha");
    EXPECT_EQ(serverList->cellText(0, 1), "75%");
    EXPECT_EQ(serverList->cellText(1, 0), "beta");
    EXPECT_EQ(textOf(update, "fixedInterval"), "6");
    EXPECT_EQ(child<QComboBox>(*update, "unitList")->currentText(), "Minutes");
    EXPECT_EQ(textOf(statistics, "successes"), "6");
    // Signed as a correction: the service's clock was ahead and was set back.
    EXPECT_EQ(textOf(statistics, "averageCorrection"), "-250.00 msecs");
    EXPECT_EQ(textOf(statistics, "timeBetweenUpdates"), "900 secs");
    const QList<QPointF> points = statistics->findChild<DriftChart*>()->series()->points();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[1], QPointF(1796573109.0 * 1000, -120));
    EXPECT_EQ(child<QPlainTextEdit>(*status, "eventBox")->toPlainText(),
              "12-06-2026 17:05:09 Synchronized with alpha\n"
              "12-06-2026 16:05:09 beta is unresponsive");
    auto* statusList = child<ReportListView>(*status, "serverStatusList");
    ASSERT_EQ(statusList->rowCount(), 2);
    EXPECT_EQ(statusList->cellText(0, 1), "Available");
    CClockStatusBar* bar = app.mainFrame()->clockStatusBar();
    EXPECT_EQ(bar->paneText(0), "Synchronized with alpha");

    // "Update PC Clock Now" asks the service.
    child<QPushButton>(*update, "updateNow")->click();
    EXPECT_TRUE(waitFor([&] { return called("UpdateNow"); }));

    // The service's status reaches the status bar as it changes.
    setServiceStatus(QStringLiteral("Trying beta."));
    EXPECT_TRUE(waitFor([&] { return bar->paneText(0) == "Trying beta."; }))
        << bar->paneText(0).toStdString();

    // A refusal is shown in the service's words; the list stays the service's.
    child<QLineEdit>(*servers, "siteNameEdit")->setText("gamma");
    child<QLineEdit>(*servers, "serverAddressEdit")->setText("10.0.0.3");
    child<QPushButton>(*servers, "addButton")->click();
    ASSERT_NE(prompter, nullptr);
    ASSERT_TRUE(waitFor([&] { return !prompter->records().empty(); }));
    EXPECT_EQ(prompter->records().front().title, "Servers");
    EXPECT_EQ(prompter->records().front().text,
              "Changing the time servers needs an administrator.");
    EXPECT_EQ(serverList->rowCount(), 2);
    EXPECT_TRUE(called("SetServer"));

    // Nothing of the engine's is kept by the window: no records, no log file.
    app.requestExit();
    app.shutDown();
    QFile settings(line.settingsPath);
    const QByteArray stored =
        settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
    EXPECT_FALSE(stored.contains("[SERVER")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("[Drift]")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("[Update]")) << stored.toStdString();
    EXPECT_FALSE(QFile::exists(line.logPath));
    EXPECT_FALSE(app.context().cycleRunning.load());
    // The last words of the pages were the service's own values: nothing more was sent.
    EXPECT_FALSE(called("SetUpdateSettings"));
    EXPECT_FALSE(called("SetLogSettings"));
}

TEST_F(AttachedWindow, TheFrontReadsOnlyWhatChangedAndWaitsWhileTheServiceIsAway) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    // A bus without the service: the window stands alone.
    EXPECT_EQ(BusFront::attachIfRunning(bus.address()), nullptr);
    ASSERT_TRUE(startService()) << bus.log();

    std::unique_ptr<BusFront> front = BusFront::attachIfRunning(bus.address());
    ASSERT_NE(front, nullptr);
    front->start();
    ASSERT_TRUE(waitFor([&] { return front->servers().size() == 2; }));
    // Everything came with one read.
    EXPECT_EQ(front->messagesSent(), 1u);
    EXPECT_EQ(front->lastUpdate().sequence, 3u);

    // A list changed elsewhere is read again, once; a status carries its value.
    const std::uint64_t sent = front->messagesSent();
    callService(QStringLiteral("example.velmarin.Quorvex1.Service"), QStringLiteral("RemoveServer"),
                {QStringLiteral("beta")});
    ASSERT_TRUE(waitFor([&] { return front->servers().size() == 1; }));
    QSignalSpy status(front.get(), &ServiceFront::statusTextChanged);
    UiTranslations german;
    ASSERT_TRUE(german.install(QLocale(QLocale::German, QLocale::Germany)));
    setServiceStatus(QStringLiteral("Trying alpha."));
    ASSERT_TRUE(waitFor([&] { return status.count() == 1; }));
    EXPECT_EQ(front->statusText(), "Trying alpha.");
    // The service speaks English; a German window shows it in German.
    EXPECT_EQ(status.at(0).at(0).toString(), "Versuche alpha.");
    german.remove();
    EXPECT_EQ(front->messagesSent() - sent, 1u);

    // An edit of the window goes to the service and comes back as its state;
    // a rename stores the new name before the old one goes.
    ASSERT_TRUE(front->renameServer("alpha", "omega"));
    ServerRecord omega = makeServer("omega", "10.0.0.9", 7);
    EXPECT_FALSE(front->setServer(omega)) << "a rename is no new server";
    ASSERT_TRUE(waitFor(
        [&] { return front->servers().size() == 1 && front->servers()[0].ServerName == "omega"; }));
    EXPECT_EQ(front->servers()[0].ServerAddress, "10.0.0.9");

    // A server test runs in the service; its answer carries the outcome and the steps.
    std::unique_ptr<ServerTest> test = front->testServer(omega);
    EXPECT_TRUE(test->answeredAtItsEnd());
    ASSERT_TRUE(waitFor([&] { return test->finished(); }));
    EXPECT_TRUE(test->refusal().isEmpty()) << test->refusal().toStdString();
    EXPECT_TRUE(test->handled());
    EXPECT_EQ(test->offsetSeconds(), 1);
    EXPECT_EQ(test->offsetMilliseconds(), 250);
    ASSERT_EQ(test->steps().size(), 2u);
    EXPECT_EQ(test->steps()[0].name, "Resolve");
    EXPECT_EQ(test->steps()[0].detail, "10.0.0.9");

    // The service goes away: the front says so and refuses edits in plain words.
    QSignalSpy refused(front.get(), &ServiceFront::callRefused);
    bus.stopMocks();
    ASSERT_TRUE(waitFor([&] { return !front->available(); }));
    EXPECT_TRUE(front->statusText().contains("has stopped")) << front->statusText().toStdString();
    front->updateNow();
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][1].toString(), serviceAwayWords());

    // It comes back: everything is read afresh.
    ASSERT_TRUE(startService()) << bus.log();
    ASSERT_TRUE(waitFor([&] { return front->available() && front->servers().size() == 2; }));
    EXPECT_EQ(front->statusText(), "Synchronized with alpha");
}

// Shown, the attached window keeps its clock going once a second; hidden in
// the tray it sleeps until the service says something.
TEST_F(AttachedWindow, ShownItWakesOnceASecondForItsClockHiddenItSleeps) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(bus.running()) << bus.log();
    ASSERT_TRUE(startService()) << bus.log();
    CommandLine line;
    line.settingsPath = folder.filePath(QStringLiteral("quorvex.ini"));
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.showSplash = false;
    const CTimeSyncApp::Hooks hooks = quietHooks();
    CTimeSyncApp app(line, hooks, environment());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.attached());
    CMainFrame* frame = app.mainFrame();
    ASSERT_TRUE(waitFor([&] { return frame->clockStatusBar()->paneText(0) != QString(); }));
    // The status bar's attention sequence and the chart's first drawing are over.
    QTest::qWait(1500);
    // A focused text field blinks its cursor twice a second, as it should;
    // what is measured here is the window's own ticking.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }

    const int seconds = idleSeconds();
    const int shown = wakeUpsOver(seconds);
    frame->hide();
    const int hidden = wakeUpsOver(seconds);
    std::printf("attached window, %d s idle: %d wake-ups shown, %d hidden\n", seconds, shown,
                hidden);
    // Once a second for the clock, a little slack for the toolkit.
    EXPECT_LE(shown, seconds + 2);
    EXPECT_LE(hidden, 1);
}

} // namespace
} // namespace quorvex::ui::testing

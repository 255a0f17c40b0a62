// The application's start-up order and its orderly shut-down, whichever way
// the program is asked to end.
#include "app/c_time_sync_app.h"
#include "engine/tick_subscriber.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/desktop_notifier.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/shell/shell_fixture.h"
#include "ui/support/recording_prompter.h"
#include "ui/support/wake_up_counter.h"

#include <QApplication>
#include <QFile>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

// Tells nothing: these tests reach no notification service.
std::unique_ptr<DesktopNotifier> noNotifier() {
    return nullptr;
}

std::vector<std::unique_ptr<SystemEventSource>> noEventSources() {
    return {};
}

// Runs inside the tick itself, not through the event queue.
class TickProbe : public TickSubscriber {
public:
    TickProbe(EventTrail& trail, EngineContext& context) : m_trail(trail), m_context(context) {}
    void postTimer(int) override {
        m_trail.push_back("tick");
        // Asked for during the first tick: must be dropped.
        m_context.setTrayIconState(false);
    }

private:
    EventTrail& m_trail;
    EngineContext& m_context;
};

class TimeSyncAppTest : public ::testing::Test {
protected:
    TimeSyncAppTest() {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Index]\nNServers=1\n[SERVER000]\nServerName=Alpha\nServerAddress=0.0.0.0\n"
                   "Priority=5\n");
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("quorvex.ini")); }
    QByteArray settingsText() const {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<CTimeSyncApp> makeApp(bool trayAvailable = true,
                                          std::function<void(ProbePage&)> onInitialise = {}) {
        CommandLine line;
        line.settingsPath = settingsPath();
        line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
        line.dryRun = true;
        line.showSplash = false;
        CTimeSyncApp::Hooks hooks;
        hooks.makeTray = [this, trayAvailable] {
            auto tray = std::make_unique<FakeTray>(&trail, trayAvailable);
            fakeTray = tray.get();
            return tray;
        };
        hooks.makePages = probePages(pages, &trail, std::move(onInitialise));
        return std::make_unique<CTimeSyncApp>(line, hooks);
    }

    bool happenedBefore(const std::string& first, const std::string& second) const {
        const auto a = std::find(trail.begin(), trail.end(), first);
        const auto b = std::find(trail.begin(), trail.end(), second);
        return a != trail.end() && b != trail.end() && a < b;
    }

    QTemporaryDir folder;
    EventTrail trail;
    std::vector<ProbePage*> pages;
    FakeTray* fakeTray = nullptr;
};

TEST_F(TimeSyncAppTest, StartsInOrderAndDropsTrayStateOfTheFirstTick) {
    std::shared_ptr<TickProbe> probe;
    std::unique_ptr<CTimeSyncApp> app;
    app = makeApp(true, [&](ProbePage& page) {
        if (page.objectName() != QLatin1String("Servers")) {
            return;
        }
        EngineContext& context = page.services().context;
        trail.push_back("servers loaded: " + std::to_string(context.serverList.size()));
        probe = std::make_shared<TickProbe>(trail, context);
        page.services().timer.subscribeTicks(probe);
    });
    ASSERT_TRUE(app->start());

    EXPECT_TRUE(happenedBefore("servers loaded: 1", "init Update"));
    EXPECT_TRUE(happenedBefore("init About", "tick")) << "all pages initialise before the tick";
    // The first tick ran at once, before the tray icon was added.
    EXPECT_TRUE(happenedBefore("tick", "tray add"));
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "tray modify"), 0);
    EXPECT_EQ(fakeTray->addedIcon, iconImage(QStringLiteral(":/quorvex.svg")));
    EXPECT_TRUE(app->mainFrame()->isVisible());
    EXPECT_EQ(app->mainFrame()->windowTitle(), QStringLiteral("Velmarin Quorvex (dry run)"));

    // From now on every state change reaches the tray.
    app->context().setTrayIconState(false);
    EXPECT_EQ(fakeTray->modifications.size(), 1u);
}

TEST_F(TimeSyncAppTest, SigtermEndsTheProgramInOrderAndSavesTheRecords) {
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    app->context().driftStatistics.countAttempt();
    QSignalSpy exits(app.get(), &CTimeSyncApp::exitRequested);

    std::raise(SIGTERM);
    ASSERT_TRUE(exits.wait(2000));
    app->shutDown();

    const QByteArray saved = settingsText();
    EXPECT_TRUE(saved.contains("ServerName=Alpha")) << saved.toStdString();
    // A dry run leaves the stored figures as they were.
    EXPECT_TRUE(saved.contains("[Drift]")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("NumberOfAttempts=1")) << saved.toStdString();
    EXPECT_TRUE(happenedBefore("final Servers", "tray remove"));
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "final About"), 1);
    EXPECT_EQ(app->mainFrame(), nullptr);
}

TEST_F(TimeSyncAppTest, CloseWithoutATrayEndsTheProgramWithTheSaves) {
    auto app = makeApp(false);
    ASSERT_TRUE(app->start());
    app->context().driftStatistics.countAttempt();
    app->context().driftStatistics.countAttempt();
    app->mainFrame()->close();
    EXPECT_TRUE(app->exitRequestedAlready());
    EXPECT_EQ(app->exec(), 0); // returns at once and shuts down
    EXPECT_TRUE(settingsText().contains("[Drift]"));
    EXPECT_FALSE(settingsText().contains("NumberOfAttempts=2")); // only simulated
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "final Servers"), 1);
}

TEST_F(TimeSyncAppTest, TheRealPagesStartAndSaveTheirSettingsAtTheEnd) {
    CommandLine line;
    line.settingsPath = settingsPath();
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.dryRun = true;
    line.showSplash = false;
    CTimeSyncApp app(line, {[this] {
                                auto tray = std::make_unique<FakeTray>(&trail);
                                fakeTray = tray.get();
                                return tray;
                            },
                            {},
                            noNotifier,
                            noEventSources,
                            {},
                            {}});
    ASSERT_TRUE(app.start());
    CTabView* view = app.mainFrame()->view();
    ASSERT_EQ(view->count(), 6);
    for (int i = 0; i < view->count(); ++i) {
        EXPECT_EQ(withoutMnemonic(view->title(i)), pageTitles()[i]);
    }
    QTest::qWait(50);
    app.requestExit();
    app.shutDown();

    const QByteArray saved = settingsText();
    EXPECT_TRUE(saved.contains("ServerName=Alpha")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Update]")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Drift]")) << saved.toStdString();
    // The tray went with the window: count what it was asked, not the tray itself.
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "tray remove"), 1);
}

// Hidden in the tray, the window that keeps the time itself sleeps until its
// work falls due; an update asked for meanwhile runs at once all the same.
TEST_F(TimeSyncAppTest, HiddenInTheTrayItSleepsAndStillUpdatesWhenAsked) {
    CommandLine line;
    line.settingsPath = settingsPath();
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.dryRun = true;
    line.showSplash = false;
    CTimeSyncApp::Hooks hooks;
    hooks.makeTray = [] { return std::make_unique<FakeTray>(); };
    hooks.makeNotifier = noNotifier;
    hooks.makeEventSources = noEventSources;
    hooks.makePrompter = [] { return std::make_unique<RecordingPrompter>(); };
    // Nothing fails at the start, so no try after a failure falls due.
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[Update]\nSynchronizeOnStartup=0\n");
    file.close();
    CTimeSyncApp app(line, hooks);
    ASSERT_TRUE(app.start());
    CMainFrame* frame = app.mainFrame();
    // The status bar's attention sequence and the chart's first drawing are over.
    QTest::qWait(1500);
    // A focused field blinks its cursor; what is measured is the ticking.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }

    const int seconds = idleSeconds();
    const int shown = wakeUpsOver(seconds);
    frame->hide();
    // The toolkit's pixmap cache, filled while the window was drawn, empties
    // itself in steps 10 and 30 s apart; that is Qt's, not the window's ticking.
    QPixmapCache::clear();
    const int hidden = wakeUpsOver(seconds);
    std::printf("standalone window, %d s idle: %d wake-ups shown, %d hidden\n", seconds, shown,
                hidden);
    // Shown, the engine's tick runs every 700 ms.
    EXPECT_GE(shown, seconds);
    EXPECT_LE(hidden, 1);

    // Asked for while hidden (the tray menu's "Update PC Clock Now"): it runs
    // and ends without a tick to wait for.
    const std::uint64_t before = app.front()->lastUpdate().sequence;
    app.front()->updateNow();
    EXPECT_TRUE(waitFor([&] { return app.front()->lastUpdate().sequence != before; }, 15000));
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(TimeSyncAppTest, FailedSaveIsReportedInTheStatusLine) {
    CommandLine line;
    line.settingsPath = QStringLiteral("/proc/no-such-folder/quorvex.ini");
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.dryRun = true;
    CTimeSyncApp app(line);
    EXPECT_FALSE(app.saveRecords());
    EXPECT_EQ(app.context().statusText.text().rfind("Could not save settings: ", 0), 0u)
        << app.context().statusText.text();
}

TEST_F(TimeSyncAppTest, AFileThatCannotBeOpenedEndsStartUp) {
    CommandLine line;
    line.settingsPath = settingsPath();
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.dryRun = true;
    line.documentPath = folder.filePath(QStringLiteral("missing.doc"));
    CTimeSyncApp app(
        line,
        {[] { return std::make_unique<FakeTray>(); }, {}, noNotifier, noEventSources, {}, {}});
    EXPECT_FALSE(app.start());
    EXPECT_EQ(app.mainFrame(), nullptr);
}

} // namespace
} // namespace quorvex::ui::testing

// The main window: tray icon state and menu, hiding instead of closing while a
// tray exists, the status bar on the tick.
#include "config/drift_history.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/tray_tool_tip.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/shell/shell_fixture.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace quorvex::ui::testing {
namespace {

// Every frame shares one UiTestHarness, and its FakeTray and probe pages write to one trail, so a
// test can see what the window did to its tray and pages.
class MainFrameTest : public ::testing::Test {
protected:
    // trayAvailable sets whether the fake tray reports a tray, which decides between hiding and
    // exiting on close. dryRun goes into FrameOptions and shows in the title. fakeTray is
    // repointed on each call, so where a test makes several frames it names the latest one's tray.
    std::unique_ptr<CMainFrame> makeFrame(bool trayAvailable = true, bool dryRun = false) {
        auto tray = std::make_unique<FakeTray>(&trail, trayAvailable);
        fakeTray = tray.get();
        auto frame =
            std::make_unique<CMainFrame>(*fixture.services, std::move(tray),
                                         probePages(pages, &trail), FrameOptions{dryRun, false});
        return frame;
    }
    // Finds a tray action by its object name, not by its place or text.
    QAction* trayAction(CMainFrame& frame, const char* name) {
        return frame.trayMenu()->findChild<QAction*>(QString::fromLatin1(name));
    }

    UiTestHarness fixture;
    EventTrail trail;
    std::vector<ProbePage*> pages;
    FakeTray* fakeTray = nullptr;
};

TEST_F(MainFrameTest, IsAResizableWindowWithTheProductTitle) {
    auto frame = makeFrame();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velmarin Quorvex"));
    EXPECT_NE(frame->minimumSize(), frame->maximumSize());
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(frame->windowIcon().isNull());
    auto dryRun = makeFrame(true, true);
    EXPECT_EQ(dryRun->windowTitle(), QStringLiteral("Velmarin Quorvex (dry run)"));
}

TEST_F(MainFrameTest, SetTrayIconStateModifiesTheIconOnEveryCall) {
    auto frame = makeFrame();
    // Building the frame adds the icon once, with the default image and the bare product name as
    // tooltip.
    ASSERT_EQ(fakeTray->adds, 1);
    EXPECT_EQ(fakeTray->toolTip, QStringLiteral("Velmarin Quorvex"));
    EXPECT_EQ(fakeTray->addedIcon, iconImage(QStringLiteral(":/quorvex.svg")));

    // Two calls with the same state give two modifications: an unchanged state is not skipped.
    frame->SetTrayIconState(true);
    frame->SetTrayIconState(true);
    ASSERT_EQ(fakeTray->modifications.size(), 2u);
    EXPECT_EQ(fakeTray->modifications[1], iconImage(QStringLiteral(":/quorvex.svg")));

    // The engine reaches it through the context, from its cycle thread.
    std::thread cycle([this] { fixture.context->setTrayIconState(false); });
    cycle.join();
    // A call from another thread does not touch the tray itself. The change reaches it only once
    // the window's event loop runs, so the count is still two right after join.
    EXPECT_EQ(fakeTray->modifications.size(), 2u) << "changed off the window's thread";
    QTest::qWait(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(fakeTray->modifications.size(), 3u);
    // False selects the failure icon, so the third image differs from the second.
    EXPECT_EQ(fakeTray->modifications[2], iconImage(QStringLiteral(":/quorvex-failure.svg")));
    EXPECT_NE(fakeTray->modifications[2], fakeTray->modifications[1]);
}

// Once ticks have stopped, neither a state change through the context nor a direct call after
// finalise modifies the tray. finalise removes the icon exactly once.
TEST_F(MainFrameTest, NoTrayChangesAfterShutDownBegan) {
    auto frame = makeFrame();
    frame->stopTicks();
    fixture.context->setTrayIconState(false);
    frame->finalise();
    frame->SetTrayIconState(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakeTray->modifications.empty());
    EXPECT_EQ(fakeTray->removes, 1);
}

TEST_F(MainFrameTest, CloseHidesTheWindowWhenATrayExists) {
    auto frame = makeFrame(true);
    QSignalSpy exits(frame.get(), &CMainFrame::exitRequested);
    frame->showAtStart(false);
    ASSERT_TRUE(frame->isVisible());
    // close returns false: the close is refused and the window is hidden, with no exit requested.
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(exits.count(), 0);

    // The tray's double-click brings it back.
    fakeTray->doubleClick();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
}

TEST_F(MainFrameTest, CloseEndsTheProgramWhenNoTrayExists) {
    auto frame = makeFrame(false);
    QSignalSpy exits(frame.get(), &CMainFrame::exitRequested);
    frame->showAtStart(false);
    frame->close();
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(MainFrameTest, MinimiseHidesOnlyWhenATrayExists) {
    auto withTray = makeFrame(true);
    withTray->showAtStart(false);
    withTray->showMinimized();
    // With a tray the hiding may follow the minimise later, hence the wait. Without one the window
    // is still visible after 20 ms.
    EXPECT_TRUE(waitFor([&] { return !withTray->isVisible(); }, 1000));

    auto withoutTray = makeFrame(false);
    withoutTray->showAtStart(false);
    withoutTray->showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(withoutTray->isVisible());

    // Started minimised with no tray: on the task bar, not hidden away.
    auto minimised = makeFrame(false);
    minimised->showAtStart(true);
    EXPECT_TRUE(minimised->isVisible());
    EXPECT_TRUE(minimised->isMinimized());
    // Started minimised with a tray, the window is not shown at all.
    auto inTray = makeFrame(true);
    inTray->showAtStart(true);
    EXPECT_FALSE(inTray->isVisible());
}

TEST_F(MainFrameTest, TrayMenuRestoresHidesAndExits) {
    auto frame = makeFrame();
    ASSERT_EQ(fakeTray->menu, frame->trayMenu());
    const QList<QAction*> actions = frame->trayMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Restore"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&Hide"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("&Update PC Clock Now"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("E&xit"));
    // Restore is the menu's default action.
    EXPECT_EQ(frame->trayMenu()->defaultAction(), actions[0]);

    QSignalSpy exits(frame.get(), &CMainFrame::exitRequested);
    trayAction(*frame, "actionRestore")->trigger();
    EXPECT_TRUE(frame->isVisible());
    trayAction(*frame, "actionHide")->trigger();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(exits.count(), 0);
    // An update the user asked for, from the tray, with the window hidden.
    trayAction(*frame, "actionUpdateNow")->trigger();
    // updatesStarted counts updates begun through the harness; the window stays hidden.
    EXPECT_EQ(fixture.updatesStarted(), 1);
    EXPECT_FALSE(frame->isVisible());
    trayAction(*frame, "actionExit")->trigger();
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(MainFrameTest, FirstTickFillsTheStatusBarAtOnceAndMenuPromptsNeverReachIt) {
    // The status text is set before the frame exists, yet the first tick shows it at once, with
    // the attention sequence playing.
    fixture.context->setStatusText("Trying %s.", "ntp.example");
    auto frame = makeFrame();
    CClockStatusBar* bar = frame->clockStatusBar();
    EXPECT_EQ(bar->paneText(0), QStringLiteral("Trying ntp.example."));
    EXPECT_TRUE(bar->attentionPlaying());
    // The time and date panes no longer hold their placeholder patterns.
    EXPECT_NE(bar->paneText(1), QStringLiteral("88:88:88 PM"));
    EXPECT_NE(bar->paneText(2), QStringLiteral("XXX, XXX 88 1888"));
    // The fake clock's zone is UTC.
    EXPECT_EQ(bar->paneText(3), QStringLiteral("UTC"));

    // The kind of event a menu item's status tip sends: pane 0 keeps the status text and the bar's
    // own message stays empty.
    QStatusTipEvent tip(QStringLiteral("Restores the window"));
    QCoreApplication::sendEvent(frame.get(), &tip);
    EXPECT_EQ(bar->paneText(0), QStringLiteral("Trying ntp.example."));
    EXPECT_TRUE(bar->currentMessage().isEmpty());
}

TEST_F(MainFrameTest, StatusBarShowsTheSimulatedClock) {
    // 13:04:05 UTC on 9 March 2031. The time pane may be 12- or 24-hour, so both 04:05 and 4:05
    // are accepted.
    fixture.clock.setNow(fromUtcCalendar(CalendarTime{2031, 3, 9, 13, 4, 5, 0, 0, false}));
    auto frame = makeFrame();
    CClockStatusBar* bar = frame->clockStatusBar();
    EXPECT_TRUE(bar->paneText(1).contains(QStringLiteral("04:05")) ||
                bar->paneText(1).contains(QStringLiteral("4:05")))
        << bar->paneText(1).toStdString();
    EXPECT_TRUE(bar->paneText(2).contains(QStringLiteral("2031")))
        << bar->paneText(2).toStdString();
    EXPECT_TRUE(bar->paneText(2).contains(QStringLiteral("09"))) << bar->paneText(2).toStdString();
}

TEST_F(MainFrameTest, TheTrayTooltipGivesTheTimeAtAGlance) {
    const UtcTime now = fromUtcCalendar(CalendarTime{2031, 3, 9, 13, 4, 5, 0, 0, false});
    // Whole seconds since the epoch, floored, the form utcSeconds takes.
    const std::int64_t seconds =
        std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    fixture.clock.setNow(now);
    auto frame = makeFrame();
    EXPECT_EQ(fakeTray->toolTip, "Velmarin Quorvex");

    // -1250 ms is shown as -1.250 s. The next update, four hours on, is shown as 17:04, without
    // seconds.
    fixture.context->lastUpdate.record({.succeeded = true,
                                        .utcSeconds = seconds,
                                        .serverName = "alpha",
                                        .offsetMs = -1250,
                                        .clockSet = true});
    emit fixture.front->lastUpdateChanged();
    EXPECT_TRUE(waitFor([&] {
        return fakeTray->toolTip ==
               QStringLiteral(
                   "Velmarin Quorvex\nUpdated 13:04:05 from alpha, -1.250 s; next at 17:04");
    })) << fakeTray->toolTip.toStdString();

    // A failed update: the tooltip says when.
    UpdateOutcome failed;
    // A default outcome is a failure; one minute later gives "failed at 13:05:05", and the next
    // update stays at 17:04.
    failed.utcSeconds = seconds + 60;
    fixture.context->lastUpdate.record(failed);
    emit fixture.front->lastUpdateChanged();
    EXPECT_TRUE(waitFor([&] {
        return fakeTray->toolTip ==
               QStringLiteral("Velmarin Quorvex\nUpdate failed at 13:05:05; next at 17:04");
    })) << fakeTray->toolTip.toStdString();

    // When the next update is due, named by its day when that is not today.
    const UpdateOutcome ok{.sequence = 3,
                           .succeeded = true,
                           .utcSeconds = seconds,
                           .serverName = "beta",
                           .offsetMs = 20,
                           .clockSet = true};
    // TrayToolTip::text takes the outcome, the next update's UTC seconds and the clock. Four hours
    // on is still the same day, shown as a bare time; +20 ms becomes +0.020 s.
    EXPECT_EQ(TrayToolTip::text(ok, seconds + 4 * 3600, fixture.clock),
              "Velmarin Quorvex\nUpdated 13:04:05 from beta, +0.020 s; next at 17:04");
    // A day on is no longer today. 9 March 2031 is a Sunday, so the next update reads "Mon 13:04".
    EXPECT_EQ(TrayToolTip::text(ok, seconds + 86400, fixture.clock),
              "Velmarin Quorvex\nUpdated 13:04:05 from beta, +0.020 s; next at Mon 13:04");
}

} // namespace
} // namespace quorvex::ui::testing

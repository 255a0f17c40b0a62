// Desktop notifications about updates, through the desktop's notification
// service (a stand-in on a private session bus): one per change, none while
// switched off, and a click brings the window up.
#include "engine/engine_context.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/freedesktop_notifier.h"
#include "ui/pages/page_test_support.h"
#include "ui/shell/shell_fixture.h"
#include "ui/support/notification_standin.h"

#include <QDBusConnection>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

class DesktopNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEX_REQUIRE_TIMEDATED_STANDIN();
        standIn = std::make_unique<NotificationStandIn>();
        ASSERT_TRUE(standIn->running()) << standIn->log().toStdString();
        auto tray = std::make_unique<FakeTray>();
        fakeTray = tray.get();
        frame = std::make_unique<CMainFrame>(*fixture.services, std::move(tray), probePages(pages),
                                             FrameOptions{false, false});
        // The stand-in's bus by its address: the session bus's address is
        // read once a process, and one run of the tests may hold several
        // stand-ins in turn.
        static int connections = 0;
        frame->setNotifier(std::make_unique<FreedesktopNotifier>(QDBusConnection::connectToBus(
            standIn->address(), QStringLiteral("quorvex-test-%1").arg(++connections))));
    }

    // Records an outcome as a cycle's end does, and waits until the window
    // has taken it in (the tray's tooltip tells each one apart by its time).
    void take(UpdateOutcome outcome) {
        outcome.utcSeconds = 1'900'000'000 + 60 * ++m_count;
        const QString before = fakeTray->toolTip;
        fixture.context->lastUpdate.record(outcome);
        // The service tells the update's end.
        emit fixture.front->lastUpdateChanged();
        ASSERT_TRUE(waitFor([&] { return fakeTray->toolTip != before; }));
    }
    void succeeded() { take({.succeeded = true, .serverName = "alpha", .clockSet = true}); }
    void failed() { take({}); }
    void refused() {
        take({.serverName = "beta", .offsetMs = 7'200'250, .correctionRefused = true});
    }
    // The summaries the service received, once it has received count of them.
    QStringList summariesOnceThere(int count) {
        QStringList summaries;
        const auto receivedAll = [&] {
            summaries.clear();
            for (const QString& call : standIn->notifications()) {
                summaries << call.section(QLatin1Char('|'), 0, 0);
            }
            return summaries.size() >= count;
        };
        EXPECT_TRUE(waitFor(receivedAll)) << summaries.join(QLatin1Char(',')).toStdString();
        return summaries;
    }

    std::unique_ptr<NotificationStandIn> standIn;
    UiTestHarness fixture;
    std::vector<ProbePage*> pages;
    FakeTray* fakeTray = nullptr;
    std::unique_ptr<CMainFrame> frame;

private:
    int m_count = 0;
};

const QString Failing = QStringLiteral("Clock updates are failing");
const QString Working = QStringLiteral("Clock updates work again");
const QString Refused = QStringLiteral("Large clock correction refused");

TEST_F(DesktopNotificationTest, EachChangeIsToldOnceAndTheSwitchSilencesThem) {
    succeeded(); // the first success is no change worth telling
    failed();
    failed();
    succeeded();
    refused();
    refused();
    failed(); // still far off: told already
    succeeded();
    // Messages of one connection arrive in order: a later one being there
    // shows that no other came between.
    EXPECT_EQ(summariesOnceThere(4), (QStringList{Failing, Working, Refused, Working}));
    const QStringList calls = standIn->notifications();
    EXPECT_TRUE(calls[2].contains(QStringLiteral("beta puts the clock 7200.250 s behind")))
        << calls[2].toStdString();

    // Switched off: nothing, and switching on tells only later changes.
    fixture.services->notificationsEnabled = false;
    failed();
    succeeded();
    fixture.services->notificationsEnabled = true;
    failed();
    EXPECT_EQ(summariesOnceThere(5), (QStringList{Failing, Working, Refused, Working, Failing}));
}

TEST_F(DesktopNotificationTest, ClickingTheNotificationBringsTheWindowUp) {
    succeeded();
    failed();
    ASSERT_EQ(summariesOnceThere(1).size(), 1);
    frame->hide();
    // The service numbers its notifications from 1; ours replaces its own.
    standIn->invokeAction(2, QStringLiteral("default")); // not ours
    standIn->invokeAction(1, QStringLiteral("other"));   // not a click on it
    QTest::qWait(200);
    EXPECT_FALSE(frame->isVisible());
    standIn->invokeAction(1, QStringLiteral("default"));
    EXPECT_TRUE(waitFor([&] { return frame->isVisible(); }));
}

} // namespace
} // namespace quorvex::ui::testing

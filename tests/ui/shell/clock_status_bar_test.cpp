// The status bar's attention sequence: played on timers, so the event loop
// keeps running; restarted by a new message; cut short by an empty one.
#include "main_frame/c_clock_status_bar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace quorvex::ui {
namespace {

constexpr int SequenceMs = 200 + 222 + 333;

TEST(ClockStatusBar, AttentionSequenceNeverBlocksTheEventLoop) {
    CClockStatusBar bar;
    bar.resize(500, 24);
    bar.show();
    QSignalSpy shown(&bar, &CClockStatusBar::attentionShown);

    // A fast timer measures the longest gap between two of its events.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    probe.start();

    bar.showStatus(QStringLiteral("Trying 127.0.0.1."), true);
    EXPECT_TRUE(bar.attentionPlaying());
    EXPECT_FALSE(bar.pane(1)->isEnabled());
    ASSERT_TRUE(shown.wait(SequenceMs + 1000));
    const qint64 played = clock.elapsed();
    probe.stop();

    EXPECT_LT(longestGap, 50);
    EXPECT_GE(played, SequenceMs - 20);
    EXPECT_FALSE(bar.attentionPlaying());
    EXPECT_TRUE(bar.pane(1)->isEnabled());
    EXPECT_EQ(bar.pane(0)->frameShadow(), QFrame::Raised);
}

TEST(ClockStatusBar, NewMessageWhilePlayingRestartsAndEmptyMessageEndsIt) {
    CClockStatusBar bar;
    QSignalSpy shown(&bar, &CClockStatusBar::attentionShown);
    QElapsedTimer clock;
    clock.start();
    bar.showStatus(QStringLiteral("Trying a."), true);
    QTest::qWait(300);
    bar.showStatus(QStringLiteral("Trying b."), true);
    ASSERT_TRUE(shown.wait(SequenceMs + 1000));
    EXPECT_GE(clock.elapsed(), 300 + SequenceMs - 20);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(bar.paneText(0), QStringLiteral("Trying b."));

    bar.showStatus(QStringLiteral("Trying c."), true);
    bar.showStatus(QString(), false);
    EXPECT_FALSE(bar.attentionPlaying());
    EXPECT_TRUE(bar.pane(2)->isEnabled());
    EXPECT_EQ(bar.pane(0)->frameShape(), QFrame::NoFrame);
    QTest::qWait(SequenceMs + 50);
    EXPECT_EQ(shown.count(), 1);
}

TEST(ClockStatusBar, PanesAreSizedFromTheirTexts) {
    CClockStatusBar bar;
    bar.resize(600, 24);
    bar.show();
    bar.layoutPanes();
    const QFontMetrics metrics = bar.fontMetrics();
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int average = (alphabet / 26 + 1) / 2;
    // Each clock pane is its text plus two average characters.
    EXPECT_EQ(bar.pane(2)->width(), metrics.horizontalAdvance(bar.paneText(2)) + 2 * average);
    EXPECT_EQ(bar.pane(3)->width(), metrics.horizontalAdvance(bar.paneText(3)) + 2 * average);
}

} // namespace
} // namespace quorvex::ui

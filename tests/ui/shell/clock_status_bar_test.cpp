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
#include <limits>

namespace quorvex::ui {
namespace {

constexpr int SequenceMs = 200 + 222 + 333;

struct AttentionRun {
    qint64 longestGapMs = 0; // between two events of a 5 ms timer
    qint64 playedMs = 0;
    bool finished = false;
};

AttentionRun playAttention(CClockStatusBar& bar, const QString& text) {
    AttentionRun run;
    QSignalSpy shown(&bar, &CClockStatusBar::attentionShown);
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        run.longestGapMs = std::max(run.longestGapMs, now - last);
        last = now;
    });
    clock.start();
    probe.start();
    bar.showStatus(text, true);
    run.finished = shown.wait(SequenceMs + 2000);
    run.playedMs = clock.elapsed();
    run.longestGapMs = std::max(run.longestGapMs, run.playedMs - last);
    return run;
}

TEST(ClockStatusBar, AttentionSequenceNeverBlocksTheEventLoop) {
    CClockStatusBar bar;
    bar.resize(500, 24);
    bar.show();

    // A sequence that sleeps blocks for 200 ms or more every time; a busy
    // machine may delay one run's events now and then, so the best of three counts.
    qint64 bestGap = std::numeric_limits<qint64>::max();
    for (int attempt = 0; attempt < 3 && bestGap >= 50; ++attempt) {
        const AttentionRun run = playAttention(bar, QStringLiteral("Trying %1.").arg(attempt));
        ASSERT_TRUE(run.finished);
        EXPECT_GE(run.playedMs, SequenceMs - 20);
        bestGap = std::min(bestGap, run.longestGapMs);
    }
    EXPECT_LT(bestGap, 50);
    EXPECT_FALSE(bar.attentionPlaying());
    EXPECT_TRUE(bar.pane(1)->isEnabled());
    EXPECT_EQ(bar.pane(0)->frameShadow(), QFrame::Raised);
}

TEST(ClockStatusBar, AttentionSequenceGreysTheClockPanesWhilePlayingAndIsSkippedUnseen) {
    CClockStatusBar bar;
    // Unseen (the window sleeps in the tray): the text is taken at once, with
    // no sequence and so no timer to wake the program.
    QSignalSpy shown(&bar, &CClockStatusBar::attentionShown);
    bar.setSeen(false);
    bar.showStatus(QStringLiteral("Trying 10.0.0.1."), true);
    EXPECT_FALSE(bar.attentionPlaying());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(bar.paneText(0), QStringLiteral("Trying 10.0.0.1."));

    bar.setSeen(true);
    bar.showStatus(QStringLiteral("Trying 127.0.0.1."), true);
    EXPECT_TRUE(bar.attentionPlaying());
    EXPECT_FALSE(bar.pane(1)->isEnabled());
    EXPECT_FALSE(bar.pane(3)->isEnabled());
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

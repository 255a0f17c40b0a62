/*
 * Checks the statistics page: formatStatistics turns stored drift figures into display strings,
 * and DialogStats shows them beside a drift chart. The first two tests trace that arithmetic
 * directly on DriftFigures. The DialogStatsTest cases build the update and statistics pages on one
 * UiTestHarness. They then put figures into the context's driftStatistics or samples into the
 * drift history, and read the named fields back after a refresh or a change notice from the
 * services. Clearing goes through the harness prompter, so each click needs an answer queued
 * before it.
 */
#include "config/drift_history.h"
#include "config/drift_statistics.h"
#include "engine/last_update.h"
#include "main_frame/tray_tool_tip.h"
#include "pages/dialog_stats.h"
#include "pages/dialog_update.h"
#include "pages/drift_chart.h"
#include "ui/pages/page_test_support.h"
#include "ui/support/ui_test_harness.h"

#include <QChart>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <memory>

namespace quorvex::ui::testing {
namespace {

TEST(StatisticsTexts, WorkedExamples) {
    DriftFigures f;
    f.NumberOfAttempts = 10;
    f.NumberOfFailures = 4;
    f.DriftMsecs = 1500.0;
    f.StartTime = 0;
    f.EndTime = 90061;
    // Successes are attempts minus failures, 10 - 4 = 6. The average divides the stored sum by
    // them and flips its sign: 1500 / 6 = 250 gives -250.00. The span of 90061 secs holds 25 whole
    // hours (90000) with 61 secs left, shown as 1 min.
    StatisticsTexts t = formatStatistics(f);
    EXPECT_EQ(t.successes, "6");
    EXPECT_EQ(t.attempts, "10");
    EXPECT_EQ(t.failures, "4");
    // Signed as a correction: the clock was ahead, so it was set back.
    EXPECT_EQ(t.averageCorrection, "-250.00 msecs");
    EXPECT_EQ(t.totalTimeSpan, "25 hrs, 1 mins");

    // One day apart with a sum of -300 gives -(-300) * 86400 / 86400 = +300.000 per day. The
    // average stays blank because attempts and failures are both zero: it counts successes, not
    // NumberOfCorrections.
    f = DriftFigures{};
    f.StartTime = 1000;
    f.EndTime = 1000 + 86400;
    f.DriftMsecs = -300.0;
    f.NumberOfCorrections = 2;
    t = formatStatistics(f);
    EXPECT_EQ(t.clockDrift, "+300.000 msecs/day");
    EXPECT_EQ(t.totalTimeSpan, "24 hrs, 0 mins");
    EXPECT_EQ(t.averageCorrection, ""); // no successful correction

    // Times in either order give the same span; distant times do not overflow.
    f.StartTime = 1000 + 86400;
    f.EndTime = 1000;
    EXPECT_EQ(formatStatistics(f).clockDrift, "+300.000 msecs/day");
    // The span is worked out without 32-bit overflow: 2147483647 - (-2147483648) = 4294967295
    // secs. That is 1193046 hrs with 1695 secs left, which shows as 28 mins.
    f.StartTime = -2147483647 - 1;
    f.EndTime = 2147483647;
    EXPECT_EQ(formatStatistics(f).totalTimeSpan, "1193046 hrs, 28 mins");

    // With no corrections there is no rate, while the last correction and the fixed interval still
    // format on their own.
    f = DriftFigures{};
    f.LastDriftSecs = 3;
    f.LastDriftMilliSecs = 45;
    f.UpdateSpan = 3000000000u; // a long fixed interval is not shown as negative
    t = formatStatistics(f);
    EXPECT_EQ(t.lastCorrection, "3secs, 45 msecs");
    EXPECT_EQ(t.timeBetweenUpdates, "3000000000 secs");
    EXPECT_EQ(t.clockDrift, "No statistics available");
}

// A rate only from two corrections an hour apart: one minute after the first
// update there is none to show, however large the first correction was.
TEST(StatisticsTexts, NoDriftRateBeforeTwoCorrectionsAnHourApart) {
    DriftFigures f;
    f.NumberOfAttempts = 1;
    f.NumberOfCorrections = 1;
    f.DriftMsecs = -5'221'099.0; // the clock was 87 minutes behind
    f.StartTime = 1000;
    f.EndTime = 1060;
    EXPECT_EQ(formatStatistics(f).clockDrift, "No statistics available");
    f.NumberOfAttempts = 2;
    f.NumberOfCorrections = 2;
    EXPECT_EQ(formatStatistics(f).clockDrift, "No statistics available") << "a minute apart";
    f.EndTime = 1000 + 3600;
    // The largest plausible figure, with its sign, fits its box.
    const StatisticsTexts t = formatStatistics(f);
    // An hour apart the rate is 5221099 * 86400 / 3600 = 5221099 * 24. The average halves the sum
    // over two attempts with no failures, giving 2610549.50, and both carry the flipped sign.
    EXPECT_EQ(t.clockDrift, "+125306376.000 msecs/day");
    EXPECT_EQ(t.averageCorrection, "+2610549.50 msecs");
}

class DialogStatsTest : public ::testing::Test {
protected:
    // Creates and initialises the update page before the statistics page, both on the harness
    // services; every page test calls this before reading a field.
    void open() {
        update = std::make_unique<DialogUpdate>(*h.services);
        update->initialisePage();
        stats = std::make_unique<DialogStats>(*h.services);
        stats->initialisePage();
    }
    // Reads the text of the statistics page's child with this object name.
    QString text(const char* name) { return textOf(stats.get(), name); }

    UiTestHarness h;
    std::unique_ptr<DialogUpdate> update;
    std::unique_ptr<DialogStats> stats;
};

TEST_F(DialogStatsTest, FreshStartShowsEmptyFigures) {
    open();
    // On a fresh harness every count is zero and the average is blank, while the interval still
    // shows the default 14400 secs.
    stats->refresh();
    EXPECT_EQ(text("lastCorrection"), "0secs, 0 msecs");
    EXPECT_EQ(text("timeBetweenUpdates"), "14400 secs");
    EXPECT_EQ(text("attempts"), "0");
    EXPECT_EQ(text("successes"), "0");
    EXPECT_EQ(text("failures"), "0");
    EXPECT_EQ(text("averageCorrection"), "");
    EXPECT_EQ(text("totalTimeSpan"), "0 hrs, 0 mins");
    EXPECT_EQ(text("clockDrift"), "No statistics available");
}

TEST_F(DialogStatsTest, EachCountCarriesTheTooltipOfItsOwnFigure) {
    open();
    EXPECT_EQ(control<QLineEdit>(stats.get(), "attempts")->toolTip(),
              "Total number of corrections attempted (F+N).");
    EXPECT_EQ(control<QLineEdit>(stats.get(), "successes")->toolTip(),
              "Total number of corrections (N).");
    EXPECT_EQ(control<QLineEdit>(stats.get(), "failures")->toolTip(),
              "Number of times any server failed to respond (F).");
}

TEST_F(DialogStatsTest, TheServicesChangeRefreshesThePageWithTheCurrentInterval) {
    open();
    DriftFigures f;
    f.NumberOfAttempts = 10;
    f.NumberOfFailures = 4;
    f.DriftMsecs = 1500.0;
    f.UpdateSpan = 1; // stale: the refresh recomputes it first
    h.context->driftStatistics.setFigures(f);
    // The page is hidden, so only the change notice can bring the new figures in. waitFor polls
    // until that refresh has landed.
    stats->hide();
    // The service tells the change (here: as it takes up changed settings).
    h.front->service().settingsChanged();
    ASSERT_TRUE(waitFor([&] { return text("successes") == "6"; }));
    EXPECT_EQ(text("averageCorrection"), "-250.00 msecs");
    EXPECT_EQ(text("timeBetweenUpdates"), "14400 secs");
}

TEST_F(DialogStatsTest, ClearingAsksFirstAndAnUpdateFollows) {
    // With SynchronizeOnStartup off, starting the front end launches no update, so the single
    // update counted later is the one that clearing causes.
    ASSERT_FALSE(
        h.settings->write([](IniDocument& d) { d.writeInt("Update", "SynchronizeOnStartup", 0); }));
    open();
    h.front->start();
    DriftFigures f;
    f.NumberOfAttempts = 10;
    f.NumberOfFailures = 4;
    f.NumberOfCorrections = 6;
    f.DriftMsecs = 1500.0;
    f.StartTime = 0;
    f.EndTime = 90061;
    f.LastDriftSecs = 2;
    f.LastDriftMilliSecs = 5;
    h.context->driftStatistics.setFigures(f);

    // Declining must leave the stored figures as set. Only UpdateSpan is copied from the store
    // before comparing, since the page may recompute it.
    h.prompter.queueAnswer(false);
    control<QPushButton>(stats.get(), "clearStatistics")->click();
    ASSERT_EQ(h.prompter.records().size(), 1u);
    EXPECT_TRUE(h.prompter.records()[0].question);
    EXPECT_EQ(h.prompter.records()[0].title, "Clear All Statistics");
    EXPECT_EQ(h.prompter.records()[0].text, "Are you sure?");
    f.UpdateSpan = h.context->driftStatistics.figures().UpdateSpan;
    EXPECT_EQ(h.context->driftStatistics.figures(), f);

    // Accepting resets the figures, and both StartTime and EndTime become the same instant.
    h.prompter.queueAnswer(true);
    control<QPushButton>(stats.get(), "clearStatistics")->click();
    const DriftFigures cleared = h.context->driftStatistics.figures();
    EXPECT_EQ(cleared.StartTime, 1796576709);
    EXPECT_EQ(cleared.EndTime, 1796576709);

    // The cleared interval of 0 has run out: an update follows at once, and
    // the page shows the cleared figures with a fresh interval.
    ASSERT_TRUE(waitFor([&] { return h.updatesStarted() == 1; }));
    ASSERT_TRUE(waitFor([&] { return text("attempts") == "0"; }));
    EXPECT_EQ(text("successes"), "0");
    EXPECT_EQ(text("failures"), "0");
    EXPECT_EQ(text("lastCorrection"), "0secs, 0 msecs");
    EXPECT_EQ(text("averageCorrection"), "");
    EXPECT_EQ(text("totalTimeSpan"), "0 hrs, 0 mins");
    EXPECT_EQ(text("clockDrift"), "No statistics available");
    EXPECT_EQ(text("timeBetweenUpdates"), "14400 secs");
}

TEST_F(DialogStatsTest, ClearedIntervalInAccuracyModeIsTheLearningInterval) {
    // ConstUpdate 0 selects the accuracy mode. After clearing, it shows 900 secs instead of the
    // 14400 of the fixed mode.
    ASSERT_FALSE(h.settings->write([](IniDocument& d) { d.writeInt("Update", "ConstUpdate", 0); }));
    open();
    h.prompter.queueAnswer(true);
    control<QPushButton>(stats.get(), "clearStatistics")->click();
    stats->refresh();
    EXPECT_EQ(text("timeBetweenUpdates"), "900 secs");
}

// One clock, twice behind its server and set forward: the page, the chart
// and the tray's tooltip all say "+", and every figure fits its box.
TEST_F(DialogStatsTest, AClockBehindShowsPlusOnThePageTheChartAndTheTooltip) {
    // Two history samples two hours apart, both positive, give the chart two points above zero.
    DriftHistory& history = *h.driftHistory;
    const std::int32_t first = 1796576709 - 7200;
    ASSERT_FALSE(history.append({first, 200}).has_value());
    ASSERT_FALSE(history.append({first + 7200, 300}).has_value());
    open();
    DriftFigures f;
    f.NumberOfAttempts = 2;
    f.NumberOfCorrections = 2;
    f.DriftMsecs = -500.0; // the stored sum: the clock was behind
    f.StartTime = first;
    f.EndTime = first + 7200;
    h.context->driftStatistics.setFigures(f);
    stats->show();
    stats->refresh();
    // A sum of -500 over two successes gives +250.00. Over 7200 secs the rate is 500 * 86400 /
    // 7200 = +6000.000 per day.
    EXPECT_EQ(text("averageCorrection"), "+250.00 msecs");
    EXPECT_EQ(text("clockDrift"), "+6000.000 msecs/day");
    const QList<QPointF> points = stats->findChild<DriftChart*>()->series()->points();
    ASSERT_EQ(points.size(), 2);
    EXPECT_GT(points[1].y(), 0);
    // The tray tooltip for the same last outcome, offset 300 ms, must also carry the plus sign:
    // +0.300 s.
    UpdateOutcome last;
    last.sequence = 1;
    last.succeeded = true;
    last.utcSeconds = first + 7200;
    last.serverName = "alpha";
    last.offsetMs = 300;
    last.clockSet = true;
    EXPECT_TRUE(TrayToolTip::text(last, std::nullopt, h.clock).contains("+0.300 s"));

    // The widest figure with its sign, in the box as laid out.
    DriftFigures wide = f;
    // Over one hour this gives 86400000 * 24 = 2073600000 msecs/day and an average of 43200000.00,
    // the widest texts checked.
    wide.DriftMsecs = -86'400'000.0; // a correction at the limit
    wide.EndTime = first + 3600;
    h.context->driftStatistics.setFigures(wide);
    stats->refresh();
    for (const char* name : {"clockDrift", "averageCorrection", "lastCorrection"}) {
        auto* field = control<QLineEdit>(stats.get(), name);
        // The page is shown, so each field has its laid-out width; the text must fit inside the
        // contents rect less 4 pixels.
        EXPECT_GE(field->contentsRect().width() - 4,
                  field->fontMetrics().horizontalAdvance(field->text()))
            << name << ": " << field->text().toStdString();
    }
}

TEST_F(DialogStatsTest, TheChartShowsTheHistoryFollowsTheDarkPaletteAndClearsWithTheFigures) {
    DriftHistory& history = *h.driftHistory;
    ASSERT_FALSE(history.append({1796576709 - 7200, 850}).has_value());
    ASSERT_FALSE(history.append({1796576709 - 3600, -120}).has_value());
    open();
    auto* chart = stats->findChild<DriftChart*>();
    ASSERT_NE(chart, nullptr);
    stats->refresh();
    const QList<QPointF> points = chart->series()->points();
    ASSERT_EQ(points.size(), 2);
    // X is the sample time in seconds times 1000, that is milliseconds, and Y is the stored sample
    // value.
    EXPECT_EQ(points[0], QPointF((1796576709.0 - 7200) * 1000, 850));
    EXPECT_EQ(points[1], QPointF((1796576709.0 - 3600) * 1000, -120));
    // The figures stay beside it.
    EXPECT_EQ(text("clockDrift"), "No statistics available");

    // The chart follows the page palette: a dark window switches it to the dark theme, and its
    // title takes the Text colour.
    QPalette dark = stats->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    stats->setPalette(dark);
    EXPECT_EQ(chart->chart()->theme(), QChart::ChartThemeDark);
    EXPECT_EQ(chart->chart()->titleBrush().color(), QColor(230, 230, 230));

    h.prompter.queueAnswer(true);
    control<QPushButton>(stats.get(), "clearStatistics")->click();
    stats->refresh();
    EXPECT_TRUE(chart->series()->points().isEmpty());
    // Reloading the file from the harness folder shows the clear reached storage, not only the
    // chart.
    DriftHistory reloaded(h.folder.filePath("quorvex-drift.ini").toStdString());
    reloaded.load();
    EXPECT_TRUE(reloaded.samples().empty());
}

} // namespace
} // namespace quorvex::ui::testing

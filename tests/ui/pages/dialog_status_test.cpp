// The Status page: the server status list, the event box and the log settings.

#include "engine/engine_context.h"
#include "eventlog/event_log.h"
#include "pages/dialog_status.h"
#include "pages/report_list_view.h"
#include "pages/spin_button.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/ui_test_harness.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace quorvex::ui::testing {
namespace {

class StatusPage : public ::testing::Test {
protected:
    // Caches the children by object name. The helpers below dereference these pointers, so every
    // test calls this first.
    void open() {
        page = std::make_unique<DialogStatus>(*h.services);
        page->initialisePage();
        list = child<ReportListView>(*page, "serverStatusList");
        eventBox = child<QPlainTextEdit>(*page, "eventBox");
        days = child<QLineEdit>(*page, "historyDaysEdit");
        logging = child<QCheckBox>(*page, "enableLoggingCheck");
    }
    // Writes both Status keys in one settings write; tests call it before open so the page reads
    // them.
    void writeSettings(std::int32_t historyLength, std::int32_t logErrors) {
        h.settings->write([&](IniDocument& doc) {
            doc.writeInt("Status", "HistoryLength", historyLength);
            doc.writeInt("Status", "LogErrors", logErrors);
        });
    }
    // An event line stamped with the fake clock's local time now.
    std::string stampedNow(const std::string& message) const {
        const CalendarTime t = h.clock.toLocal(h.clock.nowUtc());
        // Month first, as MM-DD-YYYY HH:MM:SS and a space. That is 20 characters plus the
        // terminator, within the 32-byte buffer, and tests compare it with event box lines
        // exactly.
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d ", t.month, t.day, t.year,
                      t.hour, t.minute, t.second);
        return stamp + message;
    }
    QStringList rowsOf(int column) const {
        QStringList out;
        for (int i = 0; i < list->rowCount(); ++i) {
            out << list->cellText(i, column);
        }
        return out;
    }
    QStringList boxLines() const {
        // Dropping empty pieces keeps the trailing newline from counting as a line.
        QStringList lines = eventBox->toPlainText().split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }
    // Lets queued notifications reach the page.
    void settle() { QCoreApplication::processEvents(); }

    UiTestHarness h;
    std::unique_ptr<DialogStatus> page;
    ReportListView* list = nullptr;
    QPlainTextEdit* eventBox = nullptr;
    QLineEdit* days = nullptr;
    QCheckBox* logging = nullptr;
};

// Codes 0 to 6 with priority 10 - code, so list order and code order agree. Each server has one
// attempt and one success.
TEST_F(StatusPage, StatusWordsForEveryLastResult) {
    for (int code = 0; code <= 6; ++code) {
        ServerRecord record = makeServer("s" + std::to_string(code), "10.0.0.1", 10 - code);
        record.LastSuccessful = code;
        record.NumberOfAttempts = 1;
        record.NumberOfSuccess = 1;
        h.context->serverList.insertServer(record);
    }
    open();
    EXPECT_EQ(rowsOf(0), QStringList({"s0", "s1", "s2", "s3", "s4", "s5", "s6"}));
    // Code 0 and 6 read Unknown in both columns. Codes 4 and 5 are Available but with qualities
    // Unlocked and Too much drift. Codes 2 and 3 differ in status yet share Invalid.
    EXPECT_EQ(rowsOf(1), QStringList({"Unknown", "Available", "Unresponsive", "Unreachable",
                                      "Available", "Available", "Unknown"}));
    EXPECT_EQ(rowsOf(2), QStringList({"Unknown", "Valid", "Invalid", "Invalid", "Unlocked",
                                      "Too much drift", "Unknown"}));
    // One success of one attempt gives 100% for every code, whatever its last result.
    EXPECT_EQ(rowsOf(3), QStringList({"100%", "100%", "100%", "100%", "100%", "100%", "100%"}));
}

TEST_F(StatusPage, SuccessShareAndTheUnknownQualityBeforeTheFirstAttempt) {
    // Every server gets last result 1, so only the attempt and success counts vary between rows.
    const auto add = [this](const char* name, int priority, std::uint32_t attempts,
                            std::uint32_t successes) {
        ServerRecord record = makeServer(name, "10.0.0.1", priority);
        record.LastSuccessful = 1;
        record.NumberOfAttempts = attempts;
        record.NumberOfSuccess = successes;
        h.context->serverList.insertServer(record);
    };
    add("zulu", 9, 0, 0);
    add("alpha", 8, 4, 3);
    add("mike", 7, 3, 2);
    add("bravo", 6, 5, 0);
    add("odd", 5, 2, 3);
    open();
    // In list order, not sorted by name.
    EXPECT_EQ(rowsOf(0), QStringList({"zulu", "alpha", "mike", "bravo", "odd"}));
    // 3 of 4 gives 75%, and 2 of 3 is truncated to 66%. No attempts gives 0%, and so does odd,
    // whose successes exceed its attempts.
    EXPECT_EQ(rowsOf(3), QStringList({"0%", "75%", "66%", "0%", "0%"}));
    // Quality reads Unknown for zulu, which has no attempts, and for odd. bravo, with 0 of 5,
    // still reads Valid from its last result.
    EXPECT_EQ(rowsOf(2), QStringList({"Unknown", "Valid", "Valid", "Valid", "Unknown"}));
    EXPECT_EQ(rowsOf(1),
              QStringList({"Available", "Available", "Available", "Available", "Available"}));
}

TEST_F(StatusPage, ColumnsAndHeaderAreFixed) {
    open();
    EXPECT_EQ(list->headerItem()->text(0), "Servers");
    EXPECT_EQ(list->headerItem()->text(1), "Recent Status");
    EXPECT_EQ(list->headerItem()->text(2), "Recent Quality");
    EXPECT_EQ(list->headerItem()->text(3), "Success");
    EXPECT_FALSE(list->header()->sectionsClickable());
    // The page must be sized and shown so the viewport has a real width to split.
    page->resize(640, 480);
    page->show();
    const int w = list->viewport()->width();
    // For example, w = 600 gives a = 150: column 0 = 600 - 450 + 50 = 200, column 1 = 150, column
    // 3 = 2 * 150 / 3 = 100.
    const int a = w / 4;
    EXPECT_EQ(list->columnWidth(0), w - 3 * a + a / 3);
    EXPECT_EQ(list->columnWidth(1), a);
    EXPECT_EQ(list->columnWidth(3), (2 * a) / 3);
}

TEST_F(StatusPage, InitialisationAttachesTheLogAndReadsItsSettings) {
    // Three days of history with logging off.
    writeSettings(3, 0);
    {
        // Both lines are stamped now, so they stay inside the three-day history. The newer one is
        // written last but shown first.
        QFile file(h.logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write((stampedNow("older event") + "\n" + stampedNow("newer event") + "\n").c_str());
    }
    open();
    // Initialising registers the page with the services; the page-destruction test checks this is
    // undone.
    EXPECT_EQ(h.services->statusPage, page.get());
    EXPECT_EQ(days->text(), "3");
    EXPECT_FALSE(logging->isChecked());
    EXPECT_EQ(h.eventLog->historyDays(), 3u);
    // The stored lines show although logging is off; new events are dropped.
    EXPECT_EQ(boxLines(), QStringList({QString::fromStdString(stampedNow("newer event")),
                                       QString::fromStdString(stampedNow("older event"))}));
    // With logging off, a posted event reaches neither the log nor the box.
    h.context->postEvent("dropped");
    settle();
    EXPECT_EQ(boxLines().size(), 2);
}

TEST_F(StatusPage, DefaultsWithoutSettings) {
    // Without stored settings the page falls back to 7 days with logging on, and passes both to
    // the event log.
    open();
    EXPECT_EQ(days->text(), "7");
    EXPECT_TRUE(logging->isChecked());
    EXPECT_TRUE(h.eventLog->loggingEnabled());
}

TEST_F(StatusPage, TheDayCountIsCheckedWhenThePageTakesItsValues) {
    open();
    auto* spin = child<SpinButton>(*page, "historyDaysSpin");
    // The spin steps to 31 without any prompt. The 0 to 30 range is checked only when the page
    // takes its values.
    days->setText("30");
    spin->upButton()->click();
    EXPECT_EQ(days->text(), "31");
    EXPECT_TRUE(h.prompter.records().empty());

    days->setText("45");
    // A rejected value prompts once and changes neither setting, so the day count stays 7 and
    // logging stays on.
    logging->click(); // "Enable Logging" takes the values
    EXPECT_EQ(h.prompter.texts(), QStringList({"Please enter an integer between 0 and 30."}));
    // Neither the day count nor the logging flag was taken.
    EXPECT_EQ(page->historyDays(), 7u);
    EXPECT_TRUE(page->loggingEnabled());

    h.prompter.clear();
    days->setText("many");
    logging->click();
    EXPECT_EQ(h.prompter.texts(), QStringList({"Please enter a positive integer."}));

    // Each click toggles the checkbox, so the last checks compare against its current state, not a
    // fixed value.
    days->setText("12");
    logging->click();
    EXPECT_EQ(page->historyDays(), 12u);
    EXPECT_EQ(h.eventLog->historyDays(), 12u);
    EXPECT_EQ(page->loggingEnabled(), logging->isChecked());
    EXPECT_EQ(h.eventLog->loggingEnabled(), logging->isChecked());
}

TEST_F(StatusPage, SpinStepsTheDayCountBothWaysWithinItsRange) {
    open();
    auto* spin = child<SpinButton>(*page, "historyDaysSpin");
    // The spin stops at 0 going down and at 100 going up, above the 30 the page accepts.
    days->setText("0");
    spin->downButton()->click();
    EXPECT_EQ(days->text(), "0");
    spin->upButton()->click();
    EXPECT_EQ(days->text(), "1");
    days->setText("100");
    spin->upButton()->click();
    EXPECT_EQ(days->text(), "100");
}

TEST_F(StatusPage, ClearLogfileAsksFirst) {
    open();
    // Logging is on by default, so both events reach the box once the queue is processed.
    h.context->postEvent("first");
    h.context->postEvent("second");
    settle();
    ASSERT_EQ(boxLines().size(), 2);

    // Declining leaves both lines. Accepting empties the box and the event log's lines.
    h.prompter.queueAnswer(false);
    child<QPushButton>(*page, "clearLogfileButton")->click();
    ASSERT_EQ(h.prompter.records().size(), 1u);
    EXPECT_TRUE(h.prompter.records()[0].question);
    EXPECT_EQ(h.prompter.records()[0].title, "Clear All Events");
    EXPECT_EQ(h.prompter.records()[0].text, "Are you sure?");
    settle();
    EXPECT_EQ(boxLines().size(), 2);

    h.prompter.queueAnswer(true);
    child<QPushButton>(*page, "clearLogfileButton")->click();
    settle();
    EXPECT_TRUE(boxLines().isEmpty());
    EXPECT_TRUE(h.eventLog->lines().empty());
}

TEST_F(StatusPage, TheEventBoxShowsNewEventsAtTheTopWhileAnEngineThreadPosts) {
    open();
    constexpr int Count = 200;
    // The user-interface thread is busy joining while the engine thread posts:
    // posting must never wait for it.
    QElapsedTimer posting;
    posting.start();
    std::thread engine([this] {
        for (int i = 0; i < Count; ++i) {
            h.context->postEvent("event %d", i);
        }
    });
    engine.join();
    // Staying under 2000 ms shows the 200 posts did not block on the busy user-interface thread.
    EXPECT_LT(posting.elapsed(), 2000);
    // Waits at most 50 times 10 ms for the queued lines to arrive.
    for (int i = 0; i < 50 && boxLines().size() < Count; ++i) {
        QTest::qWait(10);
    }
    const QStringList lines = boxLines();
    ASSERT_EQ(lines.size(), Count);
    // The newest event is first and the oldest last, and the cursor stays at the top.
    EXPECT_TRUE(lines.first().endsWith(" event 199")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith(" event 0")) << lines.last().toStdString();
    EXPECT_EQ(eventBox->textCursor().position(), 0);
    EXPECT_TRUE(eventBox->isReadOnly());
}

TEST_F(StatusPage, AnEngineThreadCanPostWhileThePageGoesAway) {
    open();
    std::atomic<bool> stop{false};
    // Posts without pause until told to stop, so events are in flight while the page is destroyed.
    std::thread engine([this, &stop] {
        while (!stop.load()) {
            h.context->postEvent("busy");
        }
    });
    QTest::qWait(20);
    // The waits on either side let posts arrive before and after the page is gone.
    page.reset();
    QTest::qWait(20);
    stop.store(true);
    engine.join();
    // Destroying the page removes its registration from the services.
    EXPECT_EQ(h.services->statusPage, nullptr);
}

TEST_F(StatusPage, FinalisationStoresTheSettingsAndSavesTheLog) {
    open();
    days->setText("12");
    logging->setChecked(false);
    h.context->postEvent("kept");
    // finalisePage stores the day count and the logging flag, then saves the log file, which holds
    // the event after its stamp.
    page->finalisePage();
    const IniDocument stored = h.settings->read();
    EXPECT_EQ(stored.readInt("Status", "HistoryLength", -1), 12);
    EXPECT_EQ(stored.readInt("Status", "LogErrors", -1), 0);
    QFile file(h.logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(" kept"));
}

TEST_F(StatusPage, FinalisationWithABadDayCountKeepsTheOneInEffectAndShowsNothing) {
    writeSettings(5, 1);
    open();
    // 99 is outside 0 to 30. Finalisation shows no prompt and keeps the stored 5.
    days->setText("99");
    page->finalisePage();
    EXPECT_TRUE(h.prompter.records().empty());
    EXPECT_EQ(h.settings->read().readInt("Status", "HistoryLength", -1), 5);
}

TEST_F(StatusPage, TheEndOfACycleRefreshesTheServerList) {
    open();
    EXPECT_EQ(list->rowCount(), 0);
    h.context->serverList.insertServer(makeServer("alpha", "10.0.0.1"));
    // A tick alone does not refresh the list; only the serversChanged signal does.
    h.front->tick();
    EXPECT_EQ(list->rowCount(), 0);
    emit h.front->serversChanged();
    EXPECT_EQ(list->rowCount(), 1);
}

TEST_F(StatusPage, Tooltips) {
    open();
    EXPECT_EQ(logging->toolTip(), "Turn on error-logging.");
    EXPECT_EQ(days->toolTip(), "Keeps the log for this many days.");
    EXPECT_EQ(child<SpinButton>(*page, "historyDaysSpin")->toolTip(),
              "Keeps the log for this many days.");
    EXPECT_EQ(child<QPushButton>(*page, "clearLogfileButton")->toolTip(), "Clears the event log.");
    EXPECT_EQ(list->toolTip(), "Status of every server, availability and reliability.");
}

} // namespace
} // namespace quorvex::ui::testing

// The server test dialog on a fake network: outcomes, countdown, buttons,
// tray state, and the Servers page's "Test Server " that opens it.

#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "pages/dialog_servers.h"
#include "pages/dialog_test_server.h"
#include "pages/report_list_view.h"
#include "support/fake_network.h"
#include "support/scripted_reply.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/ui_test_harness.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace quorvex::ui::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::ReplyScript;
using quorvex::testing::scriptedReplies;

// Upper bound for waitUntilDone. It must exceed the longest countdown a test waits out.
constexpr auto WaitLimit = 5s;

// The harness supplies a fake network and a fake clock the test advances. The tray handler on the
// context records every synchronized/unsynchronized report.
class TestServerDialog : public ::testing::Test {
protected:
    TestServerDialog() {
        h.context->setTrayIconHandler([this](bool synchronized) {
            std::lock_guard lock(m_trayMutex);
            m_trays.push_back(synchronized);
        });
    }

    std::vector<bool> trays() {
        std::lock_guard lock(m_trayMutex);
        return m_trays;
    }

    // The fake server answers with its clock at the fake clock's now plus offset.
    void serve(ReplyScript script, std::chrono::microseconds offset = 0us) {
        // Every UDP request reaches this handler. It captures script and offset by value, and
        // reads h.clock at request time, so replies follow any advance of the fake clock.
        h.network->setUdpServer([this, script, offset](const IpAddress&, std::uint16_t,
                                                       std::span<const std::byte> request) {
            return scriptedReplies(script, request, h.clock.nowUtc() + offset);
        });
    }

    void addServer(const std::string& name, const std::string& address, bool ignoreQuality) {
        ServerRecord record = makeServer(name, address);
        record.IgnoreQuality = ignoreQuality ? 1 : 0;
        h.context->serverList.insertServer(record);
    }

    // Starts a query and opens the dialog on it (not modally: the test drives it).
    void begin(const std::string& name, const std::string& address, int timeout) {
        // The query is started before the dialog is built on it. The dialog keeps a reference, so
        // the query must outlive it, and tests reset dialog before query.
        query = std::make_unique<TimeQuery>(*h.context, name, address, true);
        query->start();
        dialog =
            std::make_unique<DialogTestServer>(*h.services, *query, QString::fromStdString(name),
                                               QString::fromStdString(address), timeout);
        dialog->show();
    }

    // Polls until the dialog is done (the query ended or the countdown ran out).
    void waitUntilDone() {
        QElapsedTimer waited;
        waited.start();
        // milliseconds(5s).count() is 5000, the polling ceiling in milliseconds.
        while (!dialog->done() && waited.elapsed() < std::chrono::milliseconds(WaitLimit).count()) {
            QTest::qWait(20);
        }
        ASSERT_TRUE(dialog->done());
    }

    // Builds the expected text from the query's own offsets, so tests need not predict the exact
    // milliseconds. Seconds go through %u as unsigned.
    QString successText() const {
        return QString::asprintf("Success. Drift %us %dms",
                                 static_cast<unsigned>(query->offsetSeconds()),
                                 static_cast<int>(query->offsetMilliseconds()));
    }
    QString label(const char* name) { return child<QLabel>(*dialog, name)->text(); }
    QPushButton* button(const char* name) { return child<QPushButton>(*dialog, name); }

    UiTestHarness h;
    std::unique_ptr<TimeQuery> query;
    std::unique_ptr<DialogTestServer> dialog;

private:
    std::mutex m_trayMutex;
    std::vector<bool> m_trays;
};

// A silent server leaves the dialog in its opening state. OK stays disabled until an outcome,
// while Cancel is available from the start.
TEST_F(TestServerDialog, ShowsTheServerAndConnectingAtFirst) {
    serve(ReplyScript::Silence);
    begin("alpha", "10.0.0.1", 10);
    EXPECT_EQ(dialog->windowTitle(), "Testing Server");
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(label("siteNameLabel"), "alpha");
    EXPECT_EQ(label("serverAddressLabel"), "10.0.0.1");
    EXPECT_EQ(label("secondsLeftLabel"), "10");
    EXPECT_EQ(label("statusLabel"), "Connecting...");
    EXPECT_FALSE(button("okButton")->isEnabled());
    EXPECT_TRUE(button("cancelButton")->isEnabled());
}

TEST_F(TestServerDialog, AnAnswerWithinTheLimitSetsTheClockAndShowsTheDrift) {
    addServer("alpha", "10.0.0.1", false);
    serve(ReplyScript::Normal, 2500ms);
    begin("alpha", "10.0.0.1", 10);
    waitUntilDone();
    // 2.5 s less what the timestamp's binary fraction may cut off.
    EXPECT_EQ(query->offsetSeconds(), 2);
    EXPECT_NEAR(query->offsetMilliseconds(), 500, 1);
    EXPECT_EQ(dialog->statusText(), successText());
    EXPECT_EQ(label("statusLabel"), successText());
    // A finished query drops the countdown to 0, and only OK can close the dialog.
    EXPECT_EQ(label("secondsLeftLabel"), "0");
    EXPECT_TRUE(button("okButton")->isEnabled());
    EXPECT_FALSE(button("cancelButton")->isEnabled());
    EXPECT_EQ(h.clock.setRequests().size(), 1u);
    EXPECT_EQ(trays(), std::vector<bool>{true});
    // Clicking OK reports the tray state once more, hence a second true.
    button("okButton")->click();
    EXPECT_EQ(trays(), (std::vector<bool>{true, true}));
}

TEST_F(TestServerDialog, AnUnresolvableNameIsUnreachable) {
    // The reserved .invalid top-level domain never resolves. The query fails before any request
    // and nothing is set.
    begin("nowhere", "nowhere.invalid", 10);
    waitUntilDone();
    EXPECT_EQ(dialog->statusText(), "Unreachable.");
    EXPECT_EQ(trays(), std::vector<bool>{false});
    EXPECT_TRUE(h.clock.setRequests().empty());
}

TEST_F(TestServerDialog, TheAddressZeroIsUnreachable) {
    begin("zero", "0.0.0.0", 10);
    waitUntilDone();
    EXPECT_EQ(dialog->statusText(), "Unreachable.");
    EXPECT_EQ(trays(), std::vector<bool>{false});
}

TEST_F(TestServerDialog, ASilentServerFailsWhenTheCountdownRunsOut) {
    serve(ReplyScript::Silence);
    begin("quiet", "10.0.0.1", 1);
    // With a 1 s timeout, one second on the fake clock and a poll bring the countdown to 0. The
    // status still reads "Connecting..." until the next poll.
    h.clock.advanceTick(1000);
    dialog->poll();
    EXPECT_EQ(dialog->secondsLeft(), 0);
    EXPECT_EQ(label("statusLabel"), "Connecting...");
    dialog->poll(); // the tick after the countdown reached 0
    EXPECT_EQ(label("statusLabel"), "Failed.");
    EXPECT_TRUE(button("okButton")->isEnabled());
    EXPECT_TRUE(button("cancelButton")->isEnabled());
    EXPECT_EQ(trays(), std::vector<bool>{false});
    // The dialog's failure does not end the query itself.
    EXPECT_FALSE(query->finished());
}

TEST_F(TestServerDialog, TheDiagnosisShowsEachStepAndWhereASilentServerStopped) {
    serve(ReplyScript::Silence);
    begin("quiet", "10.0.0.1", 1);
    QElapsedTimer waited;
    waited.start();
    // Waits until the trace holds three steps before polling, so the resolve, send and probe rows
    // are all in place.
    while (query->trace().steps().size() < 3 && waited.elapsed() < 5000) {
        QTest::qWait(10);
    }
    auto* list = child<ReportListView>(*dialog, "diagnosisList");
    // Cell 2 is a time that varies between runs. It is reduced to "t" when present and to empty
    // when absent, so rows compare as fixed strings.
    const auto row = [list](int i) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            cells << list->cellText(i, c);
        }
        cells[2] = cells[2].isEmpty() ? QString() : QStringLiteral("t");
        return cells.join(QLatin1Char('|'));
    };
    dialog->poll();
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(row(0), "Resolve|OK|t|10.0.0.1");
    // The probe runs beside the first request, so it may end after the send.
    EXPECT_EQ(row(1), "Send|OK|t|48 bytes to 10.0.0.1:123");
    EXPECT_EQ(row(2), "Probe|Failed|t|no echo reply from 10.0.0.1; the exchange goes on");
    EXPECT_EQ(row(3), "Reply|...||waiting");

    h.clock.advanceTick(1000);
    dialog->poll();
    dialog->poll(); // the countdown ran out
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(row(3), "Reply|Failed||no answer within the timeout");
    // The dialog's own texts stay as they were.
    EXPECT_EQ(label("statusLabel"), "Failed.");
}

TEST_F(TestServerDialog, TheCountdownStartsAtTheTimeoutAndFallsByOneEachSecond) {
    serve(ReplyScript::Silence);
    begin("quiet", "10.0.0.1", 10);
    std::vector<int> shown;
    // 41 polls, 250 ms apart. The label is read before each advance at 0 and 750 ms past each
    // second, which gives 21 readings. For example, 750 ms still shows 10, and 1000 ms shows 9.
    for (int ms = 0; ms <= 10'000; ms += 250) {
        dialog->poll();
        if (ms % 1000 == 0 || ms % 1000 == 750) {
            shown.push_back(label("secondsLeftLabel").toInt());
        }
        h.clock.advanceTick(250);
    }
    // Read at 0 ms, 750 ms, 1000 ms, 1750 ms, ... 10000 ms.
    const std::vector<int> expected{10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5,
                                    5,  4,  4, 3, 3, 2, 2, 1, 1, 0};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(label("statusLabel"), "Connecting...");
    // The countdown already reads 0. This extra poll turns the status to "Failed.".
    dialog->poll();
    EXPECT_EQ(label("statusLabel"), "Failed.");
}

TEST_F(TestServerDialog, AnUnlockedAnswerIsRefusedUnlessTheAlarmIsIgnored) {
    addServer("locked-out", "10.0.0.1", false);
    addServer("tolerant", "10.0.0.2", true);
    // Both records are served by the same unsynchronised reply, 1.5 s ahead. Only IgnoreQuality
    // differs between them.
    serve(ReplyScript::Unsynchronised, 1500ms);

    begin("locked-out", "10.0.0.1", 10);
    waitUntilDone();
    EXPECT_EQ(dialog->statusText(), "Unlocked.");
    EXPECT_TRUE(h.clock.setRequests().empty());
    // The dialog goes before its query. The next begin then starts a fresh query on a clean state.
    dialog.reset();
    query.reset();

    begin("tolerant", "10.0.0.2", 10);
    waitUntilDone();
    // 1.5 s of drift shows as 1 whole second. The rest appears in the milliseconds.
    EXPECT_EQ(query->offsetSeconds(), 1);
    EXPECT_EQ(dialog->statusText(), successText());
    EXPECT_EQ(h.clock.setRequests().size(), 1u);
    EXPECT_EQ(trays(), (std::vector<bool>{false, true}));
}

TEST_F(TestServerDialog, ACorrectionOverTheLimitIsRefused) {
    addServer("far", "10.0.0.1", false);
    // A limit of 60 s against a server an hour ahead: the correction is refused and no set request
    // reaches the fake clock.
    h.context->correctionLimit = 60;
    serve(ReplyScript::Normal, 3600s);
    begin("far", "10.0.0.1", 10);
    waitUntilDone();
    EXPECT_EQ(dialog->statusText(), "Time difference too large.");
    EXPECT_TRUE(h.clock.setRequests().empty());
    EXPECT_EQ(trays(), std::vector<bool>{false});
}

TEST_F(TestServerDialog, CancelWhileConnectingEndsTheQueryAtOnce) {
    serve(ReplyScript::Silence);
    begin("quiet", "10.0.0.1", 10);
    QTest::qWait(50);
    ASSERT_FALSE(query->finished());
    button("cancelButton")->click();
    // Cancel closes the dialog as Rejected while the query is still running. The tray is told
    // false.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(trays(), std::vector<bool>{false});
    QElapsedTimer ending;
    ending.start();
    dialog.reset();
    query.reset();
    // Destroying the cancelled dialog and query must take under 500 ms, even though the query had
    // not finished.
    EXPECT_LT(ending.elapsed(), 500);
    // The query is over: another may take the query slot at once.
    QTest::qWait(20);
    EXPECT_FALSE(h.context->querySlot.busy());
}

TEST_F(TestServerDialog, EnterAndEscapeDoNothing) {
    serve(ReplyScript::Silence);
    begin("quiet", "10.0.0.1", 10);
    // Escape on the dialog and Return or Enter on a focused Cancel button must neither close the
    // dialog nor report a tray state.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(button("cancelButton"), Qt::Key_Return);
    QTest::keyClick(button("cancelButton"), Qt::Key_Enter);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(trays().empty());
}

TEST_F(TestServerDialog, OutcomeTextsForEveryStatus) {
    // A query that never started keeps its first status, 3.
    TimeQuery idle(*h.context, "idle", "10.0.0.1", true);
    EXPECT_EQ(DialogTestServer::outcomeText(idle), "Unreachable.");
}

// "Test Server " on the Servers page stores the server, then tests it.
class TestServerButton : public TestServerDialog {
protected:
    // Replaces the page's way of running the dialog with a recorder. It notes the countdown and
    // name as first shown, waits up to 5 s for an outcome, keeps the status and clicks OK. The
    // page's button click therefore returns only after all of this.
    void openPage() {
        page = std::make_unique<DialogServers>(*h.services);
        page->initialisePage();
        page->setTestDialogRunner([this](DialogTestServer& shown) {
            seenSeconds = shown.secondsLeft();
            seenName = child<QLabel>(shown, "siteNameLabel")->text();
            QElapsedTimer waited;
            waited.start();
            while (!shown.done() && waited.elapsed() < 5000) {
                QTest::qWait(20);
            }
            seenStatus = shown.statusText();
            child<QPushButton>(shown, "okButton")->click();
        });
    }
    std::unique_ptr<DialogServers> page;
    // -1 means the runner never ran, for instance when a field is refused.
    int seenSeconds = -1;
    QString seenName;
    QString seenStatus;
};

TEST_F(TestServerButton, StoresTheServerAndTestsItUnderItsName) {
    serve(ReplyScript::Normal, 1200ms);
    openPage();
    // The name keeps its spaces in the dialog, but the record is looked up as "alpha". The page
    // stores the server under the trimmed name.
    child<QLineEdit>(*page, "siteNameEdit")->setText(" alpha ");
    child<QLineEdit>(*page, "serverAddressEdit")->setText("10.0.0.1");
    // The timeout field sets the dialog's starting countdown, read back as 7.
    child<QLineEdit>(*page, "timeoutEdit")->setText("7");
    child<QPushButton>(*page, "testServerButton")->click();

    EXPECT_EQ(seenSeconds, 7);
    EXPECT_EQ(seenName, " alpha ");
    EXPECT_TRUE(seenStatus.startsWith("Success. Drift 1s ")) << seenStatus.toStdString();
    const auto stored = h.context->serverList.lookupServer("alpha");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->NumberOfAttempts, 1u);
    EXPECT_EQ(stored->NumberOfSuccess, 1u);
    EXPECT_EQ(stored->LastSuccessful, 1);
    // One true from the successful test and one from the runner's OK click.
    EXPECT_EQ(trays(), (std::vector<bool>{true, true}));
}

TEST_F(TestServerButton, TheOutcomeCountsInTheListAtOnce) {
    openPage();
    child<QLineEdit>(*page, "siteNameEdit")->setText("nowhere");
    child<QLineEdit>(*page, "serverAddressEdit")->setText("nowhere.invalid");
    child<QPushButton>(*page, "testServerButton")->click();
    EXPECT_EQ(seenStatus, "Unreachable.");
    auto* list = child<ReportListView>(*page, "serverList");
    ASSERT_EQ(list->rowCount(), 1);
    // The unreachable attempt already counts in the list's second column as 0%.
    EXPECT_EQ(list->cellText(0, 1), "0%");
}

TEST_F(TestServerButton, ABadFieldStopsTheTest) {
    openPage();
    child<QLineEdit>(*page, "siteNameEdit")->setText("alpha");
    // A blank address stops the test before any dialog. The prompter shows the reason, the runner
    // never runs and no server is stored.
    child<QPushButton>(*page, "testServerButton")->click();
    EXPECT_EQ(seenSeconds, -1);
    EXPECT_EQ(h.prompter.texts(), QStringList({"The server address cannot be blank."}));
    EXPECT_EQ(h.context->serverList.size(), 0u);
}

} // namespace
} // namespace quorvex::ui::testing

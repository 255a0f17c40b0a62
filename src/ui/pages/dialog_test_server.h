#pragma once
// "Testing Server": watches one running test of a server and shows its
// outcome, with a countdown of the seconds left until the server's timeout.
// The test runs on the event loop beside the dialog (a query of the window's
// own, or the time service's); the dialog only looks at it every 150 ms and
// never waits for it. Its owner destroys the test when the dialog has closed,
// which stops a query of the window's own still running at once. A test the
// service runs is always answered when it ends: the dialog then waits past
// the countdown for that answer, and shows a refusal in a message box.
//
// Below the outcome, the diagnosis: each step of the query (resolve, probe,
// send, reply, judgement) with its result, when it ended and what happened,
// so that the user sees why a server fails.
//
// Object names: "siteNameLabel", "serverAddressLabel", "secondsLeftLabel",
// "statusLabel", "diagnosisList", "okButton", "cancelButton".

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace quorvex {
class TimeQuery;
}

namespace quorvex::ui {

struct AppServices;
class ReportListView;
class ServerTest;

class DialogTestServer : public QDialog {
    Q_OBJECT

public:
    static constexpr int PollPeriodMs = 150;

    // secondsLeft: the server's timeout, seconds; the countdown starts there.
    DialogTestServer(AppServices& services, const ServerTest& test, QString siteName,
                     QString serverAddress, std::int32_t secondsLeft, QWidget* parent = nullptr);
    // Watches a query of the window's own engine.
    DialogTestServer(AppServices& services, const TimeQuery& query, QString siteName,
                     QString serverAddress, std::int32_t secondsLeft, QWidget* parent = nullptr);
    ~DialogTestServer() override;

    std::int32_t secondsLeft() const { return m_secondsLeft; }
    QString statusText() const { return m_statusText; }
    bool done() const { return m_done; }

    // The text for a test that has ended.
    static QString outcomeText(const ServerTest& test);
    static QString outcomeText(const TimeQuery& query);

public slots:
    // One poll of the query (the 150 ms timer runs it).
    void poll();
    void accept() override; // OK
    void reject() override; // Cancel, the close box

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // test, or the owned one when test is none.
    DialogTestServer(AppServices& services, std::unique_ptr<ServerTest> owned,
                     const ServerTest* test, QString siteName, QString serverAddress,
                     std::int32_t secondsLeft, QWidget* parent);
    void showFields();
    // The steps the query has reported, and the one it is at.
    void showDiagnosis();
    void finish();
    void setTrayIconState(bool synchronized);

    AppServices& m_services;
    std::unique_ptr<ServerTest> m_ownedTest;
    const ServerTest& m_test;
    QString m_siteName;
    QString m_serverAddress;
    std::int32_t m_secondsLeft;
    QString m_statusText;
    std::int32_t m_elapsedSeconds = 0;
    std::int32_t m_initialSeconds;
    std::uint32_t m_startTick = 0; // ms
    bool m_done = false;

    QLabel* m_siteNameLabel;
    QLabel* m_serverAddressLabel;
    QLabel* m_secondsLeftLabel;
    QLabel* m_statusLabel;
    ReportListView* m_diagnosis;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QTimer* m_timer;
};

} // namespace quorvex::ui

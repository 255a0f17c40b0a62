/*
 * Runs the modal dialog that watches one server test: a 150 ms timer calls poll, which counts down
 * from the server's timeout by the clock's millisecond ticks and ends either in finish, once the
 * test has finished, or when the countdown runs out. Each poll rewrites the four labels and
 * rebuilds the diagnosis rows from the test's steps. The test is read through m_test, which refers
 * either to a test the caller keeps or to a QueryServerTest the dialog owns around a TimeQuery.
 * The end of the test, OK and Cancel each report a state through the tray callback of the
 * services.
 */
#include "pages/dialog_test_server.h"

#include "app/app_services.h"
#include "app/message_prompter.h"
#include "app/query_server_test.h"
#include "app/server_test.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "pages/report_list_view.h"
#include "platform/system_clock.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex::ui {

namespace {
// Only key presses count: Return from the main keys, Enter from the keypad, and Escape.
bool isEnterOrEscape(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A left-aligned value label at least 150 pixels wide, carrying the given object name.
QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMinimumWidth(150);
    return label;
}
} // namespace

// Wraps the query in a QueryServerTest the dialog owns and passes no outside test, so m_test ends
// up referring to the owned one.
DialogTestServer::DialogTestServer(AppServices& services, const TimeQuery& query, QString siteName,
                                   QString serverAddress, std::int32_t secondsLeft, QWidget* parent)
    : DialogTestServer(services, std::make_unique<QueryServerTest>(query), nullptr,
                       std::move(siteName), std::move(serverAddress), secondsLeft, parent) {}

// Keeps only a reference: the test must stay alive as long as the dialog polls it.
DialogTestServer::DialogTestServer(AppServices& services, const ServerTest& test, QString siteName,
                                   QString serverAddress, std::int32_t secondsLeft, QWidget* parent)
    : DialogTestServer(services, nullptr, &test, std::move(siteName), std::move(serverAddress),
                       secondsLeft, parent) {}

// m_ownedTest is declared before m_test, so it is already set when m_test binds to *m_ownedTest in
// the case without an outside test; swapping the two declarations would bind m_test through an
// empty pointer. Diagnosis columns at the width of 560 set below: 93, 70 and 56, and What happened
// gets the rest, 341.
DialogTestServer::DialogTestServer(AppServices& services, std::unique_ptr<ServerTest> owned,
                                   const ServerTest* test, QString siteName, QString serverAddress,
                                   std::int32_t secondsLeft, QWidget* parent)
    : QDialog(parent), m_services(services), m_ownedTest(std::move(owned)),
      m_test(test ? *test : *m_ownedTest), m_siteName(std::move(siteName)),
      m_serverAddress(std::move(serverAddress)), m_secondsLeft(secondsLeft),
      m_initialSeconds(secondsLeft), m_siteNameLabel(valueLabel(this, "siteNameLabel")),
      m_serverAddressLabel(valueLabel(this, "serverAddressLabel")),
      m_secondsLeftLabel(valueLabel(this, "secondsLeftLabel")),
      m_statusLabel(valueLabel(this, "statusLabel")),
      m_diagnosis(new ReportListView(
          {{QStringLiteral("Step"), Qt::AlignLeft, [](int w) { return w / 6; }},
           {QStringLiteral("Result"), Qt::AlignLeft, [](int w) { return w / 8; }},
           {QStringLiteral("ms"), Qt::AlignRight, [](int w) { return w / 10; }},
           {QStringLiteral("What happened"), Qt::AlignLeft,
            [](int w) { return w - w / 6 - w / 8 - w / 10; }}},
          this)),
      m_okButton(new QPushButton(QStringLiteral("OK"), this)),
      m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("DialogTestServer"));
    setWindowTitle(QStringLiteral("Testing Server"));
    setModal(true);
    // Keeps the close box and drops the help, maximise and minimise buttons.
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint & ~Qt::WindowMinimizeButtonHint);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_okButton->setDefault(true);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    const char* captions[] = {"Name", "Address", "Seconds Left", "Status"};
    QLabel* values[] = {m_siteNameLabel, m_serverAddressLabel, m_secondsLeftLabel, m_statusLabel};
    for (int row = 0; row < 4; ++row) {
        auto* caption = new QLabel(QString::fromLatin1(captions[row]), this);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addWidget(values[row], row, 1);
    }
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addSpacing(16);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    m_diagnosis->setObjectName(QStringLiteral("diagnosisList"));
    m_diagnosis->setAccessibleName(QStringLiteral("Diagnosis"));
    m_diagnosis->setSelectionMode(QAbstractItemView::NoSelection);
    m_diagnosis->setFocusPolicy(Qt::NoFocus);
    // As tall as eight lines of the list's font, whatever the number of rows.
    m_diagnosis->setFixedSize(560, m_diagnosis->fontMetrics().height() * 8);
    m_diagnosis->setToolTip(QStringLiteral("Each step of the test, with what happened."));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(m_diagnosis);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Enter and Escape do nothing here: the dialog closes with its buttons or
    // its close box only.
    m_okButton->installEventFilter(this);
    // A focused button sees a key before the dialog's keyPressEvent, so both buttons get the
    // filter.
    m_cancelButton->installEventFilter(this);
    connect(m_okButton, &QPushButton::clicked, this, &DialogTestServer::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &DialogTestServer::reject);

    // OK stays off until the test ends or the countdown runs out; Cancel can end the wait at any
    // time until then.
    m_okButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_statusText = QStringLiteral("Connecting...");
    showFields();
    m_done = false;
    m_elapsedSeconds = 0;
    // The starting tick every elapsed time is measured from.
    m_startTick = m_services.context.clock().tickCount();
    connect(m_timer, &QTimer::timeout, this, &DialogTestServer::poll);
    m_timer->start(PollPeriodMs);
}

DialogTestServer::~DialogTestServer() = default;

QString DialogTestServer::outcomeText(const TimeQuery& query) {
    return outcomeText(QueryServerTest(query));
}

// A handled test reads as a drift, for example 2 seconds and 350 ms as Success. Drift 2s 350ms;
// otherwise its status is named, and any status not named in the switch reads Timed out.
QString DialogTestServer::outcomeText(const ServerTest& test) {
    if (test.handled()) {
        // The offset is a magnitude; its seconds are printed unsigned.
        return QString::asprintf("Success. Drift %us %dms",
                                 static_cast<unsigned>(test.offsetSeconds()),
                                 static_cast<int>(test.offsetMilliseconds()));
    }
    switch (test.status()) {
    case QueryStatus::Available:
        return QStringLiteral("Available.");
    case QueryStatus::Unresponsive:
        return QStringLiteral("Unresponsive.");
    case QueryStatus::Unreachable:
        return QStringLiteral("Unreachable.");
    case QueryStatus::Unlocked:
        return QStringLiteral("Unlocked.");
    case QueryStatus::TooMuchDrift:
        return QStringLiteral("Time difference too large.");
    }
    return QStringLiteral("Timed out.");
}

// The checks run in this order: a dialog already done stops its timer; a test answered at its end
// waits past zero without updating the fields; otherwise zero ends the countdown; a running test
// gets its count updated; and a finished one goes to finish.
void DialogTestServer::poll() {
    if (m_done) {
        m_timer->stop();
        return;
    }
    if (m_secondsLeft <= 0 && m_test.answeredAtItsEnd() && !m_test.finished()) {
        // The service ends its test at the server's timeout and then answers:
        // its outcome, not the countdown, ends this one.
        return;
    }
    if (m_secondsLeft <= 0 && !m_test.answeredAtItsEnd()) {
        // The countdown ran out.
        m_okButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        if (!m_test.finished()) {
            m_statusText = QStringLiteral("Failed.");
        }
        setTrayIconState(false);
        m_timer->stop();
        m_done = true;
        showFields();
        return;
    }
    if (!m_test.finished()) {
        // Whole seconds since the start; the tick wraps, so the difference is
        // taken in unsigned 32-bit arithmetic.
        const std::uint32_t elapsedMs = m_services.context.clock().tickCount() - m_startTick;
        // For example, 3450 ms after the start with a 10-second timeout: 3 whole seconds, 7 left.
        // If the tick wraps from 4294966296 to 500, the difference is still 1500.
        m_elapsedSeconds = static_cast<std::int32_t>(elapsedMs / 1000);
        m_secondsLeft = m_initialSeconds - m_elapsedSeconds;
        showFields();
        return;
    }
    finish();
}

// A refusal turns the status into Failed. whatever the outcome; the timer is stopped and the
// fields are shown before the refusal's message box. m_done is set after showFields, so a step
// still under way is shown as waiting, not as failed.
void DialogTestServer::finish() {
    const QString refusal = m_test.refusal();
    m_statusText = refusal.isEmpty() ? outcomeText(m_test) : QStringLiteral("Failed.");
    m_secondsLeft = 0;
    m_okButton->setEnabled(true);
    m_cancelButton->setEnabled(false);
    m_timer->stop();
    showFields();
    m_done = true;
    setTrayIconState(m_test.handled());
    if (!refusal.isEmpty()) {
        m_services.prompter.inform(this, windowTitle(), refusal);
    }
}

void DialogTestServer::showFields() {
    m_siteNameLabel->setText(m_siteName);
    m_serverAddressLabel->setText(m_serverAddress);
    m_secondsLeftLabel->setText(QString::number(m_secondsLeft));
    m_statusLabel->setText(m_statusText);
    showDiagnosis();
}

// Rebuilt from the start on each call: one row per reported step with its result, its milliseconds
// and its detail.
void DialogTestServer::showDiagnosis() {
    m_diagnosis->clear();
    for (const ServerTestStep& step : m_test.steps()) {
        m_diagnosis->appendRow({step.name,
                                step.passed ? QStringLiteral("OK") : QStringLiteral("Failed"),
                                QString::number(step.elapsedMs), step.detail});
    }
    // The step the test is at: still running, or where a countdown left it.
    if (const std::optional<QString> next = m_test.stepUnderWay()) {
        // Failed only when the dialog is done with no seconds left, as after the countdown branch
        // of poll, which sets m_done before showing the fields.
        const bool stuck = m_done && m_secondsLeft <= 0;
        m_diagnosis->appendRow(
            {*next, stuck ? QStringLiteral("Failed") : QStringLiteral("..."), QString(),
             stuck ? QStringLiteral("no answer within the timeout") : QStringLiteral("waiting")});
    }
}

// The callback may be empty; then the state goes nowhere.
void DialogTestServer::setTrayIconState(bool synchronized) {
    if (m_services.setTrayIconState) {
        m_services.setTrayIconState(synchronized);
    }
}

void DialogTestServer::accept() {
    setTrayIconState(true);
    QDialog::accept();
}

void DialogTestServer::reject() {
    setTrayIconState(false);
    QDialog::reject();
}

// Swallowing them keeps QDialog from accepting on Enter or rejecting on Escape.
void DialogTestServer::keyPressEvent(QKeyEvent* event) {
    if (isEnterOrEscape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returning true stops the key before it reaches the watched button.
bool DialogTestServer::eventFilter(QObject* watched, QEvent* event) {
    if (isEnterOrEscape(event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorvex::ui

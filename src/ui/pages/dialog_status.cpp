/*
 * Shows the server status list and the event log with its logging flag and day count.
 * m_historyDays and m_loggingEnabled sit between the controls and the front: takeValues moves
 * control values into them and on to the front, while initialisePage and logSettingsChanged copy
 * the front's values into them and onto the controls through showValues. The page registers itself
 * in the services when initialised and clears that entry on destruction. The front's three change
 * signals drive the rebuilding of the rows, the events and the settings.
 */
#include "pages/dialog_status.h"

#include "app/message_prompter.h"
#include "app/service_front.h"
#include "config/server_status_words.h"
#include "pages/field_exchange.h"
#include "pages/report_list_view.h"
#include "pages/spin_button.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quorvex::ui {

namespace {
// Ten seconds, the time each tooltip of the page stays up.
constexpr int TooltipDurationMs = 10'000;
} // namespace

DialogStatus::DialogStatus(AppServices& services, QWidget* parent) : CTabPage(services, parent) {
    setObjectName(QStringLiteral("DialogStatus"));
    buildControls();
}

// Clears the entry only when it still names this page, so a page registered after this one keeps
// its entry.
DialogStatus::~DialogStatus() {
    if (services().statusPage == this) {
        services().statusPage = nullptr;
    }
}

// Builds the list, the log group and the tooltips, then shows the member defaults (one day,
// logging on) until initialisePage reads the front. Column widths for a width of 800: a quarter is
// 200, so status and quality get 200 each, success gets 400 / 3 = 133 and the name 800 - 600 + 66
// = 266, together 799.
void DialogStatus::buildControls() {
    // Columns: the name takes what the three others leave; a = a quarter of the width.
    m_list = new ReportListView(
        {{QStringLiteral("Servers"), Qt::AlignLeft,
          [](int w) { return w - 3 * (w / 4) + (w / 4) / 3; }},
         {QStringLiteral("Recent Status"), Qt::AlignLeft, [](int w) { return w / 4; }},
         {QStringLiteral("Recent Quality"), Qt::AlignLeft, [](int w) { return w / 4; }},
         {QStringLiteral("Success"), Qt::AlignRight, [](int w) { return (2 * (w / 4)) / 3; }}},
        this);
    m_list->setObjectName(QStringLiteral("serverStatusList"));
    m_list->setMinimumSize(400, 140);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);

    auto* group = new QGroupBox(QStringLiteral("Log File"), this);
    m_eventBox = new QPlainTextEdit(group);
    m_eventBox->setObjectName(QStringLiteral("eventBox"));
    m_eventBox->setReadOnly(true);
    // The box only ever gets whole texts from showEvents, so no undo history is kept.
    m_eventBox->setUndoRedoEnabled(false);
    m_eventBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_eventBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_eventBox->setMinimumHeight(80);
    m_enableLoggingCheck = new QCheckBox(QStringLiteral("Enable Logging"), group);
    m_enableLoggingCheck->setObjectName(QStringLiteral("enableLoggingCheck"));
    m_clearLogfileButton = new QPushButton(QStringLiteral("Clear Logfile"), group);
    m_clearLogfileButton->setObjectName(QStringLiteral("clearLogfileButton"));
    m_historyDaysSpin = new SpinButton(group);
    m_historyDaysSpin->setObjectName(QStringLiteral("historyDaysSpin"));
    m_historyDaysEdit = new QLineEdit(group);
    m_historyDaysEdit->setObjectName(QStringLiteral("historyDaysEdit"));
    m_historyDaysEdit->setFixedWidth(52);
    m_historyDaysEdit->setMaxLength(10);
    m_historyDaysSpin->setBuddy(m_historyDaysEdit);
    m_historyDaysSpin->setRange(0, 100);
    m_historyDaysSpin->setFieldName(QStringLiteral("Days of history"));
    m_list->setAccessibleName(QStringLiteral("Server status"));
    m_eventBox->setAccessibleName(QStringLiteral("Events"));

    auto* settings = new QHBoxLayout();
    settings->addWidget(m_enableLoggingCheck);
    settings->addSpacing(8);
    settings->addWidget(m_clearLogfileButton);
    settings->addSpacing(12);
    settings->addWidget(new QLabel(QStringLiteral("Maintain"), group));
    settings->addWidget(m_historyDaysSpin);
    settings->addWidget(m_historyDaysEdit);
    settings->addWidget(new QLabel(QStringLiteral("day(s) of history."), group));
    settings->addStretch(1);
    auto* log = new QVBoxLayout(group);
    log->addWidget(m_eventBox, 1);
    log->addLayout(settings);

    auto* page = new QVBoxLayout(this);
    page->addWidget(m_list, 5);
    page->addWidget(group, 4);

    const std::pair<QWidget*, const char*> tips[] = {
        {m_enableLoggingCheck, "Turn on error-logging."},
        {m_historyDaysEdit, "Keeps the log for this many days."},
        {m_historyDaysSpin, "Keeps the log for this many days."},
        {m_clearLogfileButton, "Clears the event log."},
        {m_list, "Status of every server, availability and reliability."},
    };
    for (const auto& [widget, text] : tips) {
        widget->setToolTip(QString::fromLatin1(text));
        widget->setToolTipDuration(TooltipDurationMs);
    }

    // clicked is emitted for user clicks only, so setChecked in showValues never runs takeValues.
    connect(m_enableLoggingCheck, &QCheckBox::clicked, this, &DialogStatus::enableLoggingClicked);
    connect(m_clearLogfileButton, &QPushButton::clicked, this, &DialogStatus::clearLogfileClicked);
    showValues();
}

// Can run more than once: the list is emptied before it is rebuilt, and Qt::UniqueConnection keeps
// each of the three signals connected once, so a second call does not make every change refresh
// twice.
void DialogStatus::initialisePage() {
    m_list->clear();
    services().statusPage = this;
    // With the engine in this process, the first ask attaches the event list
    // and loads the log file.
    const LogSettings settings = front().logSettings();
    m_historyDays = settings.historyDays;
    refreshServerStatus();
    m_loggingEnabled = settings.loggingEnabled;
    showValues();
    showEvents();
    connect(&front(), &ServiceFront::serversChanged, this, &DialogStatus::refreshServerStatus,
            Qt::UniqueConnection);
    connect(&front(), &ServiceFront::eventsChanged, this, &DialogStatus::showEvents,
            Qt::UniqueConnection);
    connect(&front(), &ServiceFront::logSettingsChanged, this, &DialogStatus::logSettingsChanged,
            Qt::UniqueConnection);
}

// If takeValues refuses the day count, both members keep their earlier values, and those are what
// is stored here.
void DialogStatus::finalisePage() {
    // No message boxes while the program ends: a refused day count keeps the
    // value in effect.
    takeValues(true);
    front().setLogSettings({m_historyDays, m_loggingEnabled}, true);
}

// When the front's settings equal the page's own, as right after takeValues handed them over, the
// controls are left as they are; only a different pair is copied and shown.
void DialogStatus::logSettingsChanged() {
    const LogSettings settings = front().logSettings();
    if (settings == LogSettings{m_historyDays, m_loggingEnabled}) {
        return;
    }
    m_historyDays = settings.historyDays;
    m_loggingEnabled = settings.loggingEnabled;
    showValues();
}

// Rebuilt in full on every serversChanged: four texts per server, the name and the three words
// serverStatusWords gives for its record.
void DialogStatus::refreshServerStatus() {
    m_list->clear();
    for (const ServerRecord& record : front().servers()) {
        const ServerStatusWords words = serverStatusWords(record);
        m_list->appendRow(
            {QString::fromStdString(record.ServerName), QString::fromStdString(words.recentStatus),
             QString::fromStdString(words.recentQuality), QString::fromStdString(words.success)});
    }
    // A status list has no current row to highlight.
    m_list->setCurrentItem(nullptr);
}

// days starts at the value in effect and is changed only by a field that parses. For example, 12
// passes and is handed over with the checkbox state; 45 fails the range check against
// MaxHistoryDays (30), the method returns false and neither member changes.
bool DialogStatus::takeValues(bool quiet) {
    FieldExchange exchange(this, services().prompter);
    exchange.setQuiet(quiet);
    std::uint32_t days = m_historyDays;
    // A day count out of range is not taken: the one in effect stays.
    if (!exchange.unsignedField(m_historyDaysEdit, days) ||
        !exchange.rangeCheck(m_historyDaysEdit, days, 0, MaxHistoryDays)) {
        return false;
    }
    m_historyDays = days;
    m_loggingEnabled = m_enableLoggingCheck->isChecked();
    front().setLogSettings({m_historyDays, m_loggingEnabled});
    return true;
}

void DialogStatus::enableLoggingClicked() {
    takeValues();
}

// The settings are taken first, whatever the answer; the result of takeValues is not checked, so
// the question comes even after a refused day count, and the events are cleared only on a yes.
void DialogStatus::clearLogfileClicked() {
    takeValues();
    if (services().prompter.ask(this, QStringLiteral("Clear All Events"),
                                QStringLiteral("Are you sure?"))) {
        front().clearEvents();
    }
}

void DialogStatus::showValues() {
    m_historyDaysEdit->setText(QString::number(m_historyDays));
    m_enableLoggingCheck->setChecked(m_loggingEnabled);
}

// m_eventsShown makes the first call always fill the box, even with an empty list that equals the
// empty m_shownEvents; later calls leave the box, its cursor and its scroll position alone when
// nothing changed.
void DialogStatus::showEvents() {
    QStringList lines = front().events();
    if (m_eventsShown && lines == m_shownEvents) {
        return;
    }
    m_eventsShown = true;
    m_shownEvents = std::move(lines);
    m_eventBox->setPlainText(m_shownEvents.join(QLatin1Char('\n')));
    // Newest events are at the top: keep the top in view.
    m_eventBox->moveCursor(QTextCursor::Start);
    m_eventBox->verticalScrollBar()->setValue(0);
}

} // namespace quorvex::ui

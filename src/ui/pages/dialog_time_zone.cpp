/*
 * Shows the current zone name and, side by side, UTC and local time in a 12-hour and a 24-hour
 * form plus the date, all rewritten by refreshClock from one reading of the system clock each time
 * onTimer runs. The button starts the first desktop date and time settings program found on the
 * path, keeps at most one running in m_tool, and tells the front when it exits; the destructor
 * stops a program still running.
 */
#include "pages/dialog_time_zone.h"

#include "engine/engine_context.h"
#include "engine/update_timer.h"
#include "platform/system_clock.h"

#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTime>
#include <QVBoxLayout>

namespace quorvex::ui {

namespace {

// Both forms always, whatever the locale prefers: hours 01 to 12 with the
// locale's AM/PM text, and hours 00 to 23 with a fixed suffix.
const QString kTime12 = QStringLiteral("hh:mm:ss Ap");
// The quoted part is literal text, so 14:05:09 reads 14:05:09 24HR, while kTime12 gives 02:05:09
// with the locale's PM text.
const QString kTime24 = QStringLiteral("HH:mm:ss' 24HR'");
const QString kDate = QStringLiteral("ddd, MMM dd yyyy");

// A read-only field without frame or focus; the tooltip is set only when one is given, and the
// 24-hour fields get none.
QLineEdit* clockField(const char* name, const char* tooltip, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    if (tooltip) {
        field->setToolTip(QString::fromLatin1(tooltip));
        field->setToolTipDuration(10000);
    }
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::NoFocus);
    // The widest texts of any common locale fit.
    field->setMinimumWidth(
        field->fontMetrics().horizontalAdvance(QStringLiteral("Wed, Sep 30 2026 MM")) + 8);
    // Looks like text on the page, not like an input box.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return field;
}

// Row 0 holds the 12-hour time beside Time:, row 1 the 24-hour time under it, row 2 is an empty
// gap of 8 pixels and row 3 holds the date beside Date:.
QGroupBox* clockGroup(const QString& title, QLineEdit* time12, QLineEdit* time24, QLineEdit* date,
                      QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(0);
    grid->addWidget(new QLabel(QStringLiteral("Time:"), group), 0, 0);
    grid->addWidget(time12, 0, 1);
    grid->addWidget(time24, 1, 1);
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(new QLabel(QStringLiteral("Date:"), group), 3, 0);
    grid->addWidget(date, 3, 1);
    grid->setColumnStretch(1, 1);
    return group;
}

QDate toDate(const CalendarTime& time) {
    return QDate(time.year, time.month, time.day);
}
// The time carries whole seconds, no milliseconds.
QTime toTime(const CalendarTime& time) {
    return QTime(time.hour, time.minute, time.second);
}

} // namespace

DialogTimeZone::DialogTimeZone(AppServices& services, QWidget* parent)
    : CTabPage(services, parent) {
    setObjectName(QStringLiteral("timeZonePage"));

    auto* zoneGroup = new QGroupBox(QStringLiteral("Current Timezone"), this);
    m_zoneName = new QLabel(zoneGroup);
    m_zoneName->setObjectName(QStringLiteral("zoneName"));
    m_zoneName->setToolTip(QStringLiteral("Your time zone."));
    m_zoneName->setToolTipDuration(10000);
    m_zoneName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_zoneName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // One text line plus 10 pixels for the sunken frame.
    m_zoneName->setMinimumHeight(m_zoneName->fontMetrics().height() + 10);
    auto* zoneLayout = new QVBoxLayout(zoneGroup);
    zoneLayout->addWidget(m_zoneName);

    m_utcTime12 = clockField("utcTime12", "Current UTC time.", this);
    m_utcTime24 = clockField("utcTime24", nullptr, this);
    m_utcDate = clockField("utcDate", "Current UTC date.", this);
    m_localTime12 = clockField("localTime12", "Current local time.", this);
    m_localTime24 = clockField("localTime24", nullptr, this);
    m_localDate = clockField("localDate", "Current local date.", this);
    // The group titles alone would announce three fields alike.
    m_utcTime12->setAccessibleName(QStringLiteral("UTC time"));
    m_utcTime24->setAccessibleName(QStringLiteral("UTC time, 24-hour"));
    m_utcDate->setAccessibleName(QStringLiteral("UTC date"));
    m_localTime12->setAccessibleName(QStringLiteral("Local time"));
    m_localTime24->setAccessibleName(QStringLiteral("Local time, 24-hour"));
    m_localDate->setAccessibleName(QStringLiteral("Local date"));
    auto* clocks = new QHBoxLayout;
    clocks->addWidget(clockGroup(QStringLiteral("UTC"), m_utcTime12, m_utcTime24, m_utcDate, this));
    clocks->addWidget(
        clockGroup(QStringLiteral("Local"), m_localTime12, m_localTime24, m_localDate, this));

    m_setTimeZone = new QPushButton(QStringLiteral("Set Time/TimeZone"), this);
    m_setTimeZone->setObjectName(QStringLiteral("setTimeZone"));
    m_setTimeZone->setToolTip(QStringLiteral("Opens the desktop's date and time settings."));
    m_setTimeZone->setToolTipDuration(10000);
    m_setTimeZone->setAutoDefault(false);
    m_setTimeZone->setMinimumWidth(m_setTimeZone->sizeHint().width() + 60);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_setTimeZone);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    auto* zoneRow = new QHBoxLayout;
    zoneRow->addStretch(1);
    // Stretch 4 between two of 1: the zone box takes about two thirds of the row, centred.
    zoneRow->addWidget(zoneGroup, 4);
    zoneRow->addStretch(1);
    layout->addLayout(zoneRow);
    layout->addLayout(clocks);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);
    // Keeps the content at the top of the page.
    layout->addStretch(1);

    connect(m_setTimeZone, &QPushButton::clicked, this, &DialogTimeZone::setTimeZoneClicked);
}

// The connections are cut before the program is stopped, so its finished signal no longer reaches
// toolFinished. It is asked to end, and killed if it has not ended within a second; the wait lasts
// at most about two seconds.
DialogTimeZone::~DialogTimeZone() {
    // A settings window still open when the program ends closes with it; its
    // end then asks for nothing.
    if (m_tool) {
        m_tool->disconnect(this);
        if (m_tool->state() != QProcess::NotRunning) {
            m_tool->terminate();
            if (!m_tool->waitForFinished(1000)) {
                m_tool->kill();
                m_tool->waitForFinished(1000);
            }
        }
    }
}

// refreshClock runs only from onTimer, so the fields stay blank until the first tick.
void DialogTimeZone::initialisePage() {
    subscribeTicks();
}

// The argument is not used.
void DialogTimeZone::onTimer(int) {
    refreshClock();
}

void DialogTimeZone::refreshClock() {
    const SystemClock& clock = services().context.clock();
    // One reading of the clock feeds both groups, so UTC and local show the same instant.
    const UtcTime now = clock.nowUtc();
    const CalendarTime utc = toUtcCalendar(now);
    const CalendarTime local = clock.toLocal(now);

    m_utcTime12->setText(m_locale.toString(toTime(utc), kTime12));
    m_utcTime24->setText(m_locale.toString(toTime(utc), kTime24));
    m_utcDate->setText(m_locale.toString(toDate(utc), kDate));
    m_localTime12->setText(m_locale.toString(toTime(local), kTime12));
    m_localTime24->setText(m_locale.toString(toTime(local), kTime24));
    m_localDate->setText(m_locale.toString(toDate(local), kDate));

    const ZoneInfo zone = clock.zoneInfo();
    // The daylight name while daylight time is in effect, otherwise the standard one; the leading
    // space keeps the text off the panel's edge.
    const std::string& name = isDaylightTime(zone) ? zone.daylightName : zone.standardName;
    m_zoneName->setText(QLatin1Char(' ') + QString::fromStdString(name));
}

// Tried in this order; the first program found on the path that starts is used. Entries with no
// arguments start the program as it is.
std::vector<SettingsTool> DialogTimeZone::settingsTools() {
    return {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("datetime")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_clock")}},
        {QStringLiteral("kcmshell6"), {QStringLiteral("kcm_clock")}},
        {QStringLiteral("kcmshell5"), {QStringLiteral("clock")}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("calendar")}},
        {QStringLiteral("mate-time-admin"), {}},
        {QStringLiteral("xfce4-datetime-settings"), {}},
    };
}

// True while the program is starting or running; an ended one stays in m_tool until the next click
// replaces it.
bool DialogTimeZone::settingsToolRunning() const {
    return m_tool && m_tool->state() != QProcess::NotRunning;
}

void DialogTimeZone::setTimeZoneClicked() {
    // A second click while a program runs starts no other; the front shows a status line instead.
    if (settingsToolRunning()) {
        front().showStatus("The date and time settings are open already.");
        return;
    }
    for (const SettingsTool& tool : settingsTools()) {
        const QString path = QStandardPaths::findExecutable(tool.program);
        if (path.isEmpty()) {
            continue;
        }
        // The previous, ended process is deleted before a new one is made.
        delete m_tool;
        m_tool = new QProcess(this);
        m_tool->setProgram(path);
        m_tool->setArguments(tool.arguments);
        // The tool's chatter is of no use here and must not fill a buffer.
        m_tool->setStandardOutputFile(QProcess::nullDevice());
        m_tool->setStandardErrorFile(QProcess::nullDevice());
        // Connected before the start, so the end of the program reaches toolFinished however soon
        // it comes.
        connect(m_tool, &QProcess::finished, this, &DialogTimeZone::toolFinished);
        m_tool->start();
        // Waits up to five seconds for the start, during which the page does not respond.
        if (m_tool->waitForStarted(5000)) {
            return;
        }
        // Found but not startable: try the next one.
        delete m_tool;
        m_tool = nullptr;
    }
    front().showStatus("No date and time settings tool found.");
}

// Runs for any exit of the program, normal or crashed; the destructor disconnects first, so it
// does not run at shutdown.
void DialogTimeZone::toolFinished() {
    // Whatever the user did there, the clock is synchronised again.
    front().clockSettingsClosed();
}

} // namespace quorvex::ui

#pragma once
// The Time/TimeZone page: UTC and local time (12-hour and 24-hour form) and
// date, and the zone's name, from the program's clock on every tick. Its
// button starts the desktop's own date and time settings without waiting for
// them; when they close, an update is asked for.
//
// Object names (control ids in brackets): "utcTime12" (1060), "utcTime24"
// (1061), "utcDate" (1048), "localTime12" (1062), "localTime24" (1063),
// "localDate" (1050), "zoneName" (1051), "setTimeZone" (1064).

#include "tab_view/c_tab_page.h"

#include <QLocale>
#include <QStringList>
#include <vector>

class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;

namespace quorvex::ui {

// One way to open the desktop's date and time settings.
struct SettingsTool {
    QString program;
    QStringList arguments;
};

class DialogTimeZone : public CTabPage {
    Q_OBJECT

public:
    explicit DialogTimeZone(AppServices& services, QWidget* parent = nullptr);
    ~DialogTimeZone() override;

    void initialisePage() override;
    void onTimer(int identifier) override;

    // Formats with this locale instead of the system's (tests).
    void setLocale(const QLocale& locale) { m_locale = locale; }
    // The tools tried in order; the first one installed on PATH is started.
    static std::vector<SettingsTool> settingsTools();

    void refreshClock();
    // Whether a settings tool started by the page is still open.
    bool settingsToolRunning() const;

public slots:
    void setTimeZoneClicked();

private:
    void toolFinished();

    QLocale m_locale; // the user's
    QLineEdit* m_utcTime12;
    QLineEdit* m_utcTime24;
    QLineEdit* m_utcDate;
    QLineEdit* m_localTime12;
    QLineEdit* m_localTime24;
    QLineEdit* m_localDate;
    QLabel* m_zoneName;
    QPushButton* m_setTimeZone;
    QProcess* m_tool = nullptr;
};

} // namespace quorvex::ui

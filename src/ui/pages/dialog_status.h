#pragma once
// The "Status" page: how the last attempt of every server went and how often
// its attempts succeed, and the event list with the log file's settings
// ("Enable Logging", the days of history kept, "Clear Logfile"). It shows
// what the front holds and refreshes when it changes; the front keeps the
// event list and its file (with the engine in this process, the first ask
// for the log settings attaches the list and loads the file, and the page's
// last word at the end stores the settings and saves the file).
//
// Object names: "serverStatusList", "eventBox", "enableLoggingCheck",
// "clearLogfileButton", "historyDaysEdit", "historyDaysSpin".

#include "tab_view/c_tab_page.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvex::ui {

class ReportListView;
class SpinButton;

class DialogStatus : public CTabPage {
    Q_OBJECT

public:
    static constexpr std::uint32_t MaxHistoryDays = 30;
    static constexpr std::int32_t DefaultHistoryLength = 7; // days
    static constexpr std::int32_t DefaultLogErrors = 1;

    explicit DialogStatus(AppServices& services, QWidget* parent = nullptr);
    ~DialogStatus() override;

    void initialisePage() override;
    void finalisePage() override;

    // Rebuilds the server status list from a snapshot of the server list.
    void refreshServerStatus();

    // Takes the day count and the logging flag from the controls and hands them
    // over to the front. False when the day count was refused (the user has
    // been told unless quiet; the logging flag is then not taken either).
    bool takeValues(bool quiet = false);

    // The handlers of "Enable Logging" and "Clear Logfile", as a click runs them.
    void enableLoggingClicked();
    void clearLogfileClicked();

    std::uint32_t historyDays() const { return m_historyDays; }
    bool loggingEnabled() const { return m_loggingEnabled; }

private:
    void buildControls();
    void showValues();
    // Shows the event list, when it differs from the one shown.
    void showEvents();
    // The front's log settings changed.
    void logSettingsChanged();

    std::uint32_t m_historyDays = 1; // days of history the log keeps
    bool m_loggingEnabled = true;
    QStringList m_shownEvents;
    bool m_eventsShown = false;

    ReportListView* m_list = nullptr;
    QPlainTextEdit* m_eventBox = nullptr;
    QCheckBox* m_enableLoggingCheck = nullptr;
    QPushButton* m_clearLogfileButton = nullptr;
    SpinButton* m_historyDaysSpin = nullptr;
    QLineEdit* m_historyDaysEdit = nullptr;
};

} // namespace quorvex::ui

#pragma once
// The "Status" page: how the last attempt of every server went and how often
// its attempts succeed, and the event list with the log file's settings
// ("Enable Logging", the days of history kept, "Clear Logfile"). The page owns
// the event log's page state: it attaches the list when it initialises, and
// stores the settings and saves the log file when the program ends.
//
// Object names: "serverStatusList", "eventBox", "enableLoggingCheck",
// "clearLogfileButton", "historyDaysEdit", "historyDaysSpin".

#include "tab_view/c_tab_page.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <string>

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
    void onTimer(int identifier) override;

    // Rebuilds the server status list from a snapshot of the server list.
    void refreshServerStatus();

    // Takes the day count and the logging flag from the controls and hands them
    // to the event log. False when the day count was refused (the user has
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
    // Shows the event list; runs on the user-interface thread only.
    void showEvents();
    // The event log's change notification; may run on any thread.
    void eventsChanged();
    void reportLogSaveError(const std::string& reason);

    std::uint32_t m_historyDays = 1; // days of history the log keeps
    bool m_loggingEnabled = true;
    std::atomic<bool> m_eventsPending{false};
    std::uint64_t m_shownGeneration = ~std::uint64_t{0};
    std::string m_lastSaveError;
    bool m_attached = false;

    ReportListView* m_list = nullptr;
    QPlainTextEdit* m_eventBox = nullptr;
    QCheckBox* m_enableLoggingCheck = nullptr;
    QPushButton* m_clearLogfileButton = nullptr;
    SpinButton* m_historyDaysSpin = nullptr;
    QLineEdit* m_historyDaysEdit = nullptr;
};

} // namespace quorvex::ui

#pragma once
// The front over the time service that runs in the window's own process,
// when no system service keeps the time: the same TimeService that
// quorvex-sync --service runs owns the schedule, the tries after a failure,
// the network's return, the drift history and the log's retention, and
// sleeps on the window's event loop between its timers. This front hands the
// pages' reads and edits to it and turns what it tells into the window's
// signals; the window's own tick (every 700 ms while shown) only moves the
// status line and the clock on, and starts nothing.
//
// The "Update" and "Status" sections are read from the settings file when
// first asked for (as their pages initialise, or at the latest when the
// service starts) and written when the window closes.

#include "app/service_front.h"
#include "engine/time_service.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvex {
struct TickOutcome;
}

namespace quorvex::ui {

struct AppServices;

class LocalFront : public ServiceFront {
    Q_OBJECT

public:
    // Builds the time service over the application's engine, event log,
    // drift history and records; it starts with start().
    explicit LocalFront(AppServices& services);
    ~LocalFront() override;

    // Who keeps the clock while the engine runs here.
    enum class ClockKeeper {
        Deciding, // not known yet, or the user is asked: updates wait
        Quorvex,  // this window: its updates correct the clock
        Other,    // another time service: this window makes no corrections of its own
    };
    // Deciding is where a window starts: an update asked for meanwhile (at
    // start, or by the user) runs once Quorvex is chosen and is dropped when
    // another service keeps the clock.
    void setClockKeeper(ClockKeeper keeper);
    ClockKeeper clockKeeper() const { return m_keeper; }

    // The time service this window runs.
    TimeService& service() { return *m_service; }
    const TimeService& service() const { return *m_service; }

    bool attached() const override { return false; }
    void start() override;
    void tick() override;
    std::optional<std::chrono::milliseconds> timeUntilDuty() const override;
    void subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) override;
    void attentionShown() override;

    QString statusText() const override;
    bool updating() const override;
    std::vector<ServerRecord> servers() const override;
    std::optional<ServerRecord> server(const std::string& name) const override;
    UpdateSettings updateSettings() override;
    LogSettings logSettings() override;
    DriftFigures statistics() override;
    std::vector<DriftSample> driftHistory() const override;
    QStringList events() override;
    std::optional<std::int64_t> nextUpdateUtc() const override;
    UpdateOutcome lastUpdate() const override;

    void updateNow() override;
    void refreshServers() override;
    bool setServer(const ServerRecord& fields) override;
    bool renameServer(const std::string& from, const std::string& to) override;
    bool setServerPriority(const std::string& name, std::int32_t priority) override;
    bool removeServer(const std::string& name) override;
    std::unique_ptr<ServerTest> testServer(const ServerRecord& server) override;
    void setUpdateSettings(const UpdateSettings& settings, bool closing = false) override;
    void setLogSettings(const LogSettings& settings, bool closing = false) override;
    void clearStatistics() override;
    void clearEvents() override;
    void showStatus(const std::string& text) override;
    void reportSaveError(const char* format, const std::string& reason) override;
    void clockSettingsClosed() override;

signals:
    // "Update PC Clock Now" while another service keeps the clock: no update
    // is made; the one who keeps the time may be chosen again.
    void updateAskedOfOtherKeeper();

private:
    // Turns what the time service tells (on the window's thread) into the
    // front's signals.
    class Relay;
    // Lets the status message's change (on any thread) reach the service
    // only while it is there.
    struct StatusGuard;

    void takeTick(const TickOutcome& outcome);
    void loadUpdateSettings();
    void openEventLog();
    void tellLimitNote();
    void reportLogSaveError(const std::string& reason);
    void reportNotSaved(const char* format, const TimeService::ChangeResult& result);

    AppServices& m_services;
    // The "Update" section the service runs on; declared before it.
    UpdateSettings m_updateSettings;
    bool m_updateLoaded = false;
    // What loading the settings has to tell the event log, until it is open.
    std::optional<std::string> m_limitNote;
    bool m_logOpen = false;
    std::string m_lastLogSaveError;
    ClockKeeper m_keeper = ClockKeeper::Quorvex;
    std::unique_ptr<TimeService> m_service;
    std::unique_ptr<Relay> m_relay;
    std::shared_ptr<StatusGuard> m_statusGuard;
};

} // namespace quorvex::ui

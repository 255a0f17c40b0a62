#pragma once
// The front over the engine that runs in the window's own process, as the
// window has always kept the time alone: the tick (every 700 ms while the
// window is shown, only when work falls due while it is hidden) starts updates, the
// schedule of the "Update" section asks for them, the event log and its file
// live here, and the drift history takes each correction that set the clock.
// The "Update" and "Status" sections are read from the settings file when
// first asked for (as their pages initialise) and written when the window
// closes.

#include "app/service_front.h"
#include "config/adaptive_interval.h"

#include <atomic>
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
    // Subscribes to the update timer at once, so that its own work on a tick
    // comes before the pages'.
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

    // When the current update interval began, seconds since 1970.
    std::int32_t intervalStart() const { return m_schedule.intervalStart(); }
    // The update timer's notification (1 every tick, 2 once after a cycle
    // ended), as it arrives through the event queue on the window's thread.
    void onTimer(int identifier);

signals:
    // "Update PC Clock Now" while another service keeps the clock: no update
    // is made; the one who keeps the time may be chosen again.
    void updateAskedOfOtherKeeper();

private:
    class TickRelay;

    // Keeps an update that was asked for from starting while the keeper is
    // not this window.
    void holdUpdates();

    void takeTick(const TickOutcome& outcome);
    void loadUpdateSettings();
    void openEventLog();
    void publishCorrectionLimit();
    void computeUpdateInterval();
    void noteLastUpdate();
    void reportLogSaveError(const std::string& reason);
    // The event log changed; may run on any thread.
    void eventsPosted();
    std::int32_t now() const;

    AppServices& m_services;
    std::shared_ptr<TickRelay> m_ticks;

    UpdateSettings m_updateSettings;
    bool m_updateLoaded = false;
    UpdateSchedule m_schedule;
    // What loading the settings has to tell the event log, until it is told.
    std::optional<std::string> m_limitNote;

    LogSettings m_logSettings;
    bool m_logOpen = false;
    std::string m_lastLogSaveError;
    std::atomic<bool> m_eventsPending{false};

    ClockKeeper m_keeper = ClockKeeper::Quorvex;
    bool m_updateWaiting = false;

    std::uint64_t m_seenUpdate = 0;
    std::optional<std::int64_t> m_toldNextUpdate;
};

} // namespace quorvex::ui

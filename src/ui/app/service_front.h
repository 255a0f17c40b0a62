#pragma once
// What the window shows of the time keeping and what it asks of it, whoever
// keeps the time: the engine inside this process (LocalFront) or the
// system's time service on the bus (BusFront). The pages and the main window
// read and edit only through here, and refresh when a signal says that
// something changed, never by asking again and again.
//
// Reads answer at once from what the front holds; edits take effect at once
// in this process, or are sent to the service, whose answer comes later: a
// refusal arrives as callRefused, with the service's words, and the changed
// signal of what was refused, so that a page shows the state that stands.

#include "config/drift_history.h"
#include "config/drift_statistics.h"
#include "config/server_record.h"
#include "config/update_settings.h"
#include "engine/last_update.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
class TickSubscriber;
}

namespace quorvex::ui {

class ServerTest;

// The "Status" section: how many days of history the log file keeps, and
// whether events are logged at all.
struct LogSettings {
    std::uint32_t historyDays = 7;
    bool loggingEnabled = true;

    bool operator==(const LogSettings&) const = default;
};

class ServiceFront : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ServiceFront() override = default;

    // The time is kept by the system's time service; the window only shows
    // and edits its state.
    virtual bool attached() const = 0;
    // Whether the keeper of the time answers now (the service may be away).
    virtual bool available() const { return true; }

    // The window's first tick, while the main window is being built.
    virtual void start() = 0;
    // The window's tick: every 700 ms while the engine runs in this process
    // and the window is shown (it moves the status line and the clock on;
    // the time service starts updates by its own timers), every second while
    // the window shows a clock otherwise. Hidden, the window ticks only when
    // timeUntilDuty says that a tick has work, or when dutyChanged asks for a look.
    virtual void tick() = 0;
    // While nobody sees the window: how long until a tick has work to do
    // (a status message not yet shown), ms; none while only an event can
    // bring work (dutyChanged tells it).
    virtual std::optional<std::chrono::milliseconds> timeUntilDuty() const { return std::nullopt; }
    // Pages that show the time every tick (the Time/TimeZone page).
    virtual void subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) = 0;
    // The status bar has played its attention sequence for the shown text.
    virtual void attentionShown() {}
    // The window is closing: edits still on their way are given a moment.
    virtual void finish() {}

    // --- What the window shows ---
    // The one-line status of the time keeping.
    virtual QString statusText() const = 0;
    // Whether an update runs now.
    virtual bool updating() const = 0;
    // The servers in priority order, each with its record.
    virtual std::vector<ServerRecord> servers() const = 0;
    // The server of that name (letter case ignored).
    virtual std::optional<ServerRecord> server(const std::string& name) const = 0;
    // The "Update" section.
    virtual UpdateSettings updateSettings() = 0;
    virtual LogSettings logSettings() = 0;
    // The drift statistics, with the current update interval.
    virtual DriftFigures statistics() = 0;
    // The recent corrections for the chart, oldest first.
    virtual std::vector<DriftSample> driftHistory() const = 0;
    // The event list, newest first.
    virtual QStringList events() = 0;
    // When the next update (or a try after a failure) is due, seconds since
    // 1970 UTC; none when unknown.
    virtual std::optional<std::int64_t> nextUpdateUtc() const = 0;
    // The last update's outcome; sequence 0 before the first.
    virtual UpdateOutcome lastUpdate() const = 0;

    // --- What the window asks for ---
    // "Update PC Clock Now": an update the user started.
    virtual void updateNow() = 0;
    // Takes up server edits that others saved meanwhile.
    virtual void refreshServers() = 0;
    // Adds the server, or changes the one of its name: its address, priority,
    // timeout, retry count and the two flags (IgnoreQuality, NTS); the rest of
    // an existing record stays. True when the server is new to the list.
    virtual bool setServer(const ServerRecord& fields) = 0;
    // Renames the server `from` to `to`, keeping its record, unless another
    // server has that name already; the next setServer of `to` carries its
    // fields. False when there is no server `from`.
    virtual bool renameServer(const std::string& from, const std::string& to) = 0;
    // Gives the server a new priority and so a new place in the list; false
    // when there is no such server.
    virtual bool setServerPriority(const std::string& name, std::int32_t priority) = 0;
    // False when there is no such server.
    virtual bool removeServer(const std::string& name) = 0;
    // Starts one query of the server (its name, address, timeout, flags);
    // destroying the test withdraws the window's interest in it.
    virtual std::unique_ptr<ServerTest> testServer(const ServerRecord& server) = 0;
    // closing: the window is closing and this is the last word; a front that
    // keeps them in the window's own settings file writes them now.
    virtual void setUpdateSettings(const UpdateSettings& settings, bool closing = false) = 0;
    virtual void setLogSettings(const LogSettings& settings, bool closing = false) = 0;
    virtual void clearStatistics() = 0;
    virtual void clearEvents() = 0;
    // A message of the window's own in the status line (a help file not
    // found, a spin arrow refused); the next status of the time keeping
    // replaces it.
    virtual void showStatus(const std::string& text) = 0;
    // A file of the window's own could not be written (format: one %s for
    // the reason): said once in the status line and on standard error.
    virtual void reportSaveError(const char* format, const std::string& reason) = 0;
    // The platform's date and time settings were closed: the clock may have
    // been set there.
    virtual void clockSettingsClosed() = 0;

signals:
    // attention: a new text that the status bar announces.
    void statusTextChanged(const QString& text, bool attention);
    void updatingChanged(bool updating);
    void serversChanged();
    void updateSettingsChanged();
    void logSettingsChanged();
    void statisticsChanged();
    void driftHistoryChanged();
    void eventsChanged();
    void nextUpdateChanged();
    void lastUpdateChanged();
    // The service ended an update: the tray shows the normal (true) or the
    // failure icon. The engine in this process tells the tray itself.
    void trayIconStateChanged(bool synchronized);
    // The keeper of the time refused what was asked, or could not be asked:
    // title (what was asked) and the words to show.
    void callRefused(const QString& title, const QString& message);
    void availabilityChanged(bool available);
    // Work for the tick came sooner than timeUntilDuty last said (an update
    // was asked for, a cycle ended, the network or the clock changed): a
    // window that sleeps looks again.
    void dutyChanged();
};

} // namespace quorvex::ui

#pragma once
// The front over the system's time service: the window runs no engine of its
// own and shows and edits the service's state through its bus interface
// (example.velmarin.Quorvex1.Service). It holds the service's properties as
// last read: all of them once at the start, then what PropertiesChanged
// carries, and a fresh read of each property it names as invalidated. Every
// call is asynchronous and may bring up polkit's password dialog; the window
// never waits for an answer.
//
// When the service goes away the front says so in the status line and waits
// for it: the service stops when the system's automatic time keeping is
// switched off, or restarts for an upgrade, and in neither case should the
// window start setting the clock behind the user's back. When the name has
// an owner again, everything is read afresh.

#include "app/service_front.h"

#include <QDBusConnection>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusServiceWatcher;
class QDBusPendingCallWatcher;
class QEventLoop;
class TimeServiceProxy;

namespace quorvex::ui {

class BusFront : public ServiceFront {
    Q_OBJECT

public:
    static constexpr const char* ServiceName = "example.velmarin.Quorvex1";
    static constexpr const char* ObjectPath = "/example/velmarin/Quorvex1";
    // How long a call may wait for its answer, ms: polkit's password dialog
    // may be open for a while.
    static constexpr int CallTimeoutMs = 120'000;
    // How long the start-up asks the bus whether the service runs, ms.
    static constexpr int LookTimeoutMs = 2'000;

    // The bus the window looks for the service on: the system bus, or the
    // bus at address when one is given (a test's), and then never another.
    static QDBusConnection connectBus(const std::optional<std::string>& address);
    // Whether the service owns its name on that bus now.
    static bool serviceRunning(const QDBusConnection& bus);
    // A front when the service runs; none when it does not (the window then
    // keeps the time itself).
    static std::unique_ptr<BusFront> attachIfRunning(const std::optional<std::string>& address);

    explicit BusFront(QDBusConnection bus, QObject* parent = nullptr);
    ~BusFront() override;

    bool attached() const override { return true; }
    bool available() const override { return m_available; }
    void start() override;
    void tick() override;
    void subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) override;
    void finish() override;

    QString statusText() const override { return m_statusText; }
    bool updating() const override { return m_updating; }
    std::vector<ServerRecord> servers() const override { return m_servers; }
    std::optional<ServerRecord> server(const std::string& name) const override;
    UpdateSettings updateSettings() override { return m_updateSettings; }
    LogSettings logSettings() override { return m_logSettings; }
    DriftFigures statistics() override { return m_statistics; }
    std::vector<DriftSample> driftHistory() const override { return m_driftHistory; }
    QStringList events() override { return m_events; }
    std::optional<std::int64_t> nextUpdateUtc() const override { return m_nextUpdate; }
    UpdateOutcome lastUpdate() const override { return m_lastUpdate; }

    void updateNow() override;
    void refreshServers() override {}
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
    // The service notices a clock that was set elsewhere by itself.
    void clockSettingsClosed() override {}

    // Messages this front sent to the bus (calls, reads) and received from
    // it (answers, signals), for a look at what a refresh costs.
    std::uint64_t messagesSent() const { return m_sent; }
    std::uint64_t messagesReceived() const { return m_received; }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void readAll();
    void readProperty(const QString& name);
    // Takes the value of one property; tells who shows it when it changed.
    void take(const QString& name, const QVariant& value);
    void ownerChanged(const QString& oldOwner, const QString& newOwner);
    void serviceLeft();
    // Calls method; done(true) after its answer, done(false) after a refusal,
    // which is told with title first.
    void call(const QString& method, const QVariantList& arguments, const QString& title,
              std::function<void(bool)> done = {});
    QDBusPendingCallWatcher* send(const QString& interface, const QString& method,
                                  const QVariantList& arguments, int timeoutMs);
    void callEnded();
    void setStatus(const QString& text);

    QDBusConnection m_bus;
    QString m_connectionName; // of a bus this front connected to; empty: the system bus
    TimeServiceProxy* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_available = true;
    // The state has been read: until then the pages show defaults, which
    // are never sent back as edits.
    bool m_stateRead = false;
    bool m_trayTold = false; // the tray shows the outcome read at the start

    // The service's state as last read.
    QString m_statusText;
    QString m_shownStatus; // what the status bar shows, the window's own messages too
    bool m_updating = false;
    std::optional<std::int64_t> m_nextUpdate;
    UpdateOutcome m_lastUpdate;
    std::vector<ServerRecord> m_servers;
    UpdateSettings m_updateSettings;
    LogSettings m_logSettings;
    DriftFigures m_statistics;
    std::vector<DriftSample> m_driftHistory;
    QStringList m_events;

    // What was sent and not yet seen back, so that the same edit is not sent twice.
    std::optional<UpdateSettings> m_sentUpdateSettings;
    std::optional<LogSettings> m_sentLogSettings;
    struct Rename {
        std::string from;
        std::string to;
    };
    // A rename waits for the fields of its new name (setServer), then the
    // old name is removed once the new one is stored.
    std::optional<Rename> m_pendingRename;

    QSet<QString> m_reading;   // properties being read now
    QSet<QString> m_readAgain; // invalidated again while being read
    std::vector<std::weak_ptr<TickSubscriber>> m_tickSubscribers;
    int m_callsUnderWay = 0;
    QEventLoop* m_finishing = nullptr;
    std::string m_lastSaveError;
    std::uint64_t m_sent = 0;
    std::uint64_t m_received = 0;
};

} // namespace quorvex::ui

/*
 * Mirrors the time service's bus properties for the window and sends its edits back as
 * asynchronous calls. start asks for every property once; after that, PropertiesChanged delivers
 * values to take, and each invalidated name is read again through readProperty. take stores a
 * value and emits a change signal only when the value really differs. Edits go through call, which
 * counts answers still pending so finish can wait briefly for them. The owner watcher switches
 * availability through serviceLeft and a fresh readAll. Until the first successful read, settings
 * edits are dropped.
 */
#include "app/bus_front.h"

#include "app/bus_refusal.h"
#include "app/bus_server_test.h"
#include "app/engine_texts.h"
#include "app/service_dictionaries.h"
#include "engine/tick_subscriber.h"
#include "time_service_proxy.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace quorvex::ui {

namespace {

// Both reads (Get, GetAll) and change signals go through the standard properties interface.
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// How long the window, closing, gives edits still on their way, ms.
constexpr int FinishWaitMs = 2'000;
// A test's answer comes once the service's query has ended: its timeout plus
// this margin for the bus and a password dialog, ms.
constexpr int TestMarginMs = 60'000;

QString serviceName() {
    return QString::fromLatin1(BusFront::ServiceName);
}

QString objectPath() {
    return QString::fromLatin1(BusFront::ObjectPath);
}

// The status bar announces a text that differs from the one it shows, as the
// engine's tick decides it: compared ignoring case, over the first 80 characters.
bool sameStatus(const QString& a, const QString& b) {
    // "Updating…" and "UPDATING…" count as the same status, and so do two texts that differ only
    // after their 80th character.
    return a.left(80).compare(b.left(80), Qt::CaseInsensitive) == 0;
}

} // namespace

// With no address, the shared system bus connection is used; with one, a connection under a unique
// name is made.
QDBusConnection BusFront::connectBus(const std::optional<std::string>& address) {
    if (!address) {
        return QDBusConnection::systemBus();
    }
    // A name of its own, so that closing it never closes another front's.
    return QDBusConnection::connectToBus(QString::fromStdString(*address),
                                         QStringLiteral("quorvex-service-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Asks the bus daemon through NameHasOwner; a failed or late answer, or one without arguments,
// counts as not running.
bool BusFront::serviceRunning(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << serviceName();
    // Before the window exists: a short wait for the bus itself, never for the service.
    const QDBusMessage answer = bus.call(ask, QDBus::Block, LookTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().constFirst().toBool();
}

std::unique_ptr<BusFront> BusFront::attachIfRunning(const std::optional<std::string>& address) {
    QDBusConnection bus = connectBus(address);
    if (!serviceRunning(bus)) {
        if (address) {
            // Only a connection this front opened itself is closed; the shared system bus stays
            // open.
            QDBusConnection::disconnectFromBus(bus.name());
        }
        return nullptr;
    }
    auto front = std::make_unique<BusFront>(bus);
    if (address) {
        // Recorded only for a connection of its own, so the destructor never closes the system
        // bus.
        front->m_connectionName = bus.name();
    }
    return front;
}

BusFront::BusFront(QDBusConnection bus, QObject* parent)
    : ServiceFront(parent), m_bus(std::move(bus)) {
    m_proxy = new TimeServiceProxy(serviceName(), objectPath(), m_bus, this);
    // Each update's end sets the tray icon, as the engine's cycle does.
    connect(m_proxy, &TimeServiceProxy::UpdateFinished, this, [this](bool succeeded) {
        // Each signal counts as a received message, like each answer.
        ++m_received;
        emit trayIconStateChanged(succeeded);
    });
    m_watcher = new QDBusServiceWatcher(serviceName(), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                ownerChanged(oldOwner, newOwner);
            });
    // Matched by service, path, interface and signal name, so the slot receives every interface's
    // property changes and filters them itself.
    m_bus.connect(serviceName(), objectPath(), PropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

BusFront::~BusFront() {
    // The match is removed first so that no signal reaches an object that is being destroyed.
    m_bus.disconnect(serviceName(), objectPath(), PropertiesInterface,
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    delete m_watcher;
    delete m_proxy;
    if (!m_connectionName.isEmpty()) {
        // m_bus drops the named connection before that connection is closed by its name.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

void BusFront::start() {
    // The only initial read. Until its answer arrives, m_stateRead stays false and the pages show
    // defaults.
    readAll();
}

void BusFront::tick() {
    // Dead subscribers are dropped first; the loop then runs over a copy, so a subscriber that
    // changes the list inside postTimer cannot disturb the iteration.
    std::erase_if(m_tickSubscribers,
                  [](const std::weak_ptr<TickSubscriber>& s) { return s.expired(); });
    const auto subscribers = m_tickSubscribers;
    for (const auto& handle : subscribers) {
        if (const auto subscriber = handle.lock()) {
            subscriber->postTimer(TickSubscriber::EveryTick);
        }
    }
}

void BusFront::subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) {
    if (subscriber) {
        // Held weakly, so the front never keeps a subscriber alive; a null one is ignored.
        m_tickSubscribers.push_back(subscriber);
    }
}

void BusFront::finish() {
    // With no calls pending it returns at once. Otherwise a nested loop runs until callEnded sees
    // the count reach zero, or until 2,000 ms have passed.
    if (m_callsUnderWay == 0) {
        return;
    }
    // The last edits of a closing window (a page hands its fields over as
    // it is finalised) are worth a moment; the window is gone already.
    QEventLoop loop;
    m_finishing = &loop;
    QTimer::singleShot(FinishWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    m_finishing = nullptr;
}

QDBusPendingCallWatcher* BusFront::send(const QString& interface, const QString& method,
                                        const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_proxy->service(), m_proxy->path(), interface, method);
    message.setArguments(arguments);
    // Qt's generated proxies cannot say that polkit may ask for a password,
    // so the calls are made here, on the proxy's names.
    message.setInteractiveAuthorizationAllowed(true);
    // Every bus message counts. The watcher is a child of this front, so it is freed with the
    // front even if no answer ever comes; each finished handler calls deleteLater itself.
    ++m_sent;
    return new QDBusPendingCallWatcher(m_bus.asyncCall(message, timeoutMs), this);
}

void BusFront::readAll() {
    QDBusPendingCallWatcher* watcher =
        send(PropertiesInterface, QStringLiteral("GetAll"), {m_proxy->interface()}, CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                ++m_received;
                const QDBusPendingReply<QVariantMap> reply = *finished;
                if (reply.isError()) {
                    // The service has gone from the bus: handled as a departure, not shown as a
                    // refusal.
                    if (reply.error().type() == QDBusError::ServiceUnknown) {
                        serviceLeft();
                    } else {
                        setStatus(refusalWords(reply.error()));
                    }
                    // After an error m_stateRead keeps its value, so settings edits stay dropped
                    // until a later read succeeds.
                    return;
                }
                const QVariantMap all = reply.value();
                for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
                    take(it.key(), it.value());
                }
                m_stateRead = true;
                // Sequence 0 means no update is known yet, so the tray is left as it is.
                if (!m_trayTold && m_lastUpdate.sequence != 0) {
                    // The tray shows how the service's last update went.
                    m_trayTold = true;
                    emit trayIconStateChanged(m_lastUpdate.succeeded);
                }
            });
}

void BusFront::readProperty(const QString& name) {
    // Only one Get per name is ever in flight. Three invalidations during one read lead to just
    // one more read, because the set holds each name once.
    if (m_reading.contains(name)) {
        // Changed again while being read: read once more after this answer.
        m_readAgain.insert(name);
        return;
    }
    m_reading.insert(name);
    QDBusPendingCallWatcher* watcher = send(PropertiesInterface, QStringLiteral("Get"),
                                            {m_proxy->interface(), name}, CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                ++m_received;
                m_reading.remove(name);
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // A failed read is dropped, and the old value stands.
                if (!reply.isError()) {
                    take(name, reply.value().variant());
                }
                if (m_readAgain.remove(name)) {
                    readProperty(name);
                }
            });
}

void BusFront::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                 const QStringList& invalidated) {
    // Counted even when the interface is someone else's and the signal is ignored.
    ++m_received;
    if (interface != m_proxy->interface()) {
        return;
    }
    // Values that come with the signal are taken first; invalidated names are then fetched one by
    // one.
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        take(it.key(), it.value());
    }
    for (const QString& name : invalidated) {
        readProperty(name);
    }
}

void BusFront::take(const QString& name, const QVariant& value) {
    if (name == QLatin1String("StatusText")) {
        // There is no comparison here: setStatus decides whether the text needs attention.
        m_statusText = plainValue(value).toString();
        setStatus(m_statusText);
    } else if (name == QLatin1String("Updating")) {
        const bool updating = plainValue(value).toBool();
        if (updating != m_updating) {
            m_updating = updating;
            emit updatingChanged(updating);
        }
    } else if (name == QLatin1String("NextUpdate")) {
        const qlonglong next = plainValue(value).toLongLong();
        // Zero or a negative value means that no update is scheduled.
        const std::optional<std::int64_t> due =
            next > 0 ? std::optional<std::int64_t>(next) : std::nullopt;
        if (due != m_nextUpdate) {
            m_nextUpdate = due;
            emit nextUpdateChanged();
        }
    } else if (name == QLatin1String("LastUpdate")) {
        const UpdateOutcome outcome = outcomeFromDictionary(dictionaryOf(value));
        // Only the sequence and the time are compared, so an outcome that differs in other fields
        // but has the same two values is not taken.
        if (outcome.sequence != m_lastUpdate.sequence ||
            outcome.utcSeconds != m_lastUpdate.utcSeconds) {
            m_lastUpdate = outcome;
            emit lastUpdateChanged();
        }
    } else if (name == QLatin1String("Servers")) {
        std::vector<ServerRecord> servers = serversFrom(value);
        if (servers != m_servers) {
            m_servers = std::move(servers);
            emit serversChanged();
        }
    } else if (name == QLatin1String("UpdateSettings")) {
        const UpdateSettings settings = updateSettingsFromDictionary(dictionaryOf(value));
        // Any value read from the service ends the wait for a sent edit, so the next edit is
        // compared with the service's own value.
        m_sentUpdateSettings.reset();
        if (!(settings == m_updateSettings)) {
            m_updateSettings = settings;
            emit updateSettingsChanged();
        }
    } else if (name == QLatin1String("LogSettings")) {
        const LogSettings settings = logSettingsFromDictionary(dictionaryOf(value));
        m_sentLogSettings.reset();
        if (!(settings == m_logSettings)) {
            m_logSettings = settings;
            emit logSettingsChanged();
        }
    } else if (name == QLatin1String("Statistics")) {
        const DriftFigures figures = statisticsFromDictionary(dictionaryOf(value));
        if (!(figures == m_statistics)) {
            m_statistics = figures;
            emit statisticsChanged();
        }
    } else if (name == QLatin1String("DriftHistory")) {
        std::vector<DriftSample> samples = driftHistoryFrom(value);
        if (samples != m_driftHistory) {
            m_driftHistory = std::move(samples);
            emit driftHistoryChanged();
        }
    } else if (name == QLatin1String("Events")) {
        QStringList lines = linesFrom(value);
        if (lines != m_events) {
            m_events = std::move(lines);
            emit eventsChanged();
        }
    }
}

void BusFront::setStatus(const QString& text) {
    // Attention is given only to a non-empty text that differs from the shown one. The comparison
    // uses the untranslated text; only what is emitted is translated.
    const bool attention = !text.isEmpty() && !sameStatus(text, m_shownStatus);
    m_shownStatus = text;
    emit statusTextChanged(EngineTexts::translate(text), attention);
}

void BusFront::ownerChanged(const QString& oldOwner, const QString& newOwner) {
    // If the owner changes from one process to another, both branches run: the old service leaves,
    // and the new one is read afresh.
    if (!oldOwner.isEmpty()) {
        serviceLeft();
    }
    if (!newOwner.isEmpty()) {
        m_available = true;
        emit availabilityChanged(true);
        // A new start of the service: everything may differ.
        m_trayTold = false;
        readAll();
    }
}

void BusFront::serviceLeft() {
    // Both a ServiceUnknown read error and the loss of the name lead here; the guard makes the
    // departure take effect once per absence.
    if (!m_available) {
        return;
    }
    m_available = false;
    // Bookkeeping for reads and sent edits is dropped, so the next service's values are compared
    // without that leftover state.
    m_reading.clear();
    m_readAgain.clear();
    m_sentUpdateSettings.reset();
    m_sentLogSettings.reset();
    m_pendingRename.reset();
    if (m_updating) {
        m_updating = false;
        emit updatingChanged(false);
    }
    m_statusText = tr("The Quorvex time service has stopped; waiting for it to start again.");
    setStatus(m_statusText);
    emit availabilityChanged(false);
}

void BusFront::call(const QString& method, const QVariantList& arguments, const QString& title,
                    std::function<void(bool)> done) {
    // No message goes to the bus, and nothing is counted as pending, so finish does not wait for
    // it.
    if (!m_available) {
        emit callRefused(title, serviceAwayWords());
        if (done) {
            done(false);
        }
        return;
    }
    ++m_callsUnderWay;
    QDBusPendingCallWatcher* watcher = send(m_proxy->interface(), method, arguments, CallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                ++m_received;
                const bool ok = !finished->isError();
                if (!ok) {
                    emit callRefused(title, refusalWords(finished->error()));
                }
                if (done) {
                    done(ok);
                }
                // This runs after done, so a call started inside done (the RemoveServer after a
                // rename) is counted before this one ends, and finish keeps waiting for it.
                callEnded();
            });
}

void BusFront::callEnded() {
    --m_callsUnderWay;
    if (m_callsUnderWay == 0 && m_finishing) {
        m_finishing->quit();
    }
}

std::optional<ServerRecord> BusFront::server(const std::string& name) const {
    // The first record whose name matches under sameServerName wins.
    const auto found = std::find_if(m_servers.begin(), m_servers.end(), [&](const ServerRecord& r) {
        return sameServerName(r.ServerName, name);
    });
    if (found == m_servers.end()) {
        return std::nullopt;
    }
    return *found;
}

void BusFront::updateNow() {
    call(QStringLiteral("UpdateNow"), {}, tr("Update PC Clock Now"));
}

bool BusFront::setServer(const ServerRecord& fields) {
    const std::optional<ServerRecord> stored = server(fields.ServerName);
    ServerRecord sent = fields;
    if (stored) {
        // Kept as the service has them: the page does not edit these.
        sent.NtsKePort = stored->NtsKePort;
        sent.NtsCaFile = stored->NtsCaFile;
    }
    std::optional<Rename> rename;
    // A pending rename applies only when these fields belong to its new name. It is cleared in
    // every case, so it never attaches to a later edit.
    if (m_pendingRename && sameServerName(m_pendingRename->to, fields.ServerName)) {
        rename = m_pendingRename;
    }
    m_pendingRename.reset();
    call(QStringLiteral("SetServer"), {dictionaryFromServer(sent, stored.has_value())},
         tr("Servers"), [this, rename](bool ok) {
             if (!ok) {
                 // The list shows what the service holds.
                 emit serversChanged();
                 return;
             }
             // The old name goes only once the new one is there: a refusal
             // loses no server.
             if (rename && !sameServerName(rename->from, rename->to)) {
                 // For example, after renameServer("a", "b"), setServer for b stores b as new,
                 // then removes a. If b is refused, a stays.
                 call(QStringLiteral("RemoveServer"), {QString::fromStdString(rename->from)},
                      tr("Servers"));
             }
         });
    // A renamed server keeps its record under the new name.
    return !stored && !rename;
}

bool BusFront::renameServer(const std::string& from, const std::string& to) {
    // A rename whose source is unknown is refused at once.
    if (!server(from)) {
        return false;
    }
    // Onto the name of another server, that server is changed instead.
    if (!server(to) || sameServerName(from, to)) {
        m_pendingRename = Rename{from, to};
    }
    return true;
}

bool BusFront::setServerPriority(const std::string& name, std::int32_t priority) {
    std::optional<ServerRecord> record = server(name);
    if (!record) {
        return false;
    }
    record->Priority = priority;
    // The whole stored record is sent, with only Priority changed.
    call(QStringLiteral("SetServer"), {dictionaryFromServer(*record, true)}, tr("Servers"),
         [this](bool stored) {
             if (!stored) {
                 emit serversChanged();
             }
         });
    return true;
}

bool BusFront::removeServer(const std::string& name) {
    if (!server(name)) {
        return false;
    }
    call(QStringLiteral("RemoveServer"), {QString::fromStdString(name)}, tr("Servers"),
         [this](bool removed) {
             if (!removed) {
                 emit serversChanged();
             }
         });
    return true;
}

std::unique_ptr<ServerTest> BusFront::testServer(const ServerRecord& server) {
    if (!m_available) {
        // No call is made; the returned test carries only the words explaining that the service is
        // away.
        return std::make_unique<BusServerTest>(serviceAwayWords());
    }
    const std::optional<ServerRecord> stored = this->server(server.ServerName);
    ServerRecord sent = server;
    if (stored) {
        sent.NtsKePort = stored->NtsKePort;
        sent.NtsCaFile = stored->NtsCaFile;
    }
    // Timeout 5 gives 65,000 ms; a negative Timeout gives 60,000; Timeout 10,000 is capped at
    // 3,600 s, giving 3,660,000 ms.
    const int timeoutMs = std::clamp(sent.Timeout, 0, 3600) * 1000 + TestMarginMs;
    QDBusPendingCallWatcher* watcher =
        send(m_proxy->interface(), QStringLiteral("TestServer"),
             {dictionaryFromServer(sent, stored.has_value())}, timeoutMs);
    // The test watches the call itself; this watcher only counts the answer.
    auto test = std::make_unique<BusServerTest>(QDBusPendingCall(*watcher));
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                ++m_received;
            });
    return test;
}

void BusFront::setUpdateSettings(const UpdateSettings& settings, bool) {
    // Defaults shown before the first read are never sent back.
    if (!m_stateRead) {
        return;
    }
    // Compared with the last value sent, if one is still awaited. If the page repeats Y before the
    // service reports it, the second Y goes nowhere.
    const UpdateSettings& current = m_sentUpdateSettings ? *m_sentUpdateSettings : m_updateSettings;
    if (settings == current) {
        return;
    }
    m_sentUpdateSettings = settings;
    call(QStringLiteral("SetUpdateSettings"), {dictionaryFromUpdateSettings(settings)},
         tr("Update"), [this](bool stored) {
             if (!stored) {
                 // The page shows the settings that stand.
                 m_sentUpdateSettings.reset();
                 emit updateSettingsChanged();
             }
         });
}

void BusFront::setLogSettings(const LogSettings& settings, bool) {
    if (!m_stateRead) {
        return;
    }
    // The same rule as for the update settings: the pending value counts until the service reports
    // one.
    const LogSettings& current = m_sentLogSettings ? *m_sentLogSettings : m_logSettings;
    if (settings == current) {
        return;
    }
    m_sentLogSettings = settings;
    call(QStringLiteral("SetLogSettings"), {dictionaryFromLogSettings(settings)}, tr("Status"),
         [this](bool stored) {
             if (!stored) {
                 m_sentLogSettings.reset();
                 emit logSettingsChanged();
             }
         });
}

void BusFront::clearStatistics() {
    // The title heads a refusal message.
    call(QStringLiteral("ClearStatistics"), {}, tr("Clear All Statistics"));
}

void BusFront::clearEvents() {
    call(QStringLiteral("ClearEvents"), {}, tr("Clear All Events"));
}

void BusFront::showStatus(const std::string& text) {
    // The window's own messages follow the same attention rule as the service's status.
    setStatus(QString::fromStdString(text));
}

void BusFront::reportSaveError(const char* format, const std::string& reason) {
    // A reason equal to the last one reported is told only once, until a different reason comes.
    if (reason == m_lastSaveError) {
        return;
    }
    m_lastSaveError = reason;
    const QString text =
        QString::fromUtf8(format).replace(QLatin1String("%s"), QString::fromStdString(reason));
    std::fprintf(stderr, "quorvex: %s\n", qPrintable(text));
    setStatus(text);
}

} // namespace quorvex::ui

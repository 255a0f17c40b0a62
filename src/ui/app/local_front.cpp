#include "app/local_front.h"

#include "app/app_services.h"
#include "app/query_server_test.h"
#include "config/ini_document.h"
#include "config/server_list.h"
#include "config/settings_store.h"
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
#include "engine/tick_subscriber.h"
#include "engine/time_query.h"
#include "engine/update_timer.h"
#include "engine/update_triggers.h"
#include "eventlog/event_log.h"
#include "platform/system_clock.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <mutex>

namespace quorvex::ui {

namespace {
constexpr const char* StatusSection = "Status";
constexpr std::int32_t DefaultHistoryLength = 7; // days
constexpr std::int32_t DefaultLogErrors = 1;
} // namespace

// Hands the timer's notification to the front through the event queue, as
// the pages get theirs, so that a tick never waits; a front that is gone gets
// nothing.
class LocalFront::TickRelay : public TickSubscriber {
public:
    explicit TickRelay(LocalFront* front) : m_front(front) {}
    void postTimer(int identifier) override {
        QPointer<LocalFront> front = m_front;
        if (!front) {
            return;
        }
        QMetaObject::invokeMethod(
            front.data(),
            [front, identifier] {
                if (front) {
                    front->onTimer(identifier);
                }
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<LocalFront> m_front;
};

LocalFront::LocalFront(AppServices& services)
    : m_services(services), m_ticks(std::make_shared<TickRelay>(this)) {
    m_services.timer.subscribeTicks(m_ticks);
    // The pages and the triggers hear of the end at the next tick: a window
    // that sleeps in the tray ticks for it at once.
    m_services.cycles.setCycleEndedHandler([this] { emit dutyChanged(); });
}

LocalFront::~LocalFront() {
    m_services.cycles.setCycleEndedHandler(nullptr);
    if (m_logOpen) {
        // Once this returns no notification of the event log reaches the front.
        m_services.eventLog.setChangeHandler(nullptr);
        // Events posted from now on have nowhere to go.
        m_services.eventLog.detach();
    }
}

std::int32_t LocalFront::now() const {
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(m_services.context.clock().nowUtc());
    return static_cast<std::int32_t>(seconds.time_since_epoch().count());
}

void LocalFront::start() {
    holdUpdates();
    takeTick(m_services.timer.start());
}

void LocalFront::setClockKeeper(ClockKeeper keeper) {
    m_keeper = keeper;
    EngineContext& context = m_services.context;
    if (keeper == ClockKeeper::Quorvex && m_updateWaiting) {
        context.updateRequested = true;
    }
    if (keeper != ClockKeeper::Deciding) {
        if (keeper == ClockKeeper::Other) {
            context.manualUpdate = false;
        }
        m_updateWaiting = false;
    }
}

void LocalFront::holdUpdates() {
    if (m_keeper == ClockKeeper::Quorvex) {
        return;
    }
    EngineContext& context = m_services.context;
    // Two programs that correct one clock undo each other's corrections:
    // while another service keeps it, the schedule, the retries and the
    // network's return start nothing here.
    if (context.updateRequested.exchange(false)) {
        m_updateWaiting = m_keeper == ClockKeeper::Deciding;
        if (!m_updateWaiting) {
            context.manualUpdate = false;
        }
    }
}

void LocalFront::tick() {
    holdUpdates();
    EngineContext& context = m_services.context;
    if (context.updateRequested.load() && m_services.refreshRecords) {
        // A cycle starts in this tick: with server edits that another copy
        // (quorvex-sync --add) saved meanwhile.
        m_services.refreshRecords();
    }
    takeTick(m_services.timer.onTick(TickSubscriber::EveryTick));
}

std::optional<std::chrono::milliseconds> LocalFront::timeUntilDuty() const {
    using std::chrono::milliseconds;
    const EngineContext& context = m_services.context;
    // An update asked for, or the end of a cycle not yet handed on: the next
    // tick's work.
    if (context.updateRequested.load() || context.cycleFinished.load() ||
        (m_limitNote && m_services.eventLog.attached())) {
        return milliseconds{0};
    }
    // A message of the window's own not yet on the status line (the tray's
    // tooltip and the restored window show it).
    if (m_services.timer.statusPending()) {
        return milliseconds{0};
    }
    std::optional<milliseconds> wait;
    const auto consider = [&wait](milliseconds candidate) {
        if (!wait || candidate < *wait) {
            wait = candidate;
        }
    };
    // The schedule's next update, due when the whole seconds of now reach
    // its start plus the interval. While a cycle runs its end wakes us.
    if (m_updateLoaded && !context.cycleRunning.load()) {
        const std::int64_t nowMs =
            std::chrono::duration_cast<milliseconds>(context.clock().nowUtc().time_since_epoch())
                .count();
        const std::int64_t dueMs = (std::int64_t{m_schedule.intervalStart()} +
                                    std::int64_t{context.driftStatistics.figures().UpdateSpan}) *
                                   1000;
        consider(milliseconds{std::max<std::int64_t>(dueMs - nowMs, 0)});
    }
    // Tries after a failure, the network's return, a wake-up from sleep.
    if (const UpdateTriggers* triggers = m_services.updateTriggers) {
        if (const auto work = triggers->timeUntilWork()) {
            consider(*work);
        }
    }
    // The log file's retention.
    if (m_logOpen) {
        if (const auto rewrite = m_services.eventLog.msUntilRewrite()) {
            consider(milliseconds{*rewrite});
        }
    }
    return wait;
}

void LocalFront::takeTick(const TickOutcome& outcome) {
    if (outcome.statusChanged) {
        emit statusTextChanged(QString::fromStdString(outcome.statusText), outcome.runAttention);
    }
}

void LocalFront::subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) {
    m_services.timer.subscribeTicks(subscriber);
}

void LocalFront::attentionShown() {
    m_services.timer.attentionShown();
}

void LocalFront::onTimer(int identifier) {
    if (identifier == TickSubscriber::CycleEnded) {
        // The cycle counted its attempts in the servers' records.
        emit serversChanged();
        return;
    }
    // Told once, at the first tick after the event log is attached.
    if (m_limitNote && m_services.eventLog.attached()) {
        m_services.eventLog.postMessage(*m_limitNote);
        m_limitNote.reset();
    }
    if (m_updateLoaded &&
        m_schedule.checkUpdateDue(m_updateSettings, m_services.context.driftStatistics, now())) {
        m_services.context.updateRequested = true;
    }
    if (m_logOpen) {
        if (const auto error = m_services.eventLog.rewriteLogFileIfDue()) {
            reportLogSaveError(*error);
        }
    }
    noteLastUpdate();
    const std::optional<std::int64_t> next = nextUpdateUtc();
    if (next != m_toldNextUpdate) {
        m_toldNextUpdate = next;
        emit nextUpdateChanged();
    }
    // Every tick: the figures move with every attempt, and the interval
    // shown is recomputed as the statistics are read.
    emit statisticsChanged();
    // The schedule may have moved on: a sleeping window sets its next wake-up.
    emit dutyChanged();
}

void LocalFront::noteLastUpdate() {
    const UpdateOutcome last = m_services.context.lastUpdate.get();
    if (last.sequence == m_seenUpdate) {
        return;
    }
    m_seenUpdate = last.sequence;
    // Only a correction that set the clock; a dry run adds nothing.
    if (last.succeeded && last.clockSet && !m_services.dryRun && m_services.driftHistory) {
        if (const auto error = m_services.driftHistory->append({last.utcSeconds, last.offsetMs})) {
            m_services.context.reportSaveError("Could not save the drift history: %s", *error);
        }
        emit driftHistoryChanged();
    }
    emit lastUpdateChanged();
}

void LocalFront::reportLogSaveError(const std::string& reason) {
    // The same failure is reported once, not at every retry.
    if (reason != m_lastLogSaveError) {
        m_lastLogSaveError = reason;
        m_services.context.reportSaveError("Could not write the log file: %s", reason);
    }
}

QString LocalFront::statusText() const {
    return QString::fromStdString(m_services.context.statusText.text());
}

bool LocalFront::updating() const {
    return m_services.context.cycleRunning.load();
}

std::vector<ServerRecord> LocalFront::servers() const {
    return m_services.context.serverList.snapshot();
}

std::optional<ServerRecord> LocalFront::server(const std::string& name) const {
    return m_services.context.serverList.lookupServer(name);
}

void LocalFront::loadUpdateSettings() {
    if (m_updateLoaded) {
        return;
    }
    m_updateLoaded = true;
    m_schedule.start(now());
    m_limitNote = m_updateSettings.load(m_services.settings.read());
    if (m_updateSettings.TimeValueName.empty()) {
        m_updateSettings.TimeValueName = "Hours";
        m_updateSettings.unitSeconds = 3600;
    }
    // The engine sees the limit from the moment the settings are loaded.
    publishCorrectionLimit();
    m_updateSettings.updateUnitSeconds();
    computeUpdateInterval();
    if (m_updateSettings.SynchronizeOnStartup) {
        m_services.context.updateRequested = true;
    }
}

UpdateSettings LocalFront::updateSettings() {
    loadUpdateSettings();
    return m_updateSettings;
}

void LocalFront::setUpdateSettings(const UpdateSettings& settings, bool closing) {
    loadUpdateSettings();
    m_updateSettings = settings;
    publishCorrectionLimit();
    computeUpdateInterval();
    if (!closing) {
        return;
    }
    const auto failure = m_services.settings.write(
        [this](IniDocument& document) { m_updateSettings.save(document); });
    if (failure) {
        m_services.context.reportSaveError("Could not save settings: %s", *failure);
    }
}

void LocalFront::publishCorrectionLimit() {
    m_services.context.correctionLimit = m_updateSettings.correctionLimit();
}

void LocalFront::computeUpdateInterval() {
    quorvex::computeUpdateInterval(m_updateSettings, m_services.context.driftStatistics, now());
}

DriftFigures LocalFront::statistics() {
    // The interval shown is the one the settings give now.
    if (m_updateLoaded) {
        computeUpdateInterval();
    }
    return m_services.context.driftStatistics.figures();
}

std::vector<DriftSample> LocalFront::driftHistory() const {
    if (const DriftHistory* history = m_services.driftHistory) {
        return history->samples();
    }
    return {};
}

std::optional<std::int64_t> LocalFront::nextUpdateUtc() const {
    std::optional<std::int64_t> nextDue;
    if (m_updateLoaded) {
        nextDue = std::int64_t{m_schedule.intervalStart()} +
                  std::int64_t{m_services.context.driftStatistics.figures().UpdateSpan};
    }
    // A try after a failure comes before the schedule's next update.
    if (const UpdateTriggers* triggers = m_services.updateTriggers) {
        if (const auto retry = triggers->nextRetryUtc(); retry && (!nextDue || *retry < *nextDue)) {
            nextDue = retry;
        }
    }
    return nextDue;
}

UpdateOutcome LocalFront::lastUpdate() const {
    return m_services.context.lastUpdate.get();
}

void LocalFront::openEventLog() {
    if (m_logOpen) {
        return;
    }
    m_logOpen = true;
    EventLog& log = m_services.eventLog;
    log.setChangeHandler([this] { eventsPosted(); });
    log.attach();
    const IniDocument stored = m_services.settings.read();
    m_logSettings.historyDays = static_cast<std::uint32_t>(
        stored.readInt(StatusSection, "HistoryLength", DefaultHistoryLength));
    log.setHistoryDays(m_logSettings.historyDays);
    // The stored lines are shown even when logging is switched off: the flag
    // still has its first value while the file loads.
    log.setLoggingEnabled(true);
    log.loadLogFile(m_logSettings.historyDays);
    log.resetRewriteTimer();
    m_logSettings.loggingEnabled =
        stored.readInt(StatusSection, "LogErrors", DefaultLogErrors) != 0;
    log.setLoggingEnabled(m_logSettings.loggingEnabled);
}

LogSettings LocalFront::logSettings() {
    openEventLog();
    return m_logSettings;
}

void LocalFront::setLogSettings(const LogSettings& settings, bool closing) {
    openEventLog();
    m_logSettings = settings;
    m_services.eventLog.setHistoryDays(settings.historyDays);
    m_services.eventLog.setLoggingEnabled(settings.loggingEnabled);
    if (!closing) {
        return;
    }
    if (const auto error = m_services.settings.write([settings](IniDocument& doc) {
            doc.writeInt(StatusSection, "HistoryLength",
                         static_cast<std::int32_t>(settings.historyDays));
            doc.writeInt(StatusSection, "LogErrors", settings.loggingEnabled ? 1 : 0);
        })) {
        m_services.context.reportSaveError("Could not write the settings file: %s", *error);
    }
    if (const auto error = m_services.eventLog.saveLogFile()) {
        m_services.context.reportSaveError("Could not write the log file: %s", *error);
    }
}

QStringList LocalFront::events() {
    openEventLog();
    m_eventsPending.store(false);
    QStringList lines;
    for (const std::string& line : m_services.eventLog.lines()) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

void LocalFront::eventsPosted() {
    // Runs on the thread that changed the list: hand over to the window's
    // thread without waiting, and only once until the list has been read.
    if (!m_eventsPending.exchange(true)) {
        QMetaObject::invokeMethod(this, &LocalFront::eventsChanged, Qt::QueuedConnection);
    }
}

void LocalFront::clearEvents() {
    m_services.eventLog.clearEvents();
}

void LocalFront::updateNow() {
    if (m_keeper == ClockKeeper::Other) {
        emit updateAskedOfOtherKeeper();
        return;
    }
    EngineContext& context = m_services.context;
    context.manualUpdate = true;
    context.updateRequested = true;
    emit dutyChanged();
}

void LocalFront::refreshServers() {
    if (m_services.loadRecords) {
        m_services.loadRecords();
    }
}

bool LocalFront::setServer(const ServerRecord& fields) {
    ServerList& list = m_services.context.serverList;
    std::lock_guard lock(list.lock());
    ServerRecord* stored = list.findServerLive(fields.ServerName);
    // A new server starts unreachable, with no cached address and no attempts.
    ServerRecord created{};
    const bool isNew = stored == nullptr;
    ServerRecord& record = isNew ? created : *stored;
    record.IgnoreQuality = fields.IgnoreQuality;
    record.NTS = fields.NTS;
    record.RetryCount = fields.RetryCount;
    record.Priority = fields.Priority;
    record.Timeout = fields.Timeout;
    record.ServerAddress = fields.ServerAddress;
    record.ServerName = fields.ServerName;
    if (isNew) {
        list.insertServer(record);
    }
    return isNew;
}

bool LocalFront::renameServer(const std::string& from, const std::string& to) {
    ServerList& list = m_services.context.serverList;
    std::lock_guard lock(list.lock());
    ServerRecord* record = list.findServerLive(from);
    if (record == nullptr) {
        return false;
    }
    // Renaming onto the name of another server would give two servers one
    // name; that server is changed instead, as "Add" does.
    const ServerRecord* other = list.findServerLive(to);
    if (other == nullptr || other == record) {
        record->ServerName = to;
    }
    return true;
}

bool LocalFront::setServerPriority(const std::string& name, std::int32_t priority) {
    ServerList& list = m_services.context.serverList;
    std::lock_guard lock(list.lock());
    std::optional<ServerRecord> copy = list.lookupServer(name);
    if (!copy) {
        return false;
    }
    copy->Priority = priority;
    list.removeServer(name);
    list.insertServer(*copy);
    return true;
}

bool LocalFront::removeServer(const std::string& name) {
    return m_services.context.serverList.removeServer(name);
}

std::unique_ptr<ServerTest> LocalFront::testServer(const ServerRecord& server) {
    auto query = std::make_unique<TimeQuery>(m_services.context, server.ServerName,
                                             server.ServerAddress, true, true);
    query->setAttemptDeadline(std::chrono::seconds{server.Timeout});
    query->start();
    return std::make_unique<QueryServerTest>(std::move(query));
}

void LocalFront::clearStatistics() {
    const auto seconds = now();
    // What other running copies saved is cleared too: the file is cleared now.
    if (m_services.clearStatistics) {
        m_services.clearStatistics(seconds);
    } else {
        m_services.context.driftStatistics.clear(seconds);
    }
    // The chart starts afresh with the figures.
    if (DriftHistory* history = m_services.driftHistory) {
        if (const auto error = history->clear()) {
            m_services.context.reportSaveError("Could not save the drift history: %s", *error);
        }
    }
}

void LocalFront::showStatus(const std::string& text) {
    m_services.context.statusText.setText(text);
    emit dutyChanged();
}

void LocalFront::reportSaveError(const char* format, const std::string& reason) {
    m_services.context.reportSaveError(format, reason);
}

void LocalFront::clockSettingsClosed() {
    // Whatever the user did there, the next tick synchronises.
    m_services.context.updateRequested = true;
    emit dutyChanged();
}

} // namespace quorvex::ui

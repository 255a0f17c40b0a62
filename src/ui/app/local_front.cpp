#include "app/local_front.h"

#include "app/app_services.h"
#include "app/engine_texts.h"
#include "app/query_server_test.h"
#include "config/adaptive_interval.h"
#include "config/ini_document.h"
#include "config/log_settings.h"
#include "config/server_list.h"
#include "config/settings_store.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "engine/time_service_observer.h"
#include "engine/update_timer.h"
#include "eventlog/event_log.h"
#include "platform/system_clock.h"

#include <chrono>
#include <mutex>

namespace quorvex::ui {

namespace {

std::int32_t nowSeconds(const EngineContext& context) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(context.clock().nowUtc());
    return static_cast<std::int32_t>(seconds.time_since_epoch().count());
}

quorvex::LogSettings storedForm(const LogSettings& settings) {
    return quorvex::LogSettings{settings.historyDays, settings.loggingEnabled};
}

} // namespace

class LocalFront::Relay : public TimeServiceObserver {
public:
    explicit Relay(LocalFront& front) : m_front(front) {}

    void statusChanged(const std::string&) override {
        // The tick shows it, with the attention sequence; one that sleeps in
        // the tray looks at once, for the tooltip.
        emit m_front.dutyChanged();
    }
    void updateStarted() override { emit m_front.updatingChanged(true); }
    void updateFinished(const std::optional<UpdateOutcome>& outcome) override {
        emit m_front.updatingChanged(false);
        if (outcome) {
            emit m_front.lastUpdateChanged();
        }
    }
    void serversChanged() override { emit m_front.serversChanged(); }
    void updateSettingsChanged() override { emit m_front.updateSettingsChanged(); }
    void logSettingsChanged() override { emit m_front.logSettingsChanged(); }
    void statisticsChanged() override { emit m_front.statisticsChanged(); }
    void driftHistoryChanged() override { emit m_front.driftHistoryChanged(); }
    void eventsChanged() override { emit m_front.eventsChanged(); }
    void nextUpdateChanged() override { emit m_front.nextUpdateChanged(); }

private:
    LocalFront& m_front;
};

struct LocalFront::StatusGuard {
    std::mutex mutex;
    TimeService* service = nullptr;
};

LocalFront::LocalFront(AppServices& services)
    : m_services(services), m_statusGuard(std::make_shared<StatusGuard>()) {
    TimeService::Hooks hooks;
    // With server edits that another copy (quorvex-sync --add) saved meanwhile.
    hooks.refreshRecords = m_services.refreshRecords;
    // After every update, so that a crash loses no counters.
    hooks.saveRecords = m_services.saveRecords;
    hooks.logError = [this](const std::string& reason) { reportLogSaveError(reason); };
    m_service = std::make_unique<TimeService>(
        TimeService::Parts{m_services.context, m_updateSettings, m_services.eventLog,
                           m_services.driftHistory, nullptr, nullptr, m_services.records},
        std::move(hooks));
    m_relay = std::make_unique<Relay>(*this);
    m_service->addObserver(*m_relay);
    // A status message set anywhere (a step through timedated runs beside
    // the loop) is told to the service, which tells the window on the loop.
    m_statusGuard->service = m_service.get();
    m_services.context.statusText.setChangeHandler([guard = m_statusGuard](const std::string&) {
        std::lock_guard lock(guard->mutex);
        if (guard->service != nullptr) {
            guard->service->statusTextChanged();
        }
    });
}

LocalFront::~LocalFront() {
    m_services.context.statusText.setChangeHandler(nullptr);
    {
        std::lock_guard lock(m_statusGuard->mutex);
        m_statusGuard->service = nullptr;
    }
    m_service->removeObserver(*m_relay);
    m_service.reset();
    if (m_logOpen) {
        // Events posted from now on have nowhere to go.
        m_services.eventLog.detach();
    }
}

void LocalFront::start() {
    openEventLog();
    loadUpdateSettings();
    takeTick(m_services.timer.start());
    m_service->start();
}

void LocalFront::setClockKeeper(ClockKeeper keeper) {
    m_keeper = keeper;
    // Two programs that correct one clock undo each other's corrections:
    // while another service keeps it, the schedule, the retries and the
    // network's return start nothing here.
    switch (keeper) {
    case ClockKeeper::Deciding:
        m_service->setUpdates(TimeService::Updates::Wait);
        break;
    case ClockKeeper::Quorvex:
        m_service->setUpdates(TimeService::Updates::Run);
        break;
    case ClockKeeper::Other:
        m_service->setUpdates(TimeService::Updates::Drop);
        break;
    }
}

void LocalFront::tick() {
    takeTick(m_services.timer.onTick(TickSubscriber::EveryTick));
}

std::optional<std::chrono::milliseconds> LocalFront::timeUntilDuty() const {
    // The service keeps its own timers on the loop; a hidden window only has
    // to show a new status message (the tray's tooltip, the restored window).
    if (m_services.timer.statusPending()) {
        return std::chrono::milliseconds{0};
    }
    return std::nullopt;
}

void LocalFront::takeTick(const TickOutcome& outcome) {
    if (outcome.statusChanged) {
        emit statusTextChanged(EngineTexts::translate(QString::fromStdString(outcome.statusText)),
                               outcome.runAttention);
    }
}

void LocalFront::subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) {
    m_services.timer.subscribeTicks(subscriber);
}

void LocalFront::attentionShown() {
    m_services.timer.attentionShown();
}

void LocalFront::reportLogSaveError(const std::string& reason) {
    // The same failure is reported once, not at every retry.
    if (reason != m_lastLogSaveError) {
        m_lastLogSaveError = reason;
        m_services.context.reportSaveError("Could not write the log file: %s", reason);
    }
}

void LocalFront::reportNotSaved(const char* format, const TimeService::ChangeResult& result) {
    if (result.kind == TimeService::ChangeResult::Kind::NotSaved) {
        m_services.context.reportSaveError(format,
                                           result.reason.empty() ? result.message : result.reason);
    }
}

QString LocalFront::statusText() const {
    return QString::fromStdString(m_service->statusText());
}

bool LocalFront::updating() const {
    return m_service->updateRunning();
}

std::vector<ServerRecord> LocalFront::servers() const {
    return m_service->servers();
}

std::optional<ServerRecord> LocalFront::server(const std::string& name) const {
    return m_services.context.serverList.lookupServer(name);
}

void LocalFront::loadUpdateSettings() {
    if (m_updateLoaded) {
        return;
    }
    m_updateLoaded = true;
    m_limitNote = m_updateSettings.load(m_services.settings.read());
    m_updateSettings.updateUnitSeconds();
    // The engine sees the limit from the moment the settings are loaded.
    m_services.context.correctionLimit = m_updateSettings.correctionLimit();
    quorvex::computeUpdateInterval(m_updateSettings, m_services.context.driftStatistics,
                                   nowSeconds(m_services.context));
    tellLimitNote();
}

void LocalFront::tellLimitNote() {
    if (m_limitNote && m_logOpen) {
        m_services.eventLog.postMessage(*m_limitNote);
        m_limitNote.reset();
    }
}

UpdateSettings LocalFront::updateSettings() {
    loadUpdateSettings();
    return m_service->updateSettings();
}

void LocalFront::setUpdateSettings(const UpdateSettings& settings, bool closing) {
    loadUpdateSettings();
    const TimeService::ChangeResult result = m_service->setUpdateSettings(settings);
    if (result.kind == TimeService::ChangeResult::Kind::Invalid) {
        // The page checks as the service does; should they ever differ, the
        // page shows the settings that stand.
        emit callRefused(tr("Update"), QString::fromStdString(result.message));
        emit updateSettingsChanged();
    }
    if (!closing) {
        return;
    }
    const auto failure = m_services.settings.write(
        [this](IniDocument& document) { m_service->updateSettings().save(document); });
    if (failure) {
        m_services.context.reportSaveError("Could not save settings: %s", *failure);
    }
}

DriftFigures LocalFront::statistics() {
    // The interval shown is the one the settings give now.
    if (m_updateLoaded) {
        quorvex::computeUpdateInterval(m_updateSettings, m_services.context.driftStatistics,
                                       nowSeconds(m_services.context));
    }
    return m_service->statistics();
}

std::vector<DriftSample> LocalFront::driftHistory() const {
    return m_service->driftHistory();
}

std::optional<std::int64_t> LocalFront::nextUpdateUtc() const {
    if (!m_service->started()) {
        return std::nullopt;
    }
    return m_service->nextUpdateUtc();
}

UpdateOutcome LocalFront::lastUpdate() const {
    return m_services.context.lastUpdate.get();
}

void LocalFront::openEventLog() {
    if (m_logOpen) {
        return;
    }
    m_logOpen = true;
    quorvex::LogSettings stored;
    stored.load(m_services.settings.read());
    // A refused file is told by the first save, in the status line.
    m_services.eventLog.open(stored.HistoryLength, stored.LogErrors);
    tellLimitNote();
}

LogSettings LocalFront::logSettings() {
    openEventLog();
    const quorvex::LogSettings stored = m_service->logSettings();
    return LogSettings{stored.HistoryLength, stored.LogErrors};
}

void LocalFront::setLogSettings(const LogSettings& settings, bool closing) {
    openEventLog();
    const quorvex::LogSettings stored = storedForm(settings);
    // The page refuses what the service would; a day count it let through
    // all the same still takes effect, as it always did.
    if (m_service->setLogSettings(stored).kind == TimeService::ChangeResult::Kind::Invalid) {
        m_services.eventLog.setHistoryDays(stored.HistoryLength);
        m_services.eventLog.setLoggingEnabled(stored.LogErrors);
    }
    if (!closing) {
        return;
    }
    if (const auto error = m_services.settings.write(
            [&stored](IniDocument& document) { stored.save(document); })) {
        m_services.context.reportSaveError("Could not write the settings file: %s", *error);
    }
    if (const auto error = m_services.eventLog.saveLogFile()) {
        m_services.context.reportSaveError("Could not write the log file: %s", *error);
    }
}

QStringList LocalFront::events() {
    openEventLog();
    QStringList lines;
    for (const std::string& line : m_service->events()) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

void LocalFront::clearEvents() {
    reportNotSaved("Could not write the log file: %s", m_service->clearEvents());
}

void LocalFront::updateNow() {
    if (m_keeper == ClockKeeper::Other) {
        emit updateAskedOfOtherKeeper();
        return;
    }
    m_service->updateNow(true);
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
    // What other running copies saved is cleared too, and the chart starts
    // afresh with the figures.
    reportNotSaved("Could not save settings: %s", m_service->clearStatistics());
}

void LocalFront::showStatus(const std::string& text) {
    m_services.context.statusText.setText(text);
    emit dutyChanged();
}

void LocalFront::reportSaveError(const char* format, const std::string& reason) {
    m_services.context.reportSaveError(format, reason);
}

void LocalFront::clockSettingsClosed() {
    // Whatever the user did there, an update follows at once.
    m_service->updateNow(false);
}

} // namespace quorvex::ui

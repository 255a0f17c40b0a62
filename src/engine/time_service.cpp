#include "engine/time_service.h"

#include "config/adaptive_interval.h"
#include "config/clock_frequency_file.h"
#include "config/drift_history.h"
#include "config/records_store.h"
#include "config/server_list.h"
#include "config/settings_store.h"
#include "config/update_settings.h"
#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "engine/server_edit.h"
#include "engine/time_query.h"
#include "engine/time_service_observer.h"
#include "eventlog/event_log.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace quorvex {

using namespace std::chrono;

namespace {

// The log file's retention is kept at this pace while the service sleeps.
constexpr seconds RewritePeriod = minutes{20};
// A server test waits no longer than this, whatever its server's timeout (s).
constexpr std::int32_t LongestTestSeconds = 600;

using ChangeResult = TimeService::ChangeResult;

ChangeResult changeRefused(ChangeResult::Kind kind, std::string message) {
    return ChangeResult{kind, std::move(message), {}};
}

// The checks speak in the command line's lower case; the window shows sentences.
std::string sentence(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.back() != '.') {
            text += '.';
        }
    }
    return text;
}

ChangeResult notSaved(const std::string& reason) {
    ChangeResult result = changeRefused(
        ChangeResult::Kind::NotSaved,
        "The change holds until the service stops, but could not be saved: " + reason);
    result.reason = reason;
    return result;
}

} // namespace

// Withdraws the server test it stands for.
class TimeService::TestRegistration : public EventLoop::Registration {
public:
    TestRegistration(TimeService& service, std::uint64_t id, std::weak_ptr<bool> alive)
        : m_service(service), m_id(id), m_alive(std::move(alive)) {}
    ~TestRegistration() override {
        if (!m_alive.expired()) {
            m_service.withdrawTest(m_id);
        }
    }

private:
    TimeService& m_service;
    std::uint64_t m_id;
    std::weak_ptr<bool> m_alive;
};

TimeService::TimeService(Parts parts, Hooks hooks)
    : m_parts(parts), m_hooks(std::move(hooks)), m_cycles(parts.context),
      m_triggers(std::make_shared<UpdateTriggers>(parts.context)) {
    m_cycles.setCycleEndedHandler([this] { cycleEnded(); });
    m_applied = m_parts.settings;
    // Told from here on: what is there now is what observers read first.
    m_published.status = statusText();
    m_published.eventsGeneration = m_parts.eventLog.generation();
    m_published.events = m_parts.eventLog.lines();
    m_published.servers = servers();
    m_published.updateSettings = m_parts.settings;
    m_published.logSettings = logSettings();
    m_published.statistics = statistics();
    m_published.frequencyPpm = frequencyPpm();
    // A post, never a call: the log may change on any thread, and while its
    // own lock is held.
    m_parts.eventLog.setChangeHandler([this] { publishSoon(); });
}

TimeService::~TimeService() {
    m_parts.eventLog.setChangeHandler(nullptr);
    m_alive.reset();
    stop();
}

std::int32_t TimeService::nowSeconds() const {
    return static_cast<std::int32_t>(
        floor<seconds>(m_parts.context.clock().nowUtc()).time_since_epoch().count());
}

void TimeService::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    EngineContext& context = m_parts.context;
    m_seenOutcome = context.lastUpdate.get().sequence;
    // What the owner loaded between construction and now is what stands.
    m_applied = m_parts.settings;
    // The interval runs on the loop's monotonic clock: a step of the wall
    // clock (our own first correction among them) neither shortens nor
    // lengthens it.
    computeUpdateInterval(m_parts.settings, context.driftStatistics, nowSeconds());
    scheduleNext(interval());
    m_rewriteTimer = context.loop().addTimer(RewritePeriod, [this] { rewriteLog(); });
    if (m_parts.settings.SynchronizeOnStartup != 0) {
        startCycle();
    }
    lookAround();
    publishChanges();
}

void TimeService::stop() {
    if (m_started) {
        keepFrequency();
    }
    m_intervalTimer.reset();
    m_triggerTimer.reset();
    m_rewriteTimer.reset();
    m_lookSoon.reset();
    m_endedTestTimer.reset();
    m_test.reset();
    m_endedTest.reset();
    m_cycles.stopSyncCycle();
    if (m_updating) {
        m_updating = false;
        tellObservers([](TimeServiceObserver& o) { o.updateFinished(std::nullopt); });
    }
}

void TimeService::updateNow(bool userStarted) {
    m_parts.context.manualUpdate.store(userStarted);
    startCycle();
}

void TimeService::settingsChanged() {
    // The file is written after every update too: only a change of the
    // section moves the schedule.
    if (!(m_parts.settings == m_applied)) {
        m_applied = m_parts.settings;
        if (ClockDiscipline* discipline = m_parts.context.discipline) {
            discipline->setStepThreshold(m_parts.settings.slewLimit());
        }
        computeUpdateInterval(m_parts.settings, m_parts.context.driftStatistics, nowSeconds());
        // Before the start there is no schedule to move: the start sets it.
        if (m_started) {
            scheduleNext(interval());
        }
    }
    if (m_hooks.refreshRecords) {
        // Servers added with --add show at once, not at the next update.
        m_hooks.refreshRecords();
    }
    publishChanges();
}

void TimeService::notify(SystemEvent event) {
    m_triggers->notify(event);
    // Several events often come together (a link and its routes): one look
    // after them does for all.
    if (!m_lookSoon) {
        m_lookSoon = m_parts.context.loop().addTimer(microseconds{0}, [this] {
            m_lookSoon.reset();
            lookAround();
            publishChanges();
        });
    }
}

void TimeService::setUpdates(Updates updates) {
    m_updates = updates;
    if (updates == Updates::Wait) {
        return;
    }
    const bool waiting = std::exchange(m_updateWaiting, false);
    if (updates == Updates::Drop) {
        m_parts.context.manualUpdate.store(false);
        return;
    }
    if (waiting && !updateRunning()) {
        startCycle();
        publishChanges();
    }
}

void TimeService::addObserver(TimeServiceObserver& observer) {
    m_observers.push_back(&observer);
}

void TimeService::removeObserver(TimeServiceObserver& observer) {
    std::erase(m_observers, &observer);
}

template <typename F> void TimeService::tellObservers(F&& tell) {
    // A copy: an observer may remove itself while it is told.
    const std::vector<TimeServiceObserver*> observers = m_observers;
    for (TimeServiceObserver* observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) {
            tell(*observer);
        }
    }
}

void TimeService::statusTextChanged() {
    publishSoon();
}

void TimeService::publishSoon() {
    if (m_publishPosted.exchange(true)) {
        return;
    }
    m_parts.context.loop().post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired()) {
            return;
        }
        m_publishPosted.store(false);
        publishChanges();
    });
}

void TimeService::publishChanges() {
    Published now;
    now.status = statusText();
    now.eventsGeneration = m_parts.eventLog.generation();
    // The log's periodic rewrite reloads the same lines: only a real change
    // is told (read only when the log says something moved).
    bool eventsChanged = false;
    if (now.eventsGeneration != m_published.eventsGeneration) {
        now.events = m_parts.eventLog.lines();
        eventsChanged = now.events != m_published.events;
    } else {
        now.events = std::move(m_published.events);
    }
    now.servers = servers();
    now.updateSettings = m_parts.settings;
    now.logSettings = logSettings();
    now.statistics = statistics();
    now.interval = m_intervalSeconds;
    now.frequencyPpm = frequencyPpm();
    now.nextUpdate = m_started ? nextUpdateUtc() : 0;
    now.driftHistoryRevision = m_driftHistoryRevision;
    const Published& before = m_published;
    const bool statusChanged = now.status != before.status;
    const bool serversChanged = now.servers != before.servers;
    const bool updateSettingsChanged = !(now.updateSettings == before.updateSettings);
    const bool logSettingsChanged = !(now.logSettings == before.logSettings);
    const bool statisticsChanged = !(now.statistics == before.statistics) ||
                                   now.interval != before.interval ||
                                   now.frequencyPpm != before.frequencyPpm;
    const bool driftHistoryChanged = now.driftHistoryRevision != before.driftHistoryRevision;
    const bool nextUpdateChanged = now.nextUpdate != before.nextUpdate;
    const std::string status = now.status;
    // Kept before anyone is told: an observer may ask for changes again.
    m_published = std::move(now);
    if (statusChanged) {
        tellObservers([&status](TimeServiceObserver& o) { o.statusChanged(status); });
    }
    if (serversChanged) {
        tellObservers([](TimeServiceObserver& o) { o.serversChanged(); });
    }
    if (updateSettingsChanged) {
        tellObservers([](TimeServiceObserver& o) { o.updateSettingsChanged(); });
    }
    if (logSettingsChanged) {
        tellObservers([](TimeServiceObserver& o) { o.logSettingsChanged(); });
    }
    if (statisticsChanged) {
        tellObservers([](TimeServiceObserver& o) { o.statisticsChanged(); });
    }
    if (driftHistoryChanged) {
        tellObservers([](TimeServiceObserver& o) { o.driftHistoryChanged(); });
    }
    if (eventsChanged) {
        tellObservers([](TimeServiceObserver& o) { o.eventsChanged(); });
    }
    if (nextUpdateChanged) {
        tellObservers([](TimeServiceObserver& o) { o.nextUpdateChanged(); });
    }
}

std::string TimeService::statusText() const {
    return m_parts.context.statusText.text();
}

std::optional<UpdateOutcome> TimeService::lastUpdate() const {
    UpdateOutcome last = m_parts.context.lastUpdate.get();
    if (last.sequence == 0) {
        return std::nullopt;
    }
    return last;
}

std::vector<ServerRecord> TimeService::servers() const {
    return m_parts.context.serverList.snapshot();
}

LogSettings TimeService::logSettings() const {
    return LogSettings{m_parts.eventLog.historyDays(), m_parts.eventLog.loggingEnabled()};
}

DriftFigures TimeService::statistics() const {
    return m_parts.context.driftStatistics.figures();
}

std::vector<DriftSample> TimeService::driftHistory() const {
    return m_parts.driftHistory ? m_parts.driftHistory->samples() : std::vector<DriftSample>{};
}

std::vector<std::string> TimeService::events() const {
    return m_parts.eventLog.lines();
}

TimeService::ClockMode TimeService::clockMode() const {
    if (m_parts.context.dryRun) {
        return ClockMode::DryRun;
    }
    return m_parts.context.discipline ? ClockMode::Disciplined : ClockMode::Steps;
}

double TimeService::frequencyPpm() const {
    const ClockDiscipline* discipline = m_parts.context.discipline;
    return discipline ? discipline->frequencyPpm() : 0.0;
}

ChangeResult TimeService::saveRecords() {
    if (m_parts.records == nullptr) {
        return {};
    }
    // A dry run saves the list's edits but none of its counts.
    if (const auto error = m_parts.records->save(true, !m_parts.context.dryRun)) {
        return notSaved(*error);
    }
    return {};
}

ChangeResult TimeService::setServer(const ServerEdit& edit) {
    if (m_hooks.refreshRecords) {
        // Against the list as stored: a server another copy added is changed, not doubled.
        m_hooks.refreshRecords();
    }
    if (std::string complaint = checkServerEdit(edit, &m_parts.context.serverList);
        !complaint.empty()) {
        return changeRefused(ChangeResult::Kind::Invalid, sentence(complaint));
    }
    const ServerEditResult applied = applyServerEdit(m_parts.context.serverList, edit);
    ChangeResult result;
    if (!applied.stored) {
        result = changeRefused(ChangeResult::Kind::NotSaved, "Out of memory.");
    } else {
        result = saveRecords();
    }
    publishChanges();
    return result;
}

ChangeResult TimeService::removeServer(const std::string& name) {
    if (m_hooks.refreshRecords) {
        m_hooks.refreshRecords();
    }
    std::string key = name;
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key.empty() || !m_parts.context.serverList.removeServer(key)) {
        // The window's own words for a name it cannot find.
        return changeRefused(ChangeResult::Kind::NotFound, "Could not find entry " + key);
    }
    ChangeResult result = saveRecords();
    publishChanges();
    return result;
}

TimeService::TestStart TimeService::testServer(const ServerEdit& server, TestDone done) {
    if (m_test) {
        return {changeRefused(ChangeResult::Kind::Busy,
                              "Another server test is under way; try again when it has ended."),
                nullptr};
    }
    ChangeResult applied = setServer(server);
    if (applied.kind == ChangeResult::Kind::Invalid ||
        applied.kind == ChangeResult::Kind::NotFound) {
        return {std::move(applied), nullptr};
    }
    // Tested as stored: the name cut as a record holds it, the address as kept.
    const std::optional<ServerRecord> record =
        m_parts.context.serverList.lookupServer(server.key());
    if (!record) {
        return {changeRefused(ChangeResult::Kind::NotSaved, "Out of memory."), nullptr};
    }
    auto test = std::make_unique<RunningTest>();
    test->id = m_nextTestId++;
    test->done = std::move(done);
    // As the page's test: it sets the clock, and may bring up the password dialog.
    test->query = std::make_unique<TimeQuery>(m_parts.context, record->ServerName,
                                              record->ServerAddress, true, true);
    test->query->setAttemptDeadline(
        seconds{std::clamp(record->Timeout, std::int32_t{1}, LongestTestSeconds)});
    test->query->setFinishedHandler([this, id = test->id] { testEnded(id); });
    m_test = std::move(test);
    m_test->query->start();
    // A failed save of the server does not stop the test; it is told all the same.
    return {std::move(applied),
            std::make_unique<TestRegistration>(*this, m_test->id, std::weak_ptr<bool>(m_alive))};
}

void TimeService::testEnded(std::uint64_t id) {
    if (!m_test || m_test->id != id) {
        return;
    }
    const TimeQuery& query = *m_test->query;
    TestOutcome outcome;
    outcome.status = query.status();
    outcome.handled = query.handled();
    outcome.offsetSeconds = query.offsetSeconds();
    outcome.offsetMilliseconds = query.offsetMilliseconds();
    outcome.localClockBehind = query.localClockBehind();
    outcome.replyEvaluated = query.replyEvaluated();
    outcome.offset = static_cast<double>(query.offset().count()) / 1e9;
    outcome.delay = static_cast<double>(query.delay().count()) / 1e9;
    outcome.clockSetMessage = query.clockSetMessage();
    outcome.steps = query.trace().steps();
    // The query reports its outcome in the event log as it goes; it may be
    // the one whose callback runs now, so it is destroyed at the next turn.
    m_test->query->report();
    m_endedTest = std::move(m_test);
    m_endedTestTimer = m_parts.context.loop().addTimer(microseconds{0}, [this] {
        m_endedTestTimer.reset();
        m_endedTest.reset();
    });
    const TestDone done = m_endedTest->done;
    // The test counted in the server's record.
    if (m_hooks.saveRecords) {
        m_hooks.saveRecords();
    }
    publishChanges();
    if (done) {
        done(outcome);
    }
}

void TimeService::withdrawTest(std::uint64_t id) {
    if (m_test && m_test->id == id) {
        // Stops the query at once and reports it in the event log.
        m_test.reset();
        publishSoon();
    } else if (m_endedTest && m_endedTest->id == id) {
        m_endedTest->done = nullptr;
    }
}

ChangeResult TimeService::setUpdateSettings(const UpdateSettings& settings) {
    if (std::string complaint = checkUpdateSettings(settings); !complaint.empty()) {
        return changeRefused(ChangeResult::Kind::Invalid, complaint);
    }
    UpdateSettings taken = settings;
    taken.updateUnitSeconds();
    ChangeResult result;
    if (m_parts.settingsStore != nullptr) {
        if (const auto error = m_parts.settingsStore->write(
                [&taken](IniDocument& document) { taken.save(document); })) {
            result = notSaved(*error);
        }
    }
    m_parts.settings = taken;
    m_parts.context.correctionLimit.store(taken.correctionLimit());
    settingsChanged();
    return result;
}

ChangeResult TimeService::setLogSettings(const LogSettings& settings) {
    if (std::string complaint = settings.check(); !complaint.empty()) {
        return changeRefused(ChangeResult::Kind::Invalid,
                             "Bad value for the days of history. " + complaint);
    }
    ChangeResult result;
    if (m_parts.settingsStore != nullptr) {
        if (const auto error = m_parts.settingsStore->write(
                [&settings](IniDocument& document) { settings.save(document); })) {
            result = notSaved(*error);
        }
    }
    m_parts.eventLog.setHistoryDays(settings.HistoryLength);
    m_parts.eventLog.setLoggingEnabled(settings.LogErrors);
    publishChanges();
    return result;
}

ChangeResult TimeService::clearStatistics() {
    ChangeResult result;
    // What other running copies saved is cleared too: the file is cleared now.
    if (m_parts.records != nullptr) {
        if (const auto error = m_parts.records->clearStatistics(nowSeconds())) {
            result = notSaved(*error);
        }
    } else {
        m_parts.context.driftStatistics.clear(nowSeconds());
    }
    if (m_parts.driftHistory != nullptr) {
        if (const auto error = m_parts.driftHistory->clear(); error && result.done()) {
            result = notSaved(*error);
        }
        ++m_driftHistoryRevision;
    }
    // Back to the state of just starting up: the cleared interval is 0, so
    // the schedule's interval has run out and an update follows at once.
    if (m_started) {
        scheduleNext(seconds{0});
    }
    publishChanges();
    return result;
}

ChangeResult TimeService::clearEvents() {
    m_parts.eventLog.clearEvents();
    ChangeResult result;
    // Now, not at the next rewrite: whoever clears them wants them gone.
    if (const auto error = m_parts.eventLog.saveLogFile()) {
        result = notSaved(*error);
    }
    publishChanges();
    return result;
}

bool TimeService::updateRunning() const {
    return !m_cycles.cycleEnded();
}

std::int64_t TimeService::nextUpdateUtc() const {
    const EngineContext& context = m_parts.context;
    const std::int64_t waitUs =
        std::max<std::int64_t>(m_intervalEndsUs - context.loop().nowUs(), 0);
    // To the nearest second, from the µs: whole seconds of now plus a wait
    // rounded up would move by one as the moment of asking moves.
    const std::int64_t nowUs =
        duration_cast<microseconds>(context.clock().nowUtc().time_since_epoch()).count();
    std::int64_t next = (nowUs + waitUs + 500'000) / 1'000'000;
    if (const auto retry = m_triggers->nextRetryUtc(); retry && *retry < next) {
        next = *retry;
    }
    return next;
}

seconds TimeService::interval() {
    std::uint32_t span = m_parts.context.driftStatistics.figures().UpdateSpan;
    if (const ClockDiscipline* discipline = m_parts.context.discipline) {
        // While the clock's frequency is being learned, or its offsets grow,
        // the discipline wants to measure sooner; never sooner than the
        // shortest interval the settings allow.
        const auto poll = static_cast<std::uint64_t>(discipline->pollInterval().count());
        const std::uint64_t wanted = std::max<std::uint64_t>(poll, m_parts.settings.MaxUpdate);
        span = static_cast<std::uint32_t>(std::min<std::uint64_t>(span, wanted));
    }
    m_intervalSeconds = span;
    return seconds{span};
}

void TimeService::scheduleNext(seconds wait) {
    EventLoop& loop = m_parts.context.loop();
    m_intervalEndsUs = loop.nowUs() + duration_cast<microseconds>(wait).count();
    m_intervalTimer = loop.addTimer(wait, [this] { intervalEnded(); });
}

void TimeService::intervalEnded() {
    // The next interval runs from now, recomputed from what was learned.
    computeUpdateInterval(m_parts.settings, m_parts.context.driftStatistics, nowSeconds());
    scheduleNext(interval());
    if (!updateRunning()) {
        startCycle();
    }
    publishChanges();
}

bool TimeService::startCycle() {
    if (m_updates != Updates::Run) {
        m_parts.context.updateRequested.store(false);
        if (m_updates == Updates::Wait) {
            m_updateWaiting = true;
        } else {
            m_parts.context.manualUpdate.store(false);
        }
        return false;
    }
    if (m_hooks.refreshRecords) {
        // With the servers as they are stored: edits made meanwhile included.
        m_hooks.refreshRecords();
    }
    m_parts.context.updateRequested.store(false);
    m_cycles.startSyncCycle();
    // Nothing falls due while it runs; its end arms the triggers again.
    m_triggerTimer.reset();
    if (!m_updating) {
        m_updating = true;
        tellObservers([](TimeServiceObserver& o) { o.updateStarted(); });
    }
    return true;
}

void TimeService::cycleEnded() {
    // The triggers plan a try after a failure first, so that the status
    // told below names it.
    m_triggers->postTimer(TickSubscriber::CycleEnded);
    m_parts.context.cycleFinished.store(false);
    const std::uint64_t seenBefore = m_seenOutcome;
    noteOutcome();
    if (m_parts.context.discipline != nullptr) {
        // The next measurement follows from this one: its interval is the
        // discipline's as much as the schedule's.
        computeUpdateInterval(m_parts.settings, m_parts.context.driftStatistics, nowSeconds());
        scheduleNext(interval());
        keepFrequency();
    }
    if (m_hooks.saveRecords) {
        m_hooks.saveRecords();
    }
    if (m_hooks.updateEnded) {
        m_hooks.updateEnded();
    }
    std::optional<UpdateOutcome> outcome;
    if (m_seenOutcome != seenBefore) {
        outcome = m_parts.context.lastUpdate.get();
    }
    m_updating = false;
    // The state first, so that whoever hears of the end reads the new one.
    publishChanges();
    tellObservers([&outcome](TimeServiceObserver& o) { o.updateFinished(outcome); });
    // It may start the next update, one asked for meanwhile.
    lookAround();
    publishChanges();
}

void TimeService::noteOutcome() {
    const UpdateOutcome last = m_parts.context.lastUpdate.get();
    if (last.sequence == m_seenOutcome) {
        return;
    }
    m_seenOutcome = last.sequence;
    if (last.movedTheClock(m_parts.context.dryRun) && m_parts.driftHistory) {
        if (const auto error = m_parts.driftHistory->append({last.utcSeconds, last.offsetMs})) {
            m_parts.context.reportSaveError("Could not save the drift history: %s", *error);
        }
        ++m_driftHistoryRevision;
    }
}

void TimeService::keepFrequency() {
    const ClockDiscipline* discipline = m_parts.context.discipline;
    if (discipline == nullptr || m_parts.frequencyFile == nullptr) {
        return;
    }
    if (const auto frequency = discipline->frequencyToKeep()) {
        if (const auto error = m_parts.frequencyFile->keep(*frequency)) {
            m_parts.context.reportSaveError("Could not keep the clock's frequency: %s", *error);
        }
    }
}

void TimeService::lookAround() {
    m_triggers->postTimer(TickSubscriber::EveryTick);
    if (m_parts.context.updateRequested.load() && !updateRunning() && startCycle()) {
        return;
    }
    armTriggers();
}

void TimeService::armTriggers() {
    const auto wait = m_triggers->timeUntilWork();
    if (!wait) {
        m_triggerTimer.reset();
        return;
    }
    m_triggerTimer = m_parts.context.loop().addTimer(*wait, [this] {
        m_triggerTimer.reset();
        lookAround();
        publishChanges();
    });
}

void TimeService::rewriteLog() {
    m_rewriteTimer = m_parts.context.loop().addTimer(RewritePeriod, [this] { rewriteLog(); });
    // Nothing tells a rewrite that succeeded from one not yet due, so a
    // failure is told when it happens.
    if (const auto error = m_parts.eventLog.rewriteLogFileIfDue(); error && m_hooks.logError) {
        m_hooks.logError(*error);
    }
}

} // namespace quorvex

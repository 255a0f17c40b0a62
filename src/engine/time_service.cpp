#include "engine/time_service.h"

#include "config/adaptive_interval.h"
#include "config/clock_frequency_file.h"
#include "config/drift_history.h"
#include "config/update_settings.h"
#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "eventlog/event_log.h"
#include "platform/system_clock.h"

#include <algorithm>

namespace quorvex {

using namespace std::chrono;

namespace {

// The log file's retention is kept at this pace while the service sleeps.
constexpr seconds RewritePeriod = minutes{20};

} // namespace

TimeService::TimeService(Parts parts, Hooks hooks)
    : m_parts(parts), m_hooks(std::move(hooks)), m_cycles(parts.context),
      m_triggers(std::make_shared<UpdateTriggers>(parts.context)) {
    m_cycles.setCycleEndedHandler([this] { cycleEnded(); });
}

TimeService::~TimeService() {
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
}

void TimeService::stop() {
    if (m_started) {
        keepFrequency();
    }
    m_intervalTimer.reset();
    m_triggerTimer.reset();
    m_rewriteTimer.reset();
    m_lookSoon.reset();
    m_cycles.stopSyncCycle();
}

void TimeService::updateNow(bool userStarted) {
    m_parts.context.manualUpdate.store(userStarted);
    startCycle();
}

void TimeService::settingsChanged() {
    if (ClockDiscipline* discipline = m_parts.context.discipline) {
        discipline->setStepThreshold(m_parts.settings.slewLimit());
    }
    computeUpdateInterval(m_parts.settings, m_parts.context.driftStatistics, nowSeconds());
    scheduleNext(interval());
}

void TimeService::notify(SystemEvent event) {
    m_triggers->notify(event);
    // Several events often come together (a link and its routes): one look
    // after them does for all.
    if (!m_lookSoon) {
        m_lookSoon = m_parts.context.loop().addTimer(microseconds{0}, [this] {
            m_lookSoon.reset();
            lookAround();
        });
    }
}

bool TimeService::updateRunning() const {
    return !m_cycles.cycleEnded();
}

std::int64_t TimeService::nextUpdateUtc() const {
    const EngineContext& context = m_parts.context;
    const std::int64_t waitUs =
        std::max<std::int64_t>(m_intervalEndsUs - context.loop().nowUs(), 0);
    std::int64_t next = nowSeconds() + (waitUs + 999'999) / 1'000'000;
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
}

void TimeService::startCycle() {
    if (m_hooks.refreshRecords) {
        // With the servers as they are stored: edits made meanwhile included.
        m_hooks.refreshRecords();
    }
    m_parts.context.updateRequested.store(false);
    m_cycles.startSyncCycle();
    // Nothing falls due while it runs; its end arms the triggers again.
    m_triggerTimer.reset();
}

void TimeService::cycleEnded() {
    // The triggers plan a try after a failure first, so that the status
    // told below names it.
    m_triggers->postTimer(TickSubscriber::CycleEnded);
    m_parts.context.cycleFinished.store(false);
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
    lookAround();
}

void TimeService::noteOutcome() {
    const UpdateOutcome last = m_parts.context.lastUpdate.get();
    if (last.sequence == m_seenOutcome) {
        return;
    }
    m_seenOutcome = last.sequence;
    // Only a correction that set the clock; a dry run adds nothing.
    if (last.succeeded && last.clockSet && !m_parts.context.dryRun && m_parts.driftHistory) {
        if (const auto error = m_parts.driftHistory->append({last.utcSeconds, last.offsetMs})) {
            m_parts.context.reportSaveError("Could not save the drift history: %s", *error);
        }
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
    if (m_parts.context.updateRequested.load() && !updateRunning()) {
        startCycle();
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

#include "engine/update_triggers.h"

#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "engine/status_formats.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvex {

namespace {

// "45 s", "2 min", "1 h 04 min", "3 d 2 h": whole units, for messages.
std::string spokenDuration(std::int64_t us) {
    const std::int64_t s = (us + 500'000) / 1'000'000;
    char text[48];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%" PRId64 " s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 " min", (s + 30) / 60);
    } else if (s < 86400) {
        const std::int64_t m = (s + 30) / 60;
        std::snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", m / 60, m % 60);
    } else {
        const std::int64_t h = (s + 1800) / 3600;
        std::snprintf(text, sizeof text, "%" PRId64 " d %" PRId64 " h", h / 24, h % 24);
    }
    return text;
}

} // namespace

UpdateTriggers::UpdateTriggers(EngineContext& context)
    : m_context(context), m_routes(context.network()) {}

void UpdateTriggers::notify(SystemEvent event) {
    switch (event) {
    case SystemEvent::NetworkChanged:
        m_networkChanged.store(true);
        break;
    case SystemEvent::Resumed:
        m_resumed.store(true);
        break;
    case SystemEvent::ClockChanged: // every tick reads the clocks anyway
    case SystemEvent::Suspending:   // nothing to do before the sleep
        break;
    }
}

void UpdateTriggers::postTimer(int identifier) {
    if (identifier == CycleEnded) {
        cycleEnded();
    } else {
        tick();
    }
}

std::int64_t UpdateTriggers::monotonicNowUs() const {
    return m_context.clock().readings().monotonicUs;
}

void UpdateTriggers::cycleEnded() {
    const UpdateOutcome last = m_context.lastUpdate.get();
    if (last.sequence == m_seenOutcome) {
        return; // stopped from outside, or nothing was tried: nothing to plan
    }
    m_seenOutcome = last.sequence;
    if (last.succeeded) {
        m_backoff.reset();
        m_resumedAtUs.reset();
        m_updateAtUs.reset();
        return;
    }
    // The system refused the clock, or the offset was beyond the limit: the
    // next try would meet the same answer, and the user has been told.
    if (last.clockRefused || last.correctionRefused) {
        m_backoff.reset();
        return;
    }
    // A failed update the user started keeps whatever tries were planned.
    if (last.userStarted) {
        return;
    }
    const std::int64_t spanUs =
        std::int64_t{m_context.driftStatistics.figures().UpdateSpan} * 1'000'000;
    const std::int64_t delayUs = m_backoff.failed(monotonicNowUs(), spanUs);

    SystemClock& clock = m_context.clock();
    const CalendarTime at = clock.toLocal(clock.nowUtc() + std::chrono::microseconds{delayUs});
    m_context.setStatusText(status_formats::NextTry, spokenDuration(delayUs).c_str(), at.hour,
                            at.minute);
}

std::int64_t UpdateTriggers::observeClocks() {
    // A reading taken while one of our steps is under way, or across one,
    // cannot be judged: it is skipped, and the next one compares across it.
    const ClockStepLedger::Snapshot before = m_context.clockSteps.snapshot();
    const ClockReadings readings = m_context.clock().readings();
    const ClockStepLedger::Snapshot after = m_context.clockSteps.snapshot();
    if (before.generation != after.generation || after.stepOpen) {
        return readings.monotonicUs;
    }
    const ClockChange change = m_jumps.observe(readings, after.totalUs);
    if (change.sleptUs >= SleepThresholdUs) {
        m_context.postEvent("The computer woke up after sleeping for %s.",
                            spokenDuration(change.sleptUs).c_str());
        wokeUp(readings.monotonicUs);
    }
    if (std::llabs(change.jumpUs) > JumpThresholdUs) {
        m_context.postEvent("The system clock was changed by %+.1f s, not by an update.",
                            static_cast<double>(change.jumpUs) / 1e6);
    }
    // What the discipline knew of the clock's phase is gone after either;
    // its frequency stays.
    if ((change.sleptUs >= SleepThresholdUs || std::llabs(change.jumpUs) > JumpThresholdUs) &&
        m_context.discipline != nullptr) {
        m_context.discipline->phaseLost();
    }
    return readings.monotonicUs;
}

void UpdateTriggers::wokeUp(std::int64_t nowUs) {
    m_resumedAtUs = nowUs;
    m_resumeRoutesSeen = false;
}

void UpdateTriggers::tick() {
    const std::int64_t nowUs = observeClocks();
    if (m_resumed.exchange(false)) {
        // The login manager's word; the clocks usually told it already.
        const bool toldJustNow = m_resumedAtUs && nowUs - *m_resumedAtUs < 10 * SleepThresholdUs;
        if (!toldJustNow) {
            m_context.postEvent("The computer woke up from sleep.");
            wokeUp(nowUs);
        }
    }

    const bool resumeDue =
        m_resumedAtUs && !m_resumeRoutesSeen && nowUs - *m_resumedAtUs >= ResumeSettleUs;
    if (m_networkChanged.exchange(false) || resumeDue || !m_hadRoute) {
        lookAtRoutes(nowUs, resumeDue);
    }

    // A running cycle may still succeed; what is due waits for its end.
    if (m_context.cycleRunning.load() || m_context.updateRequested.load()) {
        return;
    }
    if (m_updateAtUs && nowUs >= *m_updateAtUs) {
        m_updateAtUs.reset();
        m_context.updateRequested.store(true);
        return;
    }
    if (m_backoff.take(nowUs)) {
        m_context.updateRequested.store(true);
    }
}

void UpdateTriggers::lookAtRoutes(std::int64_t nowUs, bool resumeDue) {
    const std::vector<ServerRecord> servers = m_context.serverList.snapshot();
    if (servers.empty()) {
        return; // nothing to reach; the first server added is tried by the schedule
    }
    const bool route = m_routes.anyServerRoutable(servers);
    if (resumeDue) {
        m_resumeRoutesSeen = true;
    }
    if (route) {
        const bool returned = m_hadRoute == false;
        if (returned && (m_resumedAtUs || lastUpdateStale())) {
            m_updateAtUs = nowUs + NetworkSettleUs;
        } else if (resumeDue && !m_updateAtUs) {
            m_updateAtUs = nowUs;
        }
    }
    m_hadRoute = route;
}

bool UpdateTriggers::lastUpdateStale() const {
    const UpdateOutcome last = m_context.lastUpdate.get();
    if (last.sequence == 0 || !last.succeeded) {
        return true;
    }
    const std::int64_t now = std::chrono::floor<std::chrono::seconds>(m_context.clock().nowUtc())
                                 .time_since_epoch()
                                 .count();
    return now - last.utcSeconds >= std::int64_t{m_context.driftStatistics.figures().UpdateSpan};
}

std::optional<std::chrono::milliseconds> UpdateTriggers::timeUntilWork() const {
    // What falls due during a cycle waits for its end, which wakes a sleeping
    // process anyway; counting it here would make that process spin.
    if (m_context.cycleRunning.load()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> atUs = m_updateAtUs;
    const auto consider = [&atUs](std::optional<std::int64_t> candidate) {
        if (candidate && (!atUs || *candidate < *atUs)) {
            atUs = candidate;
        }
    };
    consider(m_backoff.nextUs());
    if (m_resumedAtUs && !m_resumeRoutesSeen) {
        consider(*m_resumedAtUs + ResumeSettleUs);
    }
    if (!atUs) {
        return std::nullopt;
    }
    // Rounded up, so that the tick does not come a hair too early.
    const std::int64_t waitUs = std::max<std::int64_t>(*atUs - monotonicNowUs(), 0);
    return std::chrono::milliseconds{(waitUs + 999) / 1000};
}

std::optional<std::int64_t> UpdateTriggers::nextRetryUtc() const {
    const auto next = m_backoff.nextUs();
    if (!next) {
        return std::nullopt;
    }
    const std::int64_t nowUtc = std::chrono::floor<std::chrono::seconds>(m_context.clock().nowUtc())
                                    .time_since_epoch()
                                    .count();
    return nowUtc + (std::max<std::int64_t>(*next - monotonicNowUs(), 0) + 999'999) / 1'000'000;
}

} // namespace quorvex

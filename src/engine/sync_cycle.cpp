#include "engine/sync_cycle.h"

#include "engine/engine_context.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace quorvex {

SyncCycle::SyncCycle(EngineContext& context) : m_context(context) {}

SyncCycle::~SyncCycle() {
    // The stop request reaches the current query through the run's stop
    // callback, so the thread leaves its wait at once; only then is the query
    // destroyed, and the cycle never acts on a query being destroyed.
    stop();
    destroyCurrentQuery();
}

void SyncCycle::run(std::stop_token stop) {
    m_context.cycleRunning.store(true);

    // A stop from outside also stops the query we wait for, so that every wait
    // of this thread ends promptly.
    std::stop_callback stopQuery(stop, [this] {
        std::lock_guard lock(m_queryMutex);
        if (m_currentQuery) {
            m_currentQuery->requestStop();
        }
    });

    // Another program that keeps the clock would undo what this update does.
    m_context.checkTimeService(stop);
    if (stop.stop_requested()) {
        return;
    }

    // A refusal in an update the user started is the user's own answer; in a
    // timed one it is worth telling.
    m_timedUpdate = !m_context.manualUpdate.load();
    bool success = false;
    bool outcomeKnown = true;
    try {
        success = walkServers(stop);
        // An empty list tried nothing, so nothing failed: the tray stays as it
        // is (a first start has no servers yet).
        outcomeKnown = m_triedServer;
    } catch (const std::exception&) {
        // A failure inside the run leaves the tray icon as it is.
        outcomeKnown = false;
    }
    if (stop.stop_requested()) {
        return; // stopped from outside: no further effect, no end steps
    }
    m_success.store(success);
    if (outcomeKnown) {
        m_answer.succeeded = success;
        m_answer.userStarted = !m_timedUpdate;
        m_answer.utcSeconds = std::chrono::floor<std::chrono::seconds>(m_context.clock().nowUtc())
                                  .time_since_epoch()
                                  .count();
        m_context.lastUpdate.record(m_answer);
        m_context.setTrayIconState(success);
    }
    endSteps();
}

bool SyncCycle::walkServers(std::stop_token stop) {
    // Work on a copy: the queries update the records in the list itself.
    const std::vector<ServerRecord> servers = m_context.serverList.snapshot();
    m_triedServer = !servers.empty();
    for (const ServerRecord& server : servers) {
        const std::int32_t attempts = std::max(server.RetryCount, 1);
        for (std::int32_t n = 0; n < attempts; ++n) {
            switch (attempt(server, stop)) {
            case AttemptResult::Succeeded:
                return true;
            case AttemptResult::Failed:
                break;
            case AttemptResult::CycleFailed:
            case AttemptResult::Stopped:
                return false;
            }
        }
    }
    return false;
}

SyncCycle::AttemptResult SyncCycle::attempt(const ServerRecord& server, std::stop_token stop) {
    const char* name = server.ServerName.c_str();
    const char* address = server.ServerAddress.c_str();
    m_context.setStatusText("Trying %s.", name);

    TimeQuery* query = nullptr;
    {
        std::lock_guard lock(m_queryMutex);
        if (stop.stop_requested()) {
            return AttemptResult::Stopped;
        }
        m_currentQuery =
            std::make_unique<TimeQuery>(m_context, server.ServerName, server.ServerAddress, true);
        query = m_currentQuery.get();
        query->setAttemptDeadline(
            std::chrono::seconds{std::clamp(server.Timeout, 0, MaxTimeoutSeconds)});
        query->start();
    }
    // Only this thread destroys the query while the run lasts, so the pointer stays valid.

    waitForQuery(*query, server.Timeout, stop);
    if (stop.stop_requested()) {
        return AttemptResult::Stopped;
    }

    const std::string clockSetMessage = query->clockSetMessage();
    if (!clockSetMessage.empty() && query->clockSetTimeRejected()) {
        // The system refused this server's time only; another may give a good one.
        destroyCurrentQuery();
        m_context.setStatusText("Failed %s (%s).", name, address);
        return AttemptResult::Failed;
    }
    if (!clockSetMessage.empty()) {
        // The reply was good but the system refused the new time: every other
        // server would fail the same way, so the whole update has failed.
        destroyCurrentQuery();
        m_context.setStatusText("%s", clockSetMessage.c_str());
        m_answer.clockRefused = true;
        return AttemptResult::CycleFailed;
    }
    // Status 1 counts even while the query still runs (a question may still be open).
    if (query->handled() || query->status() == QueryStatus::Available) {
        const std::int64_t offsetMs =
            static_cast<std::int64_t>(query->offsetSeconds()) * 1000 + query->offsetMilliseconds();
        m_answer.serverName = server.ServerName;
        m_answer.offsetMs = query->localClockBehind() ? offsetMs : -offsetMs;
        m_answer.clockSet = query->handled();
        m_answer.correctionRefused = false;
        m_context.setStatusText("%s Last update: %ds %dms", name, query->offsetSeconds(),
                                static_cast<int>(query->offsetMilliseconds()));
        return AttemptResult::Succeeded;
    }
    if (m_timedUpdate && query->status() == QueryStatus::TooMuchDrift) {
        const std::int64_t offsetMs =
            static_cast<std::int64_t>(query->offsetSeconds()) * 1000 + query->offsetMilliseconds();
        m_answer.serverName = server.ServerName;
        m_answer.offsetMs = query->localClockBehind() ? offsetMs : -offsetMs;
        m_answer.correctionRefused = true;
    }
    // Stopped first, so that what it knew of an NTS failure is final.
    query->stop();
    const nts::NtsFailure ntsFailure = query->ntsFailure();
    destroyCurrentQuery();
    if (ntsFailure != nts::NtsFailure::None) {
        m_context.setStatusText("Failed %s (%s): %s.", name, address,
                                nts::ntsFailureText(ntsFailure).c_str());
    } else {
        m_context.setStatusText("Failed %s (%s).", name, address);
    }
    return AttemptResult::Failed;
}

void SyncCycle::waitForQuery(TimeQuery& query, std::int32_t timeoutSeconds, std::stop_token stop) {
    SystemClock& clock = m_context.clock();
    const std::int32_t seconds = std::clamp(timeoutSeconds, 0, MaxTimeoutSeconds);
    // Tick count at which the attempt is given up, ms; compared as a signed
    // difference so that the wrap of the tick every 49.7 days does no harm.
    std::uint32_t deadline = clock.tickCount() + static_cast<std::uint32_t>(seconds) * 1000u;
    bool extended = false;
    while (!stop.stop_requested()) {
        const auto remaining = static_cast<std::int32_t>(deadline - clock.tickCount());
        if (remaining <= 0) {
            return;
        }
        if (!extended && query.promptOpen()) {
            // The user needs time to read the question: once per attempt.
            query.clearPromptOpen();
            deadline += PromptExtensionMs;
            extended = true;
            continue;
        }
        // The slice ends at the deadline at the latest, so a silent server
        // costs its timeout and no more.
        const auto slice = std::min<std::int32_t>(remaining, WaitSliceMs);
        if (query.waitForEnd(std::chrono::milliseconds(slice))) {
            return;
        }
    }
}

void SyncCycle::destroyCurrentQuery() {
    std::unique_ptr<TimeQuery> doomed;
    {
        std::lock_guard lock(m_queryMutex);
        doomed = std::move(m_currentQuery);
    }
    // Outside the lock: the destructor joins the query thread and posts its report.
    doomed.reset();
}

void SyncCycle::endSteps() {
    m_context.cycleFinished.store(true);
    m_context.manualUpdate.store(false);
    m_context.cycleRunning.store(false);
    TimeQuery* kept = nullptr;
    {
        std::lock_guard lock(m_queryMutex);
        kept = m_currentQuery.get();
    }
    if (kept != nullptr) {
        kept->report();
    }
}

} // namespace quorvex

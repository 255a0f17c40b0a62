#include "engine/sync_cycle.h"

#include "engine/engine_context.h"
#include "engine/status_formats.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace quorvex {

using namespace std::chrono;

SyncCycle::SyncCycle(EngineContext& context) : m_context(context) {}

SyncCycle::~SyncCycle() {
    // Stopped from outside: no further effect, no end steps. The query is
    // withdrawn and reports itself.
    m_serviceCheck.reset();
    m_deadline.reset();
    m_nextStep.reset();
    m_currentQuery.reset();
    m_retiredQuery.reset();
}

void SyncCycle::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    m_context.cycleRunning.store(true);
    // A refusal in an update the user started is the user's own answer; in a
    // timed one it is worth telling.
    m_timedUpdate = !m_context.manualUpdate.load();
    // Another program that keeps the clock would undo what this update does.
    // Asking the system may take a moment, so it runs beside the loop.
    m_serviceCheck = m_context.startTimeServiceCheck(
        [this] { m_nextStep = m_context.loop().addTimer(microseconds{0}, [this] { walk(); }); });
    if (!m_serviceCheck) {
        walk();
    }
}

void SyncCycle::walk() {
    m_nextStep.reset();
    // Work on a copy: the queries update the records in the list itself.
    m_servers = m_context.serverList.snapshot();
    m_serverIndex = 0;
    m_attemptNumber = 0;
    if (m_servers.empty()) {
        // An empty list tried nothing, so nothing failed: the tray stays as it
        // is (a first start has no servers yet).
        end(false, false);
        return;
    }
    attempt();
}

void SyncCycle::attempt() {
    m_nextStep.reset();
    m_retiredQuery.reset();
    try {
        startAttempt();
    } catch (const std::exception& error) {
        failedInside(error);
    }
}

void SyncCycle::failedInside(const std::exception& error) {
    // Told, not swallowed; the tray icon is left as it is and the end steps run.
    m_context.postEvent("The update failed: %s", error.what());
    m_currentQuery.reset();
    m_deadline.reset();
    end(false, false);
}

void SyncCycle::startAttempt() {
    while (m_serverIndex < m_servers.size() &&
           m_attemptNumber >= std::max(currentServer().RetryCount, 1)) {
        ++m_serverIndex;
        m_attemptNumber = 0;
    }
    if (m_serverIndex >= m_servers.size()) {
        end(false, true);
        return;
    }
    const ServerRecord& server = currentServer();
    m_context.setStatusText(status_formats::Trying, server.ServerName.c_str());
    const std::int32_t seconds = std::clamp(server.Timeout, 0, MaxTimeoutSeconds);
    m_currentQuery =
        std::make_unique<TimeQuery>(m_context, server.ServerName, server.ServerAddress, true);
    m_currentQuery->setAttemptDeadline(std::chrono::seconds{seconds});
    m_currentQuery->setFinishedHandler([this] { queryEnded(); });
    m_currentQuery->setPromptHandler([this] { promptOpened(); });
    m_extended = false;
    m_attemptStartUs = m_context.loop().nowUs();
    m_currentQuery->start();
    // A silent server costs its timeout and no more.
    m_deadline = m_context.loop().addTimer(std::chrono::seconds{seconds}, [this] { judge(); });
}

void SyncCycle::queryEnded() {
    judge();
}

void SyncCycle::promptOpened() {
    if (m_extended || !m_deadline) {
        return;
    }
    // The user needs time to read the question: once per attempt.
    m_extended = true;
    m_currentQuery->clearPromptOpen();
    const std::int32_t seconds = std::clamp(currentServer().Timeout, 0, MaxTimeoutSeconds);
    const auto left =
        std::chrono::seconds{seconds} - microseconds{m_context.loop().nowUs() - m_attemptStartUs};
    m_deadline =
        m_context.loop().addTimer(left + milliseconds{PromptExtensionMs}, [this] { judge(); });
}

void SyncCycle::judge() {
    if (!m_deadline || !m_currentQuery) {
        return; // judged already
    }
    try {
        judgeAttempt();
    } catch (const std::exception& error) {
        failedInside(error);
    }
}

void SyncCycle::judgeAttempt() {
    m_deadline.reset();
    TimeQuery& query = *m_currentQuery;
    const ServerRecord server = currentServer();
    if (!query.clockSetMessage().empty() && query.clockSetTimeRejected()) {
        // The system refused this server's time only; another may give a good one.
        failed(server);
        return;
    }
    if (!query.clockSetMessage().empty()) {
        // The reply was good but the system refused the new time: every other
        // server would fail the same way, so the whole update has failed.
        const std::string message = query.clockSetMessage();
        m_currentQuery->report();
        m_retiredQuery = std::move(m_currentQuery);
        m_context.setStatusText("%s", message.c_str());
        m_answer.clockRefused = true;
        end(false, true);
        return;
    }
    const std::int64_t offsetMs =
        static_cast<std::int64_t>(query.offsetSeconds()) * 1000 + query.offsetMilliseconds();
    // Status 1 counts even while the query still runs (a question may still be open).
    if (query.handled() || query.status() == QueryStatus::Available) {
        m_answer.serverName = server.ServerName;
        m_answer.offsetMs = query.localClockBehind() ? offsetMs : -offsetMs;
        m_answer.clockSet = query.handled();
        m_answer.correctionRefused = false;
        if (query.setAside()) {
            m_context.setStatusText(status_formats::SetAside, server.ServerName.c_str());
        } else {
            m_context.setStatusText(status_formats::LastUpdate, server.ServerName.c_str(),
                                    query.offsetSeconds(),
                                    static_cast<int>(query.offsetMilliseconds()));
        }
        end(true, true);
        return;
    }
    if (m_timedUpdate && query.status() == QueryStatus::TooMuchDrift) {
        m_answer.serverName = server.ServerName;
        m_answer.offsetMs = query.localClockBehind() ? offsetMs : -offsetMs;
        m_answer.correctionRefused = true;
    }
    failed(server);
}

void SyncCycle::failed(const ServerRecord& server) {
    // The query reports its outcome in the event log before the status line
    // says the attempt failed. It may be the one whose callback runs now, so
    // it goes at the next turn.
    m_currentQuery->report();
    const nts::NtsFailure ntsFailure = m_currentQuery->ntsFailure();
    m_retiredQuery = std::move(m_currentQuery);
    if (ntsFailure != nts::NtsFailure::None) {
        m_context.setStatusText(status_formats::FailedNts, server.ServerName.c_str(),
                                server.ServerAddress.c_str(),
                                nts::ntsFailureText(ntsFailure).c_str());
    } else {
        m_context.setStatusText(status_formats::Failed, server.ServerName.c_str(),
                                server.ServerAddress.c_str());
    }
    ++m_attemptNumber;
    m_nextStep = m_context.loop().addTimer(microseconds{0}, [this] { attempt(); });
}

void SyncCycle::end(bool success, bool outcomeKnown) {
    m_success = success;
    if (outcomeKnown) {
        m_answer.succeeded = success;
        m_answer.userStarted = !m_timedUpdate;
        m_answer.utcSeconds = std::chrono::floor<std::chrono::seconds>(m_context.clock().nowUtc())
                                  .time_since_epoch()
                                  .count();
        m_context.lastUpdate.record(m_answer);
        m_context.setTrayIconState(success);
    }
    m_context.cycleFinished.store(true);
    m_context.manualUpdate.store(false);
    m_context.cycleRunning.store(false);
    m_ended = true;
    if (m_currentQuery) {
        m_currentQuery->report();
    }
    if (m_endedHandler) {
        m_endTimer = m_context.loop().addTimer(microseconds{0}, [this] {
            // A copy: the owner may destroy the cycle inside it.
            const auto handler = m_endedHandler;
            handler();
        });
    }
}

} // namespace quorvex

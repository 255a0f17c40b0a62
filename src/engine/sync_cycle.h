#pragma once
// One update of the clock, driven by the event loop: walk a snapshot of the
// server list in priority order, give each server its attempts, give each
// query the server's timeout (once more time while a question is open), and
// stop at the first success. Destroying the cycle stops it where it is: its
// query is withdrawn and reported, and the end steps do not run.

#include "config/server_record.h"
#include "engine/last_update.h"
#include "engine/time_query.h"
#include "platform/background_task.h"
#include "platform/event_loop.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quorvex {

class EngineContext;

class SyncCycle {
public:
    // How much longer an attempt may take while a question is open, ms.
    static constexpr std::uint32_t PromptExtensionMs = 20'000;
    // Longest Timeout honoured, seconds.
    static constexpr std::int32_t MaxTimeoutSeconds = 2'000'000;

    explicit SyncCycle(EngineContext& context);
    ~SyncCycle(); // withdraws and reports the current query
    SyncCycle(const SyncCycle&) = delete;
    SyncCycle& operator=(const SyncCycle&) = delete;

    // Called once the cycle has run its end steps, from a loop callback of
    // its own (the owner may destroy the cycle inside it). Set before start().
    void setEndedHandler(std::function<void()> handler) { m_endedHandler = std::move(handler); }
    void start();

    bool hasEnded() const { return m_ended; }
    // Whether the run ended with a successful attempt (false while it runs).
    bool succeeded() const { return m_success; }

private:
    void walk();
    void attempt();
    void startAttempt();
    void judgeAttempt();
    void failedInside(const std::exception& error);
    void queryEnded();
    void promptOpened();
    void judge();
    // The current attempt failed: "Failed ..." and on to the next one.
    void failed(const ServerRecord& server);
    void end(bool success, bool outcomeKnown);
    ServerRecord& currentServer() { return m_servers[m_serverIndex]; }

    EngineContext& m_context;
    std::function<void()> m_endedHandler;
    std::vector<ServerRecord> m_servers; // the snapshot the cycle walks
    std::size_t m_serverIndex = 0;
    std::int32_t m_attemptNumber = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_success = false;
    bool m_extended = false;           // the current attempt had its extra time
    bool m_timedUpdate = false;        // no user started this update
    std::int64_t m_attemptStartUs = 0; // on the loop's clock
    UpdateOutcome m_answer;            // what the successful attempt measured
    std::unique_ptr<TimeQuery> m_currentQuery;
    std::unique_ptr<TimeQuery> m_retiredQuery; // failed, destroyed at the next turn
    EventLoop::Handle m_deadline;
    EventLoop::Handle m_nextStep;
    EventLoop::Handle m_endTimer;
    std::unique_ptr<BackgroundTask> m_serviceCheck;
};

} // namespace quorvex

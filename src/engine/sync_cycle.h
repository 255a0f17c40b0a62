#pragma once
// One update of the clock on a thread of its own: walk a snapshot of the server
// list in priority order, give each server its attempts, wait for each query
// with the server's timeout, and stop at the first success.

#include "config/server_record.h"
#include "engine/last_update.h"
#include "engine/time_query.h"
#include "engine/worker_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace quorvex {

class EngineContext;

class SyncCycle : public WorkerThread {
public:
    // How much longer an attempt may take while the large-correction question is open, ms.
    static constexpr std::uint32_t PromptExtensionMs = 20'000;
    // The longest slice the cycle waits for a query's end before it looks again, ms.
    static constexpr std::uint32_t WaitSliceMs = 150;
    // Longest Timeout honoured, seconds: keeps the deadline arithmetic within
    // half the range of the 32-bit millisecond tick.
    static constexpr std::int32_t MaxTimeoutSeconds = 2'000'000;

    explicit SyncCycle(EngineContext& context);
    ~SyncCycle() override; // stops the thread, then destroys (and reports) the current query

    // Whether the run ended with a successful attempt (false while it runs).
    bool succeeded() const { return m_success.load(); }

protected:
    void run(std::stop_token stop) override;

private:
    enum class AttemptResult { Succeeded, Failed, CycleFailed, Stopped };

    bool walkServers(std::stop_token stop);
    AttemptResult attempt(const ServerRecord& server, std::stop_token stop);
    void waitForQuery(TimeQuery& query, std::int32_t timeoutSeconds, std::stop_token stop);
    void destroyCurrentQuery();
    void endSteps();

    EngineContext& m_context;
    // Guards m_currentQuery against the stop request, which arrives on another thread.
    std::mutex m_queryMutex;
    std::unique_ptr<TimeQuery> m_currentQuery;
    std::atomic<bool> m_success{false};
    UpdateOutcome m_answer;     // cycle thread only: what the successful attempt measured
    bool m_triedServer = false; // cycle thread only: the list had a server to try
    bool m_timedUpdate = false; // cycle thread only: no user started this update
};

} // namespace quorvex

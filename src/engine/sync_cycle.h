#pragma once
// One update of the clock on a thread of its own: walk a snapshot of the server
// list in priority order, give each server its attempts, wait for each query
// with the server's timeout, and stop at the first success.

#include <memory>

#include "engine/time_query.h"
#include "engine/worker_thread.h"

namespace quorvex {

class EngineContext;

class SyncCycle : public WorkerThread {
public:
    explicit SyncCycle(EngineContext& context);
    ~SyncCycle() override; // stops the thread, then destroys (and reports) the current query

    bool succeeded() const { return m_success.load(); }

protected:
    void run(std::stop_token stop) override;

private:
    EngineContext& m_context;
    std::mutex m_queryMutex;
    std::unique_ptr<TimeQuery> m_currentQuery;
    std::atomic<bool> m_success{false};
};

} // namespace quorvex

#pragma once
// Starts and stops the one synchronisation cycle of the process
// (startSyncCycle / stopSyncCycle), under the context's cycleControlLock.

#include <memory>
#include <optional>

namespace quorvex {

class EngineContext;
class SyncCycle;

class CycleControl {
public:
    explicit CycleControl(EngineContext& context);
    ~CycleControl(); // stops a running cycle
    CycleControl(const CycleControl&) = delete;
    CycleControl& operator=(const CycleControl&) = delete;

    // Stops the current cycle, if any (its query is destroyed and reported),
    // then creates and starts a new one.
    void startSyncCycle();
    // Stops and destroys the current cycle; returns promptly and leaves no lock held.
    void stopSyncCycle();
    // Whether a cycle object exists (running or ended but not yet destroyed).
    bool hasCycle() const;
    // True when no cycle exists or the current one has run to its end.
    bool cycleEnded() const;
    // The outcome of the current cycle once it has run to its end; empty while
    // it runs or when there is none.
    std::optional<bool> lastCycleSucceeded() const;

private:
    EngineContext& m_context;
    std::unique_ptr<SyncCycle> m_currentCycle;
};

} // namespace quorvex

#pragma once
// Starts and stops the one synchronisation cycle of the process
// (startSyncCycle / stopSyncCycle), on the loop's thread.

#include <functional>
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

    // Called on the loop once a cycle has run to its end; it may start the
    // next one.
    void setCycleEndedHandler(std::function<void()> handler) { m_ended = std::move(handler); }
    // Stops the current cycle, if any (its query is withdrawn and reported),
    // then creates and starts a new one.
    void startSyncCycle();
    // Stops and destroys the current cycle.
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
    std::function<void()> m_ended;
    std::unique_ptr<SyncCycle> m_currentCycle;
    // A cycle replaced from inside its own end notification goes at the next turn.
    std::unique_ptr<SyncCycle> m_retiredCycle;
};

} // namespace quorvex

#include "engine/cycle_control.h"

#include "engine/engine_context.h"
#include "engine/sync_cycle.h"

namespace quorvex {

CycleControl::CycleControl(EngineContext& context) : m_context(context) {}

CycleControl::~CycleControl() {
    stopSyncCycle();
}

void CycleControl::startSyncCycle() {
    std::lock_guard lock(m_context.cycleControlLock);
    // The old cycle stops first: its destructor withdraws and reports its query.
    m_currentCycle.reset();
    m_currentCycle = std::make_unique<SyncCycle>(m_context);
    if (m_context.cycleEndedListener) {
        m_currentCycle->setEndedHandler(m_context.cycleEndedListener);
    }
    m_currentCycle->resume();
}

void CycleControl::stopSyncCycle() {
    std::unique_ptr<SyncCycle> doomed;
    std::lock_guard lock(m_context.cycleControlLock);
    doomed = std::move(m_currentCycle);
    doomed.reset();
}

bool CycleControl::hasCycle() const {
    std::lock_guard lock(m_context.cycleControlLock);
    return m_currentCycle != nullptr;
}

bool CycleControl::cycleEnded() const {
    std::lock_guard lock(m_context.cycleControlLock);
    return m_currentCycle == nullptr || m_currentCycle->hasEnded();
}

std::optional<bool> CycleControl::lastCycleSucceeded() const {
    std::lock_guard lock(m_context.cycleControlLock);
    if (m_currentCycle == nullptr || !m_currentCycle->hasEnded()) {
        return std::nullopt;
    }
    return m_currentCycle->succeeded();
}

} // namespace quorvex

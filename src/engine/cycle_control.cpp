#include "engine/cycle_control.h"

#include "engine/engine_context.h"
#include "engine/sync_cycle.h"

namespace quorvex {

CycleControl::CycleControl(EngineContext& context) : m_context(context) {}

CycleControl::~CycleControl() {
    stopSyncCycle();
}

void CycleControl::startSyncCycle() {
    // The old cycle stops first: its destructor withdraws and reports its
    // query. One that has ended may be the caller (its end notification), so
    // it is kept until the next start or stop.
    if (m_currentCycle && !m_currentCycle->hasEnded()) {
        m_currentCycle.reset();
    }
    m_retiredCycle = std::move(m_currentCycle);
    m_currentCycle = std::make_unique<SyncCycle>(m_context);
    m_currentCycle->setEndedHandler([this] {
        if (m_ended) {
            m_ended();
        }
    });
    m_currentCycle->start();
}

void CycleControl::stopSyncCycle() {
    m_currentCycle.reset();
    m_retiredCycle.reset();
}

bool CycleControl::hasCycle() const {
    return m_currentCycle != nullptr;
}

bool CycleControl::cycleEnded() const {
    return m_currentCycle == nullptr || m_currentCycle->hasEnded();
}

std::optional<bool> CycleControl::lastCycleSucceeded() const {
    if (m_currentCycle == nullptr || !m_currentCycle->hasEnded()) {
        return std::nullopt;
    }
    return m_currentCycle->succeeded();
}

} // namespace quorvex

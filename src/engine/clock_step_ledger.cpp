/*
 * Counts this program's wall-clock steps under one mutex; each open() or close() bumps the
 * generation, and close() adds the applied microseconds.
 */
#include "engine/clock_step_ledger.h"

namespace quorvex {

void ClockStepLedger::open() {
    std::lock_guard lock(m_mutex);
    ++m_open;
    ++m_state.generation;
    m_state.stepOpen = true;
}

void ClockStepLedger::close(std::int64_t appliedUs) {
    std::lock_guard lock(m_mutex);
    // An unmatched close never drives the count below zero.
    if (m_open > 0) {
        --m_open;
    }
    ++m_state.generation;
    m_state.stepOpen = m_open > 0;
    m_state.totalUs += appliedUs;
}

ClockStepLedger::Snapshot ClockStepLedger::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

} // namespace quorvex

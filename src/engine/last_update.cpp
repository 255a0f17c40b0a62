/*
 * Keeps the latest cycle outcome under one mutex, numbering each recorded outcome one past the
 * outcome it replaces.
 */
#include "engine/last_update.h"

#include <utility>

namespace quorvex {

void LastUpdate::record(UpdateOutcome outcome) {
    std::lock_guard lock(m_mutex);
    outcome.sequence = m_outcome.sequence + 1;
    m_outcome = std::move(outcome);
}

UpdateOutcome LastUpdate::get() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

} // namespace quorvex

/*
 * Records a query's steps, with times relative to start(), under a mutex, so the query thread can
 * note steps while another thread copies them out with steps().
 */
#include "engine/query_trace.h"

#include <utility>

namespace quorvex {

const char* queryStepName(QueryStep step) {
    switch (step) {
    case QueryStep::Resolve:
        return "Resolve";
    case QueryStep::Probe:
        return "Probe";
    case QueryStep::Send:
        return "Send";
    case QueryStep::Reply:
        return "Reply";
    case QueryStep::Judgement:
        return "Judgement";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

void QueryTrace::start(std::uint32_t tick) {
    std::lock_guard lock(m_mutex);
    m_startTick = tick;
    m_steps.clear();
}

void QueryTrace::note(QueryStep step, bool passed, std::string detail, std::uint32_t tick) {
    std::lock_guard lock(m_mutex);
    // The tick wraps; the difference in unsigned arithmetic does not care.
    m_steps.push_back({step, passed, std::move(detail), tick - m_startTick});
}

std::vector<QueryStepReport> QueryTrace::steps() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return m_steps;
}

} // namespace quorvex

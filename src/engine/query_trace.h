#pragma once
// What one query did, step by step, so that the server test can show why a
// server fails: resolving its address, the reachability probe, sending the
// request, the reply, and the judgement of the reply. The query thread notes
// each step as it ends; the window reads the steps while the query runs.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex {

enum class QueryStep { Resolve, Probe, Send, Reply, Judgement };

// "Resolve", "Probe", "Send", "Reply", "Judgement".
const char* queryStepName(QueryStep step);

struct QueryStepReport {
    QueryStep step = QueryStep::Resolve;
    // False: the step failed. A failed probe only marks the server; the steps
    // after it still run.
    bool passed = false;
    std::string detail;          // what happened, in words
    std::uint32_t elapsedMs = 0; // from the start of the query's work to the step's end
};

class QueryTrace {
public:
    // tick: the clock's millisecond tick when the query began its work.
    void start(std::uint32_t tick);
    void note(QueryStep step, bool passed, std::string detail, std::uint32_t tick);
    std::vector<QueryStepReport> steps() const;

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_startTick = 0;
    std::vector<QueryStepReport> m_steps;
};

} // namespace quorvex

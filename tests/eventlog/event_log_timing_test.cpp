// Prints how long the rewrite of a full log takes (save, clear, reload of
// 25,000 characters). A figure for the record, not a pass condition: the time
// depends on the disk and on the sanitizer the tests run under.

#include "event_log_fixture.h"

#include <algorithm>
#include <cstdio>

namespace quorvex::testing {
namespace {

using namespace std::chrono;

TEST_F(EventLogTest, RewriteOfAFullLogFigure) {
    for (int i = 0; i < 625; ++i) {
        std::string message = "event " + std::to_string(i) + " ";
        message.resize(20, '.'); // 40-character lines
        m_log.postMessage(message);
    }
    ASSERT_EQ(m_log.text("").size(), EventLog::LoadBudget);

    constexpr int Runs = 20;
    std::vector<double> millis;
    for (int run = 0; run < Runs; ++run) {
        m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
        const auto start = steady_clock::now();
        ASSERT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
        millis.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        ASSERT_EQ(m_log.text("").size(), EventLog::LoadBudget);
    }
    std::vector<double> saves;
    std::vector<double> loads;
    for (int run = 0; run < Runs; ++run) {
        auto start = steady_clock::now();
        ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
        saves.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        m_log.clearEvents();
        start = steady_clock::now();
        m_log.loadLogFile(7);
        loads.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    for (auto* figures : {&millis, &saves, &loads}) {
        std::sort(figures->begin(), figures->end());
    }
    std::printf("full log (25,000 characters): rewrite median %.3f ms, max %.3f ms; "
                "save median %.3f ms; reload median %.3f ms\n",
                millis[Runs / 2], millis.back(), saves[Runs / 2], loads[Runs / 2]);
}

} // namespace
} // namespace quorvex::testing

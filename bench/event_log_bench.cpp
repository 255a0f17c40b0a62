// How long the periodic rewrite of a full log takes (save, clear, reload of
// 25,000 characters) on the real clock and zone rules and the real disk, and
// its parts. The rewrite runs on the user-interface thread and holds the
// event log lock while engine threads may wait to post, so it must stay
// well under 10 ms.

#include "eventlog/event_log.h"
#include "platform/posix/posix_system_clock.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <random>
#include <string>

namespace {

using quorvex::EventLog;

// The real clock with a tick the benchmark moves, so that every rewrite is due.
// It never sets the clock.
class BenchClock : public quorvex::PosixSystemClock {
public:
    std::uint32_t tickCount() const override { return m_tick; }
    void advanceTick(std::uint32_t ms) { m_tick += ms; }

private:
    std::uint32_t m_tick = 0;
};

// A log in a fresh temporary folder holding 625 lines of 40 characters.
class FullLog {
public:
    FullLog()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("quorvex-bench-" + std::to_string(std::random_device{}()))),
          m_log(m_clock, m_folder / "quorvex.log") {
        m_log.attach();
        m_log.setHistoryDays(7);
        for (int i = 0; i < 625; ++i) {
            std::string message = "event " + std::to_string(i) + " ";
            message.resize(20, '.'); // 40-character lines
            m_log.postMessage(message);
        }
    }
    ~FullLog() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchClock& clock() { return m_clock; }
    EventLog& log() { return m_log; }

private:
    BenchClock m_clock;
    std::filesystem::path m_folder;
    EventLog m_log;
};

void rewriteFullLog(benchmark::State& state) {
    FullLog full;
    for (auto _ : state) {
        full.clock().advanceTick(EventLog::RewritePeriodMs + 1);
        benchmark::DoNotOptimize(full.log().rewriteLogFileIfDue());
    }
    if (full.log().text("").size() != EventLog::LoadBudget) {
        state.SkipWithError("the rewrite did not keep the full log");
    }
}
BENCHMARK(rewriteFullLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void saveFullLog(benchmark::State& state) {
    FullLog full;
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.log().saveLogFile());
    }
}
BENCHMARK(saveFullLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void reloadFullLog(benchmark::State& state) {
    FullLog full;
    if (full.log().saveLogFile()) {
        state.SkipWithError("the log could not be saved");
        return;
    }
    for (auto _ : state) {
        full.log().clearEvents();
        full.log().loadLogFile(7);
    }
}
BENCHMARK(reloadFullLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void postEvent(benchmark::State& state) {
    FullLog full;
    std::size_t posted = 0;
    for (auto _ : state) {
        full.log().postEvent("Synchronized with %s", "time.example.org");
        if (++posted % 100'000 == 0) {
            full.log().clearEvents(); // keep the list from growing without bound
        }
    }
}
BENCHMARK(postEvent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

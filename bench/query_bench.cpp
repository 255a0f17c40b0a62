// Wall time of one whole query, probe included, against a loopback NTP server
// whose port is in QUORVEX_BENCH_NTP_PORT (scripts/measure-query starts one).
// The target is under 20 ms. The clock is only read: the query measures.

#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "eventlog/event_sink.h"
#include "platform/dry_run_clock.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace quorvex {
namespace {

class NoEvents : public EventSink {
public:
    void postMessage(const std::string&) override {}
};

void OneQueryAgainstLoopbackServer(benchmark::State& state) {
    const char* port = std::getenv("QUORVEX_BENCH_NTP_PORT");
    if (port == nullptr) {
        state.SkipWithError("QUORVEX_BENCH_NTP_PORT is not set; run scripts/measure-query");
        return;
    }
    const std::string address = std::string("127.0.0.1:") + port;
    PosixSystemClock realClock;
    DryRunClock clock(realClock);
    PosixNetwork network;
    FixedAnswer question(Answer::No);
    NoEvents events;
    EngineContext context(EngineServices{clock, network, question, events});
    double offsetMs = 0;
    for (auto _ : state) {
        TimeQuery query(context, address, address, false);
        query.start();
        if (!query.waitForEnd(std::chrono::seconds{5}) || !query.replyEvaluated()) {
            state.SkipWithError("the server did not answer");
            break;
        }
        const double magnitude = query.offsetSeconds() * 1000.0 + query.offsetMilliseconds();
        offsetMs = query.localClockBehind() ? magnitude : -magnitude;
    }
    state.counters["offset_ms"] = offsetMs;
}
BENCHMARK(OneQueryAgainstLoopbackServer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quorvex

BENCHMARK_MAIN();

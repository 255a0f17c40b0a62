// One simulated day of a PC clock that runs 50 ppm fast and wanders, kept by
// the time service itself: the real schedule, cycle, query and discipline,
// on the loop in virtual time, against a server on true time over a network
// whose delays queue (each way 1 ms plus an exponential 1 ms). A day passes
// in a few seconds.

#include "config/ini_document.h"
#include "config/update_settings.h"
#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "engine/time_service.h"
#include "eventlog/event_log.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/fake_question.h"
#include "support/recording_event_sink.h"
#include "support/scratch_folder.h"
#include "support/scripted_reply.h"
#include "support/simulated_clock.h"
#include "support/virtual_event_loop.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::SimulatedClock;

struct DayFigures {
    double rms = 0.0;   // seconds, from the first correction on
    double worst = 0.0; // seconds, likewise
    std::size_t stepsAfterFirst = 0;
    std::size_t backwardSteps = 0;
    std::uint64_t updates = 0;
    std::uint32_t lastInterval = 0; // s
};

class DaySimulation {
public:
    // disciplined: the service holds the right to adjust the clock; without
    // it every correction is a step, as through the system's time service.
    DaySimulation(bool disciplined, std::uint64_t seed)
        : clock({50.0, 5e-9, seed}), m_random(seed),
          eventLog(clock, m_folder / "day-simulation.log") {
        context.ntpEraStart = testing::FakeEraStart;
        // The settings a fresh installation has: every 4 hours, the limit at
        // 500 s, an update at start.
        settings.load(IniDocument());
        settings.updateUnitSeconds();
        context.correctionLimit = settings.correctionLimit();
        ServerRecord server;
        server.ServerName = "lan";
        server.ServerAddress = "10.0.0.1";
        context.serverList.insertServer(server);

        network.setOneWayDelay(
            [this] { return microseconds{1000 + std::llround(m_queue(m_random) * 1e6)}; });
        // The server is on true time.
        network.setUdpServer([this](const IpAddress&, std::uint16_t, std::span<const std::byte> r) {
            return testing::scriptedReplies(testing::ReplyScript::Normal, r,
                                            floor<microseconds>(clock.trueNow()));
        });
        if (disciplined) {
            discipline = std::make_unique<ClockDiscipline>(
                clock, DisciplineSettings{settings.slewLimit()}, std::nullopt);
            context.discipline = discipline.get();
        }
        service = std::make_unique<TimeService>(
            TimeService::Parts{context, settings, eventLog, nullptr, nullptr},
            TimeService::Hooks{});
    }

    DayFigures runOneDay() {
        // Far enough off that the first correction is a step.
        clock.setLocalMinusTrue(-1.5);
        std::optional<std::uint64_t> firstUpdate;
        double sumSquares = 0.0;
        std::size_t samples = 0;
        DayFigures figures;
        std::function<void()> sample;
        EventLoop::Handle sampler;
        sample = [&] {
            if (!firstUpdate && context.lastUpdate.get().sequence > 0) {
                firstUpdate = context.lastUpdate.get().sequence;
            }
            if (firstUpdate) {
                const double error = clock.localMinusTrue();
                sumSquares += error * error;
                ++samples;
                figures.worst = std::max(figures.worst, std::abs(error));
            }
            sampler = loop.addTimer(10s, sample);
        };
        sampler = loop.addTimer(1s, sample);
        service->start();
        loop.runFor(24h);
        service->stop();
        sampler.reset();

        figures.rms = samples > 0 ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0;
        const auto steps = clock.steps();
        figures.stepsAfterFirst = steps.empty() ? 0 : steps.size() - 1;
        for (const double step : steps) {
            figures.backwardSteps += step < 0 ? 1 : 0;
        }
        figures.updates = context.lastUpdate.get().sequence;
        figures.lastInterval = service->currentInterval();
        return figures;
    }

    SimulatedClock clock;
    testing::VirtualEventLoop loop{
        [this](microseconds step) { clock.advance(duration_cast<nanoseconds>(step)); }};
    testing::FakeNetwork network{&loop};
    testing::FakeQuestion question{loop};
    testing::RecordingEventSink events;
    EngineContext context{EngineServices{loop, clock, network, question, events}};
    UpdateSettings settings;

private:
    std::mt19937_64 m_random;
    testing::ScratchFolder m_folder{"quorvex-day"};
    std::exponential_distribution<double> m_queue{1000.0}; // a mean of 1 ms

public:
    EventLog eventLog;
    std::unique_ptr<ClockDiscipline> discipline;
    std::unique_ptr<TimeService> service;
};

void print(const char* mode, const DayFigures& f) {
    std::printf("[ figure   ] %s: %.3f ms RMS, worst %.3f ms, %zu steps after the first "
                "(%zu backwards in all), %llu updates, last interval %u s\n",
                mode, f.rms * 1e3, f.worst * 1e3, f.stepsAfterFirst, f.backwardSteps,
                static_cast<unsigned long long>(f.updates), f.lastInterval);
}

TEST(DaySimulation, TheServiceKeepsAFastClockWithinTwoMillisecondsWithoutAStep) {
    DaySimulation day(true, 7);
    const DayFigures figures = day.runOneDay();
    print("disciplined", figures);
    EXPECT_LT(figures.rms, 2e-3);
    EXPECT_EQ(figures.stepsAfterFirst, 0u);
    // The frequency was learned: the kernel now runs the clock about 50 ppm slower.
    EXPECT_NEAR(day.discipline->frequencyPpm(), -day.clock.naturalFrequencyPpm(), 1.0);
    // Once it holds, the measurements come far apart.
    EXPECT_GE(figures.lastInterval, 512u);
    EXPECT_LT(figures.updates, 200u);
}

TEST(DaySimulation, WithoutTheRightToAdjustTheClockEveryCorrectionIsAStep) {
    // Through the system's time service there are only steps: the precise
    // offset at each update, and the drift in between.
    DaySimulation day(false, 7);
    const DayFigures figures = day.runOneDay();
    print("steps only", figures);
    EXPECT_EQ(figures.updates, 6u); // at start, then every 4 hours
    EXPECT_EQ(figures.stepsAfterFirst, 5u);
    // 50 ppm over 4 hours is 720 ms at the worst, never more.
    EXPECT_LT(figures.worst, 0.75);
}

} // namespace
} // namespace quorvex

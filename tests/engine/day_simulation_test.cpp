// One simulated day of a PC clock that runs 50 ppm fast and wanders, kept by
// the time service itself: the real schedule, cycle, query and discipline,
// on the loop in virtual time, against a server on true time over a network
// whose delays queue (each way 1 ms plus an exponential 1 ms). A day passes
// in a few seconds.

#include "config/ini_document.h"
#include "config/update_settings.h"
#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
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

#include <algorithm>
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
        // The server is on true time, unless a scenario moves it.
        network.setUdpServer([this](const IpAddress&, std::uint16_t, std::span<const std::byte> r) {
            double ahead = serverAhead;
            if (wildReplies > 0) {
                --wildReplies;
                ahead += wildOffset;
            }
            const auto served =
                clock.trueNow() + duration_cast<nanoseconds>(duration<double>(ahead));
            return testing::scriptedReplies(testing::ReplyScript::Normal, r,
                                            floor<microseconds>(served));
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
    // How far the server's time is ahead of true time, seconds; and the next
    // wildReplies replies that are wildOffset seconds further off.
    double serverAhead = 0.0;
    int wildReplies = 0;
    double wildOffset = 0.0;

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

// While the clock is kept, one burst of replies seconds away is set aside; a
// server that stays off is followed after its second reply; a user who asks
// is followed at once.
TEST(DaySimulation, ALoneWildReplyMovesNothingButASecondOrTheUsersRequestSteps) {
    DaySimulation day(true, 11);
    const auto countSetAside = [&] {
        std::size_t n = 0;
        for (const std::string& message : day.events.messages()) {
            n += message.find("was set aside until another confirms it") != std::string::npos;
        }
        return n;
    };
    EventLoop::Handle wild = day.loop.addTimer(12h, [&] {
        // Every reply of one burst: a server gone wrong, or a forger on the path.
        day.wildOffset = 2.0;
        day.wildReplies = TimeQuery::BurstSize;
    });
    // What the status line says while the reply waits.
    std::vector<std::string> statusLines;
    day.context.statusText.setChangeHandler(
        [&statusLines](const std::string& text) { statusLines.push_back(text); });
    EventLoop::Handle afterWild = day.loop.addTimer(14h, [&] {
        EXPECT_EQ(std::count(statusLines.begin(), statusLines.end(),
                             "lan's reply set aside until another confirms it."),
                  1);
        EXPECT_EQ(day.wildReplies, 0); // it was served
        EXPECT_EQ(day.clock.steps().size(), 1u);
        EXPECT_LT(std::abs(day.clock.localMinusTrue()), 5e-3);
        EXPECT_EQ(countSetAside(), 1u);
    });
    EventLoop::Handle moved = day.loop.addTimer(18h, [&] { day.serverAhead = 3.0; });
    EventLoop::Handle asked = day.loop.addTimer(21h, [&] {
        EXPECT_EQ(day.clock.steps().size(), 2u);
        EXPECT_EQ(countSetAside(), 2u);
        day.wildOffset = -1.0;
        day.wildReplies = TimeQuery::BurstSize;
        day.service->updateNow(true);
    });
    const DayFigures figures = day.runOneDay();
    day.context.statusText.setChangeHandler(nullptr);
    print("wild replies", figures);

    const std::vector<double> steps = day.clock.steps();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[1], 3.0, 0.01);  // the server that moved, after its second reply
    EXPECT_NEAR(steps[2], -1.0, 0.01); // what the user asked for, at once
    // The server's good replies bring the clock back, once two agree.
    EXPECT_NEAR(steps[3], 1.0, 0.01);
    EXPECT_EQ(countSetAside(), 3u);
    EXPECT_NEAR(day.clock.localMinusTrue(), 3.0, 5e-3);
}

} // namespace
} // namespace quorvex

// A day of a PC clock 50 ppm fast, kept by the discipline over a network
// whose delays queue: the error it keeps, the steps it makes, the frequency
// it learns and keeps across a restart, and a sample far off the others.

#include "config/clock_frequency_file.h"
#include "engine/clock_discipline.h"
#include "support/simulated_clock.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <stdlib.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::OscillatorModel;
using testing::SimulatedClock;

// Each way 1 ms plus a queue of 1 ms on average (exponential); a burst of
// four exchanges keeps the one with the smallest round trip. Its offset is
// wrong by half the difference of the two ways.
class NetworkPath {
public:
    explicit NetworkPath(std::uint64_t seed) : m_random(seed) {}

    // Extra delay of the next burst's outbound packets, seconds.
    void delayNextBurst(double seconds) { m_spike = seconds; }

    ClockSample measure(const SimulatedClock& clock) {
        double bestOut = 0.0;
        double bestIn = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double out = 1e-3 + m_queue(m_random) + m_spike;
            const double in = 1e-3 + m_queue(m_random);
            if (i == 0 || out + in < bestOut + bestIn) {
                bestOut = out;
                bestIn = in;
            }
        }
        m_spike = 0.0;
        return ClockSample{clock.monotonicUs(), -clock.localMinusTrue() + (bestOut - bestIn) / 2.0,
                           bestOut + bestIn};
    }

private:
    std::mt19937_64 m_random;
    std::exponential_distribution<double> m_queue{1000.0}; // per second: a mean of 1 ms
    double m_spike = 0.0;
};

struct RunFigures {
    int updates = 0;
    int setAside = 0;
    double rms = 0.0;       // seconds, once the first correction is done
    double worst = 0.0;     // seconds, likewise
    seconds settledAfter{}; // when the first correction was done
    seconds longestPoll{};
};

// Runs the discipline as the service would: a measurement whenever its
// interval has run out, a step through the clock's set where it says so. The
// error is read every second of true time. onSample may change the next burst.
RunFigures run(SimulatedClock& clock, ClockDiscipline& discipline, NetworkPath& path,
               seconds duration, const std::function<void(int)>& onSample = {}) {
    RunFigures figures;
    std::int64_t nextUs = clock.monotonicUs();
    bool settled = false;
    double sumSquares = 0.0;
    long counted = 0;
    for (seconds t{0}; t < duration; ++t) {
        if (clock.monotonicUs() >= nextUs) {
            if (onSample) {
                onSample(figures.updates);
            }
            const ClockSample sample = path.measure(clock);
            const DisciplineUpdate update = discipline.update(sample);
            EXPECT_EQ(update.error, "");
            if (update.course == ClockCourse::Step) {
                clock.setUtc(clock.nowUtc() + microseconds{std::llround(sample.offset * 1e6)}, {});
                discipline.stepped(sample);
            }
            figures.setAside += update.setAside ? 1 : 0;
            ++figures.updates;
            figures.longestPoll = std::max(figures.longestPoll, discipline.pollInterval());
            nextUs = clock.monotonicUs() +
                     duration_cast<microseconds>(discipline.pollInterval()).count();
        }
        clock.advance(1s);
        if (!settled && figures.updates > 0 && clock.remainingSlew().value == 0us) {
            settled = true;
            figures.settledAfter = t;
        }
        if (settled) {
            const double error = clock.localMinusTrue();
            sumSquares += error * error;
            ++counted;
            figures.worst = std::max(figures.worst, std::fabs(error));
        }
    }
    figures.rms = counted > 0 ? std::sqrt(sumSquares / static_cast<double>(counted)) : 0.0;
    return figures;
}

void report(const char* name, const RunFigures& f, const ClockDiscipline& d,
            const SimulatedClock& clock) {
    std::printf("[%s] rms %.3f ms, worst %.3f ms, settled after %lld s, %d updates (%d set "
                "aside), longest interval %lld s, final %lld s, frequency %.4f ppm (clock's own "
                "%.4f ppm, +-%.4f), noise %.3f ms, steps %zu\n",
                name, f.rms * 1e3, f.worst * 1e3, static_cast<long long>(f.settledAfter.count()),
                f.updates, f.setAside, static_cast<long long>(f.longestPoll.count()),
                static_cast<long long>(d.pollInterval().count()), d.frequencyPpm(),
                clock.naturalFrequencyPpm(), d.frequencyUncertaintyPpm(), d.noise() * 1e3,
                clock.steps().size());
}

TEST(ClockDisciplineTest, KeepsAFastClockWithinMillisecondsForADayWithoutStepping) {
    SimulatedClock clock(OscillatorModel{50.0, 5e-9, 7});
    clock.setLocalMinusTrue(0.3);
    NetworkPath path(11);
    ClockDiscipline discipline(clock, {}, std::nullopt);
    EXPECT_EQ(discipline.pollInterval(), 64s);

    // The first hour: the offset is slewed away (0.3 s at 500 ppm takes ten
    // minutes) while the frequency is learnt at the shortest interval.
    const RunFigures first = run(clock, discipline, path, 1h);
    report("first hour", first, discipline, clock);
    EXPECT_LT(first.settledAfter, 15min);
    EXPECT_TRUE(clock.synchronised().value);

    const RunFigures day = run(clock, discipline, path, 23h);
    report("day", day, discipline, clock);
    EXPECT_TRUE(clock.steps().empty());
    EXPECT_LT(day.rms, 2e-3);
    EXPECT_LT(day.worst, 5e-3);
    // The kernel's correction cancels the crystal's error, which wandered
    // during the day.
    EXPECT_NEAR(discipline.frequencyPpm(), -clock.naturalFrequencyPpm(), 0.75);
    EXPECT_NEAR(discipline.frequencyPpm(), -50.0, 5.0);
    ASSERT_TRUE(discipline.frequencyToKeep());
    // Once the frequency holds, measurements come far apart.
    EXPECT_GE(discipline.pollInterval(), 512s);
    EXPECT_LT(day.updates, 23 * 3600 / 256);
    EXPECT_TRUE(clock.synchronised().value);
}

// The machine restarts after six hours: the kernel has forgotten the
// frequency, the clock comes back 1 ms off. Returns the first hour after it.
RunFigures restartAfterSixHours(bool withSavedFrequency, const std::filesystem::path& folder) {
    SimulatedClock clock(OscillatorModel{50.0, 5e-9, 3});
    NetworkPath path(5);
    ClockFrequencyFile file(folder / "quorvex-frequency");
    EXPECT_FALSE(file.load().ppm);
    {
        ClockDiscipline before(clock, {}, std::nullopt);
        run(clock, before, path, 6h);
        EXPECT_TRUE(before.frequencyToKeep());
        EXPECT_EQ(file.keep(before.frequencyToKeep().value_or(0.0)), std::nullopt);
    }
    clock.reboot();
    clock.setLocalMinusTrue(clock.localMinusTrue() + 1e-3);

    const ClockFrequencyFile::Loaded saved = ClockFrequencyFile(file.path()).load();
    EXPECT_TRUE(saved.ppm);
    ClockDiscipline after(clock, {}, withSavedFrequency ? saved.ppm : std::nullopt);
    RunFigures figures = run(clock, after, path, 1h);
    report(withSavedFrequency ? "restart, saved frequency" : "restart, learning", figures, after,
           clock);
    return figures;
}

TEST(ClockDisciplineTest, RestartWithTheSavedFrequencyNeedsNoLearning) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvex-discipline-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;

    const RunFigures saved = restartAfterSixHours(true, folder / "saved");
    EXPECT_LT(saved.worst, 1e-3);
    EXPECT_GE(saved.longestPoll, 512s);
    // Without it the clock runs 50 ppm fast until the frequency is learnt
    // again: 3 ms after the first minute.
    const RunFigures learning = restartAfterSixHours(false, folder / "learning");
    EXPECT_GT(learning.worst, 2e-3);

    std::filesystem::remove_all(folder);
}

TEST(ClockDisciplineTest, OneLateReplyIsSetAsideAndARealJumpTakenOnceConfirmed) {
    SimulatedClock clock(OscillatorModel{50.0, 5e-9, 5});
    NetworkPath path(13);
    ClockDiscipline discipline(clock, {}, std::nullopt);
    run(clock, discipline, path, 3h);
    ASSERT_GE(discipline.pollInterval(), 512s);

    // One burst waits 200 ms on the way out: its offset is 100 ms wrong.
    const RunFigures spike = run(clock, discipline, path, 3h, [&](int sample) {
        if (sample == 1) {
            path.delayNextBurst(0.2);
        }
    });
    report("late reply", spike, discipline, clock);
    EXPECT_EQ(spike.setAside, 1);
    // Taken in, it would have put the clock 100 ms off.
    EXPECT_LT(spike.worst, 3e-3);

    // Someone slews the clock 20 ms ahead: the first sample that sees it is
    // set aside, the next one (a minute later) confirms it.
    clock.setLocalMinusTrue(clock.localMinusTrue() + 20e-3);
    const RunFigures jump = run(clock, discipline, path, 1h);
    EXPECT_EQ(jump.setAside, 1);
    EXPECT_LT(std::fabs(clock.localMinusTrue()), 1e-3);
    EXPECT_TRUE(clock.steps().empty());
}

TEST(ClockDisciplineTest, LeavesLargeOffsetsToTheStepAndReportsWhatTheKernelRefuses) {
    SimulatedClock clock(OscillatorModel{50.0, 5e-9, 9});
    NetworkPath path(17);
    clock.refuseKernelChanges("Operation not permitted");
    ClockDiscipline discipline(clock, {}, -50.0);
    clock.setLocalMinusTrue(0.1);
    const DisciplineUpdate refused = discipline.update(path.measure(clock));
    EXPECT_EQ(refused.course, ClockCourse::Slew);
    EXPECT_EQ(refused.error, "Operation not permitted");
    EXPECT_EQ(clock.remainingSlew().value, 0us);
    EXPECT_EQ(clock.frequencyPpm().value, 0.0);
    EXPECT_FALSE(clock.synchronised().value);

    // Allowed again, 2 s behind: one step, then slews at the saved frequency.
    clock.refuseKernelChanges("");
    clock.setLocalMinusTrue(-2.0);
    const RunFigures figures = run(clock, discipline, path, 6h);
    ASSERT_EQ(clock.steps().size(), 1u);
    EXPECT_NEAR(clock.steps()[0], 2.0, 0.01);
    EXPECT_LT(figures.worst, 2e-3);
    EXPECT_NEAR(discipline.frequencyPpm(), -clock.naturalFrequencyPpm(), 0.75);
}

} // namespace
} // namespace quorvex

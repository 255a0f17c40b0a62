#pragma once
// A PC clock in a simulation: a crystal with a frequency error of its own and
// a random-walk wander of that frequency, read as the machine's UTC clock
// (SystemClock) and adjusted through a kernel that slews at 500 ppm and
// applies a frequency correction (KernelClock), as Linux does. Time moves
// only when the test (or a virtual-time event loop) calls advance(); the
// monotonic clock, and so the loop's time, runs with true time.
//
// The model, to first order in the frequencies (products of two ppm-sized
// terms are dropped): the local clock minus true time grows at
// natural + wander + kernel frequency, plus 500 ppm towards the end of a
// pending slew. The wander is Brownian: over dt its frequency moves by a
// normal step of sigma * sqrt(dt), and the phase by the matching integral,
// drawn jointly and exactly, so that its statistics do not depend on how the
// time is cut into advances. sigma defaults to 5e-9 per root second, about
// 1.5 ppm in a day: a desktop PC in a room that warms and cools.

#include "platform/kernel_clock.h"
#include "platform/system_clock.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace quorvex::testing {

struct OscillatorModel {
    double frequencyPpm = 50.0;        // the crystal's own error, ppm; positive: runs fast
    double wanderPerRootSecond = 5e-9; // sigma of the frequency's random walk, (s/s)/sqrt(s)
    std::uint64_t seed = 1;
};

class SimulatedClock : public SystemClock, public KernelClock {
public:
    explicit SimulatedClock(OscillatorModel model = {});

    // The machine's clock: the local reading. A set steps it and, as the
    // kernel does, ends the slew and marks the clock unsynchronised.
    UtcTime nowUtc() const override;
    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    ClockSetResult disableAutomaticSync(const ClockSetRequest&) override { return {}; }
    std::uint32_t tickCount() const override;
    ClockReadings readings() const override;
    // The zone is UTC.
    CalendarTime toLocal(UtcTime time) const override;
    std::optional<std::int64_t> localToEpochSeconds(const CalendarTime& local) const override;
    ZoneInfo zoneInfo() const override;

    // The kernel.
    KernelClockResult takeOver() override;
    KernelClockReading<std::chrono::microseconds> slew(std::chrono::nanoseconds offset) override;
    KernelClockReading<std::chrono::microseconds> remainingSlew() const override;
    KernelClockResult setFrequencyPpm(double ppm) override;
    KernelClockReading<double> frequencyPpm() const override;
    KernelClockResult setSynchronised(std::chrono::microseconds maxError,
                                      std::chrono::microseconds estimatedError) override;
    KernelClockResult setUnsynchronised() override;
    KernelClockReading<bool> synchronised() const override;

    // The simulation.
    void advance(std::chrono::nanoseconds trueElapsed);
    std::chrono::sys_time<std::chrono::nanoseconds> trueNow() const;
    // The local clock minus true time, seconds (positive: the clock is ahead).
    double localMinusTrue() const;
    void setLocalMinusTrue(double seconds);
    // The loop's time: true time since the start, microseconds.
    std::int64_t monotonicUs() const;
    // The crystal's frequency error now (natural plus wander), ppm.
    double naturalFrequencyPpm() const;
    // The steps made through setUtc, seconds each (positive: forwards).
    std::vector<double> steps() const;
    // A restart of the machine: the kernel forgets its frequency, slew and status.
    void reboot();
    // Makes every change to the kernel fail with this reason (empty: succeed again).
    void refuseKernelChanges(std::string reason);

private:
    mutable std::mutex m_mutex;
    OscillatorModel m_model;
    std::mt19937_64 m_random;
    std::normal_distribution<double> m_normal;
    std::chrono::sys_time<std::chrono::nanoseconds> m_start;
    std::chrono::nanoseconds m_elapsed{0};
    double m_error = 0.0;     // local minus true, seconds
    double m_wander = 0.0;    // added to the natural frequency, s/s
    double m_kernelPpm = 0.0; // the kernel's correction, ppm (positive: faster)
    double m_slew = 0.0;      // left to slew, seconds (positive: forwards)
    bool m_synchronised = false;
    double m_maxError = 16.0; // seconds, grows by 500 us a second
    std::vector<double> m_steps;
    std::string m_refusal;
};

} // namespace quorvex::testing

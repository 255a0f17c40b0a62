#pragma once
// The kernel's own clock discipline, for a process that keeps the clock
// itself: a slew that the kernel spreads over time instead of a step, the
// frequency correction it applies all the time, and the status that tells the
// rest of the system (timedatectl, the hardware clock's 11-minute mode) that
// the clock is synchronised. A step still goes through ClockSetter.
//
// Every call reports a failure as text and never throws: the process may have
// lost the right to adjust the clock since it started.

#include <chrono>
#include <memory>
#include <string>

namespace quorvex {

// How a call ended: empty error on success, else the system's reason
// ("Operation not permitted").
struct KernelClockResult {
    std::string error;

    bool ok() const { return error.empty(); }
};

// A value read from the kernel, or the reason it could not be read.
template <typename T> struct KernelClockReading {
    T value{};
    std::string error;

    bool ok() const { return error.empty(); }
};

class KernelClock {
public:
    // The kernel slews at most this fast: 500 microseconds per second.
    static constexpr double MaxSlewRate = 500e-6;
    // The largest frequency correction the kernel takes, ppm either way.
    static constexpr double MaxFrequencyPpm = 500.0;
    // The kernel keeps the frequency in units of 2^-16 ppm.
    static constexpr double FrequencyResolutionPpm = 1.0 / 65536.0;

    virtual ~KernelClock() = default;

    // Stops what another time program may have left running in the kernel:
    // its phase-locked loop with a pending offset, and its slew. The frequency
    // and the synchronised status stay as they are.
    virtual KernelClockResult takeOver() = 0;

    // Slews the clock by offset (positive: forwards, the clock was behind),
    // at MaxSlewRate, in whole microseconds (the kernel's unit; the rest is
    // dropped). Replaces what is left of an earlier slew: the value read is
    // that remainder, which the kernel will no longer apply (positive: it
    // would have moved the clock forwards).
    virtual KernelClockReading<std::chrono::microseconds> slew(std::chrono::nanoseconds offset) = 0;
    // What is left of the current slew (positive: still to go forwards).
    virtual KernelClockReading<std::chrono::microseconds> remainingSlew() const = 0;

    // The frequency correction, ppm (positive: the clock runs faster),
    // clamped to +-MaxFrequencyPpm and rounded to FrequencyResolutionPpm.
    virtual KernelClockResult setFrequencyPpm(double ppm) = 0;
    virtual KernelClockReading<double> frequencyPpm() const = 0;

    // Tells the kernel the clock is synchronised: its unsynchronised flag is
    // cleared and the maximum and estimated errors set (the kernel lets the
    // maximum error grow by 500 microseconds a second and calls the clock
    // unsynchronised again at 16 s). Its own phase-locked loop stays off, so
    // that it does not fight our corrections.
    virtual KernelClockResult setSynchronised(std::chrono::microseconds maxError,
                                              std::chrono::microseconds estimatedError) = 0;
    virtual KernelClockResult setUnsynchronised() = 0;
    // Whether the kernel's unsynchronised flag is clear.
    virtual KernelClockReading<bool> synchronised() const = 0;
};

// The system's driver, picked by the build; null where this process may not
// adjust the clock (it does not hold the right to set the time), so that only
// steps through ClockSetter remain.
std::unique_ptr<KernelClock> makeKernelClock();

} // namespace quorvex

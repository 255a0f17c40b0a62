#pragma once
// Keeps the local clock on time between measurements where the program
// adjusts the clock itself: offsets under the step threshold are slewed by
// the kernel, the clock's own frequency error is estimated and handed to the
// kernel so that it stops drifting, and the kernel is told after each good
// update that the clock is synchronised. It also says when the next
// measurement is worth making: often while the frequency is being learned,
// rarely once it holds.
//
// The estimate is a two-state Kalman filter over the phase and the frequency
// of the clock. A measurement's noise is judged from its round trip (what it
// queued beyond the path's smallest delay); the frequency wanders as a random
// walk whose size the filter raises while the residuals stay larger than it
// expects. A measurement far outside what the filter expects is set aside
// until a second one on the same side confirms it. Offsets at or over the
// step threshold are not ours: the caller steps the clock through its own
// path (with its limit and question) and says so with stepped(); while the
// filter holds the phase, such an offset too waits for a second reply.
//
// Not for a dry run (it believes its slews happen) nor for a clock set through
// the system's time service (no kernel access). One thread drives it.

#include "platform/kernel_clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

// One measurement against a server.
struct ClockSample {
    std::int64_t monotonicUs = 0; // when, on the event loop's monotonic clock, microseconds
    double offset = 0.0;          // seconds; positive: the local clock is behind the server
    double delay = 0.0;           // the round trip, seconds
    // How far the server itself may be from true time (root delay / 2 + root
    // dispersion), seconds; goes into the maximum error the kernel is told.
    double rootDistance = 0.0;
    // The user asked for this update: an offset to step needs no second reply.
    bool userAsked = false;
};

enum class ClockCourse {
    Slew, // under the step threshold: the kernel slews it
    Step, // at or over it: the caller steps the clock
};

struct DisciplineSettings {
    // Offsets from this size on are stepped; see UpdateSettings::slewLimit.
    std::chrono::milliseconds stepThreshold{500};
    // The interval between measurements stays within these.
    std::chrono::seconds minPoll{64};
    std::chrono::seconds maxPoll{2048};
};

// What update() did with a sample.
struct DisciplineUpdate {
    ClockCourse course = ClockCourse::Slew;
    // The sample went into the estimate. False for a step (the caller's to
    // make) and for a sample set aside as an outlier (nothing changed).
    bool used = false;
    bool setAside = false;
    double slew = 0.0;         // handed to the kernel, seconds (positive: forwards)
    double frequencyPpm = 0.0; // the kernel's frequency correction afterwards
    std::string error;         // why the kernel refused a change; empty when none did
};

class ClockDiscipline {
public:
    // Takes the kernel's discipline over and applies a saved frequency at once
    // (ppm, positive: the kernel speeds the clock up); without one it starts
    // from the frequency the kernel has. The kernel must outlive this object.
    ClockDiscipline(KernelClock& kernel, DisciplineSettings settings,
                    std::optional<double> savedFrequencyPpm);

    ClockCourse courseFor(double offsetSeconds) const;

    // Takes a measurement. A sample under the step threshold goes into the
    // estimate: the kernel gets the new frequency and the slew, and is told
    // the clock is synchronised. For a larger one the kernel's slew is
    // stopped (it would run on after the step) and Step returned; but while
    // the phase is held, the first such sample is only set aside (Step with
    // setAside), unless the user asked.
    DisciplineUpdate update(const ClockSample& sample);

    // The caller stepped the clock by sample.offset: the phase starts afresh,
    // the frequency stays. Tells the kernel the clock is synchronised again
    // (a step makes it unsynchronised). The error text of a refused call, or empty.
    std::string stepped(const ClockSample& sample);

    // Someone else set the clock, or the machine slept: what the filter knew
    // of the phase is gone; the frequency stays.
    void phaseLost();

    // When the next measurement is due, from the last one.
    std::chrono::seconds pollInterval() const;

    // The kernel's frequency correction, ppm (positive: faster); the estimate
    // of the clock's own error with the sign turned.
    double frequencyPpm() const { return m_kernelPpm; }
    // The estimate's standard deviation, ppm.
    double frequencyUncertaintyPpm() const;
    // The frequency worth keeping across a restart: empty while it is still learned.
    std::optional<double> frequencyToKeep() const;
    // The measurement noise learnt so far (standard deviation, seconds).
    double noise() const;

    void setStepThreshold(std::chrono::milliseconds threshold) {
        m_settings.stepThreshold = threshold;
    }

private:
    struct State {
        // Phase: server minus local time once the kernel's pending slew is
        // done, seconds (positive: the clock is behind). Frequency: how fast
        // that phase grows, seconds per second (positive: the clock is slow).
        double phase = 0.0;
        double frequency = 0.0;
        double pp = 0.0, pf = 0.0, ff = 0.0; // their covariance
    };

    void learnNoise(double roundTrip);
    void learnWander(double normalisedSquare);
    void predictTo(std::int64_t monotonicUs);
    // The predicted phase's standard deviation after horizon seconds.
    double phaseSpread(double horizon) const;
    void adaptPoll(double innovation, double innovationVariance);
    std::string applyFrequency();
    std::string steer(DisciplineUpdate& out, std::chrono::microseconds pendingSlew);
    std::string tellSynchronised(const ClockSample& sample);

    KernelClock& m_kernel;
    DisciplineSettings m_settings;
    double m_kernelPpm = 0.0;
    bool m_started = false;        // a sample (or a step) set the phase
    std::int64_t m_lastUs = 0;     // the time the state refers to
    std::int64_t m_lastUsedUs = 0; // the last sample that went into the estimate
    State m_state;
    double m_noiseVariance = 0.0;     // of one measurement's offset, seconds^2
    std::array<double, 8> m_delays{}; // the last round trips, seconds
    std::size_t m_delayCount = 0;
    double m_wanderScale = 1.0;   // times the assumed wander of a crystal
    double m_residualRatio = 1.0; // squared residuals over their expected size, averaged
    double m_pollSeconds = 0.0;
    // The innovation of a sample set aside, seconds, until the next one
    // confirms or refutes it.
    std::optional<double> m_setAside;
    // What the kernel refused at start; reported with the first update.
    std::string m_startError;
};

} // namespace quorvex

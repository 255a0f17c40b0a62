// The clock's phase and frequency, estimated from the measurements and
// steered through the kernel.

#include "engine/clock_discipline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

using namespace std::chrono;

namespace {

// How fast a PC's crystal wanders: a random walk of its frequency of 1e-8
// per root second (about 0.3 ppm in 15 minutes, 3 ppm in a day; rooms warm
// up and cool down). Assumed rather large, so that the filter keeps up with
// a real clock. (s/s)^2 per second.
constexpr double WanderVariance = 1e-8 * 1e-8;
// How well the frequency is known at start, s/s: a saved one from an earlier
// run (the room may be warmer now), or none (the kernel's, whatever it is).
constexpr double SavedFrequencySpread = 1e-6;
constexpr double UnknownFrequencySpread = 100e-6;
// The frequency is kept across restarts once known this well, s/s.
constexpr double KeepFrequencySpread = 0.5e-6;
// Measurement noise: never assumed below this, seconds; learnt from the
// round trips with this weight per sample.
constexpr double MinNoise = 10e-6;
constexpr double NoiseWeight = 1.0 / 8.0;
// The assumed wander grows (up to this factor) while the residuals are
// larger than the filter expects, learnt with this weight per sample.
constexpr double MaxWanderScale = 1000.0;
constexpr double WanderWeight = 1.0 / 4.0;
// A sample further from the prediction than this many standard deviations
// (and at least OutlierFloor seconds) is set aside until confirmed.
constexpr double OutlierSigmas = 5.0;
constexpr double OutlierFloor = 250e-6;
// A residual beyond this many standard deviations halves the interval.
constexpr double WanderSigmas = 3.0;
// The interval doubles while the phase predicted over twice its length stays
// within this many times the measurement noise (and at least PollFloor
// seconds): longer intervals would add more error than a measurement removes.
constexpr double PollNoiseMultiple = 2.0;
constexpr double PollFloor = 100e-6;

double inSeconds(microseconds value) {
    return static_cast<double>(value.count()) * 1e-6;
}

microseconds wholeMicroseconds(double secondsValue) {
    return microseconds{std::llround(secondsValue * 1e6)};
}

double roundToKernelFrequency(double ppm) {
    const double clamped =
        std::clamp(ppm, -KernelClock::MaxFrequencyPpm, KernelClock::MaxFrequencyPpm);
    return std::round(clamped / KernelClock::FrequencyResolutionPpm) *
           KernelClock::FrequencyResolutionPpm;
}

void addError(std::string& errors, const std::string& error) {
    if (error.empty() || errors.find(error) != std::string::npos) {
        return;
    }
    errors += errors.empty() ? error : "; " + error;
}

} // namespace

ClockDiscipline::ClockDiscipline(KernelClock& kernel, DisciplineSettings settings,
                                 std::optional<double> savedFrequencyPpm)
    : m_kernel(kernel), m_settings(settings),
      m_pollSeconds(static_cast<double>(settings.minPoll.count())) {
    addError(m_startError, m_kernel.takeOver().error);
    const auto current = m_kernel.frequencyPpm();
    addError(m_startError, current.error);
    m_kernelPpm = current.ok() ? current.value : 0.0;
    if (savedFrequencyPpm && std::isfinite(*savedFrequencyPpm)) {
        const double saved = roundToKernelFrequency(*savedFrequencyPpm);
        const auto set = m_kernel.setFrequencyPpm(saved);
        addError(m_startError, set.error);
        if (set.ok()) {
            m_kernelPpm = saved;
        }
        // Where the kernel refused, the difference stays in the estimate and
        // the next update tries again.
        m_state.frequency = (saved - m_kernelPpm) * 1e-6;
        m_state.ff = SavedFrequencySpread * SavedFrequencySpread;
    } else {
        m_state.ff = UnknownFrequencySpread * UnknownFrequencySpread;
    }
}

ClockCourse ClockDiscipline::courseFor(double offsetSeconds) const {
    const double threshold = static_cast<double>(m_settings.stepThreshold.count()) * 1e-3;
    // Written so that no step follows from an offset that is no number.
    return std::fabs(offsetSeconds) >= threshold ? ClockCourse::Step : ClockCourse::Slew;
}

DisciplineUpdate ClockDiscipline::update(const ClockSample& sample) {
    DisciplineUpdate out;
    out.error = std::exchange(m_startError, {});
    out.course = courseFor(sample.offset);
    out.frequencyPpm = m_kernelPpm;
    if (!std::isfinite(sample.offset) || !std::isfinite(sample.delay)) {
        addError(out.error, "the measurement is not a number");
        return out;
    }
    if (out.course == ClockCourse::Step) {
        // The filter expects this sample within milliseconds: one reply alone
        // that is half a second or more away (a server gone wrong, a reply
        // forged on the way) does not move the clock; a second one on the
        // same side does. With no phase held (at start, after a sleep or
        // someone else's step) the first is taken.
        const bool confirmed = m_setAside && (*m_setAside > 0) == (sample.offset > 0);
        if (m_started && !confirmed && !sample.userAsked) {
            m_setAside = sample.offset;
            out.setAside = true;
            return out;
        }
        // A slew left running would move the clock again after the step.
        const auto cancelled = m_kernel.slew(nanoseconds{0});
        addError(out.error, cancelled.error);
        if (cancelled.ok()) {
            m_state.phase += inSeconds(cancelled.value);
        }
        return out;
    }

    const auto pending = m_kernel.remainingSlew();
    addError(out.error, pending.error);
    const microseconds pendingSlew = pending.ok() ? pending.value : microseconds{0};
    const double measured = sample.offset - inSeconds(pendingSlew);

    if (!m_started) {
        m_started = true;
        m_lastUs = sample.monotonicUs;
        learnNoise(sample.delay);
        m_state.phase = measured;
        m_state.pp = m_noiseVariance;
        m_state.pf = 0.0;
    } else {
        predictTo(sample.monotonicUs);
        const double innovation = measured - m_state.phase;
        double variance = m_state.pp + m_noiseVariance;
        const double limit = std::max(OutlierSigmas * std::sqrt(variance), OutlierFloor);
        if (std::fabs(innovation) > limit) {
            if (!m_setAside || (*m_setAside > 0) != (innovation > 0)) {
                m_setAside = innovation;
                out.setAside = true;
                return out;
            }
            // Two in a row on the same side: the clock really moved (someone
            // slewed it, its frequency jumped). Let this sample count fully.
            const double since =
                std::max(static_cast<double>(m_settings.minPoll.count()),
                         static_cast<double>(sample.monotonicUs - m_lastUsedUs) * 1e-6);
            m_state.pp += innovation * innovation;
            m_state.ff += (innovation / since) * (innovation / since);
            variance = m_state.pp + m_noiseVariance;
        } else {
            learnWander(innovation * innovation / variance);
        }
        m_setAside.reset();
        learnNoise(sample.delay);

        const double gainPhase = m_state.pp / variance;
        const double gainFrequency = m_state.pf / variance;
        m_state.phase += gainPhase * innovation;
        m_state.frequency += gainFrequency * innovation;
        const double pp = m_state.pp;
        const double pf = m_state.pf;
        m_state.pp = pp - pp * pp / variance;
        m_state.pf = pf - pp * pf / variance;
        m_state.ff = m_state.ff - pf * pf / variance;
        adaptPoll(innovation, variance);
    }
    m_lastUsedUs = sample.monotonicUs;
    out.used = true;
    addError(out.error, steer(out, pendingSlew));
    addError(out.error, tellSynchronised(sample));
    return out;
}

std::string ClockDiscipline::stepped(const ClockSample& sample) {
    learnNoise(sample.delay);
    m_started = true;
    m_lastUs = sample.monotonicUs;
    m_lastUsedUs = sample.monotonicUs;
    // The step set the clock to the measured time; the frequency runs on.
    m_state.phase = 0.0;
    m_state.pp = m_noiseVariance;
    m_state.pf = 0.0;
    m_setAside.reset();
    m_pollSeconds = static_cast<double>(m_settings.minPoll.count());
    // A frequency the kernel refused earlier is due now, or the clock drifts
    // off again until the next measurement.
    std::string errors = applyFrequency();
    addError(errors, tellSynchronised(sample));
    return errors;
}

void ClockDiscipline::phaseLost() {
    m_started = false;
    m_setAside.reset();
    m_pollSeconds = static_cast<double>(m_settings.minPoll.count());
}

std::chrono::seconds ClockDiscipline::pollInterval() const {
    if (!m_started || m_setAside) {
        return m_settings.minPoll;
    }
    const auto poll = std::chrono::seconds{std::llround(m_pollSeconds)};
    return std::clamp(poll, m_settings.minPoll, std::max(m_settings.minPoll, m_settings.maxPoll));
}

double ClockDiscipline::frequencyUncertaintyPpm() const {
    return std::sqrt(m_state.ff) * 1e6;
}

std::optional<double> ClockDiscipline::frequencyToKeep() const {
    if (!m_started || std::sqrt(m_state.ff) > KeepFrequencySpread) {
        return std::nullopt;
    }
    return m_kernelPpm + m_state.frequency * 1e6;
}

double ClockDiscipline::noise() const {
    return std::sqrt(m_noiseVariance);
}

void ClockDiscipline::learnNoise(double roundTrip) {
    // A server that took longer than the round trip (its clock runs slow)
    // gives a negative delay; it says nothing below zero.
    const double delay = std::max(roundTrip, 0.0);
    // A measurement is off by at most half of what its round trip queued
    // beyond the path's own delay, the smallest of the recent ones.
    m_delays[m_delayCount++ % m_delays.size()] = delay;
    const std::size_t known = std::min(m_delayCount, m_delays.size());
    const double floor = *std::min_element(m_delays.begin(), m_delays.begin() + known);
    const double bound = (delay - floor) / 2.0;
    if (m_noiseVariance == 0.0) {
        // Nothing to compare with yet: a quarter of the round trip.
        const double guess = std::max(delay / 4.0, MinNoise);
        m_noiseVariance = guess * guess;
        return;
    }
    m_noiseVariance +=
        NoiseWeight * (std::max(bound * bound, MinNoise * MinNoise) - m_noiseVariance);
}

void ClockDiscipline::learnWander(double normalisedSquare) {
    // The residuals against what the filter expected (1 on average): larger
    // ones mean the clock wanders more than assumed, smaller ones less.
    m_residualRatio += WanderWeight * (normalisedSquare - m_residualRatio);
    if (m_residualRatio > 3.0) {
        m_wanderScale = std::min(m_wanderScale * 2.0, MaxWanderScale);
        m_residualRatio = 1.0;
    } else if (m_residualRatio < 0.5 && m_wanderScale > 1.0) {
        m_wanderScale = std::max(m_wanderScale / 2.0, 1.0);
        m_residualRatio = 1.0;
    }
}

void ClockDiscipline::predictTo(std::int64_t monotonicUs) {
    const double dt = static_cast<double>(monotonicUs - m_lastUs) * 1e-6;
    if (dt <= 0.0) {
        return;
    }
    m_lastUs = monotonicUs;
    const double wander = WanderVariance * m_wanderScale;
    m_state.phase += m_state.frequency * dt;
    m_state.pp += 2.0 * dt * m_state.pf + dt * dt * m_state.ff + wander * dt * dt * dt / 3.0;
    m_state.pf += dt * m_state.ff + wander * dt * dt / 2.0;
    m_state.ff += wander * dt;
}

double ClockDiscipline::phaseSpread(double horizon) const {
    const double wander = WanderVariance * m_wanderScale;
    const double variance = m_state.pp + 2.0 * horizon * m_state.pf +
                            horizon * horizon * m_state.ff +
                            wander * horizon * horizon * horizon / 3.0;
    return std::sqrt(std::max(variance, 0.0));
}

void ClockDiscipline::adaptPoll(double innovation, double innovationVariance) {
    const double minPoll = static_cast<double>(m_settings.minPoll.count());
    const double maxPoll = std::max(minPoll, static_cast<double>(m_settings.maxPoll.count()));
    const double target = std::max(PollNoiseMultiple * noise(), PollFloor);
    if (std::fabs(innovation) > WanderSigmas * std::sqrt(innovationVariance)) {
        m_pollSeconds = std::max(minPoll, m_pollSeconds / 2.0);
    } else if (phaseSpread(2.0 * m_pollSeconds) <= target) {
        m_pollSeconds = std::min(maxPoll, 2.0 * m_pollSeconds);
    } else if (phaseSpread(m_pollSeconds) > 2.0 * target) {
        m_pollSeconds = std::max(minPoll, m_pollSeconds / 2.0);
    }
}

std::string ClockDiscipline::applyFrequency() {
    // A positive phase rate means the clock is slow: the kernel speeds it up
    // by as much.
    const double wanted = roundToKernelFrequency(m_kernelPpm + m_state.frequency * 1e6);
    if (wanted == m_kernelPpm) {
        return {};
    }
    const auto set = m_kernel.setFrequencyPpm(wanted);
    if (set.ok()) {
        m_state.frequency -= (wanted - m_kernelPpm) * 1e-6;
        m_kernelPpm = wanted;
    }
    return set.error;
}

std::string ClockDiscipline::steer(DisciplineUpdate& out, microseconds pendingSlew) {
    // The frequency first, so that the clock stops drifting away from the
    // time the slew brings it to.
    std::string errors = applyFrequency();
    out.frequencyPpm = m_kernelPpm;

    // The whole of the estimated offset, replacing what is left of the last
    // slew: the phase already counts that remainder as done.
    const microseconds slew = wholeMicroseconds(m_state.phase + inSeconds(pendingSlew));
    const auto replaced = m_kernel.slew(slew);
    addError(errors, replaced.error);
    if (replaced.ok()) {
        m_state.phase += inSeconds(replaced.value) - inSeconds(slew);
        out.slew = inSeconds(slew);
    }
    return errors;
}

std::string ClockDiscipline::tellSynchronised(const ClockSample& sample) {
    const double estimated = std::sqrt(std::max(m_state.pp, 0.0)) + std::fabs(m_state.phase);
    const double maximum =
        std::max(sample.delay, 0.0) / 2.0 + std::max(sample.rootDistance, 0.0) + estimated;
    return m_kernel.setSynchronised(wholeMicroseconds(maximum), wholeMicroseconds(estimated)).error;
}

} // namespace quorvex

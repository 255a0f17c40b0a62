/*
 * Simulates a PC clock and its kernel for tests. True time is m_start plus m_elapsed, and the
 * local clock adds m_error to it. Only advance moves time: it integrates the crystal's frequency,
 * its wander, the kernel's frequency correction and any pending slew into m_error. The kernel
 * calls change the state that advance integrates, and every kernel call that changes something
 * fails with m_refusal while that is non-empty. One mutex guards all state; readings calls nowUtc
 * and monotonicUs one after the other, each taking the lock on its own.
 */
#include "support/simulated_clock.h"

#include <algorithm>
#include <cmath>

namespace quorvex::testing {

using namespace std::chrono;

namespace {

constexpr double SlewRate = KernelClock::MaxSlewRate;
// The kernel's maximum error grows this fast, s/s, and the clock counts as
// unsynchronised from 16 s on.
constexpr double MaxErrorGrowth = 500e-6;
// The cap on m_maxError; at the cap the clock counts as unsynchronised.
constexpr double PhaseLimit = 16.0;

} // namespace

SimulatedClock::SimulatedClock(OscillatorModel model)
    : m_model(model), m_random(model.seed),
      m_start(sys_days{year{2026} / 12 / 6} + hours{17} + minutes{5} + seconds{9}) {}

UtcTime SimulatedClock::nowUtc() const {
    std::lock_guard lock(m_mutex);
    // The error is rounded to whole nanoseconds here, and the reading is then floored to
    // microseconds.
    const auto local = m_start + m_elapsed + nanoseconds{std::llround(m_error * 1e9)};
    return floor<microseconds>(local);
}

ClockSetResult SimulatedClock::setUtc(UtcTime time, const ClockSetRequest&) {
    std::lock_guard lock(m_mutex);
    const double before = m_error;
    // The step is the new error minus the old: a clock 1.5 s ahead set to true time records -1.5.
    m_error = duration<double>(time - (m_start + m_elapsed)).count();
    m_steps.push_back(m_error - before);
    m_slew = 0.0;
    m_synchronised = false;
    m_maxError = PhaseLimit;
    return {};
}

std::uint32_t SimulatedClock::tickCount() const {
    // Milliseconds of monotonic time, wrapping at 2^32 through the cast.
    return static_cast<std::uint32_t>(monotonicUs() / 1000);
}

ClockReadings SimulatedClock::readings() const {
    const std::int64_t monotonic = monotonicUs();
    return ClockReadings{nowUtc().time_since_epoch().count(), monotonic, monotonic};
}

CalendarTime SimulatedClock::toLocal(UtcTime time) const {
    return toUtcCalendar(time);
}

std::optional<std::int64_t> SimulatedClock::localToEpochSeconds(const CalendarTime& local) const {
    return duration_cast<seconds>(fromUtcCalendar(local).time_since_epoch()).count();
}

ZoneInfo SimulatedClock::zoneInfo() const {
    return ZoneInfo{"UTC", "UTC", false, ZonePhase::Standard};
}

KernelClockResult SimulatedClock::takeOver() {
    std::lock_guard lock(m_mutex);
    if (!m_refusal.empty()) {
        return {m_refusal};
    }
    // Taking over drops any pending slew.
    m_slew = 0.0;
    return {};
}

KernelClockReading<microseconds> SimulatedClock::slew(nanoseconds offset) {
    std::lock_guard lock(m_mutex);
    if (!m_refusal.empty()) {
        return {microseconds{0}, m_refusal};
    }
    // The slew left over is reported, then replaced by the new offset rather than added to; the
    // offset is truncated towards zero to whole microseconds.
    const microseconds left{std::llround(m_slew * 1e6)};
    m_slew = static_cast<double>(duration_cast<microseconds>(offset).count()) * 1e-6;
    return {left, {}};
}

KernelClockReading<microseconds> SimulatedClock::remainingSlew() const {
    std::lock_guard lock(m_mutex);
    return {microseconds{std::llround(m_slew * 1e6)}, {}};
}

KernelClockResult SimulatedClock::setFrequencyPpm(double ppm) {
    std::lock_guard lock(m_mutex);
    if (!m_refusal.empty()) {
        return {m_refusal};
    }
    // Clamped, then rounded to a multiple of 1/65536 ppm, the 16.16 fixed-point resolution of the
    // Linux kernel's frequency.
    m_kernelPpm =
        std::round(std::clamp(ppm, -MaxFrequencyPpm, MaxFrequencyPpm) * 65536.0) / 65536.0;
    return {};
}

KernelClockReading<double> SimulatedClock::frequencyPpm() const {
    std::lock_guard lock(m_mutex);
    return {m_kernelPpm, {}};
}

KernelClockResult SimulatedClock::setSynchronised(microseconds maxError, microseconds) {
    std::lock_guard lock(m_mutex);
    if (!m_refusal.empty()) {
        return {m_refusal};
    }
    // A maxError of 16 s or more is held at 16 s, and leaves the clock unsynchronised.
    m_maxError = std::min(static_cast<double>(maxError.count()) * 1e-6, PhaseLimit);
    m_synchronised = m_maxError < PhaseLimit;
    return {};
}

KernelClockResult SimulatedClock::setUnsynchronised() {
    std::lock_guard lock(m_mutex);
    if (!m_refusal.empty()) {
        return {m_refusal};
    }
    m_synchronised = false;
    m_maxError = PhaseLimit;
    return {};
}

KernelClockReading<bool> SimulatedClock::synchronised() const {
    std::lock_guard lock(m_mutex);
    return {m_synchronised, {}};
}

void SimulatedClock::advance(nanoseconds trueElapsed) {
    std::lock_guard lock(m_mutex);
    const double sigma = m_model.wanderPerRootSecond;
    while (trueElapsed > nanoseconds{0}) {
        nanoseconds chunk = trueElapsed;
        bool slewEnds = false;
        if (m_slew != 0.0) {
            // Time for the slew to finish at 500 ppm: 0.25 s left ends after 500 s. The chunk
            // stops there, so the rest of the advance runs with no slew.
            const nanoseconds end{std::llround(std::fabs(m_slew) / SlewRate * 1e9)};
            if (end <= chunk) {
                chunk = end;
                slewEnds = true;
            }
        }
        const double dt = static_cast<double>(chunk.count()) * 1e-9;
        // Seconds the slew moves the clock in this chunk.
        const double slewed = slewEnds        ? m_slew
                              : m_slew == 0.0 ? 0.0
                                              : std::copysign(SlewRate * dt, m_slew);
        // The wander's frequency step and its integral over dt, jointly normal.
        const double z1 = m_normal(m_random);
        // Two draws per chunk: the statistics hold for any chunking, the exact random sequence
        // does not.
        const double z2 = m_normal(m_random);
        const double step = sigma * std::sqrt(dt) * z1;
        // Variance sigma²·dt³/3 and covariance sigma²·dt²/2 with step, as for the integral of a
        // Wiener process over dt.
        const double integral =
            sigma * dt * std::sqrt(dt) * (z1 / 2.0 + z2 / (2.0 * std::sqrt(3.0)));

        // Uses the wander from before this chunk's step; its change within the chunk enters only
        // through integral.
        m_error +=
            (m_model.frequencyPpm * 1e-6 + m_wander + m_kernelPpm * 1e-6) * dt + integral + slewed;
        m_wander += step;
        m_slew = slewEnds ? 0.0 : m_slew - slewed;
        // From zero, the cap is reached after 32000 s.
        m_maxError += MaxErrorGrowth * dt;
        if (m_maxError >= PhaseLimit) {
            m_maxError = PhaseLimit;
            m_synchronised = false;
        }
        m_elapsed += chunk;
        trueElapsed -= chunk;
    }
}

sys_time<nanoseconds> SimulatedClock::trueNow() const {
    std::lock_guard lock(m_mutex);
    return m_start + m_elapsed;
}

double SimulatedClock::localMinusTrue() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void SimulatedClock::setLocalMinusTrue(double seconds) {
    std::lock_guard lock(m_mutex);
    // Unlike setUtc, this records no step and leaves the kernel status alone.
    m_error = seconds;
}

std::int64_t SimulatedClock::monotonicUs() const {
    std::lock_guard lock(m_mutex);
    // Monotonic time starts at 1 s, the same as the virtual loop's default start.
    return 1'000'000 + duration_cast<microseconds>(m_elapsed).count();
}

double SimulatedClock::naturalFrequencyPpm() const {
    std::lock_guard lock(m_mutex);
    return m_model.frequencyPpm + m_wander * 1e6;
}

std::vector<double> SimulatedClock::steps() const {
    std::lock_guard lock(m_mutex);
    return m_steps;
}

// The crystal's error, its wander and the local clock's offset survive; only the kernel's state is
// reset.
void SimulatedClock::reboot() {
    std::lock_guard lock(m_mutex);
    m_kernelPpm = 0.0;
    m_slew = 0.0;
    m_synchronised = false;
    m_maxError = PhaseLimit;
}

// setUtc does not check this reason; only the kernel calls do.
void SimulatedClock::refuseKernelChanges(std::string reason) {
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(reason);
}

} // namespace quorvex::testing

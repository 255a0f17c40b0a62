#include "config/adaptive_interval.h"

#include "config/drift_statistics.h"
#include "config/update_settings.h"

#include <cmath>

namespace quorvex {

namespace {

// Corrections needed before the drift rate is trusted; until then (and while
// there are no more corrections than the safety factor) the interval is fixed.
constexpr std::uint32_t MinimumCorrections = 3;
constexpr std::uint32_t LearningInterval = 900; // seconds

std::uint32_t adaptiveInterval(const UpdateSettings& settings, const DriftFigures& figures,
                               std::int32_t now) {
    const std::uint32_t upper =
        settings.MaxInterval * 3600u;               // seconds; wraps like the stored value
    const std::uint32_t lower = settings.MaxUpdate; // seconds
    const auto bounded = [&](double seconds) {
        // Lower bound first, then the upper one: with MaxUpdate above the upper
        // bound the upper one wins.
        double v = std::trunc(seconds);
        if (v < lower) {
            v = lower;
        }
        if (v > upper) {
            v = upper;
        }
        return static_cast<std::uint32_t>(v);
    };

    // Elapsed time since the first correction, seconds. Zero means every
    // correction fell in the current second: no rate can be measured. A
    // negative one means the first correction lies after now (the clock was
    // set back, or correction times and now disagree about the zone); the rate
    // d/E is then meaningless, and taking it at face value would make the
    // interval the longest allowed exactly when the clock is least understood.
    // Both cases are treated alike as "not enough data yet": update as often as
    // the lower bound allows, until now passes the first correction again.
    const std::int64_t elapsed = std::int64_t{now} - figures.StartTime;
    if (elapsed <= 0) {
        return bounded(lower);
    }

    const double driftSeconds = std::fabs(figures.DriftMsecs * 0.001); // seconds, unsigned
    const double rate = driftSeconds / static_cast<double>(elapsed);   // seconds per second
    // Desired accuracy (s) over the rate gives the time to drift that far; a
    // zero rate or a zero safety factor give +infinity and so the upper bound.
    const double quotient = static_cast<double>(settings.DesiredAccuracy) / rate /
                            static_cast<double>(settings.SafetyFactor);
    if (std::isnan(quotient)) {
        // 0/0: no drift measured and no accuracy asked for (DesiredAccuracy 0),
        // or a non-finite stored drift. Nothing sensible can be derived; stay
        // at the lower bound rather than wait the longest.
        return bounded(lower);
    }
    return bounded(quotient);
}

} // namespace

std::uint32_t computeUpdateInterval(const UpdateSettings& settings, DriftStatistics& statistics,
                                    std::int32_t now) {
    std::uint32_t span = 0; // seconds
    if (settings.ConstUpdate) {
        span = settings.unitSeconds * settings.FixedInterval; // wraps like the stored value
    } else {
        // Drift, corrections and start time read together under the statistics' lock.
        const DriftFigures figures = statistics.figures();
        if (figures.NumberOfCorrections <= settings.SafetyFactor ||
            figures.NumberOfCorrections < MinimumCorrections) {
            span = LearningInterval;
        } else {
            span = adaptiveInterval(settings, figures, now);
        }
    }
    statistics.setUpdateSpan(span);
    return span;
}

bool UpdateSchedule::checkUpdateDue(const UpdateSettings& settings, DriftStatistics& statistics,
                                    std::int32_t now) {
    // In 64 bits: a span beyond 2^31 seconds lies far in the future instead of
    // wrapping into the past and making every tick due.
    const std::int64_t dueAt = std::int64_t{m_intervalStart} + statistics.figures().UpdateSpan;
    if (dueAt > now) {
        return false;
    }
    m_intervalStart = now;
    computeUpdateInterval(settings, statistics, now);
    return true;
}

} // namespace quorvex

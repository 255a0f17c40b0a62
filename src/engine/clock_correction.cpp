#include "engine/clock_correction.h"

#include <cmath>
#include <cstdio>

namespace quorvex {

using namespace std::chrono;

namespace {

// 100-nanosecond units, the resolution in which the correct time is formed.
constexpr std::uint64_t UnitsPerSecond = 10'000'000;
constexpr std::uint64_t UnitsPerMillisecond = 10'000;
constexpr sys_days NtpEra0 = sys_days{year{1900} / January / 1};

} // namespace

std::int64_t CorrectionMeasurement::signedOffsetMs() const {
    const std::int64_t magnitude =
        static_cast<std::int64_t>(offsetSeconds) * 1000 + offsetMilliseconds;
    return localClockBehind ? magnitude : -magnitude;
}

CorrectionMeasurement measureCorrection(std::uint32_t t0, std::uint32_t tickNow, UtcTime now,
                                        std::uint32_t receiveSeconds, std::uint32_t receiveFraction,
                                        const SystemClock& clock) {
    CorrectionMeasurement out;
    out.roundTripMs = tickNow - t0; // wraps with the tick count

    // Server time when the reply was read: its receive timestamp plus half the
    // round trip (the odd millisecond dropped), counted from 1900 in 100 ns units.
    // Always the era that begins in 1900.
    const auto fractionUnits = static_cast<std::uint64_t>(std::trunc(
        static_cast<double>(receiveFraction) * static_cast<double>(UnitsPerSecond) / 4294967296.0));
    const std::uint64_t units =
        static_cast<std::uint64_t>(receiveSeconds) * UnitsPerSecond + fractionUnits +
        static_cast<std::uint64_t>(out.roundTripMs / 2) * UnitsPerMillisecond;
    // The calendar form keeps whole milliseconds.
    out.newTime = NtpEra0 + milliseconds{static_cast<std::int64_t>(units / UnitsPerMillisecond)};

    // The local clock is read with the same millisecond resolution.
    const auto nowMs = floor<milliseconds>(now);
    const auto newMs = floor<milliseconds>(out.newTime);
    std::int64_t d = 0;
    if (nowMs <= newMs) {
        d = (newMs - nowMs).count();
        out.localClockBehind = true;
    } else {
        d = (nowMs - newMs).count();
        out.localClockBehind = false;
    }
    out.offsetSeconds = static_cast<std::int32_t>(d / 1000);
    out.offsetMilliseconds = static_cast<std::uint16_t>(d % 1000);

    const CalendarTime fields = toUtcCalendar(out.newTime);
    if (fields.year >= 1900) {
        out.correctionTime = clock.localToEpochSeconds(fields).value_or(0);
    }
    return out;
}

CorrectionCourse chooseCorrectionCourse(bool setClock, std::uint32_t correctionLimitSeconds,
                                        std::int32_t offsetSeconds, bool manualUpdate) {
    if (!setClock) {
        return CorrectionCourse::MeasureOnly;
    }
    if (correctionLimitSeconds == 0 || static_cast<std::int64_t>(offsetSeconds) <
                                           static_cast<std::int64_t>(correctionLimitSeconds)) {
        return CorrectionCourse::Apply;
    }
    return manualUpdate ? CorrectionCourse::Ask : CorrectionCourse::Refuse;
}

std::string largeDriftQuestion(std::int32_t offsetSeconds, std::uint16_t offsetMilliseconds) {
    char text[96];
    std::snprintf(text, sizeof text, "Time drift of %ds %dms. OK to continue?", offsetSeconds,
                  static_cast<int>(offsetMilliseconds));
    return text;
}

} // namespace quorvex

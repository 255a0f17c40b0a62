#include "engine/clock_correction.h"

#include "quorvex_version.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvex {

using namespace std::chrono;

namespace {

// 100-nanosecond units, the resolution in which the correct time is formed.
constexpr std::uint64_t UnitsPerSecond = 10'000'000;
constexpr std::uint64_t UnitsPerMillisecond = 10'000;
// Seconds from 1900-01-01 (the start of NTP era 0) to 1970-01-01.
constexpr std::int64_t NtpToUnixSeconds = 2'208'988'800;
constexpr std::int64_t EraSeconds = std::int64_t{1} << 32;

} // namespace

std::int64_t buildEpochSeconds() {
    return QUORVEX_BUILD_EPOCH;
}

std::int64_t ntpSecondsToUnix(std::uint32_t ntpSeconds, std::int64_t eraStart) {
    std::int64_t unix = std::int64_t{ntpSeconds} - NtpToUnixSeconds;
    if (unix < eraStart) {
        // The fewest whole eras that bring it to eraStart or later.
        unix += (eraStart - unix + EraSeconds - 1) / EraSeconds * EraSeconds;
    }
    return unix;
}

bool CorrectionMeasurement::fitsRecords() const {
    return offsetSeconds <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t CorrectionMeasurement::signedOffsetMs() const {
    const std::int64_t magnitude =
        static_cast<std::int64_t>(offsetSeconds) * 1000 + offsetMilliseconds;
    return localClockBehind ? magnitude : -magnitude;
}

CorrectionMeasurement measureCorrection(std::uint32_t t0, std::uint32_t tickNow, UtcTime now,
                                        std::uint32_t receiveSeconds, std::uint32_t receiveFraction,
                                        std::int64_t eraStart) {
    CorrectionMeasurement out;
    out.roundTripMs = tickNow - t0; // wraps with the tick count

    // Server time when the reply was read: its receive timestamp plus half the
    // round trip (the odd millisecond dropped), in 100 ns units within the second
    // of the receive timestamp.
    const auto fractionUnits = static_cast<std::uint64_t>(std::trunc(
        static_cast<double>(receiveFraction) * static_cast<double>(UnitsPerSecond) / 4294967296.0));
    const std::uint64_t units =
        fractionUnits + static_cast<std::uint64_t>(out.roundTripMs / 2) * UnitsPerMillisecond;
    // The calendar form keeps whole milliseconds.
    out.newTime = sys_seconds{seconds{ntpSecondsToUnix(receiveSeconds, eraStart)}} +
                  milliseconds{static_cast<std::int64_t>(units / UnitsPerMillisecond)};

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
    out.offsetSeconds = d / 1000;
    out.offsetMilliseconds = static_cast<std::uint16_t>(d % 1000);
    out.correctionTime = floor<seconds>(out.newTime).time_since_epoch().count();
    return out;
}

CorrectionCourse chooseCorrectionCourse(bool setClock, std::uint32_t correctionLimitSeconds,
                                        std::int64_t offsetSeconds, bool manualUpdate) {
    if (!setClock) {
        return CorrectionCourse::MeasureOnly;
    }
    if (correctionLimitSeconds == 0 || offsetSeconds < std::int64_t{correctionLimitSeconds}) {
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

std::string largeDriftDetail(const std::string& serverName, const std::string& serverAddress,
                             bool localClockBehind) {
    std::string server = serverName;
    if (!serverAddress.empty() && serverAddress != serverName) {
        server += " (" + serverAddress + ")";
    }
    return "Server: " + server + ".\nThis computer's clock is " +
           (localClockBehind ? "behind" : "ahead of") + " the server's time.";
}

} // namespace quorvex

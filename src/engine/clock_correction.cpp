#include "engine/clock_correction.h"

#include "quorvex_version.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quorvex {

using namespace std::chrono;

namespace {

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

PreciseTime ntpToPreciseTime(std::uint32_t seconds, std::uint32_t fraction, std::int64_t eraStart) {
    // The fraction to the nearest nanosecond: 2^-32 s is about 0.23 ns.
    const std::uint64_t nanos = (std::uint64_t{fraction} * 1'000'000'000u + (1ull << 31)) >> 32;
    return PreciseTime{std::chrono::seconds{ntpSecondsToUnix(seconds, eraStart)}} +
           std::chrono::nanoseconds{static_cast<std::int64_t>(nanos)};
}

CorrectionMeasurement measureCorrection(const ExchangeTimestamps& t) {
    CorrectionMeasurement out;
    // Each half on its own: two differences of centuries (a clock far off in
    // another era) would overflow their sum. A nanosecond is the only loss.
    out.offset = (t.serverReceive - t.clientSend) / 2 + (t.serverTransmit - t.clientReceive) / 2;
    out.delay = (t.clientReceive - t.clientSend) - (t.serverTransmit - t.serverReceive);
    // In microseconds, whose range no offset leaves.
    out.newTime =
        time_point_cast<microseconds>(t.clientReceive) + duration_cast<microseconds>(out.offset);

    out.localClockBehind = out.offset.count() >= 0;
    const auto magnitude = out.localClockBehind ? out.offset : -out.offset;
    // Stored to the millisecond, rounded rather than cut.
    const std::int64_t ms = (magnitude.count() + 500'000) / 1'000'000;
    out.offsetSeconds = ms / 1000;
    out.offsetMilliseconds = static_cast<std::uint16_t>(ms % 1000);
    out.correctionTime = floor<seconds>(out.newTime).time_since_epoch().count();
    const std::int64_t delayMs = (out.delay.count() + 500'000) / 1'000'000;
    out.roundTripMs = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(delayMs, 0, std::numeric_limits<std::uint32_t>::max()));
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

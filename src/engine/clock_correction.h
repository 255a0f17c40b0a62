#pragma once
// The arithmetic of a clock correction: from the four timestamps of an
// exchange, the offset of the local clock and the delay of the path, the
// correct time and the time the statistics file the correction under; and
// which of the four courses the correction takes. No side effects here, so
// every edge of the arithmetic can be tested on its own.

#include "platform/system_clock.h"

#include <cstdint>
#include <string>

namespace quorvex {

struct CorrectionMeasurement {
    // Server time minus local time (positive: the local clock is behind),
    // ((T2 - T1) + (T3 - T4)) / 2.
    std::chrono::nanoseconds offset{0};
    // The round trip less the server's own time, (T4 - T1) - (T3 - T2).
    std::chrono::nanoseconds delay{0};
    // The server's time when the reply was read (UTC).
    UtcTime newTime;
    // Magnitude of the offset, rounded to the millisecond: whole seconds and
    // the remaining 0..999 ms.
    // 64 bits: a reply from another century must not wrap into a small offset.
    std::int64_t offsetSeconds = 0;
    std::uint16_t offsetMilliseconds = 0;
    // True when the server's time is later than or equal to the local clock:
    // the clock has to be advanced.
    bool localClockBehind = false;
    // newTime in whole seconds since 1970-01-01 UTC: the time under which the
    // statistics file the correction.
    std::int64_t correctionTime = 0;
    // The delay, rounded to whole milliseconds (0 when it comes out negative).
    std::uint32_t roundTripMs = 0;

    // Server time minus local time, milliseconds (positive: local clock behind).
    std::int64_t signedOffsetMs() const;
    // Whether the offset fits the 32-bit seconds of the stored figures; one
    // that does not (68 years or more) is no real correction.
    bool fitsRecords() const;
};

// The build's day, less one for servers a little behind, in seconds since 1970
// (UTC): the earliest time a server can tell us, and so the start of the
// 136-year span an NTP timestamp is read in.
std::int64_t buildEpochSeconds();

// The NTP timestamp's seconds as seconds since 1970, taken from the era that
// places them at or after eraStart (seconds since 1970).
std::int64_t ntpSecondsToUnix(std::uint32_t ntpSeconds, std::int64_t eraStart);

// An NTP timestamp (seconds since 1900-01-01 UTC in the era chosen by
// eraStart, and a fraction in units of 2^-32 s) as a time, to the nanosecond.
PreciseTime ntpToPreciseTime(std::uint32_t seconds, std::uint32_t fraction, std::int64_t eraStart);

// The timestamps of one exchange: T1 and T4 on the local clock when the
// request left and the reply arrived, T2 and T3 the server's receive and
// transmit timestamps from the reply.
struct ExchangeTimestamps {
    PreciseTime clientSend;     // T1
    PreciseTime serverReceive;  // T2
    PreciseTime serverTransmit; // T3
    PreciseTime clientReceive;  // T4
};

CorrectionMeasurement measureCorrection(const ExchangeTimestamps& times);

enum class CorrectionCourse {
    MeasureOnly, // the query was not asked to set the clock
    Apply,       // within the limit (or no limit): set the clock
    Ask,         // over the limit in an update the user started: ask first
    Refuse,      // over the limit: leave the clock alone
};

// correctionLimitSeconds: 0 means no limit. Only whole seconds are compared.
CorrectionCourse chooseCorrectionCourse(bool setClock, std::uint32_t correctionLimitSeconds,
                                        std::int64_t offsetSeconds, bool manualUpdate);

// The large-correction question.
inline constexpr const char* LargeDriftTitle = "Large Time Drift!";
std::string largeDriftQuestion(std::int32_t offsetSeconds, std::uint16_t offsetMilliseconds);
// Its detail: which server answered and which way this computer's clock is off.
std::string largeDriftDetail(const std::string& serverName, const std::string& serverAddress,
                             bool localClockBehind);

// The question when the system refused a set because its own synchronisation is on.
inline constexpr const char* SystemSyncTitle = "Automatic Time Synchronisation";
inline constexpr const char* SystemSyncQuestion =
    "The system's automatic time synchronisation is on, so the clock was left alone. "
    "Switch it off and let Quorvex set the clock?";

} // namespace quorvex

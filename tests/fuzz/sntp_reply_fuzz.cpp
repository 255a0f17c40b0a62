// The SNTP reply parser and the correction arithmetic: any datagram is
// judged without harm, and a reply judged usable gives an offset whose stored
// parts (seconds, milliseconds, direction) are the rounded offset itself.

#include "engine/clock_correction.h"
#include "engine/sntp_packet.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    using namespace std::chrono;
    // Input: nonce (8 bytes), the round trip (4, µs) and 4 unused, local time
    // (8, ms since 1970), then the datagram.
    constexpr std::size_t Header = 24;
    if (size < Header) {
        return 0;
    }
    std::uint64_t nonce = 0;
    std::uint32_t t0 = 0;
    std::uint32_t tick = 0;
    std::int64_t nowMs = 0;
    std::memcpy(&nonce, data, 8);
    std::memcpy(&t0, data + 8, 4);
    std::memcpy(&tick, data + 12, 4);
    std::memcpy(&nowMs, data + 16, 8);
    // Local clocks between 1900 and 2200; others are folded into that span.
    constexpr std::int64_t Earliest = -70LL * 365 * 86400 * 1000;
    constexpr std::int64_t Span = 300LL * 365 * 86400 * 1000;
    if (nowMs < Earliest || nowMs >= Earliest + Span) {
        nowMs = Earliest + (nowMs % Span + Span) % Span;
    }
    const auto datagram =
        std::span(reinterpret_cast<const std::byte*>(data + Header), size - Header);

    if (judgeSntpReply(datagram, nonce) != ReplyVerdict::Usable) {
        return 0;
    }
    (void)tick;
    const PreciseTime sent{milliseconds{nowMs}};
    const PreciseTime received = sent + microseconds{t0};
    const std::int64_t era = buildEpochSeconds();
    const PreciseTime serverReceive =
        ntpToPreciseTime(readBigEndian32(datagram, sntp::Receive),
                         readBigEndian32(datagram, sntp::Receive + 4), era);
    const PreciseTime serverTransmit =
        ntpToPreciseTime(readBigEndian32(datagram, sntp::Transmit),
                         readBigEndian32(datagram, sntp::Transmit + 4), era);
    const CorrectionMeasurement m =
        measureCorrection({sent, serverReceive, serverTransmit, received});
    // The stored parts are the offset rounded to the millisecond, whatever
    // its size; one the stored figures cannot hold is flagged as such.
    const std::int64_t offsetNs = m.offset.count();
    const std::int64_t magnitudeMs = ((offsetNs < 0 ? -offsetNs : offsetNs) + 500'000) / 1'000'000;
    if (m.offsetSeconds < 0 || m.offsetMilliseconds > 999 ||
        m.signedOffsetMs() != (offsetNs >= 0 ? magnitudeMs : -magnitudeMs) ||
        m.localClockBehind != (offsetNs >= 0) ||
        m.fitsRecords() != (magnitudeMs / 1000 <= std::numeric_limits<std::int32_t>::max()) ||
        m.delay != (received - sent) - (serverTransmit - serverReceive)) {
        std::abort();
    }
    return 0;
}

// The SNTP reply parser and the correction arithmetic: any datagram is
// judged without harm, and a reply judged usable never gives an offset other
// than the difference of the two times the arithmetic compares.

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
    // Input: nonce (8 bytes), t0 and tick (4 each), local time (8, ms since
    // 1970), then the datagram.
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
    const UtcTime now{milliseconds{nowMs}};
    const CorrectionMeasurement m =
        measureCorrection(t0, tick, now, readBigEndian32(datagram, sntp::Receive),
                          readBigEndian32(datagram, sntp::Receive + 4), buildEpochSeconds());
    const std::int64_t difference =
        (floor<milliseconds>(m.newTime) - floor<milliseconds>(now)).count();
    // Whatever the distance, the offset is exactly the difference of the two
    // times; one the stored figures cannot hold is flagged as such.
    const std::int64_t wholeSeconds = (difference < 0 ? -difference : difference) / 1000;
    if (m.offsetSeconds < 0 || m.offsetMilliseconds > 999 || m.signedOffsetMs() != difference ||
        m.fitsRecords() != (wholeSeconds <= std::numeric_limits<std::int32_t>::max())) {
        std::abort();
    }
    return 0;
}

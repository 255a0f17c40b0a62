// The SNTP reply parser and the correction arithmetic: any datagram is
// judged without harm, and a reply judged usable never gives an offset other
// than the difference of the two times the arithmetic compares.

#include "engine/clock_correction.h"
#include "engine/sntp_packet.h"
#include "support/fake_clock.h"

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
    testing::FakeClock clock;
    const UtcTime now{milliseconds{nowMs}};
    const CorrectionMeasurement m =
        measureCorrection(t0, tick, now, readBigEndian32(datagram, sntp::Receive),
                          readBigEndian32(datagram, sntp::Receive + 4), clock);
    const std::int64_t difference =
        (floor<milliseconds>(m.newTime) - floor<milliseconds>(now)).count();
    // Offsets of more than 68 years do not fit 32-bit seconds; within that
    // range the offset must be exactly the difference of the two times.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} * 1000;
    if (difference > -limit && difference < limit &&
        (m.offsetSeconds < 0 || m.offsetMilliseconds > 999 || m.signedOffsetMs() != difference)) {
        std::abort();
    }
    return 0;
}

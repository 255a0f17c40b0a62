/*
 * Probes whether a host answers an ICMP or ICMPv6 echo. The constructor opens an echo socket,
 * starts listening for replies and runs the first pass. Each pass sends one request and arms a
 * timer of at most a second. passEnded then starts the next pass or, at the deadline, gives up.
 * finish calls done once, whether a matching reply, the deadline or a missing socket ended the
 * probe. The free functions build the request bytes and match the reply bytes.
 */
#include "engine/reachability_probe.h"

#include "platform/system_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace quorvex {

namespace {

constexpr std::uint8_t EchoRequestType = 8;
constexpr std::uint8_t EchoReplyType = 0;
constexpr std::uint8_t Echo6RequestType = 128;
constexpr std::uint8_t Echo6ReplyType = 129;

} // namespace

// Adds 16-bit words as they lie in memory, with a trailing odd byte added on its own, then folds
// the carries in twice because the first fold can carry again. For example, 0x2FFFF folds to
// 0x10001, then to 0x10002, and the complement of its low 16 bits gives 0xFFFD.
std::uint16_t internetChecksum(std::span<const std::byte> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        std::uint16_t word = 0;
        std::memcpy(&word, data.data() + i, 2);
        sum += word;
    }
    if (i < data.size()) {
        sum += std::to_integer<std::uint32_t>(data[i]);
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum);
}

std::array<std::byte, EchoRequestSize> makeEchoRequest(std::uint16_t identifier,
                                                       std::uint16_t sequence,
                                                       std::uint32_t timestamp,
                                                       IpAddress::Family family) {
    std::array<std::byte, EchoRequestSize> request{};
    request[0] = std::byte{family == IpAddress::Family::V6 ? Echo6RequestType : EchoRequestType};
    std::memcpy(request.data() + 4, &identifier, 2);
    std::memcpy(request.data() + 6, &sequence, 2);
    std::memcpy(request.data() + 8, &timestamp, 4);
    std::memset(request.data() + 12, 0x45, EchoRequestSize - 12);
    // Bytes 2 and 3 are still zero from the value-initialisation above, as the checksum
    // computation requires of its own field.
    const std::uint16_t checksum = internetChecksum(request);
    std::memcpy(request.data() + 2, &checksum, 2);
    return request;
}

bool isMatchingEchoReply(std::span<const std::byte> datagram, const EchoIdentity& identity) {
    std::size_t header = 0;
    if (identity.includesIpHeader) {
        if (datagram.empty()) {
            return false;
        }
        // The low nibble of the first byte counts 32-bit words of the IPv4 header. For example,
        // 0x45 gives 20 bytes, so the ICMP type is at byte 20 and at least 28 bytes are needed.
        header = (std::to_integer<std::size_t>(datagram[0]) & 0x0F) * 4;
    }
    if (datagram.size() < header + 8 ||
        std::to_integer<std::uint8_t>(datagram[header]) != identity.replyType) {
        return false;
    }
    std::uint16_t identifier = 0;
    std::memcpy(&identifier, datagram.data() + header + 4, 2);
    return identifier == identity.identifier;
}

// The deadline is fixed once, on the loop's clock, so every pass shares one budget.
ReachabilityProbe::ReachabilityProbe(Network& network, EventLoop& loop, const SystemClock& clock,
                                     const IpAddress& address, std::uint32_t budgetMs,
                                     std::function<void(bool)> done)
    : m_loop(loop), m_clock(clock), m_address(address), m_done(std::move(done)),
      m_deadlineUs(loop.nowUs() + std::int64_t{budgetMs} * 1000) {
    if (budgetMs > 0) {
        m_socket = network.openIcmp(address.family());
    }
    if (!m_socket) {
        // No budget, or no right to open an echo socket: nothing to wait for.
        m_timer = m_loop.addTimer(std::chrono::microseconds{0}, [this] { finish(false); });
        return;
    }
    m_identity.includesIpHeader = m_socket->includesIpHeader();
    m_identity.replyType = address.isV6() ? Echo6ReplyType : EchoReplyType;
    m_ownIdentifier = network.processIdentifier();
    // When the socket reports an identifier of its own, replies carry that value and are matched
    // on it. Requests are still built with the process identifier.
    m_identity.identifier = m_socket->kernelIdentifier().value_or(m_ownIdentifier);
    m_socket->startReceiving(
        [this](const ReceivedDatagram& datagram) {
            if (isMatchingEchoReply(datagram.data, m_identity)) {
                finish(true);
            }
        },
        [](const std::string&) {
            // An error on the socket (a host unreachable) is no reply; the
            // pass runs out as usual.
        });
    pass();
}

ReachabilityProbe::~ReachabilityProbe() = default;

void ReachabilityProbe::pass() {
    const auto request =
        makeEchoRequest(m_ownIdentifier, m_sequence++, m_clock.tickCount(), m_address.family());
    // A send the system does not take (a full queue) is tried again next pass.
    m_socket->sendNow(m_address, request);
    // A pass lasts a second at most, and never past the budget.
    const std::int64_t left = m_deadlineUs - m_loop.nowUs();
    // Each pass is clipped to what is left of the budget. For example, a budget of 2500 ms gives
    // passes of 1000, 1000 and 500 ms.
    const std::int64_t passUs = std::min<std::int64_t>(ProbePassTimeoutMs * 1000, left);
    m_timer = m_loop.addTimer(std::chrono::microseconds{passUs}, [this] { passEnded(); });
}

void ReachabilityProbe::passEnded() {
    // A diagnostic for whoever runs the program in a terminal.
    std::fputs("timed out\n", stderr);
    // Only a deadline that has been reached ends the probe. Otherwise another request goes out.
    if (m_deadlineUs - m_loop.nowUs() <= 0) {
        finish(false);
        return;
    }
    pass();
}

void ReachabilityProbe::finish(bool replied) {
    if (!m_done) {
        return;
    }
    m_timer.reset();
    // The owner may destroy the probe from inside done: nothing after it.
    const auto done = std::move(m_done);
    m_done = nullptr;
    done(replied);
}

} // namespace quorvex

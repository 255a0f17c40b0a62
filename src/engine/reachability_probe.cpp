#include "engine/reachability_probe.h"

#include "platform/system_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quorvex {

namespace {

constexpr std::size_t ReceiveBufferSize = 1024;
constexpr std::uint8_t EchoRequestType = 8;
constexpr std::uint8_t EchoReplyType = 0;
constexpr std::uint8_t Echo6RequestType = 128;
constexpr std::uint8_t Echo6ReplyType = 129;

// Whether tick a lies after tick b, for tick counts that wrap.
bool tickAfter(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

enum class PassOutcome { Replied, NoReply, Failed };

// Milliseconds from now until tick end, 0 once it has passed.
std::uint32_t msUntil(const SystemClock& clock, std::uint32_t end) {
    const std::uint32_t now = clock.tickCount();
    return tickAfter(end, now) ? end - now : 0;
}

// Waits for the reply until passEnd, skipping every datagram that is not our reply.
PassOutcome awaitEchoReply(IcmpSocket& socket, const SystemClock& clock,
                           const EchoIdentity& identity, std::uint32_t passEnd,
                           std::stop_token stop) {
    std::array<std::byte, ReceiveBufferSize> buffer{};
    for (;;) {
        const std::uint32_t remaining = msUntil(clock, passEnd);
        const ReceiveResult received =
            socket.receive(buffer, std::chrono::milliseconds{remaining}, stop);
        switch (received.result) {
        case WaitResult::Ready:
            if (isMatchingEchoReply(std::span{buffer}.first(received.size), identity)) {
                return PassOutcome::Replied;
            }
            if (remaining == 0) {
                std::fputs("timed out\n", stderr);
                return PassOutcome::NoReply;
            }
            break;
        case WaitResult::TimedOut:
            // A diagnostic for whoever runs the program in a terminal.
            std::fputs("timed out\n", stderr);
            return PassOutcome::NoReply;
        case WaitResult::Cancelled:
        case WaitResult::Failed:
            return PassOutcome::Failed;
        }
    }
}

} // namespace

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

bool probeHost(Network& network, const SystemClock& clock, const IpAddress& address,
               std::uint32_t budgetMs, std::stop_token stop) {
    const std::uint32_t deadline = clock.tickCount() + budgetMs;
    if (!tickAfter(deadline, clock.tickCount())) {
        return false;
    }
    const std::unique_ptr<IcmpSocket> socket = network.openIcmp(address.family());
    if (!socket) {
        return false; // no right to open an ICMP socket
    }

    EchoIdentity identity;
    identity.includesIpHeader = socket->includesIpHeader();
    identity.replyType = address.isV6() ? Echo6ReplyType : EchoReplyType;
    const std::uint16_t ownIdentifier = network.processIdentifier();
    identity.identifier = socket->kernelIdentifier().value_or(ownIdentifier);

    // A clock whose tick stands still must not keep the probe going for ever:
    // the budget allows one pass per started second.
    const std::uint32_t maxPasses = budgetMs / ProbePassTimeoutMs + 1;
    for (std::uint32_t pass = 0; pass < maxPasses; ++pass) {
        if (stop.stop_requested()) {
            return false;
        }
        // A pass lasts a second at most, and never past the budget: the
        // exchange after the probe must keep its share of the attempt.
        const std::uint32_t passEnd =
            clock.tickCount() + std::min(ProbePassTimeoutMs, msUntil(clock, deadline));
        const auto request = makeEchoRequest(ownIdentifier, static_cast<std::uint16_t>(pass),
                                             clock.tickCount(), address.family());
        switch (socket->sendTo(address, request, std::chrono::milliseconds{msUntil(clock, passEnd)},
                               stop)) {
        case WaitResult::Ready:
            break;
        case WaitResult::TimedOut:
            // The send queue stayed full: try again in the next pass.
            if (!tickAfter(deadline, clock.tickCount())) {
                return false;
            }
            continue;
        case WaitResult::Cancelled:
        case WaitResult::Failed:
            return false;
        }
        switch (awaitEchoReply(*socket, clock, identity, passEnd, stop)) {
        case PassOutcome::Replied:
            return true;
        case PassOutcome::Failed:
            return false;
        case PassOutcome::NoReply:
            break;
        }
        if (!tickAfter(deadline, clock.tickCount())) {
            return false;
        }
    }
    return false;
}

} // namespace quorvex

#pragma once
// Whether a host answers an ICMP (or ICMPv6) echo: the query sends echo requests until the
// reply arrives or a budget of milliseconds runs out. A failed probe only marks
// the server unresponsive; the SNTP exchange goes on regardless.

#include "platform/network.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

namespace quorvex {

class SystemClock;

inline constexpr std::size_t EchoRequestSize = 44;
// A pass (its send and its receive) may take this long, milliseconds.
inline constexpr std::uint32_t ProbePassTimeoutMs = 1000;

// Sends echo requests to address (port ignored) until a matching echo reply
// arrives (true) or budgetMs milliseconds of the clock's tick have passed
// (false); no pass runs past the budget. A budget of 0 sends nothing. A send
// that times out moves on to the next pass. Datagrams that are not the reply, such
// as a raw socket's view of its own request, are skipped until the pass's
// receive time-out. A stop request ends it at once with false.
bool probeHost(Network& network, const SystemClock& clock, const IpAddress& address,
               std::uint32_t budgetMs, std::stop_token stop);

// The echo request of one pass: type 8 (128 for ICMPv6), the identifier and
// the sequence in host byte order, the tick count as a timestamp, 32 bytes of
// 0x45, checksum (which the system replaces for ICMPv6: it covers a pseudo
// header that only the system knows in full).
std::array<std::byte, EchoRequestSize>
makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t timestamp,
                IpAddress::Family family = IpAddress::Family::V4);

// How the identifier of our own echo requests comes back in a reply.
struct EchoIdentity {
    bool includesIpHeader = true; // datagrams begin with the IPv4 header
    // The identifier field as read in host byte order: our own, or the one
    // the datagram kind of socket writes in its place.
    std::uint16_t identifier = 0;
    std::uint8_t replyType = 0; // echo reply: 0, or 129 for ICMPv6
};

// Whether a received datagram is an echo reply carrying our identifier.
bool isMatchingEchoReply(std::span<const std::byte> datagram, const EchoIdentity& identity);

// RFC 1071 checksum of the buffer, as stored in memory order.
std::uint16_t internetChecksum(std::span<const std::byte> data);

} // namespace quorvex

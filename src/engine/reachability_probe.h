#pragma once
// Whether a host answers an ICMP (or ICMPv6) echo: echo requests, one a
// second, until the reply arrives or a budget of milliseconds runs out. The
// query runs it beside its first request, so a host that drops pings costs
// no wait; a failed probe only marks the server unresponsive.

#include "platform/event_loop.h"
#include "platform/network.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace quorvex {

class SystemClock;
class EventLoop;

inline constexpr std::size_t EchoRequestSize = 44;
// A pass (its send and its receive) may take this long, milliseconds.
inline constexpr std::uint32_t ProbePassTimeoutMs = 1000;

// How the identifier of our own echo requests comes back in a reply.
struct EchoIdentity {
    bool includesIpHeader = true; // datagrams begin with the IPv4 header
    // The identifier field as read in host byte order: our own, or the one
    // the datagram kind of socket writes in its place.
    std::uint16_t identifier = 0;
    std::uint8_t replyType = 0; // echo reply: 0, or 129 for ICMPv6
};

// Sends echo requests to address (port ignored), one pass a second, until a
// matching echo reply arrives (done(true)) or budgetMs milliseconds have
// passed (done(false)); no pass runs past the budget. A budget of 0, or a
// process that may open no echo socket, gives done(false) at once (through
// the loop). Datagrams that are not the reply, such as a raw socket's view of
// its own request, are skipped. Destroying the probe ends it; done is never
// called afterwards, nor more than once.
class ReachabilityProbe {
public:
    ReachabilityProbe(Network& network, EventLoop& loop, const SystemClock& clock,
                      const IpAddress& address, std::uint32_t budgetMs,
                      std::function<void(bool)> done);
    ~ReachabilityProbe();
    ReachabilityProbe(const ReachabilityProbe&) = delete;
    ReachabilityProbe& operator=(const ReachabilityProbe&) = delete;

private:
    void pass();
    void passEnded();
    void finish(bool replied);

    EventLoop& m_loop;
    const SystemClock& m_clock;
    IpAddress m_address;
    std::function<void(bool)> m_done;
    std::unique_ptr<IcmpSocket> m_socket;
    EchoIdentity m_identity;
    std::uint16_t m_ownIdentifier = 0;
    std::uint16_t m_sequence = 0;
    std::int64_t m_deadlineUs = 0; // on the loop's clock
    EventLoop::Handle m_timer;
};

// The echo request of one pass: type 8 (128 for ICMPv6), the identifier and
// the sequence in host byte order, the tick count as a timestamp, 32 bytes of
// 0x45, checksum (which the system replaces for ICMPv6: it covers a pseudo
// header that only the system knows in full).
std::array<std::byte, EchoRequestSize>
makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t timestamp,
                IpAddress::Family family = IpAddress::Family::V4);

// Whether a received datagram is an echo reply carrying our identifier.
bool isMatchingEchoReply(std::span<const std::byte> datagram, const EchoIdentity& identity);

// RFC 1071 checksum of the buffer, as stored in memory order.
std::uint16_t internetChecksum(std::span<const std::byte> data);

} // namespace quorvex

#pragma once
// What the engine needs of the network: name resolution to addresses of both
// families, a connected UDP socket and an ICMP or ICMPv6 echo socket. Every blocking wait takes a
// std::stop_token, which is the one cancellation type of the program: a stop request makes the wait
// return promptly with Cancelled.

#include "platform/ip_address.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvex {

class TcpStream;

enum class WaitResult { Ready, TimedOut, Cancelled, Failed };

struct ReceiveResult {
    WaitResult result = WaitResult::Failed;
    std::size_t size = 0; // bytes received when result is Ready
    std::string error;    // system reason when result is Failed
};

class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    // Fixes the peer, of either family; afterwards only its datagrams are
    // received. False when the system has no route to it.
    virtual bool connect(const IpAddress& address, std::uint16_t port) = 0;
    // Returns the number of bytes sent, or -1.
    virtual long send(std::span<const std::byte> data) = 0;
    // Waits for one datagram. No time-out when timeout is empty.
    virtual ReceiveResult receive(std::span<std::byte> buffer,
                                  std::optional<std::chrono::milliseconds> timeout,
                                  std::stop_token stop) = 0;
};

class IcmpSocket {
public:
    virtual ~IcmpSocket() = default;
    // Raw IPv4 sockets hand over the IPv4 header in front of each datagram;
    // the unprivileged datagram kind and every ICMPv6 socket do not.
    virtual bool includesIpHeader() const = 0;
    // The datagram kind replaces the echo identifier with one of its own; the
    // raw kind sends what it is given. Empty when the sender's own is kept.
    // The value is what reading the reply's identifier field in host byte
    // order (memcpy into a uint16_t) gives.
    virtual std::optional<std::uint16_t> kernelIdentifier() const = 0;
    // Ready when the whole datagram went out; TimedOut when the system could
    // not take it within the time-out.
    virtual WaitResult sendTo(const IpAddress& address, std::span<const std::byte> data,
                              std::chrono::milliseconds timeout, std::stop_token stop) = 0;
    virtual ReceiveResult receive(std::span<std::byte> buffer, std::chrono::milliseconds timeout,
                                  std::stop_token stop) = 0;
};

struct ResolveResult {
    WaitResult result = WaitResult::Failed;
    // When result is Ready: every address of the name, of both families, in
    // the order the resolver gave them (never empty).
    std::vector<IpAddress> addresses;
};

class Network {
public:
    virtual ~Network() = default;
    // Parses dotted-decimal IPv4 ("a.b.c.d"); empty for anything else.
    virtual std::optional<Ipv4Address> parseAddress(const std::string& text) const;
    // Looks a host name up; an address literal of either family stands for
    // itself. Returns Cancelled promptly on a stop request even if
    // the system's resolver is still busy.
    virtual ResolveResult resolve(const std::string& host, std::stop_token stop) = 0;
    // A UDP socket, or null when none can be made.
    virtual std::unique_ptr<UdpSocket> openUdp() = 0;
    // A TCP stream for a key exchange, or null when the system (or a fake
    // network without TCP) has none.
    virtual std::unique_ptr<TcpStream> openTcp();
    // An echo socket for the family (ICMP or ICMPv6), or null when the system
    // allows none to this process.
    virtual std::unique_ptr<IcmpSocket> openIcmp(IpAddress::Family family) = 0;
    // Low 16 bits of the process id, for the echo identifier.
    virtual std::uint16_t processIdentifier() const = 0;
};

inline std::string formatAddress(Ipv4Address address) {
    return formatIpv4(address);
}

} // namespace quorvex

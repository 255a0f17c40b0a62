#pragma once
// What the engine needs of the network: name resolution to addresses of both
// families, a connected UDP socket and an ICMP or ICMPv6 echo socket. The
// engine waits for none of them: datagrams and answers come to handlers on
// the event loop the network was made for. The blocking forms that remain
// (a TCP stream, a lookup) serve helper threads, such as the NTS key
// exchange's; every one of their waits takes a std::stop_token, the one
// cancellation type of the program, and returns promptly with Cancelled.

#include "platform/clock_setter.h"
#include "platform/ip_address.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvex {

class TcpStream;

enum class WaitResult { Ready, TimedOut, Cancelled, Failed };

// One datagram as it reaches a handler; data is valid during the call only.
struct ReceivedDatagram {
    std::span<const std::byte> data;
    // When the kernel took it in, on the system's real-time clock (not the
    // program's, which a dry run shifts); empty where the socket does not tell.
    std::optional<PreciseTime> kernelTime;
};

// Called on the loop's thread for every datagram that arrives.
using DatagramHandler = std::function<void(const ReceivedDatagram&)>;
// Called on the loop's thread when the system reports a failure on the socket
// (a port or host unreachable); the text is the system's reason.
using SocketErrorHandler = std::function<void(const std::string& error)>;

class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    // Fixes the peer, of either family; afterwards only its datagrams are
    // received. False when the system has no route to it.
    virtual bool connect(const IpAddress& address, std::uint16_t port) = 0;
    // Returns the number of bytes sent, or -1. Never waits.
    virtual long send(std::span<const std::byte> data) = 0;
    // Hands every datagram that arrives from now on to onDatagram, whole (up
    // to the largest UDP payload), until the socket is destroyed.
    virtual void startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) = 0;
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
    // Sends without waiting; false when the system did not take the whole datagram.
    virtual bool sendNow(const IpAddress& address, std::span<const std::byte> data) = 0;
    // Hands every datagram that arrives from now on to onDatagram, until the
    // socket is destroyed.
    virtual void startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) = 0;
};

struct ResolveResult {
    WaitResult result = WaitResult::Failed;
    // When result is Ready: every address of the name, of both families, in
    // the order the resolver gave them (never empty).
    std::vector<IpAddress> addresses;
};

// A lookup under way; destroying it abandons it: its handler is never called.
class ResolveInProgress {
public:
    virtual ~ResolveInProgress() = default;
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
    // The same without waiting: done gets the answer on the loop's thread.
    // An address literal answers at once, also through the loop.
    virtual std::unique_ptr<ResolveInProgress>
    resolveAsync(const std::string& host, std::function<void(ResolveResult)> done) {
        (void)host;
        (void)done;
        return nullptr;
    }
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

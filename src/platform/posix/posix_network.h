#pragma once
// Network access on POSIX: getaddrinfo (on a helper thread so that a lookup can
// be abandoned), UDP sockets, and ICMP echo sockets (raw where permitted,
// otherwise Linux's unprivileged ICMP datagram socket). Waits poll the socket
// together with an eventfd that a stop request signals.

#include "platform/network.h"

#include <functional>

namespace quorvex {

class PosixNetwork : public Network {
public:
    // A blocking lookup of one host name: its first IPv4 address, or empty
    // when the name has none. It runs on a helper thread that may outlive the
    // caller's wait, so it must not refer to anything the caller owns.
    using Lookup = std::function<std::optional<Ipv4Address>(const std::string& host)>;

    PosixNetwork();                       // looks names up with getaddrinfo
    explicit PosixNetwork(Lookup lookup); // for tests: a lookup of their own

    // getaddrinfo for IPv4 only.
    static std::optional<Ipv4Address> systemLookup(const std::string& host);

    ResolveResult resolve(const std::string& host, std::stop_token stop) override;
    std::unique_ptr<UdpSocket> openUdp() override;
    std::unique_ptr<IcmpSocket> openIcmp() override;
    std::uint16_t processIdentifier() const override;

private:
    Lookup m_lookup;
};

} // namespace quorvex

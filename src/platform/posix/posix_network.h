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
    // A blocking lookup of one host name: its addresses of both families in
    // the resolver's order, or none. It runs on a helper thread that may outlive the
    // caller's wait, so it must not refer to anything the caller owns.
    using Lookup = std::function<std::vector<IpAddress>(const std::string& host)>;

    PosixNetwork();                       // looks names up with getaddrinfo
    explicit PosixNetwork(Lookup lookup); // for tests: a lookup of their own

    // getaddrinfo for both families, each address once.
    static std::vector<IpAddress> systemLookup(const std::string& host);

    ResolveResult resolve(const std::string& host, std::stop_token stop) override;
    std::unique_ptr<UdpSocket> openUdp() override;
    std::unique_ptr<TcpStream> openTcp() override;
    std::unique_ptr<IcmpSocket> openIcmp(IpAddress::Family family) override;
    std::uint16_t processIdentifier() const override;

private:
    Lookup m_lookup;
};

} // namespace quorvex

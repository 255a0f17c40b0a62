#pragma once
// Network access on POSIX: getaddrinfo (on a helper thread so that a lookup can
// be abandoned), UDP sockets, and ICMP echo sockets (raw where permitted,
// otherwise Linux's unprivileged ICMP datagram socket). Sockets and lookups
// report to the event loop the network works for; only resolve() blocks, for
// the work that runs beside the loop (the NTS key exchange).

#include "platform/event_loop.h"
#include "platform/network.h"

#include <functional>

namespace quorvex {

class PosixNetwork : public Network {
public:
    // A blocking lookup of one host name: its addresses of both families in
    // the resolver's order, or none. It runs on a helper thread that may outlive the
    // caller's wait, so it must not refer to anything the caller owns.
    using Lookup = std::function<std::vector<IpAddress>(const std::string& host)>;

    // Looks names up with the lookup given (tests give one of their own).
    explicit PosixNetwork(EventLoop& loop, Lookup lookup = &PosixNetwork::systemLookup);

    // getaddrinfo for both families, each address once.
    static std::vector<IpAddress> systemLookup(const std::string& host);

    ResolveResult resolve(const std::string& host, std::stop_token stop) override;
    // The lookup runs on a helper thread that is left to finish alone when
    // the lookup is abandoned, since getaddrinfo cannot be interrupted.
    std::unique_ptr<ResolveInProgress>
    resolveAsync(const std::string& host, std::function<void(ResolveResult)> done) override;
    std::unique_ptr<UdpSocket> openUdp() override;
    std::unique_ptr<TcpStream> openTcp() override;
    std::unique_ptr<IcmpSocket> openIcmp(IpAddress::Family family) override;
    std::uint16_t processIdentifier() const override;

private:
    EventLoop& m_loop;
    Lookup m_lookup;
};

} // namespace quorvex

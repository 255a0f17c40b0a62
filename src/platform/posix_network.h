#pragma once
// Network access on POSIX: getaddrinfo (on a helper thread so that a lookup can
// be abandoned), UDP sockets, and ICMP echo sockets (raw where permitted,
// otherwise Linux's unprivileged ICMP datagram socket). Waits poll the socket
// together with an eventfd that a stop request signals.

#include "platform/network.h"

namespace quorvex {

class PosixNetwork : public Network {
public:
    ResolveResult resolve(const std::string& host, std::stop_token stop) override;
    std::unique_ptr<UdpSocket> openUdp() override;
    std::unique_ptr<IcmpSocket> openIcmp() override;
    std::uint16_t processIdentifier() const override;
};

} // namespace quorvex

#pragma once
// An ICMP or ICMPv6 echo socket on POSIX: a raw socket where the process may
// open one, otherwise Linux's unprivileged ICMP datagram ("ping") socket,
// which the system allows to the groups in net.ipv4.ping_group_range (for
// both families).

#include "platform/network.h"
#include "platform/posix/datagram_receiver.h"

#include <memory>

namespace quorvex {

class PosixIcmpSocket : public IcmpSocket {
public:
    enum class Kind { Raw, Datagram };

    // Null when the system does not allow this kind to the process.
    static std::unique_ptr<PosixIcmpSocket> open(Kind kind, IpAddress::Family family,
                                                 EventLoop& loop);
    ~PosixIcmpSocket() override;

    Kind kind() const { return m_kind; }
    // Raw ICMPv6 sockets, unlike raw ICMP ones, leave the IP header out.
    bool includesIpHeader() const override {
        return m_kind == Kind::Raw && m_family == IpAddress::Family::V4;
    }
    std::optional<std::uint16_t> kernelIdentifier() const override { return m_kernelIdentifier; }
    bool sendNow(const IpAddress& address, std::span<const std::byte> data) override;
    // The datagram kind also reports the ICMP failures of its own requests
    // (a host unreachable); a raw socket would hear those of every ping on
    // the host, so it reports only what a read fails with.
    void startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) override;

private:
    PosixIcmpSocket(int fd, Kind kind, IpAddress::Family family, EventLoop& loop)
        : m_fd(fd), m_kind(kind), m_family(family), m_loop(loop) {}

    int m_fd;
    Kind m_kind;
    IpAddress::Family m_family;
    EventLoop& m_loop;
    std::optional<std::uint16_t> m_kernelIdentifier;
    DatagramReceiver m_receiver;
};

} // namespace quorvex

// ICMP echo requests and replies over a raw or a ping socket.

#include "platform/posix/posix_icmp_socket.h"

#include "platform/posix/posix_socket_address.h"

#include <cerrno>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

std::unique_ptr<PosixIcmpSocket> PosixIcmpSocket::open(Kind kind, IpAddress::Family family,
                                                       EventLoop& loop) {
    const bool v6 = family == IpAddress::Family::V6;
    const int type = kind == Kind::Raw ? SOCK_RAW : SOCK_DGRAM;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            v6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<PosixIcmpSocket> socket(new PosixIcmpSocket(fd, kind, family, loop));

    if (kind == Kind::Raw && v6) {
        // The same for ICMPv6, whose raw sockets also see neighbour discovery.
        // The kernel fills in the ICMPv6 checksum of what we send.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        return socket;
    }
    if (kind == Kind::Raw) {
        // A raw socket sees every ICMP message the host receives, on loopback
        // even our own requests; let only echo replies through. Best effort:
        // without the filter the reader still checks what it gets.
        icmp_filter filter{};
        filter.data = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        return socket;
    }

    // Binding picks the echo identifier the kernel will put in every request
    // of this socket (and by which it hands us the replies). The port field
    // holds it in network byte order, exactly as it appears in the message.
    // The wildcard address of either family is all zeros.
    PosixSocketAddress local(v6 ? IpAddress::fromV6({}) : IpAddress{}, 0);
    socklen_t length = sizeof local.storage;
    if (::bind(fd, local.get(), local.length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local.storage), &length) != 0)
        return nullptr;
    socket->m_kernelIdentifier =
        v6 ? reinterpret_cast<const sockaddr_in6*>(&local.storage)->sin6_port
           : reinterpret_cast<const sockaddr_in*>(&local.storage)->sin_port;
    return socket;
}

PosixIcmpSocket::~PosixIcmpSocket() {
    m_receiver.stop();
    ::close(m_fd);
}

bool PosixIcmpSocket::sendNow(const IpAddress& address, std::span<const std::byte> data) {
    const PosixSocketAddress peer(address, 0);
    for (;;) {
        const ssize_t n = ::sendto(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                   peer.get(), peer.length);
        if (n >= 0)
            return static_cast<std::size_t>(n) == data.size();
        if (errno != EINTR)
            return false;
    }
}

void PosixIcmpSocket::startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) {
    DatagramReceiver::prepare(m_fd, m_family == IpAddress::Family::V6 ? AF_INET6 : AF_INET,
                              m_kind == Kind::Datagram);
    m_receiver.start(&m_loop, m_fd, std::move(onDatagram), std::move(onError));
}

} // namespace quorvex

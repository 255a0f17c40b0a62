// ICMP echo requests and replies over a raw or a ping socket.

#include "platform/posix/posix_icmp_socket.h"

#include <cerrno>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

std::unique_ptr<PosixIcmpSocket> PosixIcmpSocket::open(Kind kind) {
    const int type = kind == Kind::Raw ? SOCK_RAW : SOCK_DGRAM;
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<PosixIcmpSocket> socket(new PosixIcmpSocket(fd, kind));
    if (!socket->m_wait.valid())
        return nullptr;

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
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return nullptr;
    socket->m_kernelIdentifier = local.sin_port;
    return socket;
}

PosixIcmpSocket::~PosixIcmpSocket() {
    ::close(m_fd);
}

WaitResult PosixIcmpSocket::sendTo(Ipv4Address address, std::span<const std::byte> data,
                                   std::chrono::milliseconds timeout, std::stop_token stop) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    const auto deadline = StopWait::deadlineAfter(timeout);
    for (;;) {
        const ssize_t n = ::sendto(m_fd, data.data(), data.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        if (n >= 0)
            return static_cast<std::size_t>(n) == data.size() ? WaitResult::Ready
                                                              : WaitResult::Failed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return WaitResult::Failed;
        std::string error;
        const WaitResult writable = m_wait.wait(m_fd, POLLOUT, deadline, stop, error);
        if (writable != WaitResult::Ready)
            return writable;
    }
}

ReceiveResult PosixIcmpSocket::receive(std::span<std::byte> buffer,
                                       std::chrono::milliseconds timeout, std::stop_token stop) {
    return m_wait.receive(m_fd, buffer, StopWait::deadlineAfter(timeout), stop);
}

} // namespace quorvex

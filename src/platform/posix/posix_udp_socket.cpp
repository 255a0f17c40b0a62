// Connected UDP datagrams with a cancellable, time-limited receive.

#include "platform/posix/posix_udp_socket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

std::unique_ptr<PosixUdpSocket> PosixUdpSocket::open() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<PosixUdpSocket> socket(new PosixUdpSocket(fd));
    if (!socket->m_wait.valid())
        return nullptr;
    return socket;
}

PosixUdpSocket::~PosixUdpSocket() {
    ::close(m_fd);
}

bool PosixUdpSocket::connect(Ipv4Address address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

long PosixUdpSocket::send(std::span<const std::byte> data) {
    for (;;) {
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

ReceiveResult PosixUdpSocket::receive(std::span<std::byte> buffer,
                                      std::optional<std::chrono::milliseconds> timeout,
                                      std::stop_token stop) {
    return m_wait.receive(m_fd, buffer, StopWait::deadlineAfter(timeout), stop);
}

} // namespace quorvex

// Connected UDP datagrams, read on the event loop.

#include "platform/posix/posix_udp_socket.h"

#include "platform/posix/posix_socket_address.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

namespace {

int openDatagramSocket(int family) {
    return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

std::unique_ptr<PosixUdpSocket> PosixUdpSocket::open(EventLoop& loop) {
    // IPv4 until connect() names a peer of the other family: a system
    // without IPv6 still gives a socket here.
    const int fd = openDatagramSocket(AF_INET);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<PosixUdpSocket>(new PosixUdpSocket(fd, AF_INET, loop));
}

PosixUdpSocket::~PosixUdpSocket() {
    m_receiver.stop();
    ::close(m_fd);
}

bool PosixUdpSocket::connect(const IpAddress& address, std::uint16_t port) {
    const PosixSocketAddress peer(address, port);
    if (peer.family() != m_family) {
        // A socket takes peers of its own family only: start afresh.
        const int fd = openDatagramSocket(peer.family());
        if (fd < 0)
            return false;
        if (m_receiver.receiving()) {
            DatagramReceiver::prepare(fd, peer.family(), true);
            m_receiver.moveTo(fd);
        }
        ::close(m_fd);
        m_fd = fd;
        m_family = peer.family();
    }
    return ::connect(m_fd, peer.get(), peer.length) == 0;
}

long PosixUdpSocket::send(std::span<const std::byte> data) {
    for (;;) {
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

void PosixUdpSocket::startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) {
    DatagramReceiver::prepare(m_fd, m_family, true);
    m_receiver.start(&m_loop, m_fd, std::move(onDatagram), std::move(onError));
}

} // namespace quorvex

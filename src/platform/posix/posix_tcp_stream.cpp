// Non-blocking TCP for the key exchange: connect, read and write never block,
// waits end on readiness, time-out or a stop request.

#include "platform/posix/posix_tcp_stream.h"

#include "platform/posix/posix_socket_address.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

// Closes only a socket that was opened: -1 means connect() never ran or could not create one.
PosixTcpStream::~PosixTcpStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

WaitResult PosixTcpStream::connect(const IpAddress& address, std::uint16_t port,
                                   std::chrono::milliseconds timeout, std::stop_token stop,
                                   std::string& error) {
    const PosixSocketAddress peer(address, port);
    // A second connect() drops the earlier socket, so one stream can be pointed at a new peer.
    if (m_fd >= 0)
        ::close(m_fd);
    // Non-blocking from the start, so connect() returns at once, usually with EINPROGRESS, and the
    // wait below carries the time-out and the stop request.
    m_fd = ::socket(peer.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = systemErrorText(errno);
        return WaitResult::Failed;
    }
    if (::connect(m_fd, peer.get(), peer.length) == 0)
        return WaitResult::Ready;
    if (errno != EINPROGRESS) {
        error = systemErrorText(errno);
        return WaitResult::Failed;
    }
    const WaitResult waited =
        m_wait.wait(m_fd, POLLOUT, StopWait::deadlineAfter(timeout), stop, error);
    if (waited != WaitResult::Ready)
        return waited;
    // A writable socket only says the handshake ended; SO_ERROR tells success (0) from failure
    // such as ECONNREFUSED.
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0)
        socketError = errno;
    if (socketError != 0) {
        error = systemErrorText(socketError);
        return WaitResult::Failed;
    }
    return WaitResult::Ready;
}

StreamIoResult PosixTcpStream::readSome(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n > 0)
            return {StreamIo::Done, static_cast<std::size_t>(n)};
        // recv() giving 0 means the peer closed its side, which callers must tell apart from
        // WouldBlock.
        if (n == 0)
            return {StreamIo::Closed, 0};
        if (errno == EINTR)
            continue;
        return {errno == EAGAIN || errno == EWOULDBLOCK ? StreamIo::WouldBlock : StreamIo::Failed,
                0};
    }
}

StreamIoResult PosixTcpStream::writeSome(std::span<const std::byte> data) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as Failed, instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0)
            return {StreamIo::Done, static_cast<std::size_t>(n)};
        if (errno == EINTR)
            continue;
        return {errno == EAGAIN || errno == EWOULDBLOCK ? StreamIo::WouldBlock : StreamIo::Failed,
                0};
    }
}

WaitResult PosixTcpStream::wait(bool forWrite, std::chrono::milliseconds timeout,
                                std::stop_token stop) {
    // The wait's error text is dropped: this interface returns only the WaitResult.
    std::string error;
    return m_wait.wait(m_fd, forWrite ? POLLOUT : POLLIN, StopWait::deadlineAfter(timeout), stop,
                       error);
}

} // namespace quorvex

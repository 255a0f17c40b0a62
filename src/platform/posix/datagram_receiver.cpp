// recvmsg with its control messages: the kernel's receive time and the
// errors it queued for the socket.

#include "platform/posix/datagram_receiver.h"

#include "platform/posix/stop_wait.h"

#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace quorvex {

namespace {

// Larger than any UDP payload and any ICMP datagram with its IP header.
constexpr std::size_t DatagramBufferSize = 65536;

struct Received {
    ssize_t size = -1;
    int error = 0; // errno when size < 0
    std::optional<PreciseTime> kernelTime;
    int queuedError = 0; // with MSG_ERRQUEUE: the failure the kernel queued
};

Received receiveMessage(int fd, std::span<std::byte> buffer, int flags) {
    alignas(cmsghdr) std::byte control[512];
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Received out;
    do {
        out.size = ::recvmsg(fd, &message, flags | MSG_DONTWAIT);
    } while (out.size < 0 && errno == EINTR);
    if (out.size < 0) {
        out.error = errno;
        return out;
    }
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
         entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level == SOL_SOCKET && entry->cmsg_type == SCM_TIMESTAMPNS) {
            timespec at{};
            std::memcpy(&at, CMSG_DATA(entry), sizeof at);
            out.kernelTime =
                PreciseTime{std::chrono::seconds{at.tv_sec} + std::chrono::nanoseconds{at.tv_nsec}};
        } else if ((entry->cmsg_level == SOL_IP && entry->cmsg_type == IP_RECVERR) ||
                   (entry->cmsg_level == SOL_IPV6 && entry->cmsg_type == IPV6_RECVERR)) {
            sock_extended_err failure{};
            std::memcpy(&failure, CMSG_DATA(entry), sizeof failure);
            out.queuedError = static_cast<int>(failure.ee_errno);
        }
    }
    return out;
}

} // namespace

void DatagramReceiver::prepare(int fd, int family, bool queuedErrors) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (queuedErrors) {
        if (family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
        } else {
            ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        }
    }
}

void DatagramReceiver::start(EventLoop* loop, int fd, DatagramHandler onDatagram,
                             SocketErrorHandler onError) {
    if (loop == nullptr) {
        if (onError) {
            onError("no event loop to receive on");
        }
        return;
    }
    m_loop = loop;
    m_handlers =
        std::make_shared<Handlers>(Handlers{std::move(onDatagram), std::move(onError), {}});
    m_handlers->buffer.resize(DatagramBufferSize);
    moveTo(fd);
}

void DatagramReceiver::moveTo(int fd) {
    m_fd = fd;
    if (!m_handlers) {
        return;
    }
    m_watch.reset(); // before the old descriptor closes
    m_watch = m_loop->watchReadable(fd, [this] { readOne(); });
}

void DatagramReceiver::readOne() {
    // Kept for the call: a handler may destroy the socket, and with it this.
    const std::shared_ptr<Handlers> handlers = m_handlers;
    const int fd = m_fd;

    // A failure the kernel queued goes first; it also keeps the socket
    // readable until it is read.
    const Received queued = receiveMessage(fd, handlers->buffer, MSG_ERRQUEUE);
    if (queued.size >= 0) {
        if (queued.queuedError != 0 && handlers->onError) {
            handlers->onError(systemErrorText(queued.queuedError));
        }
        return;
    }

    const Received datagram = receiveMessage(fd, handlers->buffer, 0);
    if (datagram.size < 0) {
        // EAGAIN: someone else read it first. Anything else is the socket's
        // own failure, such as a refused port without queued errors.
        if (datagram.error != EAGAIN && datagram.error != EWOULDBLOCK && handlers->onError) {
            handlers->onError(systemErrorText(datagram.error));
        }
        return;
    }
    if (handlers->onDatagram) {
        handlers->onDatagram(
            ReceivedDatagram{std::span<const std::byte>(handlers->buffer.data(),
                                                        static_cast<std::size_t>(datagram.size)),
                             datagram.kernelTime});
    }
}

} // namespace quorvex

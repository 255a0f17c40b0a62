// An AF_NETLINK/NETLINK_ROUTE socket, read when the kernel sends something.

#include "platform/linux/netlink_route_watch.h"

#include "platform/linux/netlink_message_filter.h"

#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

namespace {

constexpr unsigned Groups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

} // namespace

NetlinkRouteWatch::~NetlinkRouteWatch() {
    stop();
}

bool NetlinkRouteWatch::start(EventLoop& loop, Handler handler) {
    if (m_watch) {
        return true;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = Groups;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_handler = std::move(handler);
    m_watch = loop.watchReadable(fd, [this] { readSocket(); });
    return true;
}

void NetlinkRouteWatch::stop() {
    m_watch.reset(); // before the descriptor closes
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_handler = nullptr;
}

void NetlinkRouteWatch::readSocket() {
    const Drained drained = drain(m_socket);
    // The handler may stop this watch or destroy it: it is called last.
    const Handler handler = m_handler;
    if (drained.broken) {
        stop();
    }
    if (drained.changed && handler) {
        handler(SystemEvent::NetworkChanged);
    }
}

NetlinkRouteWatch::Drained NetlinkRouteWatch::drain(int socket) {
    // Large enough for any datagram the kernel sends on these groups; one cut
    // short (MSG_TRUNC) still tells a change.
    alignas(nlmsghdr) std::array<std::byte, 32 * 1024> buffer{};
    Drained out;
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(socket, &message, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The kernel dropped messages it had no room for: what they said
            // is lost, so assume the worst. The socket stays usable.
            if (errno == ENOBUFS) {
                out.changed = true;
                continue;
            }
            // EAGAIN: all read. Anything else would wake the loop again at
            // once: the watch ends, and the program goes by its schedule.
            out.broken = errno != EAGAIN && errno != EWOULDBLOCK;
            return out;
        }
        // Only the kernel (port 0) speaks for the network.
        if (sender.nl_pid != 0) {
            continue;
        }
        if ((message.msg_flags & MSG_TRUNC) != 0 ||
            netlinkTellsChange(std::span(buffer).first(static_cast<std::size_t>(n)))) {
            out.changed = true;
        }
    }
}

} // namespace quorvex

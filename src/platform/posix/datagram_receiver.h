#pragma once
// Reads a non-blocking datagram socket on the event loop: each datagram whole
// with the kernel's receive timestamp (SO_TIMESTAMPNS), and the failures the
// system queues for the socket (IP_RECVERR: ICMP port or host unreachable)
// as their system text. One datagram or one failure per wake-up: the loop
// calls again while more is waiting, and a handler may destroy the socket.

#include "platform/event_loop.h"
#include "platform/network.h"

#include <memory>
#include <vector>

namespace quorvex {

class DatagramReceiver {
public:
    DatagramReceiver() = default;
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    // Asks the kernel for receive timestamps on fd, and with queuedErrors
    // for its ICMP failures too. Best effort: without them, datagrams come
    // without a kernel time and a refused port still fails the next read.
    static void prepare(int fd, int family, bool queuedErrors);

    // Starts handing what arrives on fd to the handlers. Without a loop the
    // socket cannot receive this way, and onError says so at once.
    void start(EventLoop* loop, int fd, DatagramHandler onDatagram, SocketErrorHandler onError);
    // After the socket was replaced by one of the other family.
    void moveTo(int fd);
    // Before the socket closes.
    void stop() { m_watch.reset(); }
    bool receiving() const { return m_watch != nullptr; }

private:
    // Shared with a read under way, which a handler may outlive it in.
    struct Handlers {
        DatagramHandler onDatagram;
        SocketErrorHandler onError;
        std::vector<std::byte> buffer;
    };

    void readOne();

    EventLoop* m_loop = nullptr;
    int m_fd = -1;
    std::shared_ptr<Handlers> m_handlers;
    EventLoop::Handle m_watch;
};

} // namespace quorvex

#pragma once
// A UDP socket on POSIX. The socket is non-blocking; startReceiving() reads it
// on the event loop.

#include "platform/network.h"
#include "platform/posix/datagram_receiver.h"

#include <memory>

namespace quorvex {

class PosixUdpSocket : public UdpSocket {
public:
    // Null when the system gives no socket (out of descriptors, say).
    static std::unique_ptr<PosixUdpSocket> open(EventLoop& loop);
    ~PosixUdpSocket() override;

    bool connect(const IpAddress& address, std::uint16_t port) override;
    long send(std::span<const std::byte> data) override;
    void startReceiving(DatagramHandler onDatagram, SocketErrorHandler onError) override;

private:
    PosixUdpSocket(int fd, int family, EventLoop& loop)
        : m_fd(fd), m_family(family), m_loop(loop) {}

    int m_fd;
    int m_family; // AF_INET or AF_INET6
    EventLoop& m_loop;
    DatagramReceiver m_receiver;
};

} // namespace quorvex

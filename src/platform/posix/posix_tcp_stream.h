/*
 * Declares a TCP stream over one non-blocking POSIX socket: connect() opens and connects it,
 * readSome() and writeSome() return WouldBlock instead of blocking, and only connect() and wait()
 * block, through a StopWait that a stop request ends.
 */
#pragma once
// A non-blocking TCP socket on POSIX; every wait goes through StopWait.

#include "platform/posix/stop_wait.h"
#include "platform/tcp_stream.h"

#include <memory>

namespace quorvex {

class PosixTcpStream : public TcpStream {
public:
    PosixTcpStream() = default;
    ~PosixTcpStream() override;
    PosixTcpStream(const PosixTcpStream&) = delete;
    PosixTcpStream& operator=(const PosixTcpStream&) = delete;

    WaitResult connect(const IpAddress& address, std::uint16_t port,
                       std::chrono::milliseconds timeout, std::stop_token stop,
                       std::string& error) override;
    StreamIoResult readSome(std::span<std::byte> buffer) override;
    StreamIoResult writeSome(std::span<const std::byte> data) override;
    WaitResult wait(bool forWrite, std::chrono::milliseconds timeout,
                    std::stop_token stop) override;

private:
    // -1 while no socket is open; connect() and the destructor check it before closing.
    int m_fd = -1;
    StopWait m_wait;
};

} // namespace quorvex

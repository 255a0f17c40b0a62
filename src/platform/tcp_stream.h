#pragma once
// A TCP connection for the engine's key exchanges. Reads and writes never
// block; wait() blocks until the stream is ready, the time-out passes or a
// stop is requested, so a TLS handshake over it can be ended at any moment.

#include "platform/ip_address.h"
#include "platform/network.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

namespace quorvex {

enum class StreamIo { Done, WouldBlock, Closed, Failed };

struct StreamIoResult {
    StreamIo result = StreamIo::Failed;
    std::size_t size = 0; // bytes moved when result is Done
};

class TcpStream {
public:
    virtual ~TcpStream() = default;
    // Connects within the time-out. On Failed, error holds the system's reason
    // ("Connection refused").
    virtual WaitResult connect(const IpAddress& address, std::uint16_t port,
                               std::chrono::milliseconds timeout, std::stop_token stop,
                               std::string& error) = 0;
    virtual StreamIoResult readSome(std::span<std::byte> buffer) = 0;
    virtual StreamIoResult writeSome(std::span<const std::byte> data) = 0;
    // Waits until a read (or, with forWrite, a write) can make progress.
    virtual WaitResult wait(bool forWrite, std::chrono::milliseconds timeout,
                            std::stop_token stop) = 0;
};

} // namespace quorvex

#pragma once
// One TLS 1.3 session of the NTS key exchange over a non-blocking TCP
// stream. Every wait goes through the stream, so a stop request or the end
// of the time allowed ends the handshake, a read or a write at once. The TLS
// library's types stay inside the source file.

#include "engine/nts/nts_failure.h"
#include "platform/tcp_stream.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvex::nts {

class NtsKeSession {
public:
    // Milliseconds left of the attempt; 0 or less: the time is up.
    using TimeLeft = std::function<std::int64_t()>;

    // serverName: what the certificate must name (a host name or an address
    // literal). caFile: a private authority's certificates (PEM); empty: the
    // system's trust store.
    NtsKeSession(TcpStream& stream, std::string serverName, std::string caFile, TimeLeft timeLeft);
    ~NtsKeSession();
    NtsKeSession(const NtsKeSession&) = delete;
    NtsKeSession& operator=(const NtsKeSession&) = delete;

    // The handshake with the certificate check and ALPN "ntske/1". On false,
    // failure() says why and detail() gives the library's words; a stop
    // request gives false with failure() None.
    bool handshake(std::stop_token stop);
    bool send(std::span<const std::byte> data, std::stop_token stop);
    // Up to buffer.size() bytes; 0 when the server closed the session; empty
    // on a failure or stop.
    std::optional<std::size_t> receive(std::span<std::byte> buffer, std::stop_token stop);
    // RFC 5705 keying material for label and context.
    std::optional<std::vector<std::byte>>
    exportKey(const std::string& label, std::span<const std::byte> context, std::size_t size);
    void close();

    NtsFailure failure() const { return m_failure; }
    const std::string& detail() const { return m_detail; }

private:
    struct Tls;
    // Waits for the direction the library asked for; false on stop or time-out.
    bool waitForIo(std::stop_token stop);

    TcpStream& m_stream;
    std::string m_serverName;
    std::string m_caFile;
    TimeLeft m_timeLeft;
    std::unique_ptr<Tls> m_tls;
    NtsFailure m_failure = NtsFailure::None;
    std::string m_detail;
};

} // namespace quorvex::nts

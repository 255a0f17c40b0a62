// TLS for the NTS key exchange over GnuTLS. The library reads and writes
// through our push and pull functions, which never block; when it wants more
// it returns GNUTLS_E_AGAIN and waitForIo() waits on the stream, which a stop
// request or the end of the attempt's time ends.

#include "engine/nts/nts_ke_session.h"

#include <cerrno>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace quorvex::nts {

namespace {

// The ALPN name NTS key exchange servers must select; handshake() also compares the negotiated
// protocol against it after the handshake.
constexpr char Alpn[] = "ntske/1";
// GnuTLS priority string: the library's normal settings with every protocol version removed and
// only TLS 1.3 added back.
constexpr char Priority[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

// Push callback: hands GnuTLS's bytes to the stream and reports how many it took; a stream that
// would block sets EAGAIN, which GnuTLS turns into GNUTLS_E_AGAIN, and any other outcome sets
// EPIPE so the record call fails.
ssize_t pushData(gnutls_transport_ptr_t transport, const void* data, size_t size) {
    auto* stream = static_cast<TcpStream*>(transport);
    const StreamIoResult r =
        stream->writeSome(std::span(static_cast<const std::byte*>(data), size));
    if (r.result == StreamIo::Done)
        return static_cast<ssize_t>(r.size);
    errno = r.result == StreamIo::WouldBlock ? EAGAIN : EPIPE;
    return -1;
}

// Pull callback: 0 tells GnuTLS the peer closed the stream, EAGAIN asks it to try again later, and
// a failed read becomes ECONNRESET.
ssize_t pullData(gnutls_transport_ptr_t transport, void* data, size_t size) {
    auto* stream = static_cast<TcpStream*>(transport);
    const StreamIoResult r = stream->readSome(std::span(static_cast<std::byte*>(data), size));
    switch (r.result) {
    case StreamIo::Done:
        return static_cast<ssize_t>(r.size);
    case StreamIo::Closed:
        return 0;
    case StreamIo::WouldBlock:
        errno = EAGAIN;
        return -1;
    case StreamIo::Failed:
        break;
    }
    errno = ECONNRESET;
    return -1;
}

// True for an IP address literal, which handshake() keeps out of the server name indication, since
// that extension carries only DNS host names.
bool isAddressLiteral(const std::string& name) {
    return IpAddress::parse(name).has_value();
}

} // namespace

// Owns the GnuTLS objects; the session is freed before the credentials it was given, and either
// may still be null when handshake() stopped early.
struct NtsKeSession::Tls {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    ~Tls() {
        if (session != nullptr)
            gnutls_deinit(session);
        if (credentials != nullptr)
            gnutls_certificate_free_credentials(credentials);
    }
};

NtsKeSession::NtsKeSession(TcpStream& stream, std::string serverName, std::string caFile,
                           TimeLeft timeLeft)
    : m_stream(stream), m_serverName(std::move(serverName)), m_caFile(std::move(caFile)),
      m_timeLeft(std::move(timeLeft)), m_tls(std::make_unique<Tls>()) {}

NtsKeSession::~NtsKeSession() = default;

// The wait is bounded by the time the attempt has left; a stop request, or any result other than
// ready, time-out or failure, returns false and leaves m_failure as it was.
bool NtsKeSession::waitForIo(std::stop_token stop) {
    const std::int64_t left = m_timeLeft();
    if (left <= 0) {
        m_failure = NtsFailure::Timeout;
        return false;
    }
    // GnuTLS tells which way its last call was blocked: 1 for writing, 0 for reading.
    const bool forWrite = gnutls_record_get_direction(m_tls->session) == 1;
    const WaitResult waited = m_stream.wait(forWrite, std::chrono::milliseconds{left}, stop);
    if (waited == WaitResult::Ready)
        return true;
    if (waited == WaitResult::TimedOut)
        m_failure = NtsFailure::Timeout;
    else if (waited == WaitResult::Failed)
        m_failure = NtsFailure::KeyExchange;
    return false;
}

bool NtsKeSession::handshake(std::stop_token stop) {
    Tls& tls = *m_tls;
    // Every early return before the handshake loop reports KeyExchange unless it sets something
    // more specific.
    m_failure = NtsFailure::KeyExchange;
    if (gnutls_certificate_allocate_credentials(&tls.credentials) < 0)
        return false;
    const int trusted =
        m_caFile.empty() ? gnutls_certificate_set_x509_system_trust(tls.credentials)
                         : gnutls_certificate_set_x509_trust_file(tls.credentials, m_caFile.c_str(),
                                                                  GNUTLS_X509_FMT_PEM);
    // Both trust calls return the number of certificates loaded or a negative error, so zero and
    // errors alike leave nothing to trust.
    if (trusted <= 0) {
        // No authority to check against: nothing the server shows can be trusted.
        m_failure = NtsFailure::NotTrusted;
        m_detail = m_caFile.empty() ? "no certificate authorities in the system's store"
                                    : "no certificates read from " + m_caFile;
        return false;
    }
    // GNUTLS_NONBLOCK pairs with the push and pull functions, which return at once rather than
    // wait.
    if (gnutls_init(&tls.session, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0 ||
        gnutls_priority_set_direct(tls.session, Priority, nullptr) < 0 ||
        gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.credentials) < 0)
        return false;
    if (!isAddressLiteral(m_serverName))
        gnutls_server_name_set(tls.session, GNUTLS_NAME_DNS, m_serverName.data(),
                               m_serverName.size());
    // Checks the chain and the name during the handshake.
    gnutls_session_set_verify_cert(tls.session, m_serverName.c_str(), 0);
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(Alpn)), sizeof Alpn - 1};
    if (gnutls_alpn_set_protocols(tls.session, &alpn, 1, GNUTLS_ALPN_MANDATORY) < 0)
        return false;
    // GnuTLS keeps only the address of m_stream, so the stream must outlive this session.
    gnutls_transport_set_ptr(tls.session, &m_stream);
    gnutls_transport_set_push_function(tls.session, pushData);
    gnutls_transport_set_pull_function(tls.session, pullData);

    // Reset so that a stop during the handshake returns false with failure() None, as the header
    // promises.
    m_failure = NtsFailure::None;
    for (;;) {
        const int r = gnutls_handshake(tls.session);
        if (r == GNUTLS_E_SUCCESS)
            break;
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) {
            if (!waitForIo(stop))
                return false;
            continue;
        }
        // A non-fatal error, such as a warning alert, lets the handshake go on.
        if (gnutls_error_is_fatal(r) == 0)
            continue;
        m_detail = gnutls_strerror(r);
        if (r == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            const unsigned status = gnutls_session_get_verify_cert_status(tls.session);
            // Only a wrong name on a chain whose signer was found and is a CA counts as
            // NameMismatch: a valid chain for another host gives NameMismatch, while an unknown
            // signer with a wrong name gives NotTrusted.
            m_failure =
                (status & GNUTLS_CERT_UNEXPECTED_OWNER) != 0 &&
                        (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA)) == 0
                    ? NtsFailure::NameMismatch
                    : NtsFailure::NotTrusted;
            gnutls_datum_t text{};
            // The library's description of the status replaces strerror's text; it is copied into
            // m_detail before the buffer is freed.
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) ==
                0) {
                m_detail = reinterpret_cast<const char*>(text.data);
                gnutls_free(text.data);
            }
        } else if (r == GNUTLS_E_NO_APPLICATION_PROTOCOL) {
            m_failure = NtsFailure::NoNts;
        } else {
            m_failure = NtsFailure::KeyExchange;
        }
        return false;
    }
    gnutls_datum_t selected{};
    // Confirms that the server selected exactly ntske/1; no selection, or any other name, is
    // reported as NoNts.
    if (gnutls_alpn_get_selected_protocol(tls.session, &selected) != 0 ||
        std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) != Alpn) {
        m_failure = NtsFailure::NoNts;
        m_detail = "the server did not agree to ntske/1";
        return false;
    }
    return true;
}

bool NtsKeSession::send(std::span<const std::byte> data, std::stop_token stop) {
    while (!data.empty()) {
        // GnuTLS may take less than the whole span; the rest goes on the next pass.
        const ssize_t r = gnutls_record_send(m_tls->session, data.data(), data.size());
        if (r > 0) {
            data = data.subspan(static_cast<std::size_t>(r));
            continue;
        }
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) {
            if (!waitForIo(stop))
                return false;
            continue;
        }
        m_failure = NtsFailure::KeyExchange;
        m_detail = gnutls_strerror(static_cast<int>(r));
        return false;
    }
    return true;
}

std::optional<std::size_t> NtsKeSession::receive(std::span<std::byte> buffer,
                                                 std::stop_token stop) {
    for (;;) {
        const ssize_t r = gnutls_record_recv(m_tls->session, buffer.data(), buffer.size());
        // 0 means the server ended the session with close_notify.
        if (r >= 0)
            return static_cast<std::size_t>(r);
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) {
            if (!waitForIo(stop))
                return std::nullopt;
            continue;
        }
        if (r == GNUTLS_E_PREMATURE_TERMINATION)
            return 0; // closed without close_notify: what was read still stands
        m_failure = NtsFailure::KeyExchange;
        m_detail = gnutls_strerror(static_cast<int>(r));
        return std::nullopt;
    }
}

std::optional<std::vector<std::byte>> NtsKeSession::exportKey(const std::string& label,
                                                              std::span<const std::byte> context,
                                                              std::size_t size) {
    std::vector<std::byte> key(size);
    // Needs a completed handshake; the key is size bytes, derived from the session's secrets with
    // label and context.
    if (gnutls_prf_rfc5705(m_tls->session, label.size(), label.data(), context.size(),
                           reinterpret_cast<const char*>(context.data()), size,
                           reinterpret_cast<char*>(key.data())) < 0)
        return std::nullopt;
    return key;
}

void NtsKeSession::close() {
    // One try at close_notify; the server closes its side anyway.
    if (m_tls->session != nullptr)
        gnutls_bye(m_tls->session, GNUTLS_SHUT_WR);
}

} // namespace quorvex::nts

// NTS-KE records: a 16-bit type whose top bit marks it critical, a 16-bit
// body length, the body; all big-endian.

#include "engine/nts/nts_ke_client.h"

#include "engine/nts/aead.h"

#include <array>

namespace quorvex::nts {

namespace {

// Record type numbers; the top bit is masked off before comparing, so the critical and
// non-critical forms match alike.
enum RecordType : std::uint16_t {
    EndOfMessage = 0,
    NextProtocol = 1,
    Error = 2,
    Warning = 3,
    AeadAlgorithm = 4,
    NewCookie = 5,
    ServerNegotiation = 6,
    PortNegotiation = 7,
};
constexpr std::uint16_t Critical = 0x8000;
constexpr std::uint16_t ProtocolNtpV4 = 0;
constexpr char ExporterLabel[] = "EXPORTER-network-time-security";
constexpr std::size_t KeySize = 32;
// The server sends well under this; more is not an NTS-KE server.
constexpr std::size_t MaxResponse = 16384;

void put16(std::vector<std::byte>& out, std::uint16_t value) {
    out.push_back(static_cast<std::byte>(value >> 8));
    out.push_back(static_cast<std::byte>(value & 0xFF));
}

// Reads the big-endian 16-bit value at at; the caller must make sure at + 1 lies inside in.
std::uint16_t get16(std::span<const std::byte> in, std::size_t at) {
    return static_cast<std::uint16_t>((std::to_integer<unsigned>(in[at]) << 8) |
                                      std::to_integer<unsigned>(in[at + 1]));
}

// Writes a record with a two-byte body: type, length 2 and value, six bytes in all.
void putRecord(std::vector<std::byte>& out, std::uint16_t type, std::uint16_t value) {
    put16(out, type);
    put16(out, 2);
    put16(out, value);
}

} // namespace

// Only ASCII letters, digits, '.', '-', ':' and '_' pass, so no blank or line break can enter,
// which lets the cookie file keep the name on one line.
bool isNtsServerName(std::string_view text) {
    if (text.empty() || text.size() > 255)
        return false;
    for (const char c : text) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '-' && c != ':' && c != '_')
            return false;
    }
    return true;
}

bool ntsKeRecordsComplete(std::span<const std::byte> in) {
    std::size_t at = 0;
    // A buffer that ends inside a header, or a record whose body is not all in, means more must be
    // read. For example, bytes 80 00 00 00 alone are a complete End of Message.
    while (at + 4 <= in.size()) {
        const std::uint16_t type = get16(in, at) & ~Critical;
        const std::size_t length = get16(in, at + 2);
        if (at + 4 + length > in.size())
            return false;
        if (type == EndOfMessage)
            return true;
        at += 4 + length;
    }
    return false;
}

// Sixteen bytes: two six-byte records and a four-byte End of Message with an empty body.
std::vector<std::byte> ntsKeRequest() {
    std::vector<std::byte> out;
    putRecord(out, Critical | NextProtocol, ProtocolNtpV4);
    putRecord(out, AeadAlgorithm, AeadAesSivCmac256);
    put16(out, Critical | EndOfMessage);
    put16(out, 0);
    return out;
}

bool parseNtsKeResponse(std::span<const std::byte> in, NtsKeResult& result) {
    bool ntpV4 = false;
    bool aead = false;
    std::size_t at = 0;
    // Records are handled in arrival order; a truncated record stops the loop and counts as no End
    // of Message.
    while (at + 4 <= in.size()) {
        const bool critical = (get16(in, at) & Critical) != 0;
        const std::uint16_t type = get16(in, at) & ~Critical;
        const std::size_t length = get16(in, at + 2);
        if (at + 4 + length > in.size())
            break;
        const std::span<const std::byte> body = in.subspan(at + 4, length);
        at += 4 + length;
        switch (type) {
        case EndOfMessage:
            // Success needs NTPv4 in some Next Protocol record, AEAD 15 in the last AEAD record,
            // and at least one cookie.
            if (!ntpV4 || !aead || result.keys.cookies.empty()) {
                result.failure = NtsFailure::KeyExchange;
                result.detail = "the server agreed to no usable protocol or sent no cookie";
                return false;
            }
            return true;
        case NextProtocol:
            // The body is a list of 16-bit protocol ids, and an odd trailing byte is ignored.
            for (std::size_t i = 0; i + 1 < body.size(); i += 2)
                ntpV4 = ntpV4 || get16(body, i) == ProtocolNtpV4;
            break;
        case AeadAlgorithm:
            // Assigned rather than combined, so a later AEAD record overrides an earlier one.
            aead = body.size() == 2 && get16(body, 0) == AeadAesSivCmac256;
            break;
        case Error:
            result.failure = NtsFailure::KeyExchange;
            // An error body shorter than two bytes is reported as code 65535.
            result.detail = "the server sent error " +
                            std::to_string(body.size() >= 2 ? get16(body, 0) : 0xFFFF);
            return false;
        case NewCookie:
            // Empty cookies are skipped and only the first MaxCookies are kept; later ones are
            // read past.
            if (!body.empty() && result.keys.cookies.size() < MaxCookies)
                result.keys.cookies.emplace_back(body.begin(), body.end());
            break;
        case ServerNegotiation: {
            // Checked before use, so a name with blanks, line breaks or non-ASCII bytes reaches
            // neither the NTP query nor the cookie file.
            const std::string_view name(reinterpret_cast<const char*>(body.data()), body.size());
            if (!isNtsServerName(name)) {
                result.failure = NtsFailure::KeyExchange;
                result.detail = "the server named an NTP server that is no host name or address";
                return false;
            }
            result.keys.ntpServer = name;
            break;
        }
        case PortNegotiation:
            // A port of 0 or a body of the wrong size leaves ntpPort at 0, not named.
            if (body.size() == 2 && get16(body, 0) != 0)
                result.keys.ntpPort = get16(body, 0);
            break;
        case Warning:
            break; // nothing we could act on
        default:
            // An unknown non-critical record is skipped, but an unknown critical one ends the
            // exchange.
            if (critical) {
                result.failure = NtsFailure::KeyExchange;
                result.detail =
                    "the server sent a critical record of unknown type " + std::to_string(type);
                return false;
            }
            break;
        }
    }
    result.failure = NtsFailure::KeyExchange;
    result.detail = "the server's records end without End of Message";
    return false;
}

NtsKeClient::NtsKeClient(Network& network, std::string serverName, IpAddress address,
                         std::uint16_t port, std::string caFile)
    : m_network(network), m_serverName(std::move(serverName)), m_address(address), m_port(port),
      m_caFile(std::move(caFile)) {}

// Connects over TCP, does the TLS handshake, sends the request, reads until End of Message, parses
// the records and exports both keys. Each failing step returns result with failure and detail set,
// and the two keys are filled only at the very end.
NtsKeResult NtsKeClient::run(NtsKeSession::TimeLeft timeLeft, std::stop_token stop) {
    NtsKeResult result;
    const std::unique_ptr<TcpStream> stream = m_network.openTcp();
    if (!stream) {
        result.failure = NtsFailure::KeyExchange;
        result.detail = "no TCP socket";
        return result;
    }
    std::string error;
    // timeLeft is asked anew for each wait, and a negative remainder becomes a zero timeout.
    const WaitResult connected = stream->connect(
        m_address, m_port, std::chrono::milliseconds{std::max<std::int64_t>(timeLeft(), 0)}, stop,
        error);
    if (connected != WaitResult::Ready) {
        result.cancelled = connected == WaitResult::Cancelled;
        // Only a timeout counts as Timeout; a refused connection, a cancellation or any other
        // failure to connect counts as NoNts.
        result.failure =
            connected == WaitResult::TimedOut ? NtsFailure::Timeout : NtsFailure::NoNts;
        result.detail = error;
        return result;
    }

    NtsKeSession session(*stream, m_serverName, m_caFile, timeLeft);
    // Copies the session's own failure and detail, and notes whether a stop request caused it.
    const auto failed = [&] {
        result.cancelled = stop.stop_requested();
        result.failure = session.failure();
        result.detail = session.detail();
        return result;
    };
    if (!session.handshake(stop) || !session.send(ntsKeRequest(), stop))
        return failed();

    std::vector<std::byte> response;
    std::array<std::byte, 4096> buffer{};
    // Reads chunks of up to 4096 bytes until all records through End of Message are in. Bytes
    // after it in the last chunk go to the parser too, which stops at End of Message.
    while (!ntsKeRecordsComplete(response)) {
        const auto received = session.receive(buffer, stop);
        if (!received)
            return failed();
        // A zero-byte read means the server closed early, and more than MaxResponse bytes also
        // ends the exchange.
        if (*received == 0 || response.size() + *received > MaxResponse) {
            result.failure = NtsFailure::KeyExchange;
            result.detail = "the server's records were cut short";
            return result;
        }
        response.insert(response.end(), buffer.begin(), buffer.begin() + *received);
    }
    if (!parseNtsKeResponse(response, result))
        return result;

    // RFC 8915, section 5.1: the context is the protocol (NTPv4), the AEAD
    // and 0 for client-to-server or 1 for server-to-client.
    std::array<std::byte, 5> context{std::byte{0}, std::byte{0}, std::byte{0},
                                     std::byte{AeadAesSivCmac256}, std::byte{0}};
    // Both keys come from the same label, and only the last context byte differs: 0 gives the
    // client-to-server key and 1 the server-to-client key.
    auto c2s = session.exportKey(ExporterLabel, context, KeySize);
    context[4] = std::byte{1};
    auto s2c = session.exportKey(ExporterLabel, context, KeySize);
    // Closed only after both keys have been exported from the session.
    session.close();
    if (!c2s || !s2c) {
        result.failure = NtsFailure::KeyExchange;
        result.detail = "no keys could be exported";
        return result;
    }
    result.keys.clientToServer = std::move(*c2s);
    result.keys.serverToClient = std::move(*s2c);
    return result;
}

} // namespace quorvex::nts

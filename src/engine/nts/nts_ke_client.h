#pragma once
// The NTS key exchange (RFC 8915, section 4): over TLS it asks for NTPv4
// with AEAD_AES_SIV_CMAC_256 and takes home the two keys, the first cookies
// and, where the server names them, the NTP server and port to use.

#include "engine/nts/nts_failure.h"
#include "engine/nts/nts_ke_session.h"
#include "platform/network.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::nts {

// Cookies kept per server: enough for a run of failed attempts, as RFC 8915
// suggests.
inline constexpr std::size_t MaxCookies = 8;

struct NtsKeys {
    std::vector<std::byte> clientToServer; // seals our requests
    std::vector<std::byte> serverToClient; // opens the server's replies
    std::vector<std::vector<std::byte>> cookies;
    // From the server's records; empty: the key exchange server's address.
    std::string ntpServer;
    std::uint16_t ntpPort = 0; // 0: not named, the server's own port is used
};

struct NtsKeResult {
    NtsFailure failure = NtsFailure::None;
    bool cancelled = false;
    std::string detail; // the library's or the server's words, for the diagnosis
    NtsKeys keys;
};

// The request records: Next Protocol NTPv4, AEAD 15, End of Message.
std::vector<std::byte> ntsKeRequest();
// Reads the server's records into result; false when they are incomplete or
// the server sent an error. Cookies beyond MaxCookies are left out.
bool parseNtsKeResponse(std::span<const std::byte> records, NtsKeResult& result);
// Whether text can be the NTP server a key exchange names: a host name or an
// address literal, in ASCII, of at most 255 characters.
bool isNtsServerName(std::string_view text);
// Whether the records up to End of Message are all in.
bool ntsKeRecordsComplete(std::span<const std::byte> records);

class NtsKeClient {
public:
    // serverName: the name the certificate must carry; address and port:
    // where to connect.
    NtsKeClient(Network& network, std::string serverName, IpAddress address, std::uint16_t port,
                std::string caFile);

    NtsKeResult run(NtsKeSession::TimeLeft timeLeft, std::stop_token stop);

private:
    Network& m_network;
    std::string m_serverName;
    IpAddress m_address;
    std::uint16_t m_port;
    std::string m_caFile;
};

} // namespace quorvex::nts

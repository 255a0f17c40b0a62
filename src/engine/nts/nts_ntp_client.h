#pragma once
// The NTS side of one query of one server: keys and cookies from the kept
// state or a fresh key exchange, the authenticated request, the check of the
// reply and the cookies it brings, kept for the next run.

#include "engine/nts/aead.h"
#include "engine/nts/nts_cookie_store.h"
#include "engine/nts/nts_ke_client.h"
#include "engine/nts/nts_ntp_auth.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvex::nts {

struct NtsSettings {
    std::string keHost;           // the name the certificate must carry
    std::uint16_t kePort = 4460;  // the key exchange's TCP port
    std::string caFile;           // empty: the system's trust store
    std::filesystem::path folder; // where cookies are kept; empty: nowhere
    std::string serverName;       // the record's name, which names the file
};

struct NtsPrepared {
    NtsFailure failure = NtsFailure::None;
    bool cancelled = false;
    bool exchanged = false; // a key exchange ran (rather than kept cookies)
    std::string detail;
};

class NtsNtpClient {
public:
    NtsNtpClient(Network& network, NtsSettings settings);

    // Keys and at least one cookie at hand afterwards, unless it fails.
    // keAddress: where the key exchange server is, when one is needed.
    NtsPrepared prepare(const IpAddress& keAddress, NtsKeSession::TimeLeft timeLeft,
                        std::stop_token stop);
    // Where the NTP requests go: the server the key exchange named, else fallback.
    std::optional<IpAddress> ntpAddress(const IpAddress& fallback, std::stop_token stop) const;
    // The port the key exchange named; 0: none.
    std::uint16_t ntpPort() const { return m_keys.ntpPort; }
    std::size_t cookiesLeft() const { return m_keys.cookies.size(); }

    // The request for header; spends one cookie (and keeps that on disk).
    // Cookies too large to send are spent on the way; empty when none fits.
    std::vector<std::byte> makeRequest(const SntpPacket& header);
    NtsReplyCheck check(std::span<const std::byte> datagram) const;
    // Keeps the cookies of an authentic reply.
    void accept(std::vector<std::vector<std::byte>> cookies);
    // The server no longer knows our cookies: the next run exchanges keys anew.
    void forget();

private:
    bool setKeys();

    Network& m_network;
    NtsSettings m_settings;
    NtsCookieStore m_store;
    NtsKeys m_keys;
    std::unique_ptr<Aead> m_clientToServer;
    std::unique_ptr<Aead> m_serverToClient;
    UniqueId m_id{};
};

} // namespace quorvex::nts

/*
 * Keeps one server's NTS state between queries: prepare() loads the stored keys and cookies or
 * runs a fresh key exchange, then sets both AES-SIV-CMAC-256 contexts from them. makeRequest()
 * draws a new unique identifier, spends one cookie and stores what remains. check() tests a reply
 * against that identifier with the server-to-client key, and accept() adds the reply's cookies to
 * the stock and stores it again. The store is written on every change, so a spent cookie stays
 * spent even if the run ends.
 */
#include "engine/nts/nts_ntp_client.h"

#include <algorithm>
#include <random>

namespace quorvex::nts {

NtsNtpClient::NtsNtpClient(Network& network, NtsSettings settings)
    : m_network(network), m_settings(std::move(settings)),
      m_store(m_settings.folder, m_settings.serverName,
              m_settings.keHost + ':' + std::to_string(m_settings.kePort)),
      m_clientToServer(makeAesSivCmac256()), m_serverToClient(makeAesSivCmac256()) {}

bool NtsNtpClient::setKeys() {
    return m_clientToServer->setKey(m_keys.clientToServer) &&
           m_serverToClient->setKey(m_keys.serverToClient);
}

NtsPrepared NtsNtpClient::prepare(const IpAddress& keAddress, NtsKeSession::TimeLeft timeLeft,
                                  std::stop_token stop) {
    NtsPrepared prepared;
    if (m_keys.cookies.empty()) {
        if (auto kept = m_store.load()) {
            m_keys = std::move(*kept);
            // Kept keys are used only if both contexts accept them; otherwise they are dropped and
            // a key exchange runs.
            if (setKeys())
                return prepared;
            m_keys = {};
        }
    }
    if (!m_keys.cookies.empty())
        return prepared;

    NtsKeClient client(m_network, m_settings.keHost, keAddress, m_settings.kePort,
                       m_settings.caFile);
    NtsKeResult result = client.run(std::move(timeLeft), stop);
    prepared.exchanged = true;
    // A stop seen only after run() returned still counts as cancelled.
    prepared.cancelled = result.cancelled || stop.stop_requested();
    prepared.failure = result.failure;
    prepared.detail = std::move(result.detail);
    if (prepared.cancelled || prepared.failure != NtsFailure::None)
        return prepared;
    m_keys = std::move(result.keys);
    if (!setKeys()) {
        prepared.failure = NtsFailure::KeyExchange;
        prepared.detail = "keys of the wrong size";
        m_keys = {};
    }
    return prepared;
}

std::optional<IpAddress> NtsNtpClient::ntpAddress(const IpAddress& fallback,
                                                  std::stop_token stop) const {
    if (m_keys.ntpServer.empty())
        return fallback;
    if (const auto literal = IpAddress::parse(m_keys.ntpServer))
        return literal;
    const ResolveResult resolved = m_network.resolve(m_keys.ntpServer, stop);
    if (resolved.result != WaitResult::Ready || resolved.addresses.empty())
        return std::nullopt;
    return resolved.addresses.front();
}

std::vector<std::byte> NtsNtpClient::makeRequest(const SntpPacket& header) {
    std::random_device device;
    std::ranges::generate(m_id, [&] { return static_cast<std::byte>(device() & 0xFF); });
    while (!m_keys.cookies.empty()) {
        const std::vector<std::byte> cookie = std::move(m_keys.cookies.back());
        m_keys.cookies.pop_back();
        // Asks for enough placeholders that the reply, one cookie for the spent one plus one per
        // placeholder, brings the stock back to MaxCookies; with MaxCookies - 1 or more already
        // held, none are asked for.
        const std::size_t wanted = MaxCookies - 1 - std::min(m_keys.cookies.size(), MaxCookies - 1);
        const auto placeholders = ntsPlaceholders(cookie.size(), wanted);
        if (!placeholders)
            continue; // of no use to anyone
        // A cookie is never sent twice: whatever becomes of this request, it is spent.
        m_store.save(m_keys);
        return makeNtsRequest(header, m_id, cookie, *placeholders, *m_clientToServer);
    }
    m_store.save(m_keys); // none left: the file goes
    return {};
}

NtsReplyCheck NtsNtpClient::check(std::span<const std::byte> datagram) const {
    return checkNtsReply(datagram, m_id, *m_serverToClient);
}

void NtsNtpClient::accept(std::vector<std::vector<std::byte>> cookies) {
    // Cookies beyond MaxCookies are dropped.
    for (auto& cookie : cookies) {
        if (m_keys.cookies.size() < MaxCookies)
            m_keys.cookies.push_back(std::move(cookie));
    }
    m_store.save(m_keys);
}

void NtsNtpClient::forget() {
    m_keys = {};
    m_store.forget();
}

} // namespace quorvex::nts

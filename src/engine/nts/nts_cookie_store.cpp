// The file: a first line naming the format and the key exchange server, then
// one "name value" line each, binary values in hex.

#include "engine/nts/nts_cookie_store.h"

#include "config/file_replacer.h"
#include "config/trusted_path.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace quorvex::nts {

namespace {

constexpr char Magic[] = "quorvex-nts 1";

std::string toHex(std::span<const std::byte> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : bytes) {
        text += Digits[std::to_integer<unsigned>(b) >> 4];
        text += Digits[std::to_integer<unsigned>(b) & 0xF];
    }
    return text;
}

std::optional<std::vector<std::byte>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return std::nullopt;
        bytes.push_back(static_cast<std::byte>(value));
    }
    return bytes;
}

} // namespace

NtsCookieStore::NtsCookieStore(std::filesystem::path folder, std::string serverName,
                               std::string exchange)
    : m_folder(std::move(folder)), m_serverName(std::move(serverName)),
      m_exchange(std::move(exchange)) {}

std::filesystem::path NtsCookieStore::path() const {
    if (m_folder.empty())
        return {};
    // The name in hex: any server name makes a safe, distinct file name.
    return m_folder / (toHex(std::as_bytes(std::span(m_serverName))) + ".nts");
}

std::optional<NtsKeys> NtsCookieStore::load() const {
    if (m_folder.empty())
        return std::nullopt;
    // Reached and checked as every file of ours: a file or folder that
    // another user planted (keys and a server of their choosing) is not used.
    std::string content;
    if (readTrustedFile(path(), content) != 0)
        return std::nullopt;
    std::istringstream in(content);
    std::string line;
    if (!std::getline(in, line) || line != std::string(Magic) + ' ' + m_exchange)
        return std::nullopt;
    NtsKeys keys;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string value;
        fields >> name >> value;
        if (name == "server") {
            keys.ntpServer = value;
        } else if (name == "port") {
            keys.ntpPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        } else if (auto bytes = fromHex(value)) {
            if (name == "c2s")
                keys.clientToServer = std::move(*bytes);
            else if (name == "s2c")
                keys.serverToClient = std::move(*bytes);
            else if (name == "cookie" && !bytes->empty())
                keys.cookies.push_back(std::move(*bytes));
        }
    }
    if (keys.clientToServer.size() != 32 || keys.serverToClient.size() != 32 ||
        keys.cookies.empty())
        return std::nullopt;
    return keys;
}

bool NtsCookieStore::save(const NtsKeys& keys) const {
    if (m_folder.empty())
        return true;
    if (keys.cookies.empty()) {
        forget();
        return true;
    }
    std::ostringstream text;
    text << Magic << ' ' << m_exchange << '\n';
    if (!keys.ntpServer.empty())
        text << "server " << keys.ntpServer << '\n';
    if (keys.ntpPort != 0)
        text << "port " << keys.ntpPort << '\n';
    text << "c2s " << toHex(keys.clientToServer) << '\n';
    text << "s2c " << toHex(keys.serverToClient) << '\n';
    for (const auto& cookie : keys.cookies)
        text << "cookie " << toHex(cookie) << '\n';
    const std::string data = text.str();

    // The folder is made 0700 and the file 0600, ours alone; the rename
    // replaces the old one whole. No fsync: it would cost every query
    // milliseconds, and a file lost in a crash costs only a new key exchange.
    const TrustedPath target = TrustedPath::resolve(path(), TrustedPath::Folders::Create);
    return !replaceFileContent(target, data, ReplaceOptions{0600, false});
}

void NtsCookieStore::forget() const {
    if (!m_folder.empty())
        removeTrustedFile(path());
}

} // namespace quorvex::nts

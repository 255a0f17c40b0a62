// The file's text is nts_cookie_file's; here it is read and written.

#include "engine/nts/nts_cookie_store.h"

#include "config/file_replacer.h"
#include "config/trusted_path.h"
#include "engine/nts/nts_cookie_file.h"

namespace quorvex::nts {

namespace {

std::string toHex(std::span<const std::byte> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : bytes) {
        text += Digits[std::to_integer<unsigned>(b) >> 4];
        text += Digits[std::to_integer<unsigned>(b) & 0xF];
    }
    return text;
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
    std::string text;
    if (readTrustedFile(path(), text) != 0)
        return std::nullopt;
    // Larger than any file we write: not ours.
    if (text.size() > MaxCookieFileSize)
        return std::nullopt;
    return parseNtsCookieFile(text, m_exchange);
}

bool NtsCookieStore::save(const NtsKeys& keys) const {
    if (m_folder.empty())
        return true;
    if (keys.cookies.empty()) {
        forget();
        return true;
    }
    const std::string data = ntsCookieFileText(keys, m_exchange);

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

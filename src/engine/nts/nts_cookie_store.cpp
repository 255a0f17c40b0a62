// The file's text is nts_cookie_file's; here it is read and written.

#include "engine/nts/nts_cookie_store.h"

#include "engine/nts/nts_cookie_file.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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
    std::ifstream in(path());
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Larger than any file we write: not ours, and not worth reading on.
        if (text.size() > MaxCookieFileSize)
            return std::nullopt;
    }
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

    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    // mkstemp makes the file 0600 and ours alone; the rename replaces the old
    // one whole. No fsync: it would cost every query milliseconds, and a file
    // lost in a crash costs only a new key exchange.
    std::string temporary = (m_folder / ".nts.XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path().c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void NtsCookieStore::forget() const {
    if (!m_folder.empty())
        ::unlink(path().c_str());
}

} // namespace quorvex::nts

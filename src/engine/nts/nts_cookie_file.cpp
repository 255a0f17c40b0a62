/*
 * Turns NtsKeys into the line-based text kept for one key exchange server and reads such text
 * back. Writing emits the magic and exchange line, then the optional server and port, both keys
 * and every cookie, all in lowercase hex. Reading checks that first line exactly, then takes each
 * line's first two blank-separated words. It keeps recognised names whose values pass their checks
 * and skips the rest. A parse yields keys only when both keys are 32 bytes and at least one cookie
 * survived.
 */
#include "engine/nts/nts_cookie_file.h"

#include "engine/nts/nts_ntp_auth.h"

#include <charconv>

namespace quorvex::nts {

namespace {

constexpr std::string_view Magic = "quorvex-nts 1";
constexpr std::size_t KeySize = 32;

std::string toHex(std::span<const std::byte> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        // The high nibble picks the first digit and the low nibble the second, so byte 0xA7
        // becomes "a7".
        text += Digits[std::to_integer<unsigned>(b) >> 4];
        text += Digits[std::to_integer<unsigned>(b) & 0xF];
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An odd length or any non-hex character rejects the whole value. Uppercase digits are accepted
// too, and empty text gives an empty vector.
std::optional<std::vector<std::byte>> fromHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::byte>(high * 16 + low));
    }
    return bytes;
}

bool isBlank(char c) {
    // Newline is left out because lines are already split on it; '\r' counts as blank, so CRLF
    // line endings still parse.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated word of line, taken off its front.
std::string_view nextWord(std::string_view& line) {
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars on an unsigned rejects a sign. The number must fill the whole text and lie in
    // 1..65535, so "0", "70000" and "12x" all fail.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 ||
        value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string ntsCookieFileText(const NtsKeys& keys, std::string_view exchange) {
    std::string text;
    text.append(Magic).append(" ").append(exchange).append("\n");
    if (!keys.ntpServer.empty())
        text.append("server ").append(keys.ntpServer).append("\n");
    // Port 0 means not named and is not written, matching parsePort, which never accepts 0.
    if (keys.ntpPort != 0)
        text.append("port ").append(std::to_string(keys.ntpPort)).append("\n");
    text.append("c2s ").append(toHex(keys.clientToServer)).append("\n");
    text.append("s2c ").append(toHex(keys.serverToClient)).append("\n");
    for (const auto& cookie : keys.cookies)
        text.append("cookie ").append(toHex(cookie)).append("\n");
    return text;
}

std::optional<NtsKeys> parseNtsCookieFile(std::string_view text, std::string_view exchange) {
    const auto nextLine = [&text] {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // With no newline left, the rest is the last line and the text empties, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        return line;
    };
    if (text.empty())
        return std::nullopt;
    const std::string_view first = nextLine();
    // The exact length, the prefix, the space and the suffix together make the line exactly Magic,
    // a space and exchange, so a file kept for another exchange is refused.
    if (first.size() != Magic.size() + 1 + exchange.size() || !first.starts_with(Magic) ||
        first[Magic.size()] != ' ' || !first.ends_with(exchange))
        return std::nullopt;
    NtsKeys keys;
    while (!text.empty()) {
        std::string_view line = nextLine();
        const std::string_view name = nextWord(line);
        const std::string_view value = nextWord(line);
        if (name == "server") {
            // What the key exchange may name, and nothing a line break could hide in.
            if (isNtsServerName(value))
                keys.ntpServer = value;
        } else if (name == "port") {
            if (const auto port = parsePort(value))
                keys.ntpPort = *port;
        } else if (name == "c2s" || name == "s2c" || name == "cookie") {
            auto bytes = fromHex(value);
            if (!bytes)
                continue;
            if (name == "c2s")
                keys.clientToServer = std::move(*bytes);
            else if (name == "s2c")
                keys.serverToClient = std::move(*bytes);
            else if (!bytes->empty() && bytes->size() <= MaxCookieSize &&
                     keys.cookies.size() < MaxCookies)
                keys.cookies.push_back(std::move(*bytes));
        }
    }
    // Checked only after every line is read, so the order of lines does not matter.
    if (keys.clientToServer.size() != KeySize || keys.serverToClient.size() != KeySize ||
        keys.cookies.empty())
        return std::nullopt;
    return keys;
}

} // namespace quorvex::nts

#include "config/server_record.h"

#include "config/utf8_text.h"

namespace quorvex {

bool sameAddressCache(const ServerRecord& a, const ServerRecord& b) {
    return a.IPAddress == b.IPAddress && a.IPv6Address == b.IPv6Address &&
           a.IPv6First == b.IPv6First;
}

void takeAddressCache(ServerRecord& into, const ServerRecord& from) {
    into.IPAddress = from.IPAddress;
    into.IPv6Address = from.IPv6Address;
    into.IPv6First = from.IPv6First;
}

namespace {

// Byte length of the first `count` characters of UTF-8 text.
std::size_t prefixBytes(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    while (count > 0 && pos < text.size()) {
        pos += utf8CharacterLength(text, pos);
        --count;
    }
    return pos;
}

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string cutRecordText(std::string_view text) {
    return std::string(text.substr(0, prefixBytes(text, ServerRecord::MaxTextLength)));
}

bool sameServerName(std::string_view a, std::string_view b) {
    // Names are held to 63 characters, so 64 covers every stored name whole and
    // still tells a stored name from a longer one.
    constexpr std::size_t comparedCharacters = ServerRecord::MaxTextLength + 1;
    // Text of at most 64 bytes has at most 64 characters: no need to count them.
    if (a.size() > comparedCharacters) {
        a = a.substr(0, prefixBytes(a, comparedCharacters));
    }
    if (b.size() > comparedCharacters) {
        b = b.substr(0, prefixBytes(b, comparedCharacters));
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace quorvex

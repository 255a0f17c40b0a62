#include "config/server_record.h"

namespace quorvex {

namespace {

// Byte length of the first `count` characters of UTF-8 text. A byte that does
// not start a well-formed sequence counts as one character, so that any text
// can be cut without splitting a character apart.
std::size_t prefixBytes(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    while (count > 0 && pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        }
        if (length > 1) {
            if (pos + length > text.size()) {
                length = 1;
            } else {
                for (std::size_t k = 1; k < length; ++k) {
                    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
                        length = 1;
                        break;
                    }
                }
            }
        }
        pos += length;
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

#include "config/printable_text.h"

#include "config/utf8_text.h"

namespace quorvex {

namespace {

// Walks text one character at a time. For each, calls visit(begin, length,
// isControl): isControl is true for C0, DEL and C1 codes, also for a byte
// 0x80..0x9F that is no part of a well-formed UTF-8 sequence (a terminal in
// 8-bit mode reads it as a C1 code).
template <typename Visit> void walk(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = utf8CharacterLength(text, pos);
        bool control = false;
        if (length == 1) {
            control = lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead <= 0x9F);
        } else if (length == 2 && lead == 0xC2) {
            const auto second = static_cast<unsigned char>(text[pos + 1]);
            control = second >= 0x80 && second <= 0x9F; // U+0080..U+009F
        }
        visit(pos, length, control);
        pos += length;
    }
}

} // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    walk(text, [&](std::size_t pos, std::size_t length, bool control) {
        if (control && text[pos] != '\t') {
            out += '?';
        } else {
            out.append(text.substr(pos, length));
        }
    });
    return out;
}

bool hasControlCharacters(std::string_view text) {
    bool found = false;
    walk(text, [&](std::size_t, std::size_t, bool control) { found = found || control; });
    return found;
}

} // namespace quorvex

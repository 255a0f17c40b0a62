/*
 * Measures one UTF-8 character from its lead byte, giving 1 when that byte is no valid start, the
 * sequence would run past the end, or a following byte is no continuation byte.
 */
#include "config/utf8_text.h"

namespace quorvex {

std::size_t utf8CharacterLength(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    if (pos + length > text.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

} // namespace quorvex

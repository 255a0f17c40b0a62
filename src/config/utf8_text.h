#pragma once
// Walking UTF-8 text one character at a time, whatever its bytes: a byte
// that does not start a well-formed sequence counts as a character of its
// own, so that text can be cut or checked without splitting a character.

#include <cstddef>
#include <string_view>

namespace quorvex {

// Bytes of the character that starts at pos (pos < text.size()): 1 to 4.
std::size_t utf8CharacterLength(std::string_view text, std::size_t pos);

} // namespace quorvex

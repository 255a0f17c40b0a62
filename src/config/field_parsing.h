#pragma once
// Numbers typed into edit fields. Blanks around the number are allowed;
// anything else that is not part of the number makes the text no number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex {

// Unsigned decimal, 0 to 4294967295, no sign.
std::optional<std::uint32_t> parseUnsignedField(std::string_view text);

// Signed decimal with an optional '+' or '-', -2147483648 to 2147483647.
std::optional<std::int32_t> parseSignedField(std::string_view text);

} // namespace quorvex

/*
 * Turns edit-field text into 32-bit numbers: both parsers trim blanks and check the leading
 * character themselves, then hand the rest to one from_chars wrapper that rejects overflow and
 * trailing text.
 */
#include "config/field_parsing.h"

#include <charconv>

namespace quorvex {

namespace {

std::string_view trimBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

template <typename T> std::optional<T> parseWhole(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc{} || ptr != end) {
        return std::nullopt; // not a number, out of range, or trailing characters
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> parseUnsignedField(std::string_view text) {
    text = trimBlanks(text);
    // A digit must come first, so "+5" and "-5" are refused here; empty or all-blank text also
    // ends here.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    return parseWhole<std::uint32_t>(text);
}

std::optional<std::int32_t> parseSignedField(std::string_view text) {
    text = trimBlanks(text);
    // from_chars takes '-' but not '+', so one '+' is dropped here; "-5" goes on to parseWhole
    // untouched.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') {
            return std::nullopt; // "+-1", "+ 1"
        }
    }
    return parseWhole<std::int32_t>(text);
}

} // namespace quorvex

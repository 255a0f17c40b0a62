// Dotted-decimal IPv4 text in both directions.

#include "platform/network.h"

#include <cstring>

namespace quorvex {

// Exactly four decimal parts of 0 to 255 separated by dots, as inet_pton reads
// them: no blanks, signs, leading zeros (octal to some readers), hexadecimal or
// shortened forms such as "10.1" that inet_aton would also take.
std::optional<Ipv4Address> Network::parseAddress(const std::string& text) const {
    unsigned char bytes[4] = {};
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (i != text.size())
        return std::nullopt;
    Ipv4Address address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

std::string formatAddress(Ipv4Address address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' +
           std::to_string(bytes[2]) + '.' + std::to_string(bytes[3]);
}

} // namespace quorvex

// Address text in both directions, for both families.

#include "platform/ip_address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace quorvex {

// As inet_pton reads IPv4: no blanks, signs, leading zeros (octal to some
// readers), hexadecimal or shortened forms such as "10.1" that inet_aton
// would also take.
std::optional<Ipv4Address> parseIpv4(std::string_view text) {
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

std::string formatIpv4(Ipv4Address address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' +
           std::to_string(bytes[2]) + '.' + std::to_string(bytes[3]);
}

IpAddress IpAddress::fromV4(Ipv4Address address) {
    IpAddress result;
    result.m_v4 = address;
    return result;
}

IpAddress IpAddress::fromV6(const Ipv6Bytes& bytes) {
    // ::ffff:a.b.c.d is an IPv4 host: it answers ICMP, not ICMPv6, and
    // belongs in the IPv4 cache.
    constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mappedPrefix.begin(), mappedPrefix.end(), bytes.begin())) {
        Ipv4Address v4;
        std::memcpy(&v4, bytes.data() + 12, sizeof v4);
        return fromV4(v4);
    }
    IpAddress result;
    result.m_family = Family::V6;
    result.m_v6 = bytes;
    return result;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (const auto v4 = parseIpv4(text)) {
        return fromV4(*v4);
    }
    // The longest IPv6 text is 45 characters; inet_pton wants a terminator.
    if (text.size() > 45 || text.find(':') == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string terminated(text);
    Ipv6Bytes bytes{};
    if (::inet_pton(AF_INET6, terminated.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return fromV6(bytes);
}

bool IpAddress::unusable() const {
    if (m_family == Family::V4) {
        return m_v4 == 0 || m_v4 == 0xFFFFFFFFu;
    }
    return m_v6 == Ipv6Bytes{} || m_v6[0] == 0xFF;
}

std::string IpAddress::toString() const {
    if (m_family == Family::V4) {
        return formatIpv4(m_v4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, m_v6.data(), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

} // namespace quorvex

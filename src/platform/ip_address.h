#pragma once
// A host address of either family, as the engine passes it between name
// resolution, the reachability probe and the UDP exchange.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// An IPv4 address in network byte order, as it sits in a sockaddr_in.
using Ipv4Address = std::uint32_t;
// The 16 bytes of an IPv6 address, as they sit in a sockaddr_in6.
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// Exactly four decimal parts of 0 to 255 separated by dots; empty otherwise.
std::optional<Ipv4Address> parseIpv4(std::string_view text);
std::string formatIpv4(Ipv4Address address);

class IpAddress {
public:
    enum class Family { V4, V6 };

    IpAddress() = default; // 0.0.0.0
    static IpAddress fromV4(Ipv4Address address);
    // An IPv4-mapped address (::ffff:a.b.c.d) gives the IPv4 address.
    static IpAddress fromV6(const Ipv6Bytes& bytes);
    // Dotted IPv4, or an IPv6 literal without brackets or zone ("2001:db8::1",
    // "::ffff:10.0.0.1"); empty for anything else, host names included.
    static std::optional<IpAddress> parse(std::string_view text);

    Family family() const { return m_family; }
    bool isV6() const { return m_family == Family::V6; }
    Ipv4Address v4() const { return m_v4; } // 0 for an IPv6 address
    const Ipv6Bytes& v6() const { return m_v6; }
    // A server can never sit at it: 0.0.0.0, 255.255.255.255, ::, or IPv6 multicast.
    bool unusable() const;
    // Dotted IPv4 or the compressed IPv6 form of RFC 5952, without brackets.
    std::string toString() const;

    bool operator==(const IpAddress&) const = default;

private:
    Family m_family = Family::V4;
    Ipv4Address m_v4 = 0;
    Ipv6Bytes m_v6{};
};

} // namespace quorvex

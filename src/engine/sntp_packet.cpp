#include "engine/sntp_packet.h"

#include <algorithm>
#include <string_view>

namespace quorvex {

SntpPacket makeSntpRequest(std::uint64_t nonce) {
    SntpPacket packet{};
    packet[0] = std::byte{sntp::ClientFirstByte};
    writeBigEndian64(packet, sntp::Transmit, nonce);
    return packet;
}

ReplyVerdict judgeSntpReply(std::span<const std::byte> datagram, std::uint64_t nonce) {
    // Anyone who can send from the server's address can send a short datagram;
    // only a whole reply that carries our nonce may end the exchange.
    if (datagram.size() < SntpPacketSize) {
        return ReplyVerdict::NotOurs;
    }
    if (readBigEndian64(datagram, sntp::Originate) != nonce) {
        return ReplyVerdict::NotOurs;
    }
    const auto mode = std::to_integer<std::uint8_t>(datagram[0]) & 0x07;
    if (mode != sntp::ModeServer || isKissOfDeath(datagram) ||
        readBigEndian64(datagram, sntp::Receive) == 0) {
        return ReplyVerdict::Rejected;
    }
    return ReplyVerdict::Usable;
}

std::uint64_t readBigEndian64(std::span<const std::byte> bytes, std::size_t offset) {
    return (static_cast<std::uint64_t>(readBigEndian32(bytes, offset)) << 32) |
           readBigEndian32(bytes, offset + 4);
}

std::uint32_t readBigEndian32(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[offset + i]);
    }
    return value;
}

void writeBigEndian64(std::span<std::byte> bytes, std::size_t offset, std::uint64_t value) {
    writeBigEndian32(bytes, offset, static_cast<std::uint32_t>(value >> 32));
    writeBigEndian32(bytes, offset + 4, static_cast<std::uint32_t>(value));
}

void writeBigEndian32(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::byte>(value >> (24 - 8 * i));
    }
}

bool isKissOfDeath(std::span<const std::byte> datagram) {
    if (datagram.size() < SntpPacketSize || std::to_integer<int>(datagram[sntp::Stratum]) != 0) {
        return false;
    }
    constexpr std::string_view Refusals[] = {"DENY", "RSTR", "RATE"};
    const std::string_view code(reinterpret_cast<const char*>(datagram.data() + sntp::ReferenceId),
                                4);
    return std::find(std::begin(Refusals), std::end(Refusals), code) != std::end(Refusals);
}

bool isUnsynchronised(std::span<const std::byte> datagram) {
    if (datagram.size() < SntpPacketSize) {
        return false;
    }
    const int stratum = std::to_integer<int>(datagram[sntp::Stratum]);
    return (std::to_integer<std::uint8_t>(datagram[0]) & sntp::AlarmBit) != 0 ||
           stratum >= sntp::UnsynchronisedStratum || (stratum == 0 && !isKissOfDeath(datagram));
}

} // namespace quorvex

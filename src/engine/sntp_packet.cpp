/*
 * Builds the SNTP client request and judges the datagrams received for it. judgeSntpReply first
 * drops datagrams that cannot be the answer. sntpReplyFault then reports the first defect, in this
 * order: length, version, mode, kiss-o'-death, the receive and transmit timestamps, and the
 * trailer. Multi-byte fields are read and written one byte at a time, so host byte order does not
 * matter. isUnsynchronised is kept apart from the fault checks, so a sound reply can still be
 * found unsynchronised.
 */
#include "engine/sntp_packet.h"

#include <algorithm>
#include <string_view>

namespace quorvex {

SntpPacket makeSntpRequest(std::uint64_t nonce) {
    SntpPacket packet{};
    // All other header fields stay zero.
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
    // A server copies the request's transmit timestamp into the originate field, so a mismatch
    // means the datagram answers some other request.
    if (readBigEndian64(datagram, sntp::Originate) != nonce) {
        return ReplyVerdict::NotOurs;
    }
    return sntpReplyFault(datagram) == ReplyFault::None ? ReplyVerdict::Usable
                                                        : ReplyVerdict::Rejected;
}

ReplyFault sntpReplyFault(std::span<const std::byte> datagram) {
    if (datagram.size() < SntpPacketSize) {
        return ReplyFault::Short;
    }
    if (datagram.size() % 4 != 0) {
        return ReplyFault::Length;
    }
    const auto first = std::to_integer<std::uint8_t>(datagram[0]);
    // The version sits in bits 3 to 5 and the mode in the low three bits. For example, 0x24 is
    // version 4, mode 4.
    const int version = (first >> 3) & 0x07;
    if (version < 1 || version > 4) {
        return ReplyFault::Version;
    }
    if ((first & 0x07) != sntp::ModeServer) {
        return ReplyFault::Mode;
    }
    if (isKissOfDeath(datagram)) {
        return ReplyFault::KissOfDeath;
    }
    if (readBigEndian64(datagram, sntp::Receive) == 0) {
        return ReplyFault::NoReceiveTime;
    }
    if (readBigEndian64(datagram, sntp::Transmit) == 0) {
        return ReplyFault::NoTransmitTime;
    }
    if (!sntpTrailerWellFormed(datagram)) {
        return ReplyFault::ExtensionFields;
    }
    return ReplyFault::None;
}

const char* replyFaultText(ReplyFault fault) {
    switch (fault) {
    case ReplyFault::None:
        return "a sound reply";
    case ReplyFault::Short:
        return "shorter than 48 bytes";
    case ReplyFault::Length:
        return "a length that is not a multiple of 4";
    case ReplyFault::Version:
        return "an NTP version other than 1 to 4";
    case ReplyFault::Mode:
        return "not in server mode";
    case ReplyFault::KissOfDeath:
        return "a kiss-o'-death";
    case ReplyFault::NoReceiveTime:
        return "a receive timestamp of 0";
    case ReplyFault::NoTransmitTime:
        return "a transmit timestamp of 0";
    case ReplyFault::ExtensionFields:
        return "malformed extension fields";
    }
    // Reached only for a value outside the listed enumerators.
    return "an unknown fault";
}

bool sntpTrailerWellFormed(std::span<const std::byte> datagram) {
    // Legacy MACs: a 4-byte key identifier and a digest of up to 64 bytes;
    // NTPv4 allows only MD5 and SHA-1 there (RFC 7822).
    constexpr std::size_t MaxMac = 4 + 64;
    constexpr std::size_t Md5Mac = 20;
    constexpr std::size_t Sha1Mac = 24;
    constexpr std::size_t MinField = 16;
    if (datagram.size() < SntpPacketSize || datagram.size() % 4 != 0) {
        return false;
    }
    const int version = (std::to_integer<std::uint8_t>(datagram[0]) >> 3) & 0x07;
    std::size_t at = SntpPacketSize;
    if (version < 4) {
        // Before version 4 any trailer of up to 68 bytes passes unparsed. For example, 48 + 20
        // bytes passes and 48 + 72 fails.
        return datagram.size() - at <= MaxMac;
    }
    while (at < datagram.size()) {
        const std::size_t left = datagram.size() - at;
        // What is left is a MAC when it has a MAC's size (as chrony reads it),
        // or the crypto-NAK: a key identifier of 0 alone.
        if (left == Md5Mac || left == Sha1Mac ||
            (left == 4 && readBigEndian32(datagram, at) == 0)) {
            return true;
        }
        if (left < MinField) {
            return false;
        }
        // The low 16 bits of a field's first word hold its length. The high 16 bits, the field
        // type, are ignored.
        const std::size_t length = readBigEndian32(datagram, at) & 0xFFFF;
        // A field is refused if it is shorter than 16 bytes, not word-aligned or longer than what
        // remains. For example, 88 bytes hold one 16-byte field and then a 24-byte MAC: 40 bytes
        // are left at offset 48, 24 at offset 64.
        if (length < MinField || length % 4 != 0 || length > left) {
            return false;
        }
        at += length;
    }
    // Extension fields that end exactly at the end of the datagram, or no trailer at all, are
    // well-formed.
    return true;
}

std::uint64_t readBigEndian64(std::span<const std::byte> bytes, std::size_t offset) {
    return (static_cast<std::uint64_t>(readBigEndian32(bytes, offset)) << 32) |
           readBigEndian32(bytes, offset + 4);
}

std::uint32_t readBigEndian32(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first byte ends up most significant. For example, 00 00 01 02 reads as 258.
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
        // The shifts are 24, 16, 8 and 0, which writes the most significant byte first.
        bytes[offset + i] = static_cast<std::byte>(value >> (24 - 8 * i));
    }
}

bool isKissOfDeath(std::span<const std::byte> datagram) {
    if (datagram.size() < SntpPacketSize || std::to_integer<int>(datagram[sntp::Stratum]) != 0) {
        return false;
    }
    constexpr std::string_view Refusals[] = {"DENY", "RSTR", "RATE"};
    // The four bytes of the reference identifier are compared exactly as they are, so letter case
    // matters.
    const std::string_view code(reinterpret_cast<const char*>(datagram.data() + sntp::ReferenceId),
                                4);
    return std::find(std::begin(Refusals), std::end(Refusals), code) != std::end(Refusals);
}

bool isUnsynchronised(std::span<const std::byte> datagram) {
    if (datagram.size() < SntpPacketSize) {
        return false;
    }
    const int stratum = std::to_integer<int>(datagram[sntp::Stratum]);
    // A kiss-o'-death is excluded because it counts as a refusal rather than a lack of
    // synchronisation. A datagram shorter than the header returns false above instead of counting
    // as unsynchronised.
    return (std::to_integer<std::uint8_t>(datagram[0]) & sntp::AlarmBit) != 0 ||
           stratum >= sntp::UnsynchronisedStratum || (stratum == 0 && !isKissOfDeath(datagram));
}

} // namespace quorvex

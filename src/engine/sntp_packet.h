#pragma once
// The 48-byte SNTP message as the query sends and judges it. All multi-byte
// fields are big-endian on the wire.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex {

inline constexpr std::size_t SntpPacketSize = 48;
using SntpPacket = std::array<std::byte, SntpPacketSize>;

// Byte offsets of the fields the query uses.
namespace sntp {
inline constexpr std::size_t Stratum = 1;
inline constexpr std::size_t ReferenceId = 12;
inline constexpr std::size_t Originate = 24;
inline constexpr std::size_t Receive = 32;
inline constexpr std::size_t Transmit = 40;
inline constexpr std::uint8_t ClientFirstByte = 0x0B; // leap 0, version 1, mode 3 (client)
inline constexpr std::uint8_t ModeServer = 4;
inline constexpr std::uint8_t AlarmBit = 0x40; // low bit of the leap indicator
inline constexpr int UnsynchronisedStratum = 16;
} // namespace sntp

// A client request: byte 0 = 0x0B and the nonce as the transmit timestamp,
// which a server copies into its reply's originate timestamp.
SntpPacket makeSntpRequest(std::uint64_t nonce);

enum class ReplyVerdict {
    Usable,   // a reply to this request that can be evaluated
    NotOurs,  // not the answer to this request (short, empty, stray): drop it and keep waiting
    Rejected, // the answer, but nothing to evaluate (wrong mode, no time, kiss-o'-death)
};

// Judges a received datagram against the nonce of the request. The version
// is not checked (servers copy the request's), nor the stratum apart from the
// kiss-o'-death.
ReplyVerdict judgeSntpReply(std::span<const std::byte> datagram, std::uint64_t nonce);

std::uint64_t readBigEndian64(std::span<const std::byte> bytes, std::size_t offset);
std::uint32_t readBigEndian32(std::span<const std::byte> bytes, std::size_t offset);
void writeBigEndian64(std::span<std::byte> bytes, std::size_t offset, std::uint64_t value);
void writeBigEndian32(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value);

// Stratum 0 with the reference identifier "DENY", "RSTR" or "RATE": the
// server tells the client to go away.
bool isKissOfDeath(std::span<const std::byte> datagram);

// The server says it is not synchronised: the alarm (leap indicator 1 or 3),
// stratum 16 or more, or stratum 0 with any reference identifier other than a
// refusal (a server still starting answers "INIT").
bool isUnsynchronised(std::span<const std::byte> datagram);

} // namespace quorvex

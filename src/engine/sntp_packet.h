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
// Room for any UDP datagram (at most 65,507 bytes over IPv4, 65,527 over
// IPv6), so that no reply is judged on a part of it: an authenticated reply
// may carry large cookies.
inline constexpr std::size_t ReplyBufferSize = 64 * 1024;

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
    Rejected, // the answer, but malformed or with nothing to evaluate (see ReplyFault)
};

// What makes a whole datagram unfit to be a server's reply, after the checks
// chrony and systemd-timesyncd apply (RFC 4330, section 5).
enum class ReplyFault {
    None,
    Short,           // under 48 bytes
    Length,          // not a whole number of 32-bit words
    Version,         // version 0 or 5 to 7
    Mode,            // not 4 (server)
    KissOfDeath,     // stratum 0 with "DENY", "RSTR" or "RATE"
    NoReceiveTime,   // receive timestamp 0
    NoTransmitTime,  // transmit timestamp 0
    ExtensionFields, // what follows the header is neither extension fields nor a MAC
};

// The first fault of the datagram, or None. The stratum is not judged here
// apart from the kiss-o'-death (see isUnsynchronised).
ReplyFault sntpReplyFault(std::span<const std::byte> datagram);
// "version 7" and the like, for a diagnosis.
const char* replyFaultText(ReplyFault fault);

// Judges a received datagram against the nonce of the request: NotOurs unless
// it is at least a header carrying the nonce, then Rejected for any fault.
ReplyVerdict judgeSntpReply(std::span<const std::byte> datagram, std::uint64_t nonce);

// Whether the bytes after the 48-byte header are well-formed for the
// message's version: NTPv4 extension fields of 16 bytes or more (RFC 7822),
// optionally followed by a MAC of 20 or 24 bytes or a 4-byte crypto-NAK;
// before version 4 only a MAC (a key identifier and a digest of at most 64
// bytes). Nothing after the header is well-formed too.
bool sntpTrailerWellFormed(std::span<const std::byte> datagram);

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

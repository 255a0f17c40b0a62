/*
 * Builds SNTP replies for a scripted server. reply() fills a packet with the request's version and
 * transmit timestamp and with the server time converted by toNtpTimestamp. scriptedReplies starts
 * from a normal reply (leap 0, mode 4, stratum 2, "GPS") and either alters its bytes or builds one
 * with other header fields. It returns the datagrams in the order the server sends them.
 */
#include "support/scripted_reply.h"

#include "engine/sntp_packet.h"

#include <algorithm>

namespace quorvex::testing {

using namespace std::chrono;

NtpTimestamp toNtpTimestamp(UtcTime time) {
    // NTP counts seconds from 1900-01-01, not from the Unix epoch.
    const auto sinceEra = time - sys_days{year{1900} / January / 1};
    const auto whole = floor<seconds>(sinceEra);
    const auto part = duration_cast<microseconds>(sinceEra - whole);
    NtpTimestamp out;
    // The count is cut to 32 bits, so times past the end of the NTP era wrap around.
    out.seconds = static_cast<std::uint32_t>(whole.count());
    // Rounded up, so that reading the fraction back never loses a microsecond.
    out.fraction = static_cast<std::uint32_t>(
        ((static_cast<std::uint64_t>(part.count()) << 32) + 999'999) / 1'000'000);
    return out;
}

namespace {

Datagram reply(std::span<const std::byte> request, UtcTime serverTime, std::uint8_t leap,
               std::uint8_t mode, std::uint8_t stratum, const char* referenceId) {
    SntpPacket packet{};
    // The version is copied from the request, as servers do.
    const std::uint8_t version =
        request.empty() ? 1 : (std::to_integer<std::uint8_t>(request[0]) >> 3) & 0x07;
    // Byte 0 holds leap in 2 bits, version in 3 bits and mode in 3 bits.
    packet[0] = static_cast<std::byte>((leap << 6) | (version << 3) | mode);
    packet[sntp::Stratum] = static_cast<std::byte>(stratum);
    // Exactly four characters are read, so "GPS\0" supplies its zero byte explicitly.
    for (int i = 0; i < 4; ++i) {
        packet[sntp::ReferenceId + i] = static_cast<std::byte>(referenceId[i]);
    }
    // Only a full request supplies a transmit timestamp; otherwise originate stays zero.
    if (request.size() >= SntpPacketSize) {
        writeBigEndian64(packet, sntp::Originate, readBigEndian64(request, sntp::Transmit));
    }
    const NtpTimestamp stamp = toNtpTimestamp(serverTime);
    for (std::size_t at : {sntp::Receive, sntp::Transmit}) {
        writeBigEndian32(packet, at, stamp.seconds);
        writeBigEndian32(packet, at + 4, stamp.fraction);
    }
    return Datagram(packet.begin(), packet.end());
}

} // namespace

std::vector<Datagram> scriptedReplies(ReplyScript script, std::span<const std::byte> request,
                                      UtcTime serverTime) {
    static constexpr char Zero[4] = {0, 0, 0, 0};
    // Mode 4 is server and stratum 2 is a synchronised secondary server.
    const Datagram normal = reply(request, serverTime, 0, 4, 2, "GPS\0");
    switch (script) {
    case ReplyScript::Normal:
        return {normal};
    case ReplyScript::Short:
        return {Datagram(normal.begin(), normal.end() - 1)};
    case ReplyScript::Empty:
        return {Datagram{}};
    case ReplyScript::WrongOriginate:
    case ReplyScript::WrongOriginateThenNormal: {
        Datagram stray = normal;
        // Changing the last originate byte breaks its match with the request's transmit timestamp.
        stray[sntp::Originate + 7] ^= std::byte{0x5A};
        if (script == ReplyScript::WrongOriginate) {
            return {stray};
        }
        return {stray, normal};
    }
    case ReplyScript::WrongMode:
        return {reply(request, serverTime, 0, 3, 2, "GPS\0")};
    case ReplyScript::Leap1:
        return {reply(request, serverTime, 1, 4, 2, "GPS\0")};
    case ReplyScript::Leap2:
        return {reply(request, serverTime, 2, 4, 2, "GPS\0")};
    case ReplyScript::Unsynchronised:
        return {reply(request, serverTime, 3, 4, 0, Zero)};
    case ReplyScript::StartingUp:
        return {reply(request, serverTime, 3, 4, 0, "INIT")};
    case ReplyScript::Stratum16:
        return {reply(request, serverTime, 0, 4, 16, "GPS\0")};
    case ReplyScript::SpoofedThenNormal:
        // 20 bytes end before the timestamps.
        return {Datagram{}, Datagram(normal.begin(), normal.begin() + 20), normal};
    case ReplyScript::KissOfDeath:
        return {reply(request, serverTime, 3, 4, 0, "RATE")};
    case ReplyScript::ZeroReceive: {
        Datagram zero = normal;
        std::fill(zero.begin() + sntp::Receive, zero.begin() + sntp::Receive + 8, std::byte{0});
        return {zero};
    }
    case ReplyScript::ZeroTransmit: {
        Datagram zero = normal;
        std::fill(zero.begin() + sntp::Transmit, zero.begin() + sntp::Transmit + 8, std::byte{0});
        return {zero};
    }
    case ReplyScript::Version0:
    case ReplyScript::Version7: {
        Datagram odd = normal;
        const std::uint8_t version = script == ReplyScript::Version0 ? 0 : 7;
        // The mask 0xC7 keeps leap and mode and clears the version bits.
        odd[0] = (odd[0] & std::byte{0xC7}) | static_cast<std::byte>(version << 3);
        return {odd};
    }
    case ReplyScript::Length49: {
        Datagram longer = normal;
        longer.push_back(std::byte{0});
        return {longer};
    }
    case ReplyScript::JunkPadding: {
        Datagram padded = normal;
        padded.resize(padded.size() + 9000, std::byte{0xA5});
        return {padded};
    }
    case ReplyScript::LargeWithFields: {
        // Longer than any buffer that reads only the usual sizes: an unknown
        // extension field of 2952 bytes, then a key identifier and an MD5 digest.
        Datagram large = reply(request, serverTime, 0, 4, 2, "GPS\0");
        large[0] = (large[0] & std::byte{0xC7}) | std::byte{4 << 3};
        const std::size_t field = 2952;
        large.resize(SntpPacketSize + field + 20, std::byte{0x33});
        // Type 0x7F01 goes in the high 16 bits and length 2952 in the low 16; the field and the
        // 20-byte MAC keep their 0x33 filler, for 3020 bytes in all.
        writeBigEndian32(large, SntpPacketSize, (0x7F01u << 16) | field);
        return {large};
    }
    case ReplyScript::Silence:
        return {};
    }
    // Reached only by a value outside the enumeration, which gets silence.
    return {};
}

} // namespace quorvex::testing

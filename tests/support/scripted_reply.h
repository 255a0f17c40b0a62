#pragma once
// What a scripted SNTP server sends back for one request: a normal reply with a
// given server time, or one of the faulty kinds the query must cope with.

#include "platform/system_clock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::testing {

enum class ReplyScript {
    Normal,
    Short,                    // the first 47 bytes of a normal reply
    Empty,                    // a datagram of 0 bytes
    WrongOriginate,           // a normal reply to some other request, nothing else
    WrongOriginateThenNormal, // a stray reply first, then the right one
    WrongMode,                // mode 3 (client) instead of 4
    Leap1,                    // leap indicator 1: a leap second is announced
    Leap2,                    // leap indicator 2: no alarm bit
    Unsynchronised,           // leap indicator 3, stratum 0, reference id 0
    StartingUp,               // leap indicator 3, stratum 0, reference id "INIT"
    Stratum16,                // leap indicator 0, stratum 16
    SpoofedThenNormal,        // an empty and a 20-byte datagram, then the right reply
    KissOfDeath,              // stratum 0, reference id "RATE"
    ZeroReceive,              // receive timestamp 0
    ZeroTransmit,             // transmit timestamp 0
    Version0,                 // version 0 in an otherwise normal reply
    Version7,                 // version 7
    Length49,                 // a normal reply and one byte more
    JunkPadding,              // a normal reply and 9000 bytes of junk
    LargeWithFields,          // NTPv4 with a 2952-byte extension field and a 20-byte MAC
    Silence,                  // nothing at all
};

using Datagram = std::vector<std::byte>;

struct NtpTimestamp {
    std::uint32_t seconds = 0;  // since 1900-01-01 UTC
    std::uint32_t fraction = 0; // units of 2^-32 s
};
NtpTimestamp toNtpTimestamp(UtcTime time);

// The datagrams answering request; serverTime goes into the receive and
// transmit timestamps.
std::vector<Datagram> scriptedReplies(ReplyScript script, std::span<const std::byte> request,
                                      UtcTime serverTime);

} // namespace quorvex::testing

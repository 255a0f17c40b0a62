#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// One time server: its settings, its last outcome and its counters. Field names
// are those of the stored values.
struct ServerRecord {
    static constexpr std::size_t MaxTextLength = 63; // characters kept of a name or address

    std::int32_t Priority = 5;       // 0 (Low) .. 10 (High); higher is tried first
    std::int32_t RetryCount = 1;     // queries per cycle (values below 1 give one)
    std::int32_t Timeout = 10;       // seconds one query may take
    std::int32_t IgnoreQuality = 0;  // non-zero: an unlocked answer still corrects the clock
    std::int32_t LastSuccessful = 3; // a QueryStatus value
    std::string ServerName;          // the key, compared ignoring letter case
    std::string ServerAddress;       // IPv4, [IPv6] or host name, optionally with ":port"
    std::uint32_t IPAddress = 0;     // cached IPv4 address, network byte order; 0 = none
    std::uint32_t NumberOfAttempts = 0;
    std::uint32_t NumberOfSuccess = 0;
    // The IPv6 address of the last evaluated reply from one, as text; empty = none.
    std::string IPv6Address;
    // Non-zero when the IPv6 cache worked after the IPv4 one: the query, when
    // it falls back on the caches, tries it first.
    std::int32_t IPv6First = 0;
    // Non-zero: every query authenticates the server and its replies (NTS).
    std::int32_t NTS = 0;
    std::int32_t NtsKePort = 4460; // TCP port of the server's NTS key exchange
    // A private certificate authority (PEM file) for the key exchange; empty:
    // the system's trust store.
    std::string NtsCaFile;

    bool operator==(const ServerRecord&) const = default;
};

// The addresses the last query learnt (IPv4, IPv6 and which came first):
// they go together, since their order is part of what was learnt.
bool sameAddressCache(const ServerRecord& a, const ServerRecord& b);
void takeAddressCache(ServerRecord& into, const ServerRecord& from);

// Cuts a name or address to what a record holds: its first 63 characters
// (UTF-8 aware, so a character is never split).
std::string cutRecordText(std::string_view text);

// Comparison of record names over their first 64 characters, ignoring the
// letter case of ASCII letters.
bool sameServerName(std::string_view a, std::string_view b);

} // namespace quorvex

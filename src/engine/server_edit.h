#pragma once
// One change to the server list as a user asks for it (quorvex-sync --add, the
// service's SetServer): a server's name and whatever of its settings was
// given. The checks here are the ones every way in shares, so that a name or
// address that one of them refuses is refused by all; applying keeps what was
// not given, and the server's history with it.

#include "config/server_record.h"

#include <optional>
#include <string>

namespace quorvex {

class ServerList;

// The ranges a server's numbers are accepted in.
struct ServerNumberRange {
    int low;
    int high;
};
inline constexpr ServerNumberRange PriorityRange{0, 10};
inline constexpr ServerNumberRange TimeoutRange{1, 2'000'000}; // seconds
inline constexpr ServerNumberRange RetryCountRange{1, 1000};
inline constexpr ServerNumberRange PortRange{1, 65535};

struct ServerEdit {
    // The key, compared ignoring letter case; blanks around it do not count.
    // Blank: the server is kept under its address, as the Servers page does.
    std::string name;
    // Empty when not given: a new server takes the defaults, an existing one
    // keeps what it has. A new server needs an address.
    std::optional<std::string> address;
    std::optional<int> priority;
    std::optional<int> timeout; // seconds
    std::optional<int> retryCount;
    std::optional<bool> ignoreQuality;
    std::optional<bool> nts;
    std::optional<int> ntsKePort;
    std::optional<std::string> ntsCaFile; // empty: the system's trust store

    // The name the record is kept under: trimmed, or the address when blank.
    std::string key() const;
};

// Checks ADDRESS[:PORT] as a record will hold it; the complaint ("the server
// address ... has no host"), empty when the address is usable.
std::string checkServerAddress(const std::string& address);
// Checks a name or address a record will hold as it is given: no control
// characters, and not longer than a record keeps (cutting it would name
// another server). what: "name" or "address".
std::string checkStorableServerText(const std::string& text, const char* what);
// "the priority must be a whole number from 0 to 10, not 11"; empty in range.
std::string checkServerNumber(const char* what, long long value, ServerNumberRange range);

// Every check of an edit, in the order of the fields; the first complaint,
// empty when it may be applied. list: to tell a new server (which needs an
// address) from an existing one; none: the address is needed.
std::string checkServerEdit(const ServerEdit& edit, const ServerList* list);

struct ServerEditResult {
    ServerRecord record; // as stored now
    bool existed = false;
    bool stored = false; // false: the list could not take it (out of memory)
};
// Applies a checked edit to the list: an existing server keeps its counters,
// its last outcome, and its cached addresses unless the address changed; a
// changed priority moves it to its place in the order.
ServerEditResult applyServerEdit(ServerList& list, const ServerEdit& edit);

} // namespace quorvex

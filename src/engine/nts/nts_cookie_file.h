#pragma once
// The text of one server's kept NTS state: a first line naming the format and
// the key exchange server ("quorvex-nts 1 host:port"), then one "name value"
// line each: "server" and "port" as the key exchange named them, "c2s" and
// "s2c" (the keys) and one "cookie" line per cookie, binary values in hex.
// Lines of other names are passed over, so that a later version may add some.

#include "engine/nts/nts_ke_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::nts {

// The largest state file read, bytes: eight of the largest cookies in hex
// with room to spare.
inline constexpr std::size_t MaxCookieFileSize = 2 * 1024 * 1024;

std::string ntsCookieFileText(const NtsKeys& keys, std::string_view exchange);

// The keys of text when it is the state of exchange and holds two 32-byte
// keys and at least one cookie; empty otherwise. A line whose value is not
// sound (a port out of range, hex with a stray character, a cookie beyond
// MaxCookies or longer than MaxCookieSize) is passed over.
std::optional<NtsKeys> parseNtsCookieFile(std::string_view text, std::string_view exchange);

} // namespace quorvex::nts

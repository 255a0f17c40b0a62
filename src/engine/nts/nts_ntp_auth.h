#pragma once
// The NTS extension fields of an NTPv4 message (RFC 8915, section 5): the
// request carries a unique identifier, one cookie, placeholders asking for
// more and the authenticator; the reply is checked against the identifier
// and the server-to-client key, and its sealed part yields new cookies.

#include "engine/nts/aead.h"
#include "engine/sntp_packet.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quorvex::nts {

inline constexpr std::size_t UniqueIdSize = 32;
using UniqueId = std::array<std::byte, UniqueIdSize>;

// The largest request that fits one UDP datagram over IPv4, bytes.
inline constexpr std::size_t MaxNtsRequestSize = 65'507;
// A cookie as long as a key exchange record may be, bytes; whether a kept one
// fits a request is told when the request is made.
inline constexpr std::size_t MaxCookieSize = 65'535;

// The size of makeNtsRequest's result for a cookie of cookieSize bytes.
std::size_t ntsRequestSize(std::size_t cookieSize, std::size_t placeholders);
// How many of the wanted placeholders a request with this cookie carries:
// together with the cookie they stay within what eight typical cookies take,
// as chrony does, so that large cookies never make a request too large to
// send (a large cookie goes alone). Empty when the cookie alone makes the
// request larger than MaxNtsRequestSize.
std::optional<std::size_t> ntsPlaceholders(std::size_t cookieSize, std::size_t wanted);

// header: the 48-byte NTPv4 request. placeholders: how many more cookies to ask for.
std::vector<std::byte> makeNtsRequest(const SntpPacket& header, const UniqueId& id,
                                      std::span<const std::byte> cookie, std::size_t placeholders,
                                      const Aead& clientToServer);

enum class NtsReplyVerdict {
    Authentic, // the fields check out; cookies holds what the server sent
    NotOurs,   // no field with our identifier: a stray datagram
    Nak,       // an unauthenticated NTS NAK carrying our identifier
    Forged,    // our identifier, but not inside an authenticated part that checks out
};

struct NtsReplyCheck {
    NtsReplyVerdict verdict = NtsReplyVerdict::NotOurs;
    std::vector<std::vector<std::byte>> cookies;
};

// A reply is authentic only when its extension fields tile the message, the
// authenticator is the last of them and opens with the key, and our unique
// identifier is among the fields it covers.
NtsReplyCheck checkNtsReply(std::span<const std::byte> datagram, const UniqueId& id,
                            const Aead& serverToClient);

} // namespace quorvex::nts

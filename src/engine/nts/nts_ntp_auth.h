#pragma once
// The NTS extension fields of an NTPv4 message (RFC 8915, section 5): the
// request carries a unique identifier, one cookie, placeholders asking for
// more and the authenticator; the reply is checked against the identifier
// and the server-to-client key, and its sealed part yields new cookies.

#include "engine/nts/aead.h"
#include "engine/sntp_packet.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace quorvex::nts {

inline constexpr std::size_t UniqueIdSize = 32;
using UniqueId = std::array<std::byte, UniqueIdSize>;

// header: the 48-byte NTPv4 request. placeholders: how many more cookies to ask for.
std::vector<std::byte> makeNtsRequest(const SntpPacket& header, const UniqueId& id,
                                      std::span<const std::byte> cookie, std::size_t placeholders,
                                      const Aead& clientToServer);

enum class NtsReplyVerdict {
    Authentic, // the fields check out; cookies holds what the server sent
    NotOurs,   // no field with our identifier: a stray datagram
    Nak,       // an unauthenticated NTS NAK carrying our identifier
    Forged,    // our identifier, but the authenticator does not check out
};

struct NtsReplyCheck {
    NtsReplyVerdict verdict = NtsReplyVerdict::NotOurs;
    std::vector<std::vector<std::byte>> cookies;
};

NtsReplyCheck checkNtsReply(std::span<const std::byte> datagram, const UniqueId& id,
                            const Aead& serverToClient);

} // namespace quorvex::nts

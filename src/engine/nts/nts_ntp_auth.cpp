// Extension fields (RFC 7822): a 16-bit type, a 16-bit length of the whole
// field including these four bytes, the body padded to a multiple of four.

#include "engine/nts/nts_ntp_auth.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>

namespace quorvex::nts {

namespace {

constexpr std::uint16_t UniqueIdentifier = 0x0104;
constexpr std::uint16_t NtsCookie = 0x0204;
constexpr std::uint16_t CookiePlaceholder = 0x0304;
constexpr std::uint16_t Authenticator = 0x0404;
constexpr std::size_t NonceSize = 16;
constexpr std::size_t TagSize = 16;
// RFC 7822: no field is shorter than 16 bytes.
constexpr std::size_t MinFieldSize = 16;
// What the cookie and its placeholders may take in one request, bytes:
// eight cookies of 104 bytes with their field headers, as chrony allows.
constexpr std::size_t CookieBudget = 8 * 108;

std::size_t padded(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

void put16(std::vector<std::byte>& out, std::size_t value) {
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::byte>(value & 0xFF));
}

std::uint16_t get16(std::span<const std::byte> in, std::size_t at) {
    return static_cast<std::uint16_t>((std::to_integer<unsigned>(in[at]) << 8) |
                                      std::to_integer<unsigned>(in[at + 1]));
}

void putField(std::vector<std::byte>& out, std::uint16_t type, std::span<const std::byte> body,
              bool zeroBody = false) {
    const std::size_t length = std::max(MinFieldSize, 4 + padded(body.size()));
    put16(out, type);
    put16(out, length);
    const std::size_t start = out.size();
    if (zeroBody)
        out.resize(start + body.size());
    else
        out.insert(out.end(), body.begin(), body.end());
    out.resize(start + length - 4);
}

std::size_t fieldSize(std::size_t bodySize) {
    return std::max(MinFieldSize, 4 + padded(bodySize));
}

struct Field {
    std::uint16_t type;
    std::size_t offset; // of the field's header in the message
    std::span<const std::byte> body;
};

// The fields from offset on; empty when they do not tile the message exactly.
std::optional<std::vector<Field>> fields(std::span<const std::byte> message, std::size_t offset) {
    std::vector<Field> out;
    while (offset < message.size()) {
        if (offset + 4 > message.size())
            return std::nullopt;
        const std::size_t length = get16(message, offset + 2);
        if (length < 4 || length % 4 != 0 || offset + length > message.size())
            return std::nullopt;
        out.push_back({get16(message, offset), offset, message.subspan(offset + 4, length - 4)});
        offset += length;
    }
    return out;
}

} // namespace

std::size_t ntsRequestSize(std::size_t cookieSize, std::size_t placeholders) {
    const std::size_t authenticator = fieldSize(4 + padded(NonceSize) + padded(TagSize));
    return SntpPacketSize + fieldSize(UniqueIdSize) + (1 + placeholders) * fieldSize(cookieSize) +
           authenticator;
}

std::optional<std::size_t> ntsPlaceholders(std::size_t cookieSize, std::size_t wanted) {
    if (cookieSize > MaxCookieSize || ntsRequestSize(cookieSize, 0) > MaxNtsRequestSize)
        return std::nullopt;
    const std::size_t fitting = std::max<std::size_t>(CookieBudget / fieldSize(cookieSize), 1);
    return std::min(wanted, fitting - 1);
}

std::vector<std::byte> makeNtsRequest(const SntpPacket& header, const UniqueId& id,
                                      std::span<const std::byte> cookie, std::size_t placeholders,
                                      const Aead& clientToServer) {
    std::vector<std::byte> out(header.begin(), header.end());
    putField(out, UniqueIdentifier, id);
    putField(out, NtsCookie, cookie);
    for (std::size_t i = 0; i < placeholders; ++i)
        putField(out, CookiePlaceholder, cookie, true);

    std::array<std::byte, NonceSize> nonce{};
    std::random_device device;
    std::ranges::generate(nonce, [&] { return static_cast<std::byte>(device() & 0xFF); });
    // Everything before the authenticator is authenticated; nothing is sealed.
    const std::vector<std::byte> sealed = clientToServer.seal(nonce, out, {});
    std::vector<std::byte> body;
    put16(body, nonce.size());
    put16(body, sealed.size());
    body.insert(body.end(), nonce.begin(), nonce.end());
    body.resize(4 + padded(nonce.size()));
    body.insert(body.end(), sealed.begin(), sealed.end());
    body.resize(4 + padded(nonce.size()) + padded(sealed.size()));
    putField(out, Authenticator, body);
    return out;
}

NtsReplyCheck checkNtsReply(std::span<const std::byte> datagram, const UniqueId& id,
                            const Aead& serverToClient) {
    NtsReplyCheck check;
    if (datagram.size() < SntpPacketSize)
        return check;
    const auto all = fields(datagram, SntpPacketSize);
    if (!all)
        return check;
    const auto ours = [&](const Field& f) {
        return f.type == UniqueIdentifier && std::ranges::equal(f.body, id);
    };
    const auto auth =
        std::ranges::find_if(*all, [](const Field& f) { return f.type == Authenticator; });
    if (auth == all->end()) {
        if (std::ranges::none_of(*all, ours))
            return check;
        // Unauthenticated by nature: it may be the server's, or anyone's who
        // saw our request.
        const bool nak = std::to_integer<int>(datagram[sntp::Stratum]) == 0 &&
                         std::ranges::equal(datagram.subspan(sntp::ReferenceId, 4),
                                            std::as_bytes(std::span("NTSN", 4)));
        check.verdict = nak ? NtsReplyVerdict::Nak : NtsReplyVerdict::Forged;
        return check;
    }
    // Only what comes before the authenticator is covered by it: our
    // identifier after it could be stuck onto anyone's authentic reply.
    if (std::none_of(all->begin(), auth, ours)) {
        if (std::ranges::any_of(*all, ours))
            check.verdict = NtsReplyVerdict::Forged;
        return check;
    }
    check.verdict = NtsReplyVerdict::Forged;
    // Nothing may follow the authenticator (RFC 8915, section 5.7): it would
    // be unauthenticated.
    if (std::next(auth) != all->end())
        return check;
    const std::span<const std::byte> body = auth->body;
    if (body.size() < 4)
        return check;
    const std::size_t nonceLength = get16(body, 0);
    const std::size_t sealedLength = get16(body, 2);
    if (4 + padded(nonceLength) + padded(sealedLength) > body.size())
        return check;
    const auto plain =
        serverToClient.open(body.subspan(4, nonceLength), datagram.first(auth->offset),
                            body.subspan(4 + padded(nonceLength), sealedLength));
    if (!plain)
        return check;
    check.verdict = NtsReplyVerdict::Authentic;
    if (const auto inner = fields(*plain, 0)) {
        for (const Field& f : *inner) {
            if (f.type == NtsCookie && !f.body.empty())
                check.cookies.emplace_back(f.body.begin(), f.body.end());
        }
    }
    return check;
}

} // namespace quorvex::nts

// The check of an NTS reply's extension fields and authenticator. Raw input
// is never authentic. Structured input has this harness seal a real
// authenticator around fields and a plaintext the input gives, so that the
// authentic path is reached: the reply must then count as authentic exactly
// when our unique identifier lies in the part the authenticator covers and
// nothing follows the authenticator, and give the cookies it sealed.
//
// Input: a flag byte; raw when its low bit is clear, the datagram following.
// Structured: two 16-bit lengths (fields, plaintext), then a 48-byte header,
// the fields, the plaintext and whatever is to follow the authenticator.
// Flag 0x02 puts our identifier after the authenticator, 0x04 leaves it out.

#include "engine/nts/aead.h"
#include "engine/nts/nts_ntp_auth.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace quorvex;
using namespace quorvex::nts;

constexpr std::uint16_t UniqueIdentifier = 0x0104;
constexpr std::uint16_t Cookie = 0x0204;
constexpr std::uint16_t Authenticator = 0x0404;

std::size_t padded(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

void put16(std::vector<std::byte>& out, std::size_t value) {
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::byte>(value & 0xFF));
}

std::size_t get16(std::span<const std::byte> in, std::size_t at) {
    return (std::to_integer<std::size_t>(in[at]) << 8) | std::to_integer<std::size_t>(in[at + 1]);
}

struct Field {
    std::uint16_t type;
    std::span<const std::byte> body;
};

// The fields of bytes when they tile it exactly (RFC 7822 headers, lengths of
// whole words); the reader's own rule, restated.
std::optional<std::vector<Field>> tile(std::span<const std::byte> bytes) {
    std::vector<Field> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 4 > bytes.size()) {
            return std::nullopt;
        }
        const std::size_t length = get16(bytes, at + 2);
        if (length < 4 || length % 4 != 0 || at + length > bytes.size()) {
            return std::nullopt;
        }
        out.push_back(
            {static_cast<std::uint16_t>(get16(bytes, at)), bytes.subspan(at + 4, length - 4)});
        at += length;
    }
    return out;
}

const Aead& serverKey() {
    static const std::unique_ptr<Aead> aead = [] {
        auto made = makeAesSivCmac256();
        const std::vector<std::byte> key(32, std::byte{0x5C});
        made->setKey(key);
        return made;
    }();
    return *aead;
}

UniqueId ourId() {
    UniqueId id;
    id.fill(std::byte{0xA7});
    return id;
}

void appendIdentifier(std::vector<std::byte>& out) {
    put16(out, UniqueIdentifier);
    put16(out, 4 + UniqueIdSize);
    const UniqueId id = ourId();
    out.insert(out.end(), id.begin(), id.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = std::span(reinterpret_cast<const std::byte*>(data), size);
    if (input.empty()) {
        return 0;
    }
    const auto flags = std::to_integer<unsigned>(input[0]);
    const UniqueId id = ourId();
    if ((flags & 1) == 0) {
        // No key, no authentic reply.
        if (checkNtsReply(input.subspan(1), id, serverKey()).verdict ==
            NtsReplyVerdict::Authentic) {
            std::abort();
        }
        return 0;
    }
    if (input.size() < 5 + SntpPacketSize) {
        return 0;
    }
    std::span<const std::byte> rest = input.subspan(5 + SntpPacketSize);
    const std::size_t fieldsSize = std::min(get16(input, 1), rest.size());
    const auto fields = rest.first(fieldsSize);
    rest = rest.subspan(fieldsSize);
    const std::size_t plainSize = std::min(get16(input, 3), rest.size());
    const auto plaintext = rest.first(plainSize);
    const auto suffix = rest.subspan(plainSize);
    const bool idAfter = (flags & 2) != 0;
    const bool idLeftOut = (flags & 4) != 0;

    std::vector<std::byte> message(input.begin() + 5, input.begin() + 5 + SntpPacketSize);
    message.insert(message.end(), fields.begin(), fields.end());
    if (!idAfter && !idLeftOut) {
        appendIdentifier(message);
    }
    std::array<std::byte, 16> nonce{};
    nonce.fill(std::byte{0x3D});
    const std::vector<std::byte> sealed = serverKey().seal(nonce, message, plaintext);
    const std::size_t bodySize = 4 + nonce.size() + padded(sealed.size());
    if (4 + bodySize > 0xFFFF) {
        return 0;
    }
    put16(message, Authenticator);
    put16(message, 4 + bodySize);
    put16(message, nonce.size());
    put16(message, sealed.size());
    message.insert(message.end(), nonce.begin(), nonce.end());
    message.insert(message.end(), sealed.begin(), sealed.end());
    message.resize(message.size() + padded(sealed.size()) - sealed.size());
    if (idAfter && !idLeftOut) {
        appendIdentifier(message);
    }
    message.insert(message.end(), suffix.begin(), suffix.end());

    const NtsReplyCheck check = checkNtsReply(message, id, serverKey());
    const auto given = tile(fields);
    const bool afterTiles = tile(suffix).has_value();
    const auto has = [&](auto predicate) {
        return given && std::ranges::any_of(*given, predicate);
    };
    const bool givenAuthenticator = has([](const Field& f) { return f.type == Authenticator; });
    const bool givenId = has([&](const Field& f) {
        return f.type == UniqueIdentifier && std::ranges::equal(f.body, id);
    });
    const bool covered = (!idAfter && !idLeftOut) || givenId;
    const bool nothingAfter = suffix.empty() && (!idAfter || idLeftOut);
    const bool authentic = given && afterTiles && !givenAuthenticator && covered && nothingAfter;
    if ((check.verdict == NtsReplyVerdict::Authentic) != authentic) {
        std::abort();
    }
    if (authentic) {
        std::vector<std::vector<std::byte>> cookies;
        if (const auto inner = tile(plaintext)) {
            for (const Field& f : *inner) {
                if (f.type == Cookie && !f.body.empty()) {
                    cookies.emplace_back(f.body.begin(), f.body.end());
                }
            }
        }
        if (check.cookies != cookies) {
            std::abort();
        }
    }

    // A request around a cookie of any size fits one datagram, or is not made.
    if (const auto placeholders = ntsPlaceholders(plaintext.size(), 7)) {
        SntpPacket header{};
        const auto request = makeNtsRequest(header, id, plaintext, *placeholders, serverKey());
        if (request.size() != ntsRequestSize(plaintext.size(), *placeholders) ||
            request.size() > MaxNtsRequestSize) {
            std::abort();
        }
    }
    return 0;
}

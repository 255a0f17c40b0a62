// AEAD_AES_SIV_CMAC_256 over nettle (3.6 and later): siv_cmac_aes128 takes the
// 32-byte key of RFC 5297 (a CMAC half and a CTR half) and puts the 16-byte
// synthetic IV in front of the ciphertext, which is the layout NTS sends.

#include "engine/nts/nettle_aes_siv.h"

#include <nettle/siv-cmac.h>

namespace quorvex::nts {

namespace {

// Nettle takes uint8_t pointers, so each span of std::byte is passed on as the same bytes under
// that pointer type.
const std::uint8_t* bytes(std::span<const std::byte> s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

} // namespace

// Holds nettle's context by value, so the header needs no nettle include; the one context serves
// both seal and open.
struct NettleAesSiv::Context {
    siv_cmac_aes128_ctx ctx;
};

std::unique_ptr<Aead> makeAesSivCmac256() {
    return std::make_unique<NettleAesSiv>();
}

NettleAesSiv::NettleAesSiv() : m_context(std::make_unique<Context>()) {}

NettleAesSiv::~NettleAesSiv() = default;

bool NettleAesSiv::setKey(std::span<const std::byte> key) {
    if (key.size() != keySize())
        return false;
    // Nettle reads exactly 32 bytes here, which the size check guarantees; seal and open produce
    // results only once this has run.
    siv_cmac_aes128_set_key(&m_context->ctx, bytes(key));
    m_keySet = true;
    return true;
}

std::vector<std::byte> NettleAesSiv::seal(std::span<const std::byte> nonce,
                                          std::span<const std::byte> associated,
                                          std::span<const std::byte> plaintext) const {
    // Sized for the 16-byte tag plus the plaintext, since nettle writes the tag first. Without a
    // key, or with a nonce shorter than nettle's minimum, an empty vector comes back, which no
    // real result can be.
    std::vector<std::byte> sealed(plaintext.size() + SIV_DIGEST_SIZE);
    if (!m_keySet || nonce.size() < SIV_MIN_NONCE_SIZE)
        return {};
    siv_cmac_aes128_encrypt_message(
        &m_context->ctx, nonce.size(), bytes(nonce), associated.size(), bytes(associated),
        sealed.size(), reinterpret_cast<std::uint8_t*>(sealed.data()), bytes(plaintext));
    return sealed;
}

std::optional<std::vector<std::byte>> NettleAesSiv::open(std::span<const std::byte> nonce,
                                                         std::span<const std::byte> associated,
                                                         std::span<const std::byte> sealed) const {
    // A sealed message shorter than the tag cannot be valid, and checking it here keeps the
    // subtraction below from wrapping.
    if (!m_keySet || nonce.size() < SIV_MIN_NONCE_SIZE || sealed.size() < SIV_DIGEST_SIZE)
        return std::nullopt;
    std::vector<std::byte> plain(sealed.size() - SIV_DIGEST_SIZE);
    // Nettle returns 0 when the recomputed synthetic IV does not match the tag, and whatever plain
    // holds is then dropped. For example, 48 sealed bytes give 32 plaintext bytes.
    if (siv_cmac_aes128_decrypt_message(
            &m_context->ctx, nonce.size(), bytes(nonce), associated.size(), bytes(associated),
            plain.size(), reinterpret_cast<std::uint8_t*>(plain.data()), bytes(sealed)) == 0)
        return std::nullopt;
    return plain;
}

} // namespace quorvex::nts

#pragma once
// An authenticated cipher with associated data, as NTS uses it to seal its
// NTP extension fields. The one algorithm the client offers is
// AEAD_AES_SIV_CMAC_256 (IANA number 15): a 32-byte key, a 16-byte tag in
// front of the ciphertext. Its implementation is the only place that sees
// the crypto library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quorvex::nts {

inline constexpr std::uint16_t AeadAesSivCmac256 = 15;

class Aead {
public:
    virtual ~Aead() = default;
    virtual std::size_t keySize() const = 0;
    virtual std::size_t tagSize() const = 0;
    // False when the key does not have keySize() bytes.
    virtual bool setKey(std::span<const std::byte> key) = 0;
    // The tag followed by the ciphertext: plaintext.size() + tagSize() bytes.
    virtual std::vector<std::byte> seal(std::span<const std::byte> nonce,
                                        std::span<const std::byte> associated,
                                        std::span<const std::byte> plaintext) const = 0;
    // The plaintext, or empty when the tag does not match (a forged or
    // altered message, or the wrong key).
    virtual std::optional<std::vector<std::byte>> open(std::span<const std::byte> nonce,
                                                       std::span<const std::byte> associated,
                                                       std::span<const std::byte> sealed) const = 0;
};

// AEAD_AES_SIV_CMAC_256, with no key set yet.
std::unique_ptr<Aead> makeAesSivCmac256();

} // namespace quorvex::nts

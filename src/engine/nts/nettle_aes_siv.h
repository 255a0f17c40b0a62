/*
 * Wraps nettle's SIV-CMAC with AES-128 as the Aead that makeAesSivCmac256 returns. Each instance
 * owns one heap-held nettle context, created with it and freed by the out-of-line destructor,
 * where Context is complete. Copying is deleted, so two objects never share that context. setKey
 * must succeed before seal or open give results, and m_keySet records that it has.
 */
#pragma once
// AEAD_AES_SIV_CMAC_256 (RFC 5297) from nettle's SIV-CMAC with AES-128.

#include "engine/nts/aead.h"

#include <array>

namespace quorvex::nts {

class NettleAesSiv : public Aead {
public:
    NettleAesSiv();
    ~NettleAesSiv() override;
    NettleAesSiv(const NettleAesSiv&) = delete;
    NettleAesSiv& operator=(const NettleAesSiv&) = delete;

    std::size_t keySize() const override { return 32; }
    std::size_t tagSize() const override { return 16; }
    bool setKey(std::span<const std::byte> key) override;
    std::vector<std::byte> seal(std::span<const std::byte> nonce,
                                std::span<const std::byte> associated,
                                std::span<const std::byte> plaintext) const override;
    std::optional<std::vector<std::byte>> open(std::span<const std::byte> nonce,
                                               std::span<const std::byte> associated,
                                               std::span<const std::byte> sealed) const override;

private:
    struct Context; // nettle's context, kept out of this header
    std::unique_ptr<Context> m_context;
    bool m_keySet = false;
};

} // namespace quorvex::nts

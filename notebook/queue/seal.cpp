/*
 * Both directions derive the sealing key anew on each call from the section key and SEALING_LABEL,
 * so nothing derived is kept between calls. seal puts its nonce in front of what the cipher
 * returns and open splits the value at the same offset, so the two must change together.
 */
#include "notebook/queue/seal.hpp"

#include <array>

#include "base/crypto/aead.hpp"

namespace notebook::queue {

namespace {

namespace crypto = base::crypto;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fixed-extent span requires key.size() to be exactly AES256_KEY, which a 32-byte HMAC-SHA-256
// digest meets. The span only borrows, so callers keep the key in a named local.
std::span<const std::uint8_t, crypto::AES256_KEY> as_key(const SecretBytes& key) {
    return std::span<const std::uint8_t, crypto::AES256_KEY>(key.data(), key.size());
}

}  // namespace

SecretBytes derived(const Key& key, std::string_view label) {
    return crypto::hmac_sha256(key.crypto_key.key_bytes(), bytes_of(label));
}

Result<std::vector<std::uint8_t>> seal(const Key& key, std::string_view purpose,
                                       std::span<const std::uint8_t> plain) {
    // The key is the same for every value of a section and GCM must not repeat a nonce under one
    // key, so a failed random source ends the call.
    std::array<std::uint8_t, NONCE_SIZE> nonce{};
    if (!crypto::random_bytes(nonce)) return std::unexpected(Error::io(Sentence::RandomFailed));
    const SecretBytes sealing = derived(key, SEALING_LABEL);
    auto sealed = crypto::aes256_gcm_seal(as_key(sealing), nonce, bytes_of(purpose), plain);
    if (!sealed) return std::unexpected(Error::io(Sentence::SealFailed));
    std::vector<std::uint8_t> value;
    value.reserve(NONCE_SIZE + sealed->size());
    value.insert(value.end(), nonce.begin(), nonce.end());
    value.insert(value.end(), sealed->begin(), sealed->end());
    return value;
}

Result<SecretBytes> open(const Key& key, std::string_view purpose,
                         std::span<const std::uint8_t> sealed) {
    // The split below is undefined on fewer than 12 bytes; exactly 12 pass and leave the cipher an
    // empty span.
    if (sealed.size() < NONCE_SIZE) return std::unexpected(Error::io(Sentence::SealedTruncated));
    const SecretBytes sealing = derived(key, SEALING_LABEL);
    auto plain = crypto::aes256_gcm_open(as_key(sealing), sealed.first<NONCE_SIZE>(),
                                         bytes_of(purpose), sealed.subspan(NONCE_SIZE));
    if (!plain) return std::unexpected(Error::io(Sentence::SealedDoesNotOpen));
    return std::move(*plain);
}

}  // namespace notebook::queue

#pragma once

// SHA-256, HMAC-SHA-256 and AES-256-GCM, beside the other primitives: the section cache names
// payloads by these digests and seals the queued edits of protected sections. Keys and plain
// bytes stay in SecretBytes; the cipher context is freed (and with it cleansed) before each call
// returns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/crypto/crypto.hpp"

namespace base::crypto {

inline constexpr std::size_t SHA256_SIZE = 32;
inline constexpr std::size_t AES256_KEY = 32;
inline constexpr std::size_t GCM_NONCE = 12;
inline constexpr std::size_t GCM_TAG = 16;

using Sha256Digest = std::array<std::uint8_t, SHA256_SIZE>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// HMAC-SHA-256 of `message` under `key`, into a buffer that is zeroed when released.
SecretBytes hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Ciphertext followed by the 16-byte tag, or none when the cipher refuses its input.
std::optional<std::vector<std::uint8_t>> aes256_gcm_seal(
    std::span<const std::uint8_t, AES256_KEY> key, std::span<const std::uint8_t, GCM_NONCE> nonce,
    std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain);

// The plain bytes of ciphertext-and-tag, or none when the tag does not verify (or the input is
// shorter than a tag).
std::optional<SecretBytes> aes256_gcm_open(std::span<const std::uint8_t, AES256_KEY> key,
                                           std::span<const std::uint8_t, GCM_NONCE> nonce,
                                           std::span<const std::uint8_t> associated,
                                           std::span<const std::uint8_t> sealed);

}  // namespace base::crypto

#pragma once

// Ed25519 signatures (RFC 8032) through OpenSSL: the update check verifies the release manifest
// with the project's public key. Signing is here for whoever publishes, and for tests that make
// their own pair.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/crypto/crypto.hpp"

namespace base::crypto {

inline constexpr std::size_t ED25519_KEY = 32;
inline constexpr std::size_t ED25519_SIGNATURE = 64;

using Ed25519Public = std::array<std::uint8_t, ED25519_KEY>;

// Whether `signature` is the signature by `key` of `message`; a signature of any length but 64
// bytes is not.
bool ed25519_verify(std::span<const std::uint8_t, ED25519_KEY> key,
                    std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

struct Ed25519Pair {
    // The seed: zeroed when released.
    SecretBytes secret;
    Ed25519Public key{};
};

// A fresh pair from the system's random source; none when it will not give one.
std::optional<Ed25519Pair> ed25519_generate();

// The signature of `message` by the seed `secret`; none when the seed is not 32 bytes.
std::optional<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> secret,
                                                      std::span<const std::uint8_t> message);

}  // namespace base::crypto

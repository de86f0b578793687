#pragma once

// Sealing of queue rows for protected sections: keys derived from the section's 16-byte secret by
// HMAC-SHA-256 over fixed labels, and AES-256-GCM over one value with its purpose as associated
// data. A sealed value is the 12-byte nonce, the ciphertext and the 16-byte tag: always 28 bytes
// longer than the plain value.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "notebook/connection.hpp"
#include "onestore/protected_/crypto.hpp"

namespace notebook::queue {

using base::crypto::SecretBytes;
using Key = onestore::protected_::Key;

// Every stored row and payload name depends on these two texts: they never change.
inline constexpr std::string_view SEALING_LABEL = "Quillmere queue v1";
inline constexpr std::string_view PAYLOAD_NAME_LABEL = "Quillmere payload names v1";
static_assert(SEALING_LABEL.size() == 18 && PAYLOAD_NAME_LABEL.size() == 26);

// The purposes a value is sealed for; one does not open under the other.
inline constexpr std::string_view EDIT_PURPOSE = "edit";
inline constexpr std::string_view PAYLOAD_PURPOSE = "payload";

inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 16;
inline constexpr std::size_t SEAL_OVERHEAD = NONCE_SIZE + TAG_SIZE;

// The 32-byte key derived from the section secret for `label`.
SecretBytes derived(const Key& key, std::string_view label);
// Seals `plain` for `purpose` under a fresh nonce.
[[nodiscard]] Result<std::vector<std::uint8_t>> seal(const Key& key, std::string_view purpose,
                                                     std::span<const std::uint8_t> plain);
// Opens a sealed value; a truncated value, a wrong key or purpose and any changed bit fail.
[[nodiscard]] Result<SecretBytes> open(const Key& key, std::string_view purpose,
                                       std::span<const std::uint8_t> sealed);

}  // namespace notebook::queue

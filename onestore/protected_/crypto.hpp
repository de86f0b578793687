#pragma once

// Password protection of a section: the encryption key container with its agile descriptor
// (AES-128-CBC, SHA-1, 16-byte salts), the password key, and the section key it unwraps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "onestore/protected_/error.hpp"

namespace onestore::protected_::crypto {

using Bytes = std::span<const std::uint8_t>;
using base::crypto::SecretBytes;

inline constexpr std::size_t KEY_SIZE = 16;
inline constexpr std::size_t BLOCK_SIZE = 16;
inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t HASH_SIZE = base::crypto::SHA1_SIZE;

using Iv = std::array<std::uint8_t, BLOCK_SIZE>;
using Salt = std::array<std::uint8_t, SALT_SIZE>;
using BlockKey = std::array<std::uint8_t, 8>;

// The work limits of opening.
inline constexpr std::size_t MAX_CONTAINER = 65536;
inline constexpr std::size_t MAX_PASSWORD = 65536;
inline constexpr std::uint32_t MAX_SPIN_COUNT = 1000000;
inline constexpr std::size_t MAX_XML_NODES = 64;
// What new protection uses.
inline constexpr std::uint32_t NEW_SPIN_COUNT = 100000;

inline constexpr std::string_view ENCRYPTION_NAMESPACE =
    "http://schemas.microsoft.com/office/2006/encryption";
inline constexpr std::string_view PASSWORD_NAMESPACE =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The block keys of the password key encryptor.
inline constexpr BlockKey VERIFIER_INPUT_BLOCK = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
inline constexpr BlockKey VERIFIER_VALUE_BLOCK = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
inline constexpr BlockKey KEY_VALUE_BLOCK = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

// The key of one protected section. Copies are independent; each zeroes its cipher key when
// dropped.
struct Key {
    // Encrypts the section's payloads; always KEY_SIZE bytes.
    SecretBytes cipher_key = SecretBytes(KEY_SIZE);
    // The IV of every file payload. Not secret.
    Iv iv{};

    // Checks the container and its descriptor, verifies the password and unwraps the section
    // key. No container at all is refused as Unsupported.
    [[nodiscard]] static std::expected<Key, Error> open(std::optional<Bytes> container,
                                                        std::string_view password);

    // The plain bytes of an encrypted property-set record: its reference streams, then the
    // decrypted property set.
    [[nodiscard]] std::expected<SecretBytes, Error> property(Bytes record) const;
    // The file's bytes from a stored file-data payload.
    [[nodiscard]] std::expected<SecretBytes, Error> file(Bytes payload) const;

    std::span<const std::uint8_t, KEY_SIZE> key_bytes() const;
};

// The password hash: the salted, iterated SHA-1 of the password as UTF-16LE. The password must
// be well-formed UTF-8.
SecretBytes seed(const Salt& salt, std::string_view password, std::uint32_t spin_count);
// An AES key from the password hash and one of the block keys.
SecretBytes block(const SecretBytes& hash, const BlockKey& block_key);
// The IV of file payloads for a key-data salt.
Iv file_iv(const Salt& salt);

// A decimal u32 as descriptor attributes write it: Unicode white space around it, an optional
// leading "+", digits only.
std::optional<std::uint32_t> decimal(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace onestore::protected_::crypto

namespace onestore::protected_ {

// Fills its argument with random bytes, or returns false when it cannot.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// New or unlocked protection: the container exactly as stored in the file, and the key it
// unlocks for its password.
struct Key {
    std::shared_ptr<const std::vector<std::uint8_t>> descriptor;
    crypto::Key crypto_key;

    // New protection for `password`: fresh salts and section key from the system random
    // source, 100,000 spins.
    [[nodiscard]] static std::expected<Key, Error> create(std::string_view password);
    // The same, drawing from `random`.
    [[nodiscard]] static std::expected<Key, Error> create(std::string_view password,
                                                          const RandomSource& random);
};

}  // namespace onestore::protected_

#pragma once

// The stored layouts of encrypted property sets and file payloads, and the cipher that seals them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"

namespace onestore::protected_::crypto {

// Reference-stream header bits of a property-set record.
inline constexpr std::uint32_t STREAM_COUNT_MASK = 0x00FFFFFF;
inline constexpr std::uint32_t EXTENDED_STREAMS = 1u << 30;
inline constexpr std::uint32_t NO_OSID_STREAM = 1u << 31;

// The padding count a sealed property set of `body` bytes carries: its u16 count, the body and
// the padding make whole blocks.
constexpr std::size_t property_padding(std::size_t body) {
    return (BLOCK_SIZE - (body + 2) % BLOCK_SIZE) % BLOCK_SIZE;
}
// The padding after a file of `size` bytes and its u64 length.
constexpr std::size_t file_padding(std::size_t size) {
    return (BLOCK_SIZE - (size + 8) % BLOCK_SIZE) % BLOCK_SIZE;
}

// AES-128-CBC without padding, in place. An unaligned buffer is refused and left unchanged; an
// empty one succeeds unchanged.
[[nodiscard]] std::expected<void, Error> decrypt(std::span<const std::uint8_t, KEY_SIZE> key,
                                                 std::span<const std::uint8_t, BLOCK_SIZE> iv,
                                                 std::span<std::uint8_t> buffer);
// The same, encrypting. Callers pad first: an unaligned buffer is a broken invariant.
void encrypt(std::span<const std::uint8_t, KEY_SIZE> key,
             std::span<const std::uint8_t, BLOCK_SIZE> iv, std::span<std::uint8_t> buffer);

}  // namespace onestore::protected_::crypto

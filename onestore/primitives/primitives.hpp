#pragma once

#include <array>
#include <cstdint>
#include <span>

// Cryptographic primitives, behind our own small interface so that the library doing the work
// stays in one place.
namespace onestore::primitives {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> bytes);

}  // namespace onestore::primitives

#pragma once

// SipHash-2-4, a keyed 64-bit hash: cheap, and unpredictable to whoever lacks the key. Threads
// that back off draw their jitter from it, so that sections started together spread out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace base::crypto {

// The key as two 64-bit halves, the first one first (each little-endian, as SipHash reads them).
using SipKey = std::array<std::uint64_t, 2>;

// SipHash-2-4 of `bytes` under `key`; none when the library cannot give it.
[[nodiscard]] std::optional<std::uint64_t> siphash(const SipKey& key,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace base::crypto

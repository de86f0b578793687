#pragma once

// New GUIDs for new stores and spaces, from the system random source or a test's.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::write {

// Fills 16 bytes; false when the source fails. Tests hand in sources that fail on purpose.
using RandomSource = std::function<bool(std::span<std::uint8_t, 16> out)>;

// The system random source.
const RandomSource& system_random();

// A version-4 GUID in stored byte order: 16 fresh bytes with the version and variant marks set.
// Nothing is cached between draws.
[[nodiscard]] std::expected<revisions::Guid, store::Error> fresh_guid(
    const RandomSource& random = system_random());

}  // namespace onestore::write

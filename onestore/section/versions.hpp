#pragma once

// Page versions: the history context's version proxies, the identities a restore derives, and
// the last change of a revision.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section::versions {

using revisions::ExGuid;
using Mask = std::array<std::uint8_t, 16>;

// The masks a restore derives a version's identity from its content revision with, and the new
// proxy's identity from the version's. Any two different nonzero values serve: the derived
// identities are compared only within the running program. Chosen once, here.
inline constexpr Mask VERSION_MASK{0x51, 0x75, 0x69, 0x6C, 0x6C, 0x6D, 0x65, 0x72,
                                   0x65, 0x56, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E};
inline constexpr Mask PROXY_MASK{0x51, 0x75, 0x69, 0x6C, 0x6C, 0x6D, 0x65, 0x72,
                                 0x65, 0x50, 0x72, 0x6F, 0x78, 0x79, 0x2D, 0x31};

// The identity with its GUID bytes XORed with `mask`, its number kept.
ExGuid flipped(const ExGuid& id, const Mask& mask);

// The last-modified stamp and most recent author of a revision's metadata (root role 4).
[[nodiscard]] std::expected<std::pair<std::optional<std::uint64_t>, std::optional<ExGuid>>,
                            store::Error>
last_change(const write::LiveRevision& revision);

}  // namespace onestore::section::versions

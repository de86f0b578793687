#pragma once

// Fresh identities for new content: one random GUID at a time under a process-wide lock, numbered
// 1 to 255 before the next is drawn.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::page::text {

// Every fresh object identity of the process, from any thread: a random version-4 GUID shared by
// the numbers 1 to 255, then a new GUID. Fails only when the system random source does.
[[nodiscard]] std::expected<revisions::ExGuid, EditError> new_id();

// The generator's state; the process holds one, guarded by one lock, behind `new_id`.
struct IdentityState {
    // Whether `guid` may serve the next call.
    bool cached = false;
    revisions::Guid guid{};
    std::uint32_t next = 0;
};

// Fills 16 bytes; false when the source fails.
using RandomSource = std::function<bool(std::span<std::uint8_t, 16> out)>;

// The steps of `new_id` over an explicit state and random source, for callers that hold their
// own lock around `state` (tests). A failed draw leaves the state unchanged.
[[nodiscard]] std::expected<revisions::ExGuid, EditError> new_id_with(IdentityState& state,
                                                                      const RandomSource& source);

}  // namespace onestore::page::text

#pragma once

// Which stored items stay in place when a container's children are put in a new order: the
// longest chain of items whose stored order already agrees with the desired one, so that only the
// others move. Items that may not move (fixed) must be kept.

#include <cstddef>
#include <expected>
#include <functional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/error/error.hpp"

namespace onestore::op::lower {

// One stored item and its index in the desired order.
using Placed = std::pair<revisions::ExGuid, std::size_t>;

// The kept set of `pairs`, given in stored order: every item when the order agrees already; else
// the longest chain of ascending positions that no fixed item forbids, the earliest of equally
// long chains and, within a chain, the earliest predecessor. Refuses with `refusal` when fixed
// items would have to move. O(n log n).
[[nodiscard]] std::expected<std::set<revisions::ExGuid>, OpError> kept_set(
    std::span<const Placed> pairs, const std::function<bool(const revisions::ExGuid&)>& fixed,
    std::string_view refusal);

}  // namespace onestore::op::lower

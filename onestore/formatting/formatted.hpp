#pragma once

// Character formatting of a range of rich text changed in the store: the runs split at the range
// ends, each piece inside given a style that carries the change (an existing one where the result
// is the same, a new one otherwise), the run lists rewritten and the edit time stamped.

#include <cstdint>
#include <expected>
#include <map>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/op/op.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::active {
class ActivePage;
}
namespace onestore::write {
class PropertyObject;
}

namespace onestore::formatting {

using revisions::ExGuid;
using Changes = std::map<ExGuid, write::PropertyObject>;

// The changes that set `set` and clear `clear` over [start, end) of `target`; empty when the text
// already is so formatted. `allow_embedded` lets the range hold equations and embedded objects.
// New style objects take their GUIDs from `random`.
[[nodiscard]] std::expected<Changes, store::Error> formatted(
    const active::ActivePage& view, const ExGuid& target, std::uint32_t start, std::uint32_t end,
    std::span<const TextAttribute> set, std::span<const op::TextProperty> clear,
    bool allow_embedded, const write::RandomSource& random = write::system_random());

// Stamps `time` on every ancestor of `target` by `parents`, into `changes`.
[[nodiscard]] std::expected<void, store::Error> touch_ancestors(
    const std::map<ExGuid, objects::Object>& objects,
    const std::map<ExGuid, std::vector<ExGuid>>& parents, const ExGuid& target, std::uint32_t time,
    Changes& changes);

}  // namespace onestore::formatting

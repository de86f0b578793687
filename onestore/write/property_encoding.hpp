#pragma once

// Changing stored property sets: patches that keep every unchanged property byte for byte as
// stored, and the measures the writer takes of encoded sets.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::write {

using Bytes = std::span<const std::uint8_t>;
using create::ByteVector;
using create::PropertyList;

// `stored` with the root properties named by `replacements` given new values and `additions`
// appended; `extra_object_ids` (4-byte compact IDs) are the references inside an added array of
// sets (one at most when there are any) and join the object stream where that array is read. Only
// what changes is touched; with nothing to change the stored bytes come back as they are. The
// result is checked by the reader.
[[nodiscard]] std::expected<ByteVector, store::Error> patch_properties(
    Bytes stored, const PropertyList& replacements, const PropertyList& additions,
    Bytes extra_object_ids = {});

// The encoded length of every set (count, PropertyIDs, data), in the reader's order.
std::vector<std::uint64_t> property_set_lengths(
    const std::vector<std::vector<properties::Property>>& sets);

// The global ID table index of every compact ID the property set holds, set by set in the
// reader's order; neither sorted nor deduplicated.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, store::Error> table_entries(Bytes stored);

// The compact ID of (guid, n) through `table`: the lowest index that holds the GUID.
[[nodiscard]] std::expected<std::uint32_t, store::Error> compact(
    const revisions::Guid& guid, std::uint32_t n, const revisions::GlobalIdTable& table);

}  // namespace onestore::write

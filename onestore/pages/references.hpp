#pragma once

// Rewriting one reference-list property of an editable object: the lists that hold a section
// together (page series of the section node, page spaces of a page series, child lists).

#include <cstdint>
#include <expected>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::pages {

// Makes `property` (an array of object or object-space references) list `ids` in order,
// repeats included, entering their GUIDs into the object's table. On failure the table may
// already hold new entries: drop the object.
[[nodiscard]] std::expected<void, store::Error> set_references(
    write::PropertyObject& object, std::uint32_t property, std::span<const revisions::ExGuid> ids);

}  // namespace onestore::pages

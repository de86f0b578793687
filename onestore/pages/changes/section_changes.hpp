#pragma once

// Page-list edits of a section: pages moved, re-levelled or removed, turned into the objects of
// every space that changes. The page list is spread over the section node (its page series), each
// series (its page spaces and their metadata copies) and each page's own space; all of them are
// read and checked on every batch, and the pages regrouped into series afterwards.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::section {
class Section;
struct Space;
}  // namespace onestore::section

namespace onestore::pages {

// The changed objects of one object space.
using SpaceObjects = std::map<ExGuid, write::PropertyObject>;

// Per object space (ascending) the objects that change in it; spaces without a change are left out
// and a batch that changes nothing gives no entry. Edits or removals, not both.
[[nodiscard]] std::expected<std::vector<std::pair<ExGuid, SpaceObjects>>, store::Error>
section_changes(section::Section& section, std::span<const PageEdit> edits,
                std::span<const ExGuid> removals);

// The section's root space as the page-list changes read it: its roots, parsed elements and
// stored objects.
struct RootSpace {
    ExGuid space;
    std::map<std::uint32_t, ExGuid> roots;
    document::ElementMap elements;
    std::map<ExGuid, objects::Object> stored;
};

// The body of `section_changes` over the root space, the current page order and every object
// space of the section; empty change sets are kept.
[[nodiscard]] std::expected<std::map<ExGuid, SpaceObjects>, store::Error> page_changes(
    const RootSpace& root, const std::vector<ExGuid>& order,
    const std::map<ExGuid, section::Space>& spaces, std::span<const PageEdit> edits,
    std::span<const ExGuid> removals);

// The page identifier of page metadata: the first 16-byte NotebookManagementEntityGuid of its own
// property set.
[[nodiscard]] std::expected<Guid, store::Error> metadata_guid(const properties::PropertySets& sets);

}  // namespace onestore::pages

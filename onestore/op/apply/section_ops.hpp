#pragma once

// Section-level edits of an open section: pages created, imported and turned into conflict pages,
// the page list changed, the section coloured and page versions restored or deleted. Each one
// lands in the section's live revisions; nothing is committed here, and a failed step leaves what
// came before it for the batch's rollback.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::op::apply {

// Properties the conflict and version edits write; Booleans carry their value bit.
inline constexpr std::uint32_t HAS_CONFLICT_PAGES = store::property::HAS_CONFLICT_PAGES_TRUE;
inline constexpr std::uint32_t HAS_VERSION_PAGES = store::property::HAS_VERSION_PAGES_TRUE;
inline constexpr std::uint32_t CHILD_SPACES = store::property::CHILD_GRAPH_SPACE_ELEMENT_NODES;
inline constexpr std::uint32_t METADATA_ABOVE_SPACE =
    store::property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE;
inline constexpr std::uint32_t SECTION_COLOR = store::property::NOTEBOOK_COLOR;

// Carries out one section operation as `author`, the batch's edit time already set.
[[nodiscard]] Result apply_section(section::Section& section, std::string_view author,
                                   const SectionOp& op,
                                   const write::RandomSource& random = write::system_random());

// What `fill` writes into a new page made by page creation: `wanted` with the new page's title
// objects, title, creation time, margin origin and identity, and every drawing's size limits
// dropped (drawings keep their place). A new page without a title line is named by the automatic
// title of the wanted outlines.
page::Page fill_target(const page::Page& current, const page::Page& wanted);

// Writes the content of `wanted` into the new page `space` as page operations.
[[nodiscard]] Result fill(section::Section& section, std::string_view author, const ExGuid& space,
                          const page::Page& wanted,
                          const write::RandomSource& random = write::system_random());

// Marks the new page `space` made from `op.creation` as a read-only, deletable conflict page and
// highlights `highlight` as `wanted` names them (its title objects translated to the new page's).
[[nodiscard]] Result mark_conflict(section::Section& section, const ExGuid& space,
                                   const SectionOp::Conflict& op,
                                   std::span<const page::PageObject> wanted,
                                   std::span<const ExGuid> highlight);

// Hangs the conflict page `conflict` under `conflicted`, with the conflict metadata `metadata`
// placed in the conflicted page's space, and flags the conflicted page as having conflict pages.
[[nodiscard]] Result link_conflict(section::Section& section, const ExGuid& conflicted,
                                   const ExGuid& conflict, write::PropertyObject metadata);

// Sets or clears the Boolean `id` on the metadata of the page `space` and on the copy of it that
// the section's own space keeps, where it keeps one.
[[nodiscard]] Result flag_metadata(section::Section& section, const ExGuid& space, std::uint32_t id,
                                   bool set);

// The root of `role` in the live revision of `space`, valid until the space next changes.
struct LiveRoot {
    ExGuid id;
    const objects::Object* object = nullptr;
    const document::Element* element = nullptr;
};
[[nodiscard]] std::expected<LiveRoot, OpError> live_root(section::Section& section,
                                                         const ExGuid& space, std::uint32_t role);

// The object references the element's own property set holds under `id`; none when absent.
std::vector<ExGuid> object_list(const document::Element& element, std::uint32_t id);

// The identity under which the conflict metadata of the conflict page `conflict` lives in its
// conflicted page's space.
ExGuid conflict_metadata_id(const ExGuid& conflict);

}  // namespace onestore::op::apply

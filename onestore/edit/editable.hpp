#pragma once

// What every store-level edit of page content shares: the change set it hands to the section,
// the gate that refuses content outside the active page or marked read-only, and the cached
// titles refreshed after a structural edit.

#include <expected>
#include <initializer_list>
#include <map>

#include "onestore/active/active.hpp"
#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::edit {

// New objects and editable copies of changed ones, for `Section::apply_changes`; empty when
// nothing changes.
using ChangeSet = std::map<ExGuid, write::PropertyObject>;

// IsReadOnly, stored with its value bit set.
inline constexpr std::uint32_t READ_ONLY = store::property::IS_READ_ONLY_TRUE;
inline constexpr std::uint32_t CACHED_TITLE = store::property::CACHED_TITLE_STRING;
inline constexpr std::uint32_t CACHED_TITLE_FROM_PAGE =
    store::property::CACHED_TITLE_STRING_FROM_PAGE;
inline constexpr std::uint32_t LAST_MODIFIED_TIME = store::property::LAST_MODIFIED_TIME;

// Property values, little-endian.
create::ByteVector u32_value(std::uint32_t value);
create::ByteVector f32_value(float value);

// The property `id` of a stored object's own set, whatever its value bit; null when absent.
const properties::Property* own_property(const properties::PropertySets& sets, std::uint32_t id);

// Whether the element's own property set holds one of `ids`, each a stored id with its value bit.
bool holds_mark(const document::Element& element, std::initializer_list<std::uint32_t> ids);
// Whether the element's own property set holds the read-only mark.
bool marked_read_only(const document::Element& element);

// Refuses a target that lies under no page of `pages` or that, an ancestor on any path, or the
// page carries the read-only mark.
[[nodiscard]] std::expected<void, store::Error> check_editable(const document::ElementMap& elements,
                                                               const document::ParentMap& parents,
                                                               std::span<const ExGuid> pages,
                                                               const ExGuid& target);

// The parents of the one page `page` over `elements`, once `target` passed the gate against them.
[[nodiscard]] std::expected<document::ParentMap, store::Error> editable_parents(
    const document::ElementMap& elements, const ExGuid& page, const ExGuid& target);

// After a structural edit: when the page has no title line of its own, its metadata's cached
// title and the page's cached automatic title take the name `changes` give it. `document` is a
// copy of the view's, used up. `changes` must already edit the page node.
[[nodiscard]] std::expected<void, store::Error> update_title(const active::ActivePage& view,
                                                             document::Revision document,
                                                             ChangeSet& changes);

// Writes `name` into the page metadata's cached title and, for an automatic name, the page's
// cached title from its content (the empty text otherwise); `changes` must already edit the page.
[[nodiscard]] std::expected<void, store::Error> cache_title(const active::ActivePage& view,
                                                            const PageName& name,
                                                            ChangeSet& changes);

}  // namespace onestore::edit

#pragma once

// What every new content object of a page (a picture, an attached file, a drawing) shares with
// the others: its holder pointed at it, and its layout written as the difference from another.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/active/active.hpp"
#include "onestore/document/format.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::op::apply {

// Makes the holder of the new object `object` point at it, rebuilt from its stored form in `live`
// and put into `changes` in place of any entry there: the paragraph `target` takes it as its one
// content; without a target the page node of the one active page lists it last among its
// top-level objects. Both get LastModifiedTime `time`.
// A new object of `jcid` holding `list`, whose own identity `id` stands first in its table.
[[nodiscard]] std::expected<write::PropertyObject, store::Error> new_object(
    const revisions::ExGuid& id, const create::PropertyList& list, std::uint32_t jcid);

[[nodiscard]] std::expected<void, store::Error> hold(const active::ActivePage& live,
                                                     edit::ChangeSet& changes,
                                                     const revisions::ExGuid& object,
                                                     const std::optional<revisions::ExGuid>& target,
                                                     std::uint32_t time);

// The stored layout properties that turn `before` into `after`: the position, then the size
// (maximum width, maximum height, whether the user set it), each written whole or removed whole.
// The reserved width never changes.
struct LayoutValues {
    create::PropertyList set;
    std::vector<std::uint32_t> remove;
    friend bool operator==(const LayoutValues&, const LayoutValues&) = default;
};
[[nodiscard]] std::expected<LayoutValues, store::Error> layout_values(
    const document::Layout& before, const document::Layout& after);

// The extension a picture payload is stored under, by its leading bytes; nothing for a payload
// of no kind a picture may be. A metafile (EMF, WMF) is a picture only when `shown` (it has its
// PNG raster beside it), an XPS printout only when also `printed` (it has its printed page).
std::optional<std::string_view> picture_extension(std::span<const std::uint8_t> payload, bool shown,
                                                  bool printed);

// Puts into `changes` the file-data object `container` (JCID `jcid`) naming the payload stored
// under `payload` with `extension`, and makes `node`'s property `property` refer to it.
[[nodiscard]] std::expected<void, store::Error> contain(
    edit::ChangeSet& changes, write::PropertyObject& node, std::uint32_t property,
    const revisions::ExGuid& container, const revisions::Guid& payload, std::string_view extension,
    std::uint32_t jcid);

// Appends an attached file's icon size, when given, as the stored width and height.
[[nodiscard]] std::expected<void, store::Error> icon_size(const std::optional<page::Size>& size,
                                                          create::PropertyList& list);

// Whether the bytes begin as a PNG does.
bool is_png(std::span<const std::uint8_t> bytes);

}  // namespace onestore::op::apply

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
#include "onestore/create/properties.hpp"
#include "onestore/document/format.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"

namespace onestore::op::apply {

// Makes the holder of the new object `object` point at it, rebuilt from its stored form in `live`
// and put into `changes` in place of any entry there: the paragraph `target` takes it as its one
// content; without a target the page node of the one active page lists it last among its
// top-level objects. Both get LastModifiedTime `time`.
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
// of no kind a picture may be. An XPS printout is a picture only with its PNG raster and its
// printed page beside it.
std::optional<std::string_view> picture_extension(std::span<const std::uint8_t> payload,
                                                  bool printed_with_raster);

// Appends an attached file's icon size, when given, as the stored width and height.
[[nodiscard]] std::expected<void, store::Error> icon_size(const std::optional<page::Size>& size,
                                                          create::PropertyList& list);

// Whether the bytes begin as a PNG does.
bool is_png(std::span<const std::uint8_t> bytes);

}  // namespace onestore::op::apply

#pragma once

// The stored form of ink strokes: the path of one stroke, and stroke nodes with their shared
// pen styles written for a drawing's ink-data node.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "onestore/op/apply/writer.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {

// The property holding a stroke's path.
inline constexpr std::uint32_t PATH = store::property::INK_PATH;

// The stroke's points (and pressure levels) on the stored grid, as differences from the previous
// value, each sequence from 0: the count, then every difference, as unsigned LEB128 numbers of
// twice the magnitude, plus one when negative. Refuses a stroke without points, with points or
// a pen size that are not finite (or a pen size not above 0), or with a pressure list that is
// not one finite level per point.
[[nodiscard]] std::expected<create::PropertyEntry, store::Error> stroke_path(
    const page::ink::InkStroke& stroke);

// Stroke nodes for `strokes`, in order, with the style nodes they share within this call, put
// into `changes`; their indexes follow every index on the page `view`. Returns the compact
// identities `data` (the ink-data node) holds them by. `drawn_at` is a FILETIME.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, store::Error> write_strokes(
    const active::ActivePage& view, Changes& changes, write::PropertyObject& data,
    std::span<const std::pair<ExGuid, page::ink::InkStroke>> strokes, bool has_shape,
    std::uint64_t drawn_at, const write::RandomSource& random = write::system_random());

// The stored drawing `ink` made to list the strokes `kept` (already stored) and then `added`.
[[nodiscard]] std::expected<Changes, store::Error> strokes_changes(
    const active::ActivePage& view, const ExGuid& ink, std::span<const ExGuid> kept,
    std::span<const std::pair<ExGuid, page::ink::InkStroke>> added,
    const write::RandomSource& random = write::system_random());

// The ink-data objects of the handwritten words `inks`, each with its strokes, box and stored
// properties, put into `changes`, and the rich-text object `text` there made to name them in
// order, one per object character.
[[nodiscard]] std::expected<void, store::Error> inline_ink_changes(
    const active::ActivePage& view, Changes& changes, const ExGuid& text,
    std::span<const page::InlineInk> inks,
    const write::RandomSource& random = write::system_random());

}  // namespace onestore::op::apply

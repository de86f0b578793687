#pragma once

// What the PDF writer reads of a font file itself, bounded by the file's bytes: which glyphs its
// COLR table colours, the CIDs of a CID-keyed CFF face, the widest advance. Metrics, names and
// subsetting go through HarfBuzz; these are the few facts it does not give.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace draw::render::pdf {

// The table of face `face_index` with a four-character tag; nothing when the face has none.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> file,
                                                   std::uint32_t face_index, std::string_view tag);

// The glyphs of the COLR table's base glyph records (version 0) and base glyph list (version 1).
std::unordered_set<std::uint32_t> colr_base_glyphs(std::span<const std::uint8_t> colr);

// For a CID-keyed CFF table, the CID of every glyph (index = glyph id, from the charset); nothing
// for a name-keyed table or one that cannot be read.
std::optional<std::vector<std::uint16_t>> cff_cids(std::span<const std::uint8_t> cff);

// hhea's advanceWidthMax; 0 when the table is short.
std::uint16_t max_advance(std::span<const std::uint8_t> hhea);

}  // namespace draw::render::pdf

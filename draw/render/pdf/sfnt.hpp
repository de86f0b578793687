#pragma once

// What the PDF writer reads of a font file itself, bounded by the file's bytes: where a face's
// tables lie, which glyphs its COLR table colours, and the CIDs of a CID-keyed CFF face. Shaping
// metrics, names and subsetting go through HarfBuzz; these are the few facts it does not give.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace draw::render::pdf {

struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// One face of a font file: a single face (00 01 00 00, "OTTO", "true"; face index 0) or an entry
// of a "ttcf" collection. Nothing when the bytes hold no such face.
class Sfnt {
  public:
    static std::optional<Sfnt> open(std::span<const std::uint8_t> file, std::uint32_t face_index);

    // A table whose offset and length lie within the file.
    std::optional<std::span<const std::uint8_t>> table(std::string_view tag) const;

  private:
    explicit Sfnt(std::span<const std::uint8_t> file, std::size_t directory)
        : file_(file), directory_(directory) {}

    std::span<const std::uint8_t> file_;
    std::size_t directory_;
};

// The glyphs of the COLR table's base glyph records (version 0) and base glyph list (version 1).
std::unordered_set<std::uint32_t> colr_base_glyphs(std::span<const std::uint8_t> colr);

// For a CID-keyed CFF table, the CID of every glyph (index = glyph id, from the charset); nothing
// for a name-keyed table or one that cannot be read.
std::optional<std::vector<std::uint16_t>> cff_cids(std::span<const std::uint8_t> cff);

// hhea's advanceWidthMax; 0 when the table is short.
std::uint16_t max_advance(std::span<const std::uint8_t> hhea);

}  // namespace draw::render::pdf

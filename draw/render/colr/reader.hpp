#pragma once

// Our reader of the COLR (version 1) and CPAL tables: finds a glyph's paint graph and walks it
// into a `Painter`. FreeType 2.12 as Debian builds it leaves its COLR version-1 entry points
// empty, so the paint tables are read here, every offset checked against the table.
//
// The walk is bounded: a paint that is its own ancestor (a cycle), a graph deeper than
// MAX_DEPTH or one that visits more than MAX_PAINTS paints fails, as do variable paints (the
// glyph then takes the ordinary route).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "draw/render/colr/painter.hpp"

namespace draw::render::colr {

inline constexpr int MAX_DEPTH = 64;
inline constexpr std::uint32_t MAX_PAINTS = 65'536;

// CPAL palette 0 as straight-alpha floats (red/255, green/255, blue/255, alpha/255); empty when
// the table is missing or broken.
std::vector<Colour> palette(std::span<const std::uint8_t> cpal);

// Design-space bounds: x min, y min, x max, y max.
struct ClipBox {
    float x_min = 0;
    float y_min = 0;
    float x_max = 0;
    float y_max = 0;
    friend bool operator==(const ClipBox&, const ClipBox&) = default;
};

class ColrTable {
  public:
    // Borrows the table's bytes.
    explicit ColrTable(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Whether the glyph has a paint graph (a version-1 base glyph).
    bool is_base_glyph(std::uint32_t glyph) const { return base_paint(glyph).has_value(); }
    // The glyph's clip box from the clip list, at the default location.
    std::optional<ClipBox> clip_box(std::uint32_t glyph) const;
    // Walks the glyph's graph into the painter, wrapped in its clip box when it has one; false
    // when the graph cannot be painted (a broken table, a cycle, too deep or too large, a
    // variable paint) or the painter failed.
    bool paint(std::uint32_t glyph, Painter& painter) const;

  private:
    friend class Walk;
    // Absolute offset of the glyph's root paint.
    std::optional<std::uint32_t> base_paint(std::uint32_t glyph) const;
    // Absolute offset of a version-1 header field's subtable, when the table has one there.
    std::optional<std::uint32_t> subtable(std::size_t field) const;

    std::span<const std::uint8_t> bytes_;
};

}  // namespace draw::render::colr

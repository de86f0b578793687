#pragma once

// The keyboard moves and colour arithmetic of the galleries and pickers, apart from drawing:
// which cell an arrow key highlights, what a chosen cell means, and the picker's colour
// conversions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/render/geometry.hpp"
#include "ui/lib/event.hpp"
#include "ui/popup/stack.hpp"

namespace ui::popup {

struct GallerySection {
    std::string_view heading;  // empty: none
    std::size_t count = 0;
    std::size_t columns = 1;
    float cell_width = 0;
    float cell_height = 0;
    bool rule = false;
};

// The cell an arrow moves the gallery's highlight to. Without a highlight the move starts from
// the first selected cell, else from cell 0; the step up and down is the column count of the
// section holding the start.
std::size_t gallery_move(std::span<const GallerySection> sections, NamedKey arrow,
                         std::optional<std::size_t> highlighted,
                         std::span<const std::size_t> selected);

// The colour grid: `labels` text rows above swatches in rows of `columns`.
std::size_t grid_move(std::size_t labels, std::size_t swatches, std::size_t columns,
                      NamedKey arrow, std::size_t highlighted);

// The table picker: 10 columns by 8 rows, index = row × 10 + column.
std::size_t table_move(NamedKey arrow, std::size_t highlighted);
std::pair<std::size_t, std::size_t> table_size(std::size_t cell);  // (columns, rows)
std::string table_label(std::size_t columns, std::size_t rows);    // "4x3 Table"

// Hue in degrees (0..360), saturation and lightness (0..1): the colour picker's state.
using Hsl = ui::Hsl;

// HSL to 0x00BBGGRR, each channel rounded half away from zero.
std::uint32_t from_hsl(const Hsl& hsl);
// 0x00BBGGRR to HSL, as the picker starts from a colour.
Hsl to_hsl(std::uint32_t colour);
// "#RRGGBB" of 0x00BBGGRR, and of a linear colour converted to sRGB bytes.
std::string hex(std::uint32_t colour);
std::string hex(const draw::render::Color& linear);
// The linear colour of 0x00BBGGRR, alpha 1.
draw::render::Color linear(std::uint32_t colour);

}  // namespace ui::popup

#pragma once

// The drawing primitives of a page's parts, appended to a caller's list in stacking order: later
// primitives cover earlier ones. Positions come from the layouts, colours from the paper, text
// through the layouts' glyph runs and tag icons from the tag art. Primitives borrow the layouts,
// the rasters and the layer texts, which must not change until the list is drawn.

#include <map>
#include <span>
#include <vector>

#include "canvas/gpu/page/picture.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/gpu/paper.hpp"
#include "canvas/gpu/tag_art.hpp"
#include "canvas/outline/outline.hpp"
#include "draw/render/primitive.hpp"
#include "onestore/page/ink/ink.hpp"

namespace canvas::gpu::page {

using Primitives = std::vector<draw::render::Primitive>;

// Text in a table cell may reach this far past the cell's left and right edges.
inline constexpr float CELL_CLIP_LEFT = 2.7F;
inline constexpr float CELL_CLIP_RIGHT = 4.62F;
// Backgrounds are drawn for paragraphs this near the visible band.
inline constexpr float BAND_SLACK = 72.0F;
// The opacity of a disabled tag's icon.
inline constexpr float DISABLED_TAG_OPACITY = 0.45F;

// A box for what cannot be shown: a 1-point border slightly darker than its fill, both leaning
// towards the ink.
void append_placeholder(const Rect& rect, const Paper& paper, Primitives& out);

// Every stroke of a drawing and of its nested groups, parents first, at `origin`. Strokes
// without a colour take the paper's ink; stored colours are adapted to the paper (black ink
// stays visible on dark paper), highlighters keep theirs, as text highlights do. Nearly
// collinear points of equal pressure become one segment.
void append_ink(const onestore::page::ink::Ink& ink, Point origin, const Paper& paper,
                Primitives& out);

// Each bordered table: a rounded outline around it and rules between its cells.
void append_table_primitives(std::span<const outline::TableLayout> tables, Point origin,
                             const Paper& paper, Primitives& out);

// The icons of tables, then of objects, in their tag column.
void append_block_tag_primitives(const outline::OutlineLayout& layout, Point origin,
                                 const tag_art::TagArt& art, Primitives& out);

// Paragraph shading and text highlights of the paragraphs near [band_top, band_bottom] (the
// outline's own coordinates), clipped to their table cells.
void append_background_primitives(const outline::OutlineLayout& layout, Point origin,
                                  float band_top, float band_bottom, const Paper& paper,
                                  Primitives& out);

// Paragraph `index`: its text, its equations, its list markers and its tags.
void append_paragraph_primitives(const outline::OutlineLayout& layout, std::size_t index,
                                 Point origin, const Rgba& text, const tag_art::TagArt& art,
                                 Primitives& out);

// One picture, file, ink drawing or placeholder of an outline at `origin`, or at the preview's
// rectangle when the preview names it.
void append_object(const std::map<ExGuid, picture::Picture>& pictures,
                   const outline::ObjectLayout& object, Point origin, const ObjectPreview& preview,
                   const Paper& paper, Primitives& out);

// The paragraph and every object of one outline in the page view's order, the backgrounds of
// those near the band only.
void append_outline(const outline::OutlineLayout& layout, Point origin, float band_top,
                    float band_bottom, const std::map<ExGuid, picture::Picture>& pictures,
                    const Paper& paper, const tag_art::TagArt& art, Primitives& out);

}  // namespace canvas::gpu::page

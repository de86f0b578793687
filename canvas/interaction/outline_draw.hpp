#pragma once

// An editable outline drawn with what the page view adds to it: find-on-page hits, the
// selection, the input-method underline and the caret around the outline's own drawing.

#include <expected>
#include <map>
#include <span>

#include "canvas/editor/text_outline.hpp"
#include "canvas/gpu/page/picture.hpp"
#include "canvas/gpu/page/primitives.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {

struct DrawContext {
    Colours colours;
    // Top and bottom of the visible rectangle, page points.
    float band_top = 0;
    float band_bottom = 0;
    // 0 hides the caret.
    float caret_alpha = 0;
    float pixels_per_point = POINT_PIXELS;
    // One logical pixel in points.
    float u = 1;
    const gpu::tag_art::TagArt* art = nullptr;
    const std::map<ExGuid, gpu::page::picture::Picture>* pictures = nullptr;
    // Find-on-page hits; those of other outlines are skipped.
    std::span<const Match> matches;
};

// With a view, its editor's selection and caret in this outline; without one, the whole outline
// selected when `whole` is set.
[[nodiscard]] std::expected<void, onestore::page::text::EditError> append_outline(
    const PageView* view, bool whole, const editor::TextOutline& outline,
    const outline::OutlineLayout& layout, Vec2 position, const DrawContext& context,
    gpu::page::Primitives& out);

}  // namespace canvas::interaction

/*
 * Walks a page's objects once and turns them into the regions and paragraph tops that reading
 * order works on, in page coordinates. page_regions picks the objects and handles pictures and
 * drawings itself; add_outline stacks an outline's paragraphs with a running cursor to find its
 * marks and height. Objects whose rectangle can't be used are left out, while stored positions
 * that are missing or not finite fall back to 0. Regions keep the order of the page's objects.
 */
#pragma once

// The reading-view regions of a real page, near enough to order them: each body outline at its
// stored place, as tall as its text laid out at its width (468 points when it sets none), marked
// by its lines; each picture of the page and each drawing at its rectangle. The outline layout,
// which would give the outlines' frames exactly, does not exist yet, so paragraphs here are not
// indented and tables count as one line per row.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/reading/order.hpp"
#include "onestore/page/page.hpp"

namespace canvas::testing {

// The tops are keyed by outline id; pictures and drawings have a region but no entry there.
struct PageRegions {
    std::vector<reading::Region> regions;
    reading::ParagraphTops tops;
};

// NaN and infinity count as missing, so one bad stored number cannot spread through the sums built
// on it.
inline float stored_or(const onestore::document::Compact<float>& value, float fallback) {
    return value && std::isfinite(*value) ? *value : fallback;
}

inline void add_outline(const onestore::page::Outline& outline, layout::TextEngine& engine,
                        PageRegions& out) {
    constexpr float LINE = 14.0F;
    const float x = stored_or(outline.layout.x, 0);
    const float y = stored_or(outline.layout.y, 0);
    float width = stored_or(outline.layout.max_width, 468.0F);
    // Catches zero, negative and tiny widths, at which text could not be wrapped sensibly.
    if (!(width > 1)) width = 468.0F;
    reading::Region region;
    region.id = outline.id;
    region.kind = reading::BlockKind::Text;
    std::vector<float> tops;
    float cursor = 0;
    for (const auto& paragraph : outline.paragraphs) {
        // Taken before the cursor moves past the paragraph. Nested paragraphs add height but no
        // top of their own.
        if (!paragraph.parent) tops.push_back(y + cursor);
        const auto& content = paragraph.content;
        if (const auto* text = content.get_if<onestore::page::TextObject>()) {
            // Text that fails to lay out still takes one line of height, so what follows does not
            // slide up over it, but leaves no mark.
            auto laid = engine.layout_with(text->text, width, {});
            if (!laid) {
                cursor += LINE;
                continue;
            }
            const auto& lines = laid->layout->lines();
            // Offsets and advances come from the shaped lines, tops and heights from the line
            // boxes; the shorter list ends the walk.
            for (std::size_t i = 0; i < laid->lines.size() && i < lines.size(); ++i) {
                const auto& box = laid->lines[i];
                const float x0 = x + lines[i].offset;
                const float x1 =
                    x0 + static_cast<float>(lines[i].advance - lines[i].trailing_whitespace);
                const float y0 = y + cursor + box.top;
                // A line with nothing but trailing whitespace gives no mark, though its height
                // still counts below.
                if (x0 < x1) region.marks.push_back({x0, y0, x1, y0 + box.height});
            }
            // Line tops count from the paragraph's start, so the last line's bottom is the whole
            // height: top 28 and height 14 move the cursor by 42.
            if (!laid->lines.empty()) cursor += laid->lines.back().top + laid->lines.back().height;
        } else if (const auto* image = content.get_if<onestore::page::Image>()) {
            const float h = image->size ? image->size->height : LINE;
            const float w = image->size ? image->size->width : width;
            if (h > 0 && w > 0) region.marks.push_back({x, y + cursor, x + w, y + cursor + h});
            cursor += std::isfinite(h) && h > 0 ? h : LINE;
        } else if (const auto* table = content.table()) {
            // Three rows make 42 points; a table without rows still takes one line.
            const float h = LINE * static_cast<float>(std::max<std::size_t>(table->rows.size(), 1));
            region.marks.push_back({x, y + cursor, x + width, y + cursor + h});
            cursor += h;
        } else {
            cursor += LINE;
        }
    }
    // Built only now, as the cursor holds the outline's full height once the loop is done.
    region.rect = {x, y, x + width, y + cursor};
    out.tops[outline.id] = std::move(tops);
    out.regions.push_back(std::move(region));
}

inline PageRegions page_regions(const onestore::page::Page& page, layout::TextEngine& engine) {
    PageRegions out;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            if (!outline->title) add_outline(*outline, engine, out);
        } else if (const auto* image = std::get_if<onestore::page::Image>(&object.value)) {
            if (image->background || !image->size) continue;
            const float x = stored_or(image->layout.x, 0), y = stored_or(image->layout.y, 0);
            const reading::Rect rect{x, y, x + image->size->width, y + image->size->height};
            // Written as a negation so that NaN corners, which fail each comparison, are dropped
            // along with empty rectangles.
            if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) continue;
            out.regions.push_back({image->id, rect, reading::BlockKind::Picture, {rect}});
        } else if (const auto* ink = std::get_if<onestore::page::ink::Ink>(&object.value)) {
            const auto bounds = ink->bounds();
            if (!bounds) continue;
            // The ink's bounds are relative to its stored place, so both are added.
            const float x = stored_or(ink->layout.x, 0) + bounds->left;
            const float y = stored_or(ink->layout.y, 0) + bounds->top;
            const reading::Rect rect{x, y, x + bounds->width, y + bounds->height};
            if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) ||
                !std::isfinite(rect.y1))
                continue;
            out.regions.push_back({ink->id, rect, reading::BlockKind::Ink, {rect}});
        }
    }
    return out;
}

}  // namespace canvas::testing

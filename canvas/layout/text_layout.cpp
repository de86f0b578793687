/*
 * Answers position queries and emits glyph runs by pairing two parallel lists: the shaped lines of
 * `layout` and the line boxes in `lines`, matched by index. Horizontal positions come from the
 * shaped text and vertical ones from the boxes, so raising the boxes moves carets, selections and
 * drawn runs without reshaping. Hit tests and carets need a layout and at least one line box,
 * while a walk over a missing layout simply visits nothing. Drawing goes from runs through walk to
 * visit_run, which builds one record per run from its glyphs, its box and the paint of its span.
 */
#include "canvas/layout/text_layout.hpp"

#include <algorithm>
#include <cmath>

#include "base/invariant/invariant.hpp"
#include "draw/render/colour.hpp"

namespace canvas::layout {
namespace {

// The lowest byte is red and the top byte is ignored: 0x00FF8000 gives red 0, green 128, blue 255.
draw::render::Color colour_of(std::uint32_t colorref) {
    return draw::render::srgb(static_cast<std::uint8_t>(colorref & 0xFF),
                              static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
                              static_cast<std::uint8_t>((colorref >> 16) & 0xFF));
}

}  // namespace

// Restacks the boxes from 0, keeping each baseline's distance from its top. With a minimum of 20,
// heights 10 and 30 become 20 and 30, with tops at 0 and 20. A height of 0 returns before the
// restacking and leaves the tops as they were.
std::expected<void, LayoutError> TextLayout::minimum_line_height(float height) {
    if (!std::isfinite(height) || height < 0)
        return std::unexpected(LayoutError{LayoutError::Kind::InvalidSpacing});
    if (height == 0 || lines.empty()) return {};
    double top = 0;
    for (auto& line : lines) {
        // Must be read before line.top is overwritten below.
        const float ascent = line.baseline - line.top;
        line.height = std::max(line.height, height);
        line.top = static_cast<float>(top);
        line.baseline = static_cast<float>(top + ascent);
        top += line.height;
        // Tested as a float because the boxes store floats: the double total can still be finite
        // when the float no longer is.
        if (!std::isfinite(static_cast<float>(top)))
            return std::unexpected(LayoutError{LayoutError::Kind::InvalidSpacing});
    }
    return {};
}

TextPosition TextLayout::hit_test(float x, float y) const {
    std::size_t line = 0;
    if (!std::isnan(y)) {
        line = static_cast<std::size_t>(
            std::ranges::partition_point(
                lines, [&](const LineBox& box) { return box.top + box.height <= y; }) -
            lines.begin());
    }
    // A y below the last box passes every line and is brought back to the last one.
    line = std::min(line, lines.size() - 1);
    const auto hit = layout->cluster_at_point(static_cast<std::uint32_t>(line), x);
    if (!hit) return {text->size(), TextAffinity::Downstream};
    // The grapheme under x, also inside a ligature.
    const auto& cluster = layout->clusters()[hit->cluster];
    // In right-to-left text the left half is the logical end of the grapheme, so the offsets swap
    // sides compared with the case below.
    if (cluster.right_to_left) {
        return hit->left_half ? TextPosition{hit->end, TextAffinity::Upstream}
                              : TextPosition{hit->start, TextAffinity::Downstream};
    }
    if (hit->left_half) return {hit->start, TextAffinity::Downstream};
    const auto& library_line = layout->lines()[cluster.line];
    // The cluster that ends a hard-broken line yields its start even from its right half, since
    // the offset after the break belongs to the next line.
    if (library_line.hard_break && hit->end == library_line.end)
        return {hit->start, TextAffinity::Downstream};
    return {hit->end, TextAffinity::Upstream};
}

// Takes x from the shaped layout, finds which shaped line the caret's top falls in, then replaces
// both y values with those of the box at that index.
Rect TextLayout::caret(std::size_t offset, TextAffinity affinity, float width) const {
    const bool upstream = affinity == TextAffinity::Upstream;
    const auto geometry = layout->caret(offset, upstream, width);
    Rect rect{geometry.x0, geometry.y0, geometry.x1, geometry.y1};
    // After the logically last character of a right-to-left line the caret stays at that
    // line's left end.
    if (upstream && offset > 0) {
        if (const auto index = layout->cluster_at_byte(offset - 1)) {
            const auto& cluster = layout->clusters()[*index];
            const auto previous = layout->visual_previous(*index);
            // A visual predecessor on another line means this cluster is the leftmost of its own
            // line.
            if (cluster.right_to_left && previous &&
                layout->clusters()[*previous].line != cluster.line) {
                rect.x0 = layout->boundary_x(*index, offset);
                rect.x1 = rect.x0 + width;
                // The shaped line's top, not the box's, because the search below compares against
                // shaped bottoms.
                rect.y0 = layout->lines()[cluster.line].top;
            }
        }
    }
    const auto& library = layout->lines();
    std::size_t line = library.size() - 1;
    for (std::size_t i = 0; i < library.size(); ++i) {
        if (library[i].bottom > rect.y0) {
            line = i;
            break;
        }
    }
    line = std::min(line, lines.size() - 1);
    rect.y0 = lines[line].top;
    rect.y1 = double(lines[line].top) + lines[line].height;
    return rect;
}

std::vector<Rect> TextLayout::selection(const TextSelection& selection) const {
    std::vector<Rect> rects;
    for (const auto& piece : layout->selection(selection.anchor.offset, selection.focus.offset)) {
        // Pieces are numbered by shaped line, and one without a line box has no height to take.
        if (piece.line >= lines.size()) continue;
        const auto& box = lines[piece.line];
        rects.push_back({piece.x0, box.top, piece.x1, double(box.top) + box.height});
    }
    return rects;
}

draw::text::EditableText TextLayout::editable() const {
    std::vector<draw::edit::Line> boxes;
    const auto& library = layout->lines();
    for (std::size_t i = 0; i < lines.size() && i < library.size(); ++i) {
        // The second value is the bottom edge, not the height. The hard break flag exists only on
        // the shaped line.
        boxes.push_back({lines[i].top, lines[i].top + lines[i].height, lines[i].start, lines[i].end,
                         library[i].hard_break});
    }
    return draw::text::EditableText(layout, std::move(boxes));
}

void TextLayout::runs(const std::function<void(const draw::render::text::GlyphRun&)>& visit) const {
    const RunResult walked = walk([&](const draw::render::text::GlyphRun& run) -> RunResult {
        visit(run);
        return {};
    });
    quillmere_invariant(walked.has_value(), "A visitor that never stops finishes the walk");
}

TextLayout::RunResult TextLayout::walk(const RunVisitor& visit) const {
    if (!layout) return {};
    const auto count = std::min(lines.size(), layout->lines().size());
    // One set of buffers serves the whole walk; visit_run clears the glyphs and decorations but
    // keeps their capacity.
    RunBuffers buffers;
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& item : layout->lines()[i].items) {
            const auto* index = std::get_if<std::uint32_t>(&item);
            if (index == nullptr) continue;  // an inline space draws nothing here
            if (auto visited = visit_run(layout->runs()[*index], lines[i], visit, buffers);
                !visited)
                return visited;
        }
    }
    return {};
}

TextLayout::RunResult TextLayout::visit_run(const draw::text::GlyphRun& run, const LineBox& box,
                                            const RunVisitor& visit) const {
    RunBuffers buffers;
    return visit_run(run, box, visit, buffers);
}

TextLayout::RunResult TextLayout::visit_run(const draw::text::GlyphRun& run, const LineBox& box,
                                            const RunVisitor& visit, RunBuffers& buffers) const {
    // Comes before the paint check, so an empty run needs no paint and never reaches the visitor.
    if (run.glyphs.empty()) return {};
    quillmere_invariant(paint != nullptr && run.style < paint->size(),
                        "Every shaped run has the paint of its span");
    const auto& font = *layout->fonts()[run.font];
    const SpanPaint& span = (*paint)[run.style];
    // y grows downwards, so a positive shift is subtracted: baseline 30 with shift 4 gives 26, and
    // a glyph with y = 2 then sits at 24. The underline and strike start from the same shifted
    // baseline.
    const float baseline = box.baseline - span.brush.shift;
    auto& glyphs = buffers.glyphs;
    glyphs.clear();
    for (const auto& glyph : run.glyphs)
        glyphs.push_back({glyph.id, run.x + glyph.x, baseline - glyph.y});

    // A highlight of 0 is no highlight; highlighted text without a colour of its own is black,
    // whatever the theme's text colour, so that it stays legible on the marker.
    const auto highlight = span.brush.highlight.value_or(0);
    // Stays unset when the span has neither a highlight nor a colour, which leaves the choice to
    // whoever draws the run.
    std::optional<draw::render::Color> color;
    if (highlight != 0)
        color = colour_of(span.brush.color.value_or(0));
    else if (span.brush.color)
        color = colour_of(*span.brush.color);

    auto& decorations = buffers.decorations;
    decorations.clear();
    // Converts font units to the run's size. At size 10 with 2000 units per em the scale is 0.005,
    // so an underline offset of -200 lands 1 below the baseline.
    const float scale = run.size / static_cast<float>(font.units_per_em());
    const auto& m = font.metrics();
    if (span.underline)
        decorations.push_back({color, run.x, baseline - m.underline_offset * scale, run.advance,
                               m.underline_size * scale});
    if (span.strike)
        decorations.push_back({color, run.x, baseline - m.strikeout_offset * scale, run.advance,
                               m.strikeout_size * scale});

    auto& clusters = buffers.clusters;
    // Gives the run's byte range in the whole text. For bytes 5 to 9, out.text holds those four
    // bytes and text_start keeps the 5.
    const auto [run_start, run_end] = layout->run_bytes(run, clusters);
    draw::render::text::GlyphRun out;
    if (run.skew != 0) out.synthetic_oblique = static_cast<float>(run.skew);
    out.synthetic_bold = run.synthetic_bold;
    out.font = font.blob();
    out.font_index = font.index();
    out.font_size = run.size;
    out.glyphs = glyphs;
    out.decorations = decorations;
    out.text = std::string_view(*text).substr(run_start, run_end - run_start);
    out.clusters = clusters;
    out.text_start = static_cast<std::uint32_t>(run_start);
    out.right_to_left = layout->right_to_left();
    // Top and height are those of the box, so they include any extra room from a minimum line
    // height.
    out.line_top = box.top;
    out.line_height = box.height;
    out.color = color;
    if (highlight != 0) {
        const auto h = colour_of(highlight);
        out.background = draw::render::Rgb{h[0], h[1], h[2]};
    }
    return visit(out);
}

}  // namespace canvas::layout

/*
 * Turns laid-out outlines, ink and objects into a flat list of draw primitives, where a later
 * entry is painted over an earlier one. `append_outline` fixes that order for a whole outline, and
 * the other append functions each add one layer or one element, shifting layout coordinates by the
 * given origin. Text and image primitives point into the layouts and pictures they came from, so
 * those must stay in place as long as the list is used. `InkPieces` and `GrowingStroke` keep ink
 * primitives between calls, so that unchanged strokes needn't be walked again.
 */
#include "canvas/gpu/page/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace canvas::gpu::page {
namespace {

using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;
using outline::CellLayout;
using outline::OutlineLayout;
using outline::ParagraphTag;

// A page with a folded corner, for files without a preview picture.
constexpr std::string_view FILE_ICON =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><defs>"
    "<linearGradient id=\"sheet\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"#eef1f5\"/>"
    "</linearGradient>"
    "<linearGradient id=\"fold\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#f4f6f9\"/><stop offset=\"1\" stop-color=\"#d3dae3\"/>"
    "</linearGradient></defs>"
    "<path d=\"M3.5 2.25L10 2.25L13.5 5.75L13.5 15.25L3.5 15.25Z\" fill=\"#000000\" "
    "fill-opacity=\"0.12\"/>"
    "<path d=\"M3.5 1.5L10 1.5L13.5 5L13.5 14.5L3.5 14.5Z\" fill=\"url(#sheet)\" "
    "stroke=\"#a3acb8\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>"
    "<path d=\"M10 1.5L10 5L13.5 5Z\" fill=\"url(#fold)\" stroke=\"#a3acb8\" "
    "stroke-width=\"0.8\" stroke-linejoin=\"round\"/></svg>";
// Icons take a list of layers, so the single drawing is wrapped in an array. Its static lifetime
// lets the primitive refer to it without a copy.
constexpr std::string_view FILE_ICON_LAYERS[] = {FILE_ICON};

// Per channel a · page + b · ink, alpha 1.
Color mix(const Paper& paper, const Rgba& a, float b) {
    // With a = 0.366 and b = 0.634, a page of 1 and ink of 0 give 0.366, while a page of 0 and ink
    // of 1 give 0.634; one pair of factors thus serves light and dark paper. The fourth value of
    // `a` is not read.
    return {a[0] * paper.page[0] + b * paper.ink[0], a[1] * paper.page[1] + b * paper.ink[1],
            a[2] * paper.page[2] + b * paper.ink[2], 1};
}

Color rgba(const Rgba& c) {
    return {c[0], c[1], c[2], c[3]};
}

void fill(float x0, float y0, float x1, float y1, const Color& colour, Primitives& out) {
    out.push_back(Primitive::Rect{Bounds{x0, y0, x1, y1}, colour});
}

void icon(TagLayers layers, float x, float y, float size, bool disabled, Primitives& out) {
    Primitive::Icon p;
    p.sources = layers;
    p.position = {x, y};
    p.current = {1, 1, 1};
    p.opacity = disabled ? DISABLED_TAG_OPACITY : 1.0F;
    p.size = size;
    out.push_back(p);
}

void tag_icons(std::span<const ParagraphTag> tags, float column, float dx, float dy,
               const tag_art::TagArt& art, Primitives& out) {
    // The tag's own x counts from the tag column, which in turn counts from the outline's origin.
    for (const auto& tag : tags)
        icon(art.sources(tag), column + dx + tag.origin[0], dy + tag.origin[1], tag.size,
             tag.disabled, out);
}

// The table cell holding paragraph `index`: the last table with one wins.
const CellLayout* cell_of(const OutlineLayout& layout, std::size_t index) {
    for (auto table = layout.tables.rbegin(); table != layout.tables.rend(); ++table) {
        // Relies on cells sorted by `end_paragraph`, which is exclusive. With cells [0, 2) and [2,
        // 5), index 2 passes over the first and finds the second. The check of `first_paragraph`
        // then rejects an index that lies before the cell found.
        const auto cell = std::ranges::partition_point(
            table->cells, [&](const CellLayout& c) { return c.end_paragraph <= index; });
        if (cell != table->cells.end() && cell->first_paragraph <= index) return &*cell;
    }
    return nullptr;
}

// min and max that keep the other value when one is NaN.
float low(float a, float b) {
    // `std::min` alone would give an answer that depends on the argument order when one side is
    // NaN. If both are NaN, so is the result.
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
float high(float a, float b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

// How one stroke is drawn: its colour, its tip and its pen's size.
struct StrokeStyle {
    Color colour{};
    bool highlighter = false;
    bool round = true;
    float width = 0;
    float height = 0;
    float pen = 0;
};

// Every stroke field read here has to be compared in `same_style` too, or a growing stroke would
// keep primitives in its old style.
StrokeStyle style_of(const onestore::page::ink::InkStroke& stroke, const Paper& paper) {
    StrokeStyle style;
    style.highlighter = stroke.raster_operation == std::uint8_t{9};
    Rgba c = paper.ink;
    // A highlighter keeps its stored colour as it is, whereas a pen's colour is adapted to the
    // paper. A stroke without a colour takes the paper's ink.
    if (stroke.color)
        c = style.highlighter ? colorref(*stroke.color) : paper.tint(colorref(*stroke.color));
    // Transparency counts the other way round from alpha: 51 of 255 gives 0.8, and no value gives
    // 1.
    if (!style.highlighter) c[3] = 1.0F - float(stroke.transparency.value_or(0)) / 255.0F;
    style.colour = rgba(c);
    style.round = stroke.pen_tip != std::uint8_t{1};
    style.width = stroke.width;
    style.height = stroke.height;
    style.pen = high(stroke.width, stroke.height);
    return style;
}

float pressure_factor(const onestore::page::ink::InkStroke& stroke, std::size_t k) {
    // Pressure 0 gives 0.25, 0.5 gives 1 and 1 gives 1.75. Points beyond the end of the pressure
    // list count as 1, so a stroke without pressure has an even width.
    return k < stroke.pressure.size() ? stroke.pressure[k] * 1.5F + 0.25F : 1.0F;
}

void emit(const StrokeStyle& s, Point a, float fa, Point b, float fb, Primitives& out) {
    const draw::render::Point from{a[0], a[1]}, to{b[0], b[1]};
    if (s.highlighter) {
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float length = std::hypot(dx, dy);
        // The tip is a width by height box, so the thickness depends on the direction: a
        // horizontal segment gets the tip's height, a vertical one its width, and a slanted one a
        // mix. A segment without length counts as horizontal, which also avoids dividing by 0.
        const float wx = length == 0 ? 0 : std::fabs(dy) / length;
        const float wy = length == 0 ? 1 : std::fabs(dx) / length;
        out.push_back(
            Primitive::Highlight{s.colour, from, to, (fa + fb) / 2 * (s.width * wx + s.height * wy)});
    } else if (fa == fb) {
        // The factors are equal in this branch, so their mean is simply that factor.
        out.push_back(Primitive::Line{from, to, (fa + fb) / 2 * s.pen, s.colour, s.round});
    } else {
        out.push_back(Primitive::Taper{from, to, fa * s.pen, fb * s.pen, s.colour, s.round});
    }
}

// Takes the next point `p` (pressure factor `fk`) of a stroke: the open segment is drawn when
// `p` does not carry it on.
void step(const StrokeStyle& s, StrokeWalk& w, Point p, float fk, Primitives& out) {
    // The walk holds one open segment from `start` to `end` that has not been drawn yet. Dropping
    // means that `end` is forgotten and the segment stretches straight to `p`, which saves a
    // primitive for nearly collinear points.
    bool drop = false;
    // Points merge only while all three factors agree, since a change of pressure has to show as a
    // taper. A segment still without length takes any `p`, because there is nothing to draw yet.
    if (w.end == w.start || (fk == w.fe && w.fe == w.fs)) {
        const float dx = p[0] - w.start[0], dy = p[1] - w.start[1];
        const float ex = w.end[0] - w.start[0], ey = w.end[1] - w.start[1];
        const float d2 = dx * dx + dy * dy;
        if (d2 == 0) {
            // When `p` is back at the start there is no direction to measure against, so the plain
            // distance of `end` from the start decides.
            drop = std::hypot(ex, ey) <= 0.1F;
        } else {
            // `t` is where `end` falls along the line from start to `p`. For start (0, 0), end (5,
            // 0.05) and p (10, 0), t is 0.5 and the distance 0.5 / 10 = 0.05, so `end` is dropped.
            // If the pen turns back from (10, 0) to (5, 0), t is 2 and the corner stays.
            const float t = (ex * dx + ey * dy) / d2;
            drop = t >= 0 && t <= 1 && std::fabs(ex * dy - ey * dx) / std::sqrt(d2) <= 0.1F;
        }
    }
    if (!drop) {
        // The old segment is now final. The next one opens at its end and takes over the factor
        // there, so the widths meet without a jump.
        emit(s, w.start, w.fs, w.end, w.fe, out);
        w.start = w.end;
        w.fs = w.fe;
    }
    w.end = p;
    w.fe = fk;
}

Point point_at(const onestore::page::ink::InkStroke& stroke, std::size_t k, Point origin) {
    return {stroke.points[k].x + origin[0], stroke.points[k].y + origin[1]};
}

void append_strokes(const onestore::page::ink::Ink& ink, Point origin, const Paper& paper,
                    Primitives& out) {
    for (const auto& stroke : ink.strokes) {
        if (stroke.points.empty()) continue;
        const StrokeStyle style = style_of(stroke, paper);
        const Point first = point_at(stroke, 0, origin);
        const float f0 = pressure_factor(stroke, 0);
        // Both ends begin at the first point. A stroke of a single point therefore still reaches
        // the closing `emit` and leaves a segment without length.
        StrokeWalk walk{first, first, f0, f0};
        for (std::size_t k = 1; k < stroke.points.size(); ++k)
            step(style, walk, point_at(stroke, k, origin), pressure_factor(stroke, k), out);
        // `step` always leaves the last segment open, so it has to be drawn after the loop.
        emit(style, walk.start, walk.fs, walk.end, walk.fe, out);
    }
    // Groups nest to any depth. They come after the strokes of their parent and so are painted
    // over them.
    for (const auto& group : ink.groups) append_strokes(group, origin, paper, out);
}

bool same_style(const onestore::page::ink::InkStroke& a, const onestore::page::ink::InkStroke& b) {
    // A NaN width or height is unequal even to itself, so such a stroke is rebuilt at each update
    // instead of continued.
    return a.width == b.width && a.height == b.height && a.color == b.color &&
           a.transparency == b.transparency && a.pen_tip == b.pen_tip &&
           a.raster_operation == b.raster_operation;
}

}  // namespace

Primitives flattened(const Drawn& drawn) {
    Primitives out;
    // Adds up the final size first, so that the list is allocated once.
    std::size_t size = drawn.primitives.size();
    for (const auto& kept : drawn.kept)
        if (kept.primitives) size += kept.primitives->size();
    out.reserve(size);
    std::size_t next = 0;
    const auto kept_before = [&](std::size_t index) {
        // `next` only moves forward, so `kept` must be ordered by `at`. An entry with `at` 2 is
        // placed after primitives 0 and 1 and before primitive 2; entries with the same `at` keep
        // their order.
        for (; next < drawn.kept.size() && drawn.kept[next].at <= index; ++next)
            if (drawn.kept[next].primitives)
                out.insert(out.end(), drawn.kept[next].primitives->begin(),
                           drawn.kept[next].primitives->end());
    };
    for (std::size_t i = 0; i < drawn.primitives.size(); ++i) {
        kept_before(i);
        out.push_back(drawn.primitives[i]);
    }
    // Adds the entries whose position lies at or past the end of the list.
    kept_before(std::numeric_limits<std::size_t>::max());
    return out;
}

// Opens a round: `start`, then `of` for each drawing shown, then `finish`. Whatever `of` has not
// marked as used by then is dropped.
void InkPieces::start() {
    seen_.clear();
    for (auto& [key, piece] : pieces_) piece.used = false;
}

void InkPieces::finish() {
    std::erase_if(pieces_, [](const auto& entry) { return !entry.second.used; });
    seen_.clear();
}

std::shared_ptr<const Primitives> InkPieces::of(const editor::page::Content::Ink& drawing,
                                                Point origin, const Paper& paper) {
    const auto& ink = drawing.ink;
    // The key pairs the id with how often it has been seen in this round. A drawing that appears
    // twice gets pieces 0 and 1, so the two don't overwrite each other at every call. The pairing
    // holds as long as the drawings are asked for in the same order.
    Piece& piece = pieces_[{ink.id, seen_[ink.id]++}];
    piece.used = true;
    // Revision, origin and paper are all the inputs that `append_ink` depends on here, so when
    // they match the old list is still right.
    if (piece.primitives && piece.revision == drawing.revision() && piece.origin == origin &&
        piece.paper == paper)
        return piece.primitives;
    // Builds a new list instead of refilling the old one, so anyone who still holds the earlier
    // pointer keeps an unchanged list.
    auto built = std::make_shared<Primitives>();
    append_ink(ink, origin, paper, *built);
    piece.revision = drawing.revision();
    piece.origin = origin;
    piece.paper = paper;
    piece.primitives = std::move(built);
    ++builds_;
    return piece.primitives;
}

void GrowingStroke::clear() {
    // An empty style makes the next `update` start from nothing.
    style_.reset();
    points_.clear();
    factors_.clear();
    walks_.clear();
    made_.clear();
    drawn_.clear();
    pieces_.clear();
}

// Redoes only what changed since the last call. `points_`, `factors_`, `walks_` and `made_` have
// one entry per point: the point, its pressure factor, the walk after it and the number of
// primitives in `drawn_` by then. They must always be resized and extended together.
void GrowingStroke::update(const onestore::page::ink::InkStroke& stroke, Point origin,
                           const Paper& paper) {
    if (!style_ || !same_style(*style_, stroke) || origin_ != origin || paper_ != paper) {
        clear();
        // Copies the stroke for its style only; the points are kept apart in `points_`, so the
        // copy's lists are emptied at once.
        style_ = stroke;
        style_->points.clear();
        style_->pressure.clear();
        origin_ = origin;
        paper_ = paper;
    }
    // The points both strokes share stand; the walk goes back to the first that differs.
    const std::size_t n = stroke.points.size();
    std::size_t same = 0;
    // The factor is compared as well, because a pressure value can change or arrive later for a
    // point that stays where it is.
    while (same < n && same < points_.size() && points_[same] == stroke.points[same] &&
           factors_[same] == pressure_factor(stroke, same))
        ++same;
    points_.resize(same);
    factors_.resize(same);
    walks_.resize(same);
    made_.resize(same);
    // The number of primitives that were finished when the last shared point was taken. All later
    // ones depended on points that are gone or changed.
    const std::size_t kept = same == 0 ? 0 : made_.back();
    drawn_.erase(drawn_.begin() + static_cast<std::ptrdiff_t>(kept), drawn_.end());
    // A piece survives only if it lies wholly within the kept primitives: with two and a half
    // pieces' worth kept, two stay. The minimum prevents the resize from growing the list with
    // null pointers.
    pieces_.resize(std::min(pieces_.size(), kept / PIECE));
    const StrokeStyle style = style_of(*style_, paper_);
    for (std::size_t k = same; k < n; ++k) {
        const Point p = point_at(stroke, k, origin_);
        const float f = pressure_factor(stroke, k);
        StrokeWalk walk{p, p, f, f};
        if (k > 0) {
            // Works on a copy of the previous walk, so the state after every point is preserved
            // and a later update can go back to any of them.
            walk = walks_.back();
            step(style, walk, p, f, drawn_);
        }
        points_.push_back(stroke.points[k]);
        factors_.push_back(f);
        walks_.push_back(walk);
        // Has to follow `step`, which may have added a primitive for this point.
        made_.push_back(drawn_.size());
        ++points_taken_;
    }
    // Cuts off a piece whenever a full `PIECE` of primitives lies beyond the existing ones. Pieces
    // are constant copies, so growth of `drawn_` doesn't touch those already handed out.
    while ((pieces_.size() + 1) * PIECE <= drawn_.size()) {
        const auto from = drawn_.begin() + static_cast<std::ptrdiff_t>(pieces_.size() * PIECE);
        pieces_.push_back(std::make_shared<const Primitives>(from, from + PIECE));
    }
}

// Adds what the pieces do not cover: the finished primitives after the last full piece and the
// segment still open. That segment is not stored in `drawn_`, because the next point may still
// stretch it. Pieces and this end together make the whole stroke.
void GrowingStroke::append_end(Primitives& out) const {
    if (walks_.empty()) return;
    out.insert(out.end(), drawn_.begin() + static_cast<std::ptrdiff_t>(pieces_.size() * PIECE),
               drawn_.end());
    const StrokeWalk& walk = walks_.back();
    emit(style_of(*style_, paper_), walk.start, walk.fs, walk.end, walk.fe, out);
}

void append_placeholder(const Rect& r, const Paper& paper, Primitives& out) {
    // The whole box is filled in the frame colour and then covered by a lighter one inset by 1,
    // which leaves a frame 1 wide.
    fill(r[0], r[1], r[2], r[3], mix(paper, {0.6724432F, 0.72305524F, 0.77582234F, 0}, 0.27622634F),
         out);
    // A box 2 wide or less has no inside (0 + 1 < 2 - 1 fails) and stays in the frame colour only.
    if (r[0] + 1 < r[2] - 1 && r[1] + 1 < r[3] - 1)
        fill(r[0] + 1, r[1] + 1, r[2] - 1, r[3] - 1,
             mix(paper, {0.8962694F, 0.9301109F, 0.9559735F, 0}, 0.07254869F), out);
}

void append_ink(const onestore::page::ink::Ink& ink, Point origin, const Paper& paper,
                Primitives& out) {
    append_strokes(ink, origin, paper, out);
}

void append_table_primitives(std::span<const outline::TableLayout> tables, Point origin,
                             const Paper& paper, Primitives& out) {
    const Color border = mix(paper, {0.36625269F, 0.36625269F, 0.36625269F, 0}, 0.6337473F);
    const float x = origin[0], y = origin[1];
    for (const auto& table : tables) {
        if (table.cells.empty() || !table.borders) continue;
        // The frame spans from the first cell's top left to the last cell's bottom right, so the
        // cells must be ordered with those corners at the two ends.
        const auto& first = table.cells.front().rect;
        const auto& last = table.cells.back().rect;
        out.push_back(Primitive::RoundedRect{draw::render::Border::Solid, 0.75F,
                                             Bounds{first[0] + x - 0.375F, first[1] + y - 0.375F,
                                                    last[2] + x + 0.375F, last[3] + y + 0.375F},
                                             3.6F, 3.6F, border});
        const float right = last[2], bottom = last[3];
        for (const auto& cell : table.cells) {
            const auto& c = cell.rect;
            // Each cell draws only its right and bottom edge, and only if that is not the table's
            // own edge. An inner line thus comes from one side, and the frame is not painted over.
            // A cell ending at 100 in a table ending at 200 gets a line from 99.625 to 100.375.
            if (right > c[2])
                fill(c[2] - 0.375F + x, c[1] + y, c[2] + 0.375F + x, c[3] + y, border, out);
            if (bottom > c[3])
                fill(c[0] + x, c[3] - 0.375F + y, c[2] + x, c[3] + 0.375F + y, border, out);
        }
    }
}

// Covers the tags of tables and objects; those of paragraphs are added with their text in
// `append_paragraph_primitives`.
void append_block_tag_primitives(const OutlineLayout& layout, Point origin,
                                 const tag_art::TagArt& art, Primitives& out) {
    const float column = layout.tag_column_offset();
    for (const auto& table : layout.tables)
        if (table.tags) tag_icons(table.tags->tags, column, origin[0], origin[1], art, out);
    for (const auto& object : layout.objects)
        if (object.tags) tag_icons(object.tags->tags, column, origin[0], origin[1], art, out);
}

// Must run before the text of the same outline is added, or the highlights would cover it.
void append_background_primitives(const OutlineLayout& layout, Point origin, float band_top,
                                  float band_bottom, const Paper& paper, Primitives& out) {
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i) {
        const auto& paragraph = layout.paragraphs[i];
        const auto& text = paragraph.text_layout;
        if (text.lines.empty()) continue;
        const float top = paragraph.origin[1];
        const float bottom = top + text.lines.back().top + text.lines.back().height;
        // The band is compared before the origin is added, so it has to be given in the outline's
        // own coordinates. Because of the negation, a paragraph with a NaN position is skipped.
        if (!(bottom + BAND_SLACK >= band_top && band_bottom >= top - BAND_SLACK)) continue;
        const CellLayout* cell = cell_of(layout, i);

        if (paragraph.highlight) {
            const Rgba shade = paper.tint(colorref(*paragraph.highlight));
            // Outside a table the shade runs across the full width of the layout, not just behind
            // the words; inside one it is limited to the cell.
            float x0 = 0, x1 = layout.width, y0 = top, y1 = bottom;
            if (cell != nullptr) {
                x0 = std::max(cell->rect[0] - CELL_CLIP_LEFT, 0.0F);
                const float reach = cell->rect[2] + CELL_CLIP_RIGHT;
                // A cell edge that is NaN falls back to the layout's width; `high` and `low` do
                // the same for top and bottom with the paragraph's own edges.
                x1 = std::isnan(reach) ? layout.width : std::min(layout.width, reach);
                y0 = high(top, cell->rect[1]);
                y1 = low(bottom, cell->rect[3]);
            }
            if (x0 < x1 && y0 < y1)
                fill(x0 + origin[0], y0 + origin[1], x1 + origin[0], y1 + origin[1],
                     {shade[0], shade[1], shade[2], 1}, out);
        }

        if (!text.layout || !text.paint) continue;
        const auto& library = text.layout->lines();
        // The same index is used in both line lists, so the shorter one sets the limit.
        const std::size_t n = std::min(library.size(), text.lines.size());
        for (std::size_t line = 0; line < n; ++line) {
            const auto& box = text.lines[line];
            for (const auto& item : library[line].items) {
                // Only items that hold an index stand for a text run; the other kinds carry no
                // highlight of their own here.
                const auto* index = std::get_if<std::uint32_t>(&item);
                if (index == nullptr) continue;
                const auto& run = text.layout->runs()[*index];
                if (run.style >= text.paint->size()) continue;
                const auto highlight = (*text.paint)[run.style].brush.highlight;
                if (!highlight) continue;
                // The horizontal extent comes from the run and the vertical one from the line box,
                // so runs of different heights on a line get equally high highlights.
                double x0 = double(run.x) + paragraph.origin[0];
                double x1 = x0 + run.advance;
                double y0 = double(box.top) + paragraph.origin[1];
                double y1 = y0 + box.height;
                if (cell != nullptr) {
                    x0 = std::max(x0, double(cell->rect[0]) - CELL_CLIP_LEFT);
                    x1 = std::min(x1, double(cell->rect[2]) + CELL_CLIP_RIGHT);
                    y0 = std::max(y0, double(cell->rect[1]));
                    y1 = std::min(y1, double(cell->rect[3]));
                    if (!(x0 < x1 && y0 < y1)) continue;
                }
                // A value of 0 stands for the paper's ink. Any other is used as stored, without
                // the tint that paragraph shades get.
                const Rgba c = *highlight == 0 ? paper.ink : colorref(*highlight);
                fill(float(x0) + origin[0], float(y0) + origin[1], float(x1) + origin[0],
                     float(y1) + origin[1], rgba(c), out);
            }
        }
    }
}

void append_paragraph_primitives(const OutlineLayout& layout, std::size_t index, Point origin,
                                 const Rgba& text, const tag_art::TagArt& art, Primitives& out) {
    const auto& paragraph = layout.paragraphs[index];
    std::optional<Bounds> clip;
    // Only text in a table cell is clipped. The clip reaches a little past the cell to the left
    // and right but ends exactly at its top and bottom.
    if (const CellLayout* cell = cell_of(layout, index)) {
        clip = Bounds{cell->rect[0] - CELL_CLIP_LEFT + origin[0], cell->rect[1] + origin[1],
                      cell->rect[2] + CELL_CLIP_RIGHT + origin[0], cell->rect[3] + origin[1]};
    }
    const Color colour = rgba(text);
    const draw::render::Point p{paragraph.origin[0] + origin[0], paragraph.origin[1] + origin[1]};
    out.push_back(Primitive::Text{&paragraph.text_layout, p, colour, clip});

    for (const auto& placement : paragraph.text_layout.placements) {
        // A placement may name an equation or line that the paragraph does not have; it is skipped
        // before either list is indexed.
        if (placement.index >= paragraph.equations.size() ||
            placement.line >= paragraph.text_layout.lines.size())
            continue;
        const auto& equation = paragraph.equations[placement.index];
        const float ex = p.x + placement.x;
        // Lines up the two baselines: with the line's baseline at 20 and an ascent of 12, the
        // equation's top lies 8 below the paragraph's origin.
        const float ey =
            p.y + paragraph.text_layout.lines[placement.line].baseline - equation.ascent;
        const Color ink = equation.color ? rgba(colorref(*equation.color)) : colour;
        for (const auto& item : equation.items) {
            if (const auto* glyphs = item.get<math::MathItem::Text>()) {
                if (glyphs->layout)
                    out.push_back(Primitive::Text{
                        glyphs->layout.get(), {ex + glyphs->x, ey + glyphs->y}, colour, clip});
            } else if (const auto* a = item.get<math::MathItem::Rule>()) {
                // A rule is a filled box, drawn as a line along its longer side with the shorter
                // side as thickness. A box from (0, 0) to (10, 1) becomes a line of thickness 1 at
                // y 0.5 from x 0.5 to 9.5. A NaN height leaves the width as thickness and takes
                // the upright branch.
                const float w = a->x1 - a->x0, h = a->y1 - a->y0;
                const float t = std::isnan(h) ? w : std::min(w, h);
                const float mx = (a->x0 + a->x1) / 2, my = (a->y0 + a->y1) / 2;
                if (w >= h)
                    out.push_back(Primitive::Line{{ex + a->x0 + t / 2, ey + my},
                                                  {ex + a->x1 - t / 2, ey + my},
                                                  t,
                                                  ink,
                                                  false});
                else
                    out.push_back(Primitive::Line{{ex + mx, ey + a->y0 + t / 2},
                                                  {ex + mx, ey + a->y1 - t / 2},
                                                  t,
                                                  ink,
                                                  false});
            } else if (const auto* s = item.get<math::MathItem::Stroke>()) {
                out.push_back(Primitive::Line{
                    {ex + s->x0, ey + s->y0}, {ex + s->x1, ey + s->y1}, s->width, ink, true});
            }
        }
    }
    // A marker's x counts from the outline and its y from the paragraph, so markers line up
    // however far their paragraphs are indented.
    for (const auto& marker : paragraph.markers)
        out.push_back(Primitive::Text{&marker.layout,
                                      {origin[0] + marker.position[0], p.y + marker.position[1]},
                                      colour,
                                      clip});
    // The column's offset walks the whole outline: a long one drawn a paragraph at a time would
    // walk it once per paragraph.
    if (!paragraph.tags.empty())
        tag_icons(paragraph.tags, layout.tag_column_offset(), origin[0], p.y, art, out);
}

void append_object(const std::map<ExGuid, picture::Picture>& pictures,
                   const outline::ObjectLayout& object, Point origin, const ObjectPreview& preview,
                   const Paper& paper, Primitives& out) {
    Rect r{object.rect[0] + origin[0], object.rect[1] + origin[1], object.rect[2] + origin[0],
           object.rect[3] + origin[1]};
    // The preview's box is already in final coordinates and takes the place of the shifted one.
    // Image, icon, ink and placeholder follow it, while captions stay where the layout put them.
    if (preview && preview->first == object.id) r = preview->second;
    const auto entry = pictures.find(object.id);
    const bool found = entry != pictures.end();
    if (found && entry->second.raster)
        out.push_back(Primitive::Image{&*entry->second.raster, Bounds{r[0], r[1], r[2], r[3]}});
    const auto caption = [&](const outline::ParagraphLayout& text) {
        out.push_back(Primitive::Text{&text.text_layout,
                                      {origin[0] + text.origin[0], origin[1] + text.origin[1]},
                                      rgba(paper.ink),
                                      std::nullopt});
    };
    if (std::holds_alternative<outline::PictureBox>(object.content)) {
        // A picture that is known but not decoded yet draws nothing, so the placeholder is kept
        // for missing and failed ones and doesn't flash up during loading.
        if (!found || entry->second.failed) append_placeholder(r, paper, out);
    } else if (const auto* file = std::get_if<outline::FileBox>(&object.content)) {
        if (!found) icon(FILE_ICON_LAYERS, r[0], r[1], r[2] - r[0], false, out);
        caption(file->caption);
    } else if (const auto* ink = std::get_if<outline::InkDrawing>(&object.content)) {
        // Only the corner of the box is used: ink moves with it but is not scaled to its size.
        append_ink(ink->ink, {r[0], r[1]}, paper, out);
    } else if (const auto* placeholder = std::get_if<outline::Placeholder>(&object.content)) {
        append_placeholder(r, paper, out);
        caption(placeholder->caption);
    }
}

// The order of the calls is the order of painting: table lines and block tags lie lowest, then
// highlights, then objects, with text on top. The band limits only the backgrounds; the other
// layers are added for the whole outline.
void append_outline(const OutlineLayout& layout, Point origin, float band_top, float band_bottom,
                    const std::map<ExGuid, picture::Picture>& pictures, const Paper& paper,
                    const tag_art::TagArt& art, Primitives& out) {
    append_table_primitives(layout.tables, origin, paper, out);
    append_block_tag_primitives(layout, origin, art, out);
    append_background_primitives(layout, origin, band_top, band_bottom, paper, out);
    for (const auto& object : layout.objects)
        append_object(pictures, object, origin, std::nullopt, paper, out);
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i)
        append_paragraph_primitives(layout, i, origin, paper.ink, art, out);
}

}  // namespace canvas::gpu::page

/*
 * Keeps the mapping between page points and view pixels and turns page content into drawing
 * primitives. The scroll range is worked out afresh from the editor's outlines, the scene's bounds
 * and the area seen before zooming; scrolling, zooming and restoring change `offset` or
 * `pixels_per_point` first and then call `clamp`, which fits the offset into that range. Drawing
 * goes entry by entry through `append_entry`, with colours mixed once in `Shared`. Collapse marks
 * are placed from the same layouts that are drawn, and a click on one lays its outline out again
 * and notes opened paragraphs in `expanded_`, which decides what keeps a mark.
 */
#include "canvas/interaction/page_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "base/result/try.hpp"
#include "canvas/outline/outline.hpp"

namespace canvas::interaction {
namespace {

using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;
using gpu::page::Content;
using gpu::page::SceneError;

// A stored coordinate that is absent counts as 0, the page's own edge.
float or_zero(std::optional<float> value) {
    return value.value_or(0.0F);
}

// min and max that keep the number when one side is NaN.
float low(float a, float b) {
    // In `scroll` this keeps one broken rectangle from spoiling the whole range: `low(0, NaN)` is
    // 0, where a plain comparison could pass the NaN on.
    return std::fmin(a, b);
}
float high(float a, float b) {
    return std::fmax(a, b);
}

Color rgba(const gpu::Rgba& c) {
    return {c[0], c[1], c[2], c[3]};
}

// One empty instance shared by all views, so that callers can hold a reference when `tag_art` is
// null.
const gpu::tag_art::TagArt& no_art() {
    static const gpu::tag_art::TagArt art;
    return art;
}

// The mark's box: 7 points square, its right edge 4 points left of the paragraph's text (left
// of any list marker), centred on the first line.
constexpr float MARK_SIDE = 7.0F;
constexpr float MARK_GAP = 4.0F;
// Both paths are drawn in the coordinates of the 7-point box and placed at its corner without
// scaling, so they have to change together with `MARK_SIDE`.
constexpr std::string_view COLLAPSED_MARK = "M1 0L7 3.5L1 7Z";
constexpr std::string_view EXPANDED_MARK = "M0 1.5L7 1.5L3.5 6.5Z";

// The marks of one outline's top level at `origin`: a paragraph with paragraphs directly under
// it that is collapsed, or that `expanded` holds.
void outline_marks(std::span<const onestore::page::PageParagraph> paragraphs,
                   const outline::OutlineLayout& layout, gpu::page::Point origin,
                   const std::set<onestore::page::ExGuid>& expanded,
                   std::vector<PageView::CollapseMark>& out) {
    const auto& blocks = layout.blocks;
    // `paragraphs` and `blocks` run in parallel by index. The last paragraph is left out because
    // nothing can follow it, and writing the test as `i + 1 <` keeps an empty list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < paragraphs.size() && i < blocks.size(); ++i) {
        const auto& paragraph = paragraphs[i];
        const bool mine = expanded.contains(paragraph.id);
        // An open paragraph gets a mark only when this view opened it; one that is stored open has
        // none.
        if (!paragraph.collapsed && !mine) continue;
        // Relies on a paragraph's first child coming directly after it in the list.
        if (paragraphs[i + 1].parent != paragraph.id) continue;  // nothing under it
        const auto& block = blocks[i];
        // Hidden blocks and blocks without text have no line to centre on. The last test guards
        // the index used just below.
        if (!block.visible || !paragraph.content.get_if<onestore::page::TextObject>() ||
            block.first_paragraph >= layout.paragraphs.size())
            continue;
        const auto& laid = layout.paragraphs[block.first_paragraph];
        float left = laid.origin[0];
        // Marker positions count from the outline's origin, like `laid.origin`, so the two compare
        // directly.
        for (const auto& marker : laid.markers) left = std::min(left, marker.position[0]);
        const auto& line = laid.text_layout.lines.front();
        const float x = origin[0] + left - MARK_GAP - MARK_SIDE;
        const float y = origin[1] + laid.origin[1] + line.top + (line.height - MARK_SIDE) * 0.5F;
        out.push_back({paragraph.id, {x, y, x + MARK_SIDE, y + MARK_SIDE}, paragraph.collapsed});
    }
}

void outline_marks(const Content::Outline& o, gpu::page::Point origin,
                   const std::set<onestore::page::ExGuid>& expanded,
                   std::vector<PageView::CollapseMark>& out) {
    outline_marks(o.outline.paragraphs, o.layout, origin, expanded, out);
}

}  // namespace

// With no editor to ask, the page's direction has to come from the caller. The scene is stored
// before `start`, which measures it.
PageView PageView::create(std::optional<gpu::page::PageScene> scene, Viewport viewport,
                          float scale_factor, bool right_to_left) {
    PageView view;
    view.scene = std::move(scene);
    view.start(viewport, scale_factor, right_to_left);
    return view;
}

PageView PageView::create(editor::CanvasEditor editor, layout::TextEngine* engine,
                          std::optional<gpu::page::PageScene> scene, Viewport viewport,
                          float scale_factor) {
    PageView view;
    // Read before the editor is moved from on the next line.
    const bool rtl = editor.rtl;
    view.editor.emplace(std::move(editor));
    view.engine = engine;
    view.scene = std::move(scene);
    view.start(viewport, scale_factor, rtl);
    return view;
}

// The size, scale and direction are set before `scroll` is called, because the range depends on
// all three.
void PageView::start(Viewport size, float scale, bool rtl) {
    tag_art = std::make_shared<const gpu::tag_art::TagArt>();
    viewport = size;
    scale_factor = scale;
    pixels_per_point = POINT_PIXELS * scale;
    right_to_left = rtl;
    const auto range = scroll();
    // The offset is the negated scroll position: a range starting at -15 gives an offset of 15. A
    // right-to-left page starts at the far end of the horizontal range instead.
    offset = {rtl ? -range[2] : -range[0], -range[1]};
}

// The low ends start at 0, so the page's origin stays in range even when content begins further
// right or down. `right` and `bottom` are gathered in points, `lo` and `rightmost` in view pixels
// with their margin included.
std::array<float, 4> PageView::scroll() const {
    const float p = pixels_per_point;
    Vec2 lo{0, 0};
    float right = 0, bottom = 0;
    float rightmost = -std::numeric_limits<float>::infinity();
    // The margin `m` is applied after scaling, so it keeps its size in pixels at every zoom.
    const auto extent = [&](const gpu::page::Rect& r, float m) {
        lo[0] = low(lo[0], r[0] * p - m);
        lo[1] = low(lo[1], r[1] * p - m);
        right = high(right, r[2]);
        bottom = high(bottom, r[3]);
        rightmost = high(rightmost, r[2] * p + m);
    };
    const float chrome = CHROME_MARGIN * scale_factor;
    if (editor) {
        for (const auto* o : editor->shown()) {
            const auto [x, y, w, h] = editor::outline_frame(*o);
            // Room for the chrome left of the text: bullets, tags and lines that start left of
            // the frame.
            float left = x - 7.5F;
            for (const auto& laid : o->layout.paragraphs) {
                left = low(left, x + laid.origin[0] - 7.5F);
                for (const auto& marker : laid.markers) left = low(left, x + marker.position[0]);
                for (const auto& tag : laid.tags) left = low(left, x + tag.origin[0] + 0.75F);
            }
            extent({left, y - 6.0F, x + w, y + h}, chrome);
            // Objects are measured apart from the frame, since they may reach past it. A picture
            // box gets no margin; other objects get the chrome margin.
            for (const auto& object : o->layout.objects)
                extent({x + object.rect[0], y + object.rect[1], x + object.rect[2],
                        y + object.bottom},
                       std::holds_alternative<outline::PictureBox>(object.content) ? 0.0F
                                                                                   : chrome);
        }
    }
    // The editor's view is held in `of` so that it lives through the call that takes its address.
    // Each bound says by `pad` whether it needs the chrome margin.
    if (scene) {
        std::optional<gpu::page::EditorOf> of;
        if (editor) of.emplace(*editor);
        for (const auto& bound : scene->content_bounds(of ? &*of : nullptr))
            extent(bound.rect, bound.pad ? chrome : 0.0F);
    }
    // A right-to-left page ends at its content's margin, without the tail. `rightmost` is still
    // minus infinity when nothing was measured, and the tail formula then serves both directions.
    // For example, content to 600 points at 4/3 pixels per point ends at (600 + 36) * 4/3 = 848,
    // so a 500-pixel pane scrolls to 348.
    const float end_x =
        right_to_left && std::isfinite(rightmost) ? rightmost : (right + CONTENT_TAIL) * p;
    const float end_y = (bottom + CONTENT_TAIL) * p;
    // Content smaller than the pane would give an end before the start: 48 - 800 is -752. Raising
    // it to `lo` leaves a range of a single position.
    Vec2 hi{high(lo[0], end_x - float(viewport[0])), high(lo[1], end_y - float(viewport[1]))};
    // This only widens the range, so a zoom step does not throw the view away from where the user
    // was.
    if (zoomed_area) {
        const auto& a = *zoomed_area;
        lo = {low(lo[0], a[0] * p), low(lo[1], a[1] * p)};
        hi = {high(hi[0], a[2] * p - float(viewport[0])),
              high(hi[1], a[3] * p - float(viewport[1]))};
    }
    return {lo[0], lo[1], hi[0], hi[1]};
}

// The display scale is divided out: at scale 2, 8/3 pixels per point is still zoom 1.
float PageView::zoom() const {
    return pixels_per_point / (POINT_PIXELS * scale_factor);
}

// Inverts the offset and scale for the pane's two corners: offset -100 at 2 pixels per point puts
// the left edge at 50 points.
gpu::page::Rect PageView::visible() const {
    const float p = pixels_per_point;
    return {-offset[0] / p, -offset[1] / p, (float(viewport[0]) - offset[0]) / p,
            (float(viewport[1]) - offset[1]) / p};
}

void PageView::clamp() {
    const auto range = scroll();
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const float lo = range[axis], hi = range[axis + 2];
        const float at = -offset[axis];
        // A NaN offset or bound comes back to the range's start.
        const float kept = at >= lo ? (at <= hi ? at : hi) : lo;
        // A NaN offset fails the first comparison and has already become `lo`; a NaN upper bound
        // comes through as `hi` and is caught here. If `lo` is NaN as well, 0 is left.
        offset[axis] = -(std::isnan(kept) ? (std::isnan(lo) ? 0.0F : lo) : kept);
    }
}

Place PageView::place() const {
    Place out{offset, std::nullopt, std::nullopt};
    if (editor) {
        out.outline = editor->active_outline().id;
        out.selection = editor->selection();
    }
    return out;
}

// A place holds no zoom, so its offset is read as view pixels at the present zoom, and the clamp
// fits it to the present pane and content.
void PageView::restore(const Place& place) {
    offset = place.offset;
    clamp();
    if (!editor) return;
    // A place from an older state of the page may name what is gone: what no longer fits is
    // left as the page has it.
    if (place.outline) (void)editor->focus_outline(*place.outline);
    // Comes after the focus change, because a selection applies to the outline that has the focus.
    if (place.selection) (void)editor->select(*place.selection);
}

// Leaves the offset unclamped; callers clamp afterwards. The visible area has to be read before
// the scale changes, and successive steps join theirs into one rectangle.
void PageView::zoom_about(float factor, Vec2 anchor) {
    const auto seen = visible();
    if (zoomed_area) {
        auto& a = *zoomed_area;
        a = {low(a[0], seen[0]), low(a[1], seen[1]), high(a[2], seen[2]), high(a[3], seen[3])};
    } else {
        zoomed_area = seen;
    }
    const float old = pixels_per_point;
    const float wanted = factor * old;
    // At scale 1 these are 1/3 and 16/3, a quarter of and four times the 4/3 that is zoom 1.
    const float least = scale_factor / 3, most = 16 * scale_factor / 3;
    // A NaN factor keeps the old scale; `std::clamp` would not stop it.
    const float next = std::isnan(wanted) ? old : std::clamp(wanted, least, most);
    // The page point under the anchor is found with the old scale and put back with the new one.
    // With anchor 300, offset 100 and a scale going from 4/3 to 8/3, the point is 150 and the
    // offset becomes 300 - 400 = -100.
    for (std::size_t axis = 0; axis < 2; ++axis)
        offset[axis] = anchor[axis] - next * ((anchor[axis] - offset[axis]) / old);
    pixels_per_point = next;
}

Response PageView::set_zoom(float wanted) {
    // `zoom_about` takes a factor, not a target: going from 2 to 1.5 passes 0.75. The middle of
    // the pane stays fixed.
    zoom_about(wanted / zoom(), {float(viewport[0]) / 2, float(viewport[1]) / 2});
    clamp();
    return {.moved = true};
}

Response PageView::wheel(Vec2 delta) {
    if (modifiers.command) {
        // The exponential keeps the factor positive and makes opposite deltas cancel: 100 gives
        // about 1.65, and -100 its inverse, as long as the zoom limits are not met.
        zoom_about(std::exp(0.005F * delta[1]), pointer);
    } else {
        offset[0] += delta[0];
        offset[1] += delta[1];
    }
    clamp();
    return {.moved = true};
}

Response PageView::scroll_to(int axis, float position) {
    offset[axis == 0 ? 0 : 1] = -position;
    clamp();
    return {.moved = true};
}

Response PageView::resized(Viewport size) {
    // Keeps the content's distance to the pane's right edge: growing from 800 to 1000 adds 200.
    // The sizes become floats first, as an unsigned difference would wrap when the pane shrinks.
    if (right_to_left) offset[0] += float(size[0]) - float(viewport[0]);
    viewport = size;
    // An empty pane is recorded but not clamped against, so the position survives until it has a
    // size again. The right-to-left shift cancels out by itself: 800 to 0 takes 800 away and 0 to
    // 800 returns it.
    if (size[0] == 0 || size[1] == 0) return {};
    clamp();
    return {.moved = true};
}

Response PageView::scale_factor_changed(float scale) {
    // Scaling the offset and `pixels_per_point` by the same ratio keeps both the zoom and the page
    // point in the pane's corner. From scale 1 to 2, offset -100 at 4/3 becomes -200 at 8/3, 75
    // points either way.
    const float r = scale / scale_factor;
    offset = {offset[0] * r, offset[1] * r};
    pixels_per_point *= r;
    scale_factor = scale;
    clamp();
    return {.moved = true};
}

Vec2 PageView::grid(Vec2 point) const {
    if (!snap_to_grid || modifiers.alt) return point;
    const Vec2 origin =
        editor ? Vec2{editor->margin_origin.x, editor->margin_origin.y} : Vec2{0, 0};
    constexpr float STEP = 18.0F;
    // From an origin of 0, 50 is 2.78 steps and goes to 54, while 45 is exactly 2.5 steps and
    // stays. The tolerance for a half step grows with the distance, as the rounding error of the
    // division does.
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const float d = (point[axis] - origin[axis]) / STEP;
        const float r = std::round(d);  // half away from zero
        // A point on a half step stays where it is.
        if (std::abs(std::abs(d - r) - 0.5F) <=
            std::max(std::abs(d), 1.0F) * std::numeric_limits<float>::epsilon())
            continue;
        point[axis] = origin[axis] + STEP * r;
    }
    return point;
}

// Moves each axis on its own and no further than needed, without clamping to the scroll range.
void PageView::reveal(const std::array<double, 4>& rect,
                      const std::optional<std::array<double, 4>>& wider) {
    const double p = pixels_per_point;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const double extent = viewport[axis];
        // The margin kept at the pane's edges is at most a quarter of the pane: 16 at scale 1, but
        // 10 in a pane of 40 pixels.
        const double g = std::min(16.0 * scale_factor, 0.25 * extent);
        double a = rect[axis], b = rect[axis + 2];
        if (wider) {
            const double ua = std::min(a, (*wider)[axis]), ub = std::max(b, (*wider)[axis + 2]);
            // The wider rectangle counts only if its union with `rect` fits between both margins;
            // otherwise `rect` alone decides.
            if ((ub - ua) * p <= extent - 2 * g) a = ua, b = ub;
        }
        // The near edge is tested first. In a 600-pixel pane with a margin of 16, a far edge at
        // 700 lies beyond 584, so the offset drops by 116. A rectangle already inside the margins
        // leaves the offset alone.
        double c = offset[axis];
        if (a * p + c < g)
            c += g - (a * p + c);
        else if (b * p + c > extent - g)
            c += (extent - g) - (b * p + c);
        // A rectangle with NaN or infinite edges must not destroy the offset, so that axis stays
        // put.
        if (std::isfinite(c)) offset[axis] = float(c);
    }
}

Vec2 PageView::page_point(Vec2 view) const {
    return {(view[0] - offset[0]) / pixels_per_point, (view[1] - offset[1]) / pixels_per_point};
}

std::expected<gpu::page::Primitives, SceneError> PageView::primitives(
    const gpu::Paper& paper) const {
    Colours colours;
    colours.paper = paper;
    colours.caret = paper.ink;
    return draw(colours, false);
}

std::expected<gpu::page::Primitives, SceneError> PageView::primitives(
    const Colours& colours) const {
    return draw(colours, true);
}

std::expected<gpu::page::Drawn, SceneError> PageView::drawn(const Colours& colours) const {
    gpu::page::Drawn out;
    // `start` and `finish` bracket one drawing pass. In between, `append_entry` takes ink from
    // `ink_pieces_` whenever it is given a kept list.
    ink_pieces_.start();
    ASSIGN_OR_RETURN(auto made, draw(colours, true, &out.kept));
    ink_pieces_.finish();
    out.primitives = std::move(made);
    return out;
}

std::expected<gpu::page::Primitives, SceneError> PageView::read_only(
    const gpu::Paper& paper, std::vector<draw::render::Kept>* kept) const {
    gpu::page::Primitives out;
    // No scene or no content is an empty drawing, not an error. The check also covers
    // `append_entry` and `append_object_tags`, which both use the scene without testing it.
    if (!scene || !scene->content) return out;
    const Shared shared(paper);
    for (const auto& entry : *scene->content)
        RETURN_IF_ERROR(append_entry(entry, nullptr, shared, out, kept));
    append_object_tags(nullptr, out);
    return out;
}

PageView::Shared::Shared(const gpu::Paper& colours) : paper(colours) {
    // Paper counts as dark when the ink is lighter than the page.
    const bool dark = gpu::lightness(paper.ink) > gpu::lightness(paper.page);
    backdrop = dark ? rgba(paper.page) : Color{1, 1, 1, 1};
    for (std::size_t c = 0; c < 3; ++c) {
        // The two weights add up to 1: black ink on a white page gives a grey of about 0.604.
        printout_edge[c] = 0.6038274F * paper.page[c] + 0.3961726F * paper.ink[c];
        constexpr float LABEL_PAPER[] = {0.0761854F, 0.0908417F, 0.1094617F};
        label[c] = 0.9078370F * paper.ink[c] + LABEL_PAPER[c] * paper.page[c];
    }
    // The loop mixes only the colour channels; without this both colours would stay fully
    // transparent.
    printout_edge[3] = label[3] = 1;
}

std::expected<void, SceneError> PageView::append_entry(const Content& entry,
                                                       const gpu::page::EditorView* of,
                                                       const Shared& shared,
                                                       gpu::page::Primitives& out,
                                                       std::vector<draw::render::Kept>* kept) const {
    const auto& paper = shared.paper;
    const auto& art = tag_art ? *tag_art : no_art();
    const auto& pictures = scene->picture_map;
    // An unlimited band, so outlines are added whole and not cut to what is in view.
    constexpr float ALL = std::numeric_limits<float>::infinity();
    if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
        // Text and marks share this one origin, which keeps them aligned.
        ASSIGN_OR_RETURN(
            const auto origin,
            gpu::page::outline_origin({or_zero(o->outline.layout.x), or_zero(o->outline.layout.y)},
                                      o->anchor, of));
        gpu::page::append_outline(o->layout, origin, -ALL, ALL, pictures, paper, art, out);
        std::vector<CollapseMark> marks;
        outline_marks(*o, origin, expanded_, marks);
        append_marks(marks, paper, out);
    } else if (const auto* p = std::get_if<Content::Picture>(&entry.value)) {
        const auto rect = editor::page::picture_rect(p->image);
        const auto found = pictures.find(p->image.id);
        // A picture without a rectangle or without a map entry fails the whole drawing. One marked
        // as failed gets a placeholder, and one with no raster shows just its backdrop.
        if (!rect || found == pictures.end())
            return std::unexpected(SceneError{SceneError::Kind::MissingImage});
        const Bounds box{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
        if (found->second.failed) {
            gpu::page::append_placeholder(*rect, paper, out);
        } else {
            // Transparent pictures sit on white, or on the paper when it is dark.
            out.push_back(Primitive::Rect{box, shared.backdrop});
            if (found->second.raster)
                out.push_back(Primitive::Image{&*found->second.raster, box});
        }
        // The bounds are drawn in by half the line's 0.75 points, so a line centred on them stays
        // within the picture: for a left edge at 100 it covers 100 to 100.75.
        if (p->image.printout)
            out.push_back(Primitive::RoundedRect{
                draw::render::Border::Solid, 0.75F,
                Bounds{box.x0 + 0.375F, box.y0 + 0.375F, box.x1 - 0.375F, box.y1 - 0.375F}, 0, 0,
                shared.printout_edge});
    } else if (const auto* f = std::get_if<Content::File>(&entry.value)) {
        gpu::page::append_object(pictures, f->layout,
                                 {or_zero(f->attachment.layout.x), or_zero(f->attachment.layout.y)},
                                 std::nullopt, paper, out);
    } else if (const auto* k = std::get_if<Content::Ink>(&entry.value)) {
        const gpu::page::Point at{or_zero(k->ink.layout.x), or_zero(k->ink.layout.y)};
        // The number of primitives so far marks the drawing's place in the stacking order: after
        // 12 primitives it is kept with 12, and nothing is added to `out` for it.
        if (kept != nullptr)
            kept->push_back({out.size(), ink_pieces_.of(*k, at, paper)});
        else
            gpu::page::append_ink(k->ink, at, paper, out);
    } else if (const auto* r = std::get_if<Content::ReadOnly>(&entry.value)) {
        const auto box = r->object->rect();
        gpu::page::append_placeholder(box, paper, out);
        out.push_back(Primitive::Text{&r->object->label, {box[0] + 8, box[1] + 8}, shared.label,
                                      std::nullopt});
    } else if (std::holds_alternative<Content::Date>(entry.value) && of != nullptr && editor &&
               editor->date) {
        // The date and time under the title, drawn as stored; no chrome or caret.
        const auto title = of->title();
        // Without a title, or with a title that has no position, the date's origin starts from 0.
        ASSIGN_OR_RETURN(const auto origin,
                         gpu::page::outline_origin(
                             {title ? or_zero(title->x) : 0.0F, title ? or_zero(title->y) : 0.0F},
                             std::get<Content::Date>(entry.value).anchor, of));
        gpu::page::append_outline(editor->date->layout, origin, -ALL, ALL, pictures, paper, art,
                                  out);
    }
    // Editable outlines are the caller's.
    return {};
}

void PageView::append_marks(std::span<const CollapseMark> marks, const gpu::Paper& paper,
                            gpu::page::Primitives& out) {
    for (const auto& mark : marks) {
        Primitive::Path path;
        path.data = mark.collapsed ? COLLAPSED_MARK : EXPANDED_MARK;
        path.position = {mark.rect[0], mark.rect[1]};
        path.top = path.bottom = rgba(paper.ink);
        out.push_back(path);
    }
}

void PageView::editor_marks(const editor::TextOutline& o, gpu::page::Point origin,
                            std::vector<CollapseMark>& out) const {
    outline_marks(o.document.nodes(), o.layout, origin, expanded_, out);
}

void PageView::append_object_tags(const gpu::page::EditorView* of,
                                  gpu::page::Primitives& out) const {
    const auto& art = tag_art ? *tag_art : no_art();
    // Needs a scene, which `read_only` has checked before it calls this.
    for (const auto& [id, tag] : scene->object_tags(of, std::nullopt)) {
        Primitive::Icon icon;
        icon.sources = art.sources(tag);
        icon.position = {tag.origin[0], tag.origin[1]};
        icon.current = {1, 1, 1};
        icon.opacity = tag.disabled ? gpu::page::DISABLED_TAG_OPACITY : 1.0F;
        icon.size = tag.size;
        out.push_back(icon);
    }
}

// Editor outlines come before the scene's, and `click_collapse` acts on the first mark that fits,
// so this order settles overlaps.
std::vector<PageView::CollapseMark> PageView::collapse_marks() const {
    std::vector<CollapseMark> out;
    if (editor)
        for (const auto* o : editor->shown())
            editor_marks(*o, {o->limits.x.value_or(0.0F), o->limits.y.value_or(0.0F)}, out);
    if (!scene || !scene->content) return out;
    for (const auto& entry : *scene->content) {
        if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
            const auto origin = gpu::page::outline_origin(
                {or_zero(o->outline.layout.x), or_zero(o->outline.layout.y)}, o->anchor, nullptr);
            // An outline whose origin cannot be found is passed over here, whereas `append_entry`
            // reports the error.
            if (origin) outline_marks(*o, *origin, expanded_, out);
        }
    }
    return out;
}

std::expected<Response, SceneError> PageView::click_collapse(Vec2 at, layout::TextEngine& text_engine) {
    const float x = (at[0] - offset[0]) / pixels_per_point;
    const float y = (at[1] - offset[1]) / pixels_per_point;
    // A little room around the mark, for a pointer that is not precise.
    constexpr float SLACK = 2.0F;
    for (const auto& mark : collapse_marks()) {
        const auto& r = mark.rect;
        // The slack is in page points, so the 7-point mark takes clicks over 11 points at any
        // zoom. Written as a negated test, a NaN position misses every mark.
        if (!(x >= r[0] - SLACK && x <= r[2] + SLACK && y >= r[1] - SLACK && y <= r[3] + SLACK))
            continue;
        if (editor)
            for (auto& o : editor->outlines) {
                const auto& nodes = o.document.nodes();
                const auto found = std::ranges::find(nodes, mark.paragraph,
                                                     &onestore::page::PageParagraph::id);
                if (found == nodes.end()) continue;
                // The outline made again with the paragraph opened or closed: its text and
                // layout agree, and nothing is recorded.
                auto changed = o.snapshot();
                // The index found in the document's nodes is used in the snapshot, which relies on
                // both having the same order.
                auto& paragraph = changed.paragraphs[std::size_t(found - nodes.begin())];
                paragraph.collapsed = !paragraph.collapsed;
                auto made =
                    editor::TextOutline::from_outline(text_engine, changed, editor->definitions);
                // Nothing in the view has changed up to here, so a failed layout leaves the
                // outline and `expanded_` as they were.
                if (!made) return std::unexpected(SceneError::of(made.error()));
                // The title and selection are carried over by hand while the old outline still
                // exists.
                made->title = o.title;
                made->selection = o.selection;
                // Remembering an opened paragraph is what keeps its mark: `outline_marks` passes
                // over open paragraphs not in `expanded_`, and it could not be closed again.
                // `paragraph` lies in `changed`, so it outlives the replacement of `o`.
                if (paragraph.collapsed)
                    expanded_.erase(paragraph.id);
                else
                    expanded_.insert(paragraph.id);
                o = std::move(*made);
                // Opening or closing changes the outline's height and with it the scroll range.
                clamp();
                return Response{.moved = true};
            }
        // Reached when no editor outline holds the paragraph; the scene's own outlines are tried
        // next.
        if (!scene || !scene->content) continue;
        for (auto& entry : *scene->content) {
            auto* o = std::get_if<Content::Outline>(&entry.value);
            if (o == nullptr) continue;
            auto& paragraphs = o->outline.paragraphs;
            const auto found =
                std::ranges::find(paragraphs, mark.paragraph, &onestore::page::PageParagraph::id);
            if (found == paragraphs.end()) continue;
            // The scene's copy changes; the page as stored keeps its state.
            auto changed = o->outline;
            auto& paragraph = changed.paragraphs[std::size_t(found - paragraphs.begin())];
            paragraph.collapsed = !paragraph.collapsed;
            // Laid out into a separate value at the outline's stored width, so an error returns
            // with the scene untouched.
            auto laid = outline::outline_layout(changed, text_engine, scene->definitions,
                                                outline::stored_width(changed));
            if (!laid) return std::unexpected(SceneError::of(laid.error()));
            if (paragraph.collapsed)
                expanded_.erase(paragraph.id);
            else
                expanded_.insert(paragraph.id);
            // The paragraphs and their layout are replaced together, since `outline_marks` walks
            // both by the same index.
            o->outline = std::move(changed);
            o->layout = std::move(*laid);
            clamp();
            return Response{.moved = true};
        }
    }
    // A click that hits no mark returns a response with nothing set, which tells the caller it was
    // not used here.
    return Response{};
}

}  // namespace canvas::interaction

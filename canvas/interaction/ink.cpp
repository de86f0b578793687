// The page view's ink tools: a press starts a pen stroke, a shape, the eraser, a lasso or a move
// of the selected ink; motion follows it; release makes the drawing, the selection or the move,
// each one undo step of the editor (the eraser's steps are recorded as it goes and merge into
// one). The ink in progress and the frame of the selected ink are drawn over the page; what is
// drawn while a gesture lasts takes no identity, so a frame draws nothing from the identity
// generator.

#include "canvas/interaction/ink.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "draw/render/colour.hpp"
#include "onestore/page/ink/drawn.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::interaction {

namespace ink {

// The distance is taken from the last point kept, not the last one seen, so slow motion still adds
// a point once it has gone far enough. The result tells the caller whether to store a matching
// pressure.
bool keep_point(std::vector<Point>& points, Point point) {
    if (!points.empty()) {
        const Point last = points.back();
        if (std::hypot(point.x - last.x, point.y - last.y) < MIN_POINT_DISTANCE) return false;
    }
    points.push_back(point);
    return true;
}

}  // namespace ink

namespace {

using draw::render::Border;
using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;
using onestore::page::ink::Ink;
using onestore::page::ink::Point;
using onestore::page::text::EditError;

// The eraser's reach and a stroke's pick reach, in scaled pixels.
constexpr float ERASER_RADIUS = 4.0F;

Point point_of(Vec2 v) {
    return {v[0], v[1]};
}

// The casts keep the low eight bits of each shift, so 0x60A0E0 splits into 0x60, 0xA0 and 0xE0.
// The alpha given replaces the one from srgb.
Color hex(std::uint32_t rgb, float alpha) {
    auto c = draw::render::srgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
    c[3] = alpha;
    return c;
}

// One drawing of one stroke, at the page origin.
Ink drawing_of(onestore::page::ink::InkStroke stroke, onestore::page::ExGuid id) {
    Ink made;
    made.id = id;
    made.strokes.push_back(std::move(stroke));
    return made;
}

// A shape from `from` to `to` in the pen's style, its identities from `ids`.
[[nodiscard]] std::expected<Ink, onestore::store::Error> shape_of(
    const Tool::Shape& tool, Point from, Point to, const onestore::page::ink::IdSource& ids) {
    // The caller picks the source of identities: release passes new_id, the preview one that
    // returns zeros.
    return onestore::page::ink::drawn_with(tool.kind, from, to, tool.pen.style(), ids);
}

}  // namespace

Response PageView::set_tool(Tool next) {
    // A gesture in progress is dropped, not finished: a half-drawn stroke is lost, while what the
    // eraser has already removed stays removed.
    tool = std::move(next);
    end_ink();
    ink.selected.clear();
    return Response{};
}

// The gesture lives in the view and the offset of dragged ink in the editor. Both must go
// together, or the editor would hold a move that no gesture will finish.
void PageView::end_ink() {
    ink.gesture.reset();
    if (editor) editor->ink_drag.reset();
}

std::optional<ExGuid> PageView::ink_at(Vec2 point) const {
    if (!editor) return std::nullopt;
    const float radius = ERASER_RADIUS * scale_factor / pixels_per_point;
    // A segment of no length turns the eraser's sweep test into a test at one point.
    const editor::ink::Segment probe{point_of(point), point_of(point)};
    const auto& content = editor->content;
    // Runs from the last entry to the first, so later ink is picked first. Testing before the
    // decrement lets the unsigned index reach 0 and makes empty content end at once.
    for (std::size_t i = content.size(); i-- > 0;) {
        const auto* held = std::get_if<editor::page::Content::Ink>(&content[i].value);
        if (held == nullptr) continue;
        const auto at = editor::ink::offset_of(held->ink);
        // The test against the ink's whole reach comes first, so its strokes are examined only
        // when they may be touched.
        if (editor::ink::may_touch(held->reach(), at, probe, radius) &&
            editor::ink::group_touched(held->ink, at, probe, radius))
            return held->ink.id;
    }
    return std::nullopt;
}

// No value means that the press is not for ink and is left to the caller; an error means that the
// eraser failed.
std::optional<std::expected<Response, ViewError>> PageView::ink_pressed(Vec2 point) {
    const Point p = point_of(point);
    const auto inside = [&] {
        if (ink.selected.empty()) return false;
        const auto box = editor->ink_extent(ink.selected);
        return box && p.x >= (*box)[0] && p.x <= (*box)[2] && p.y >= (*box)[1] && p.y <= (*box)[3];
    };
    std::optional<ink::Gesture> started;
    // The text tool and the lasso share the selection: a press inside its extent moves it, and a
    // press outside drops it, even when the text tool then passes the press on.
    if (tool.text() || std::holds_alternative<Tool::Lasso>(tool.value)) {
        if (inside()) {
            started = ink::MoveSelection{p};
        } else {
            ink.selected.clear();
            if (tool.text()) {
                // A stroke under the pointer, where no text or object is, is picked to move.
                const auto picked = ink_at(point);
                if (!picked || hit_test(point)) return std::nullopt;
                set_object_focus(std::nullopt);
                ink.selected = {*picked};
                started = ink::MoveSelection{p};
            } else {
                started = ink::LassoPath{{p}};
            }
        }
    } else if (std::holds_alternative<Tool::Pen>(tool.value)) {
        ink::PenStroke stroke{{p}, {}};
        // Pressures are either empty or one for each point. Whether the press had one settles that
        // for the whole stroke, as ink_moved adds to the list only when it is not empty.
        if (pressure) stroke.pressures.push_back(*pressure);
        started = std::move(stroke);
    } else if (std::holds_alternative<Tool::Eraser>(tool.value)) {
        const float radius = ERASER_RADIUS * scale_factor / pixels_per_point;
        // Erasing starts with the press, so a click without motion works too. The result is kept
        // because later steps must tell the editor whether this gesture has already erased
        // something.
        auto erased = editor->erase(p, p, radius, false);
        if (!erased) return std::unexpected(ViewError::of(erased.error()));
        started = ink::Erasing{p, *erased};
    } else {
        started = ink::ShapeStart{point_of(grid(point))};
    }
    // Reached only once a gesture has been made; the early returns above leave the running drag
    // and gesture as they were.
    drag.reset();
    ink.gesture = std::move(started);
    return changed();
}

std::optional<std::expected<Response, ViewError>> PageView::ink_moved(Vec2 point) {
    if (!ink.gesture) return std::nullopt;
    const Point p = point_of(point);
    auto& gesture = *ink.gesture;
    if (auto* stroke = std::get_if<ink::PenStroke>(&gesture)) {
        // A pressure is added only with a point that was kept, or the two lists would differ in
        // length. When the device reports none, the last value is repeated.
        if (ink::keep_point(stroke->points, p) && !stroke->pressures.empty())
            stroke->pressures.push_back(pressure.value_or(stroke->pressures.back()));
    } else if (auto* lasso = std::get_if<ink::LassoPath>(&gesture)) {
        (void)ink::keep_point(lasso->points, p);
    } else if (auto* eraser = std::get_if<ink::Erasing>(&gesture)) {
        const float radius = ERASER_RADIUS * scale_factor / pixels_per_point;
        // The sweep runs from the previous position to this one, so fast motion leaves no gaps
        // between events.
        auto erased = editor->erase(eraser->last, p, radius, eraser->erased);
        if (!erased) return std::unexpected(ViewError::of(erased.error()));
        // Moves on even when nothing was erased, so the next sweep starts here and does not cover
        // this stretch again.
        eraser->last = p;
        if (!*erased) return Response{};
        eraser->erased = true;
        return changed();
    } else if (const auto* move = std::get_if<ink::MoveSelection>(&gesture)) {
        // The offset is the whole way from the press, not a step since the last event, so it
        // replaces the former one.
        editor->ink_drag =
            editor::InkDrag{ink.selected, {p.x - move->start.x, p.y - move->start.y}};
    }
    // A shape gesture stores nothing on motion: its preview and its release both read the pointer.
    return Response{};
}

std::optional<std::expected<Response, ViewError>> PageView::ink_released() {
    if (!ink.gesture) return std::nullopt;
    // Taken out before anything can fail, so every return below, errors included, leaves no
    // gesture behind.
    ink::Gesture gesture = std::move(*ink.gesture);
    ink.gesture.reset();
    const Point p = point_of(page_point(pointer));
    if (const auto* stroke = std::get_if<ink::PenStroke>(&gesture)) {
        const auto* pen = std::get_if<Tool::Pen>(&tool.value);
        if (pen == nullptr) return Response{};
        // The stroke consists of the points gathered so far; unlike the lasso, it does not add the
        // release position.
        auto made = pen->pen.stroke(stroke->points, stroke->pressures);
        if (!made) return std::unexpected(ViewError::of(made.error()));
        auto id = onestore::page::text::new_id();
        if (!id) return std::unexpected(ViewError::of(id.error()));
        if (auto drawn = editor->draw(drawing_of(std::move(*made), *id)); !drawn)
            return std::unexpected(ViewError::of(drawn.error()));
        return changed();
    }
    if (const auto* shape = std::get_if<ink::ShapeStart>(&gesture)) {
        const auto* kind = std::get_if<Tool::Shape>(&tool.value);
        if (kind == nullptr) return Response{};
        // Both ends pass through the grid, so a click, or a drag that snaps back to the starting
        // point, makes no shape.
        const Point end = point_of(grid({p.x, p.y}));
        if (end == shape->start) return Response{};
        auto made =
            shape_of(*kind, shape->start, end, [] { return onestore::page::text::new_id(); });
        // The caller sees InvalidRange whatever the cause, since the store's own error is not
        // passed on.
        if (!made) return std::unexpected(ViewError::of(EditError{EditError::Kind::InvalidRange}));
        if (auto drawn = editor->draw(std::move(*made)); !drawn)
            return std::unexpected(ViewError::of(drawn.error()));
        return changed();
    }
    // Press and motion have already recorded the erasing.
    if (std::holds_alternative<ink::Erasing>(gesture)) return Response{};
    if (auto* lasso = std::get_if<ink::LassoPath>(&gesture)) {
        // Added without the distance check so that the path ends exactly at the pointer. The ink
        // found replaces the selection, which may become empty.
        lasso->points.push_back(p);
        ink.selected = editor->ink_within(lasso->points);
        return Response{};
    }
    const auto& move = std::get<ink::MoveSelection>(gesture);
    // A release outside the viewport moves the ink by nothing, which cancels the drag. Inside it,
    // a press at (100, 100) and a release at (130, 90) give (30, -10).
    const bool in_pane = pointer[0] >= 0 && pointer[1] >= 0 && pointer[0] < float(viewport[0]) &&
                         pointer[1] < float(viewport[1]);
    if (ink.selected.empty()) {
        editor->ink_drag.reset();
    } else {
        const std::array<float, 2> delta =
            in_pane ? std::array{p.x - move.start.x, p.y - move.start.y} : std::array{0.0F, 0.0F};
        editor->move_ink(ink.selected, delta);
    }
    return changed();
}

void PageView::append_ink_overlays(const Colours& colours, gpu::page::Primitives& out,
                                   std::vector<draw::render::Kept>* kept) const {
    if (!editor) return;
    const float u = scale_factor / pixels_per_point;
    const auto* stroke = ink.gesture ? std::get_if<ink::PenStroke>(&*ink.gesture) : nullptr;
    const auto* pen = std::get_if<Tool::Pen>(&tool.value);
    // Pieces of a finished stroke must not carry over into the next one. A call without kept does
    // not use them and leaves them alone.
    if (kept != nullptr && (stroke == nullptr || pen == nullptr)) growing_.clear();
    if (ink.gesture) {
        if (stroke != nullptr) {
            if (pen != nullptr && kept != nullptr) {
                // Only the segments the newest points opened are made again.
                growing_.update(pen->pen.shaped(stroke->points, stroke->pressures), {0, 0},
                                colours.paper);
                // Each piece records how many primitives stand before it, so this loop must run
                // before append_end adds to out.
                for (const auto& piece : growing_.pieces()) kept->push_back({out.size(), piece});
                growing_.append_end(out);
            } else if (pen != nullptr) {
                // Without kept the whole stroke is shaped again on each call, under a zero
                // identity because it is not stored.
                const Ink drawing =
                    drawing_of(pen->pen.shaped(stroke->points, stroke->pressures), {});
                gpu::page::append_ink(drawing, {0, 0}, colours.paper, out);
            }
        } else if (const auto* shape = std::get_if<ink::ShapeStart>(&*ink.gesture)) {
            if (const auto* kind = std::get_if<Tool::Shape>(&tool.value)) {
                // Snapped just as on release, so the preview shows the shape that will be made.
                const Vec2 end = grid(page_point(pointer));
                // The preview is never stored: its identities are all zero.
                const auto made = shape_of(*kind, shape->start, point_of(end), [] {
                    return std::expected<ExGuid, EditError>(ExGuid{});
                });
                // A preview that cannot be made is left out without an error; release reports the
                // failure.
                if (made) gpu::page::append_ink(*made, {0, 0}, colours.paper, out);
            }
        } else if (const auto* lasso = std::get_if<ink::LassoPath>(&*ink.gesture)) {
            const Color grey = hex(0x808080, 1);
            // Joins neighbouring points only, so a single point draws nothing and the path is not
            // closed on screen.
            for (std::size_t i = 1; i < lasso->points.size(); ++i) {
                const Point a = lasso->points[i - 1], b = lasso->points[i];
                out.push_back(Primitive::Line{{a.x, a.y}, {b.x, b.y}, u, grey, true});
            }
        }
    }
    if (const auto box = editor->ink_extent(ink.selected)) {
        // The frame stands 3 scaled pixels clear of the ink: with u = 0.75, an extent from 10 to
        // 50 is framed from 7.75 to 52.25.
        const float m = 3 * u;
        out.push_back(Primitive::RoundedRect{
            Border::Dashed, u, Bounds{(*box)[0] - m, (*box)[1] - m, (*box)[2] + m, (*box)[3] + m},
            0, 0, hex(0x60A0E0, 1)});
    }
}

}  // namespace canvas::interaction

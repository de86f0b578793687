// Ink editing: strokes made from pen paths in whole hundredths of a millimetre, drawings added,
// erased stroke by stroke and moved, each change one undo step; the lasso and the extent of
// selected drawings.

#include "canvas/editor/ink.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace ink {

namespace {

using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;

// A count of hundredths of a millimetre, halves away from zero, saturating; NaN is 0.
double whole_units(double hundredths) {
    // Tested first because `std::clamp` would hand a NaN straight through.
    if (std::isnan(hundredths)) return 0;
    constexpr double LIMIT = 9.2233720368547758e18;
    return std::clamp(std::round(hundredths), -LIMIT, LIMIT);
}

// Takes a coordinate in points to the nearest whole unit and back: 1 point is 35.28 units, rounds
// to 35 and returns as about 0.9921 points.
float on_grid(float coordinate) {
    return static_cast<float>(whole_units(double(coordinate) * 2540.0 / 72.0) * 72.0 / 2540.0);
}

// Snaps a pressure to one of 1024 levels from 0 to 1: 0.5 times 1023 is 511.5, rounds to 512 and
// comes back as about 0.5005. NaN becomes 0.
float pressure_step(float pressure) {
    const float p = std::isnan(pressure) ? 0.0F : std::clamp(pressure, 0.0F, 1.0F);
    return static_cast<float>(std::round(double(p) * 1023.0) / 1023.0);
}

// Its sign tells on which side of the line from `o` through `a` the point `b` lies, 0 meaning on
// the line; `segments_distance` uses only the sign.
float cross(Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Projects `p` onto the segment and holds the foot between its ends. For (5, 3) against (0, 0) to
// (4, 0), `t` is 20 / 16, clamped to 1, so the distance runs to (4, 0) and is about 3.16. A
// segment of no length keeps `t` at 0.
float point_distance(Point p, const Segment& s) {
    const float dx = s.b.x - s.a.x;
    const float dy = s.b.y - s.a.y;
    const float length = dx * dx + dy * dy;
    float t = 0;
    if (length > 0) t = std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length, 0.0F, 1.0F);
    // In double: no float square overflows it, and it spares hypot's scaling on every point.
    const double ex = p.x - (s.a.x + t * dx);
    const double ey = p.y - (s.a.y + t * dy);
    return static_cast<float>(std::sqrt(ex * ex + ey * ey));
}

Point plus(Point p, Point offset) {
    return {p.x + offset.x, p.y + offset.y};
}

void collect(const Ink& drawing, std::vector<Point>& out) {
    for (const auto& stroke : drawing.strokes)
        out.insert(out.end(), stroke.points.begin(), stroke.points.end());
    for (const auto& group : drawing.groups) collect(group, out);
}

}  // namespace

float himetric_points(float hundredths) {
    return static_cast<float>(whole_units(hundredths) * 72.0 / 2540.0);
}

// An ordinary pen's height copies the width after rounding, so the two agree exactly: 35.4 gives
// 35 units, about 0.992 points, for both.
InkStroke Pen::style() const {
    InkStroke made;
    made.width = himetric_points(width);
    made.height = highlighter ? HIGHLIGHTER_HEIGHT : made.width;
    made.color = color;
    if (highlighter) {
        made.transparency = 127;
        made.pen_tip = 1;
        made.raster_operation = 9;
    }
    return made;
}

InkStroke Pen::shaped(std::span<const Point> points, std::span<const float> pressures) const {
    InkStroke made = style();
    made.points.reserve(points.size());
    for (const Point& p : points) made.points.push_back({on_grid(p.x), on_grid(p.y)});
    // A level per point or none: the file keeps pressure as a third coordinate of every point.
    if (pressures.size() != points.size()) return made;
    made.pressure.reserve(pressures.size());
    for (const float p : pressures) made.pressure.push_back(pressure_step(p));
    return made;
}

std::expected<InkStroke, EditError> Pen::stroke(std::span<const Point> points,
                                                std::span<const float> pressures) const {
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    InkStroke made = shaped(points, pressures);
    made.id = id;
    return made;
}

// Each pair of cross products asks whether one segment's ends lie strictly on opposite sides of
// the other's line. For (0, 0) to (4, 4) and (0, 4) to (4, 0) they are -16, 16 and 16, -16: a
// crossing. Segments that only touch give a product of 0 and are settled by the end distances
// below.
float segments_distance(const Segment& first, const Segment& second) {
    const float d1 = cross(second.a, second.b, first.a);
    const float d2 = cross(second.a, second.b, first.b);
    const float d3 = cross(first.a, first.b, second.a);
    const float d4 = cross(first.a, first.b, second.b);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return 0;
    // Segments that do not cross are closest at an end of one of them, so four point distances are
    // enough. If all four are NaN the answer stays infinite.
    float least = std::numeric_limits<float>::infinity();
    for (const float d : {point_distance(first.a, second), point_distance(first.b, second),
                          point_distance(second.a, first), point_distance(second.b, first)}) {
        if (!std::isnan(d)) least = std::min(least, d);
    }
    return least;
}

namespace {

// Half the pen's larger dimension; a NaN height counts as the width.
float pen_reach(const InkStroke& stroke) {
    // Width 1 and height 11 give a reach of 5.5. A NaN width survives, because `std::max` keeps
    // its first argument when the comparison fails; callers test for it.
    const float height = std::isnan(stroke.height) ? stroke.width : stroke.height;
    return std::max(stroke.width, height) / 2;
}

// Starts inside out, so the first point sets all four sides and a box that took in no point is
// recognised by `x0 > x1`.
struct Box {
    float x0 = std::numeric_limits<float>::infinity();
    float y0 = std::numeric_limits<float>::infinity();
    float x1 = -std::numeric_limits<float>::infinity();
    float y1 = -std::numeric_limits<float>::infinity();
};

// Grows `box` by every point of the drawing's strokes and groups, each by its stroke's reach.
// A point or reach that is not a number reaches nothing and is left out.
void grow_by_reach(const Ink& drawing, Box& box) {
    for (const auto& stroke : drawing.strokes) {
        // A negative reach counts as 0, so the box still takes in the point itself; a NaN reach
        // stays NaN here and drops the stroke on the next line.
        const float reach = std::max(pen_reach(stroke), 0.0F);
        if (std::isnan(pen_reach(stroke))) continue;
        for (const Point& p : stroke.points) {
            if (std::isnan(p.x) || std::isnan(p.y)) continue;
            box.x0 = std::min(box.x0, p.x - reach);
            box.y0 = std::min(box.y0, p.y - reach);
            box.x1 = std::max(box.x1, p.x + reach);
            box.y1 = std::max(box.y1, p.y + reach);
        }
    }
    for (const auto& group : drawing.groups) grow_by_reach(group, box);
}

// Whether `probe` may pass within `radius` of `box` (drawing coordinates, moved by `offset`):
// false only when the probe misses the box grown by the radius and a little slack, which keeps
// a probe at the very edge of the reach, measured with other roundings, from being ruled out.
// A NaN anywhere is never ruled out.
bool probe_near(Box box, Point offset, const Segment& probe, float radius) {
    box = {box.x0 + offset.x, box.y0 + offset.y, box.x1 + offset.x, box.y1 + offset.y};
    // Float rounding grows with the coordinates, so the slack does too: with a largest coordinate
    // of 1000 and a radius of 5, the box grows by 5 + 1 + 0.01 = 6.01.
    const float size = std::max({std::fabs(box.x0), std::fabs(box.y0), std::fabs(box.x1),
                                 std::fabs(box.y1), std::fabs(probe.a.x), std::fabs(probe.a.y),
                                 std::fabs(probe.b.x), std::fabs(probe.b.y)});
    const double grown = double(radius) + 1.0 + double(size) * 1e-5;
    const double x0 = double(box.x0) - grown;
    const double y0 = double(box.y0) - grown;
    const double x1 = double(box.x1) + grown;
    const double y1 = double(box.y1) + grown;
    const double ax = probe.a.x;
    const double ay = probe.a.y;
    const double dx = double(probe.b.x) - ax;
    const double dy = double(probe.b.y) - ay;
    // One test covers all the values, since a NaN term makes the sum NaN. Infinities of opposite
    // sign do the same, and both cases leave the decision to the exact measurement.
    if (std::isnan(x0 + y0 + x1 + y1 + ax + ay + dx + dy)) return true;
    // The probe clipped to the grown box, one side at a time: a long diagonal stroke of the
    // eraser crosses the box of every drawing's neighbourhood without nearing most of them.
    double enter = 0;
    double leave = 1;
    // `step` is how far the probe moves towards one side and `room` how far its start lies within
    // it, so the part inside has t * step <= room. For a box from 0 to 10 and a probe from -5 to
    // 15, the left side gives `enter` 0.25 and the right side `leave` 0.75, so some of it is
    // inside.
    const auto side = [&](double step, double room) {
        if (step == 0) return room >= 0;
        const double t = room / step;
        if (step < 0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
        return enter <= leave;
    };
    return side(-dx, ax - x0) && side(dx, x1 - ax) && side(-dy, ay - y0) && side(dy, y1 - ay);
}

// Bounds the bare points without the pen's reach, unlike `grow_by_reach`; `stroke_touched` passes
// the reach as the radius instead.
Box stroke_box(const InkStroke& stroke) {
    Box box;
    for (const Point& p : stroke.points) {
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

}  // namespace

std::optional<std::array<float, 4>> reach_box(const Ink& drawing) {
    Box box;
    grow_by_reach(drawing, box);
    if (box.x0 > box.x1) return std::nullopt;  // no point that reaches anything
    return std::array<float, 4>{box.x0, box.y0, box.x1, box.y1};
}

bool may_touch(const std::optional<std::array<float, 4>>& reach, Point offset,
               const Segment& probe, float radius) {
    if (!reach) return false;
    const auto& [x0, y0, x1, y1] = *reach;
    return probe_near({x0, y0, x1, y1}, offset, probe, radius);
}

bool may_touch(const Ink& drawing, Point offset, const Segment& probe, float radius) {
    return may_touch(reach_box(drawing), offset, probe, radius);
}

bool stroke_touched(const InkStroke& stroke, Point offset, const Segment& probe, float radius) {
    if (stroke.points.empty()) return false;
    // Distances are taken from the centre line, so half the pen is added: a pen 2 wide and a
    // radius of 3 touch up to a distance of 4. A NaN reach skips the box test and then fails each
    // `<=`.
    const float reach = pen_reach(stroke) + radius;
    // Measured only near the stroke's own box; with no point that is a number, every segment
    // measures NaN, which reaches nothing.
    const Box box = stroke_box(stroke);
    if (box.x0 > box.x1) return false;
    if (!std::isnan(reach) && !probe_near(box, offset, probe, reach)) return false;
    // Starting from the first point makes the first segment one of no length, so a stroke of a
    // single point can be touched as well.
    Point previous = plus(stroke.points.front(), offset);
    for (const Point& p : stroke.points) {
        const Point at = plus(p, offset);
        if (segments_distance({previous, at}, probe) <= reach) return true;
        previous = at;
    }
    return false;
}

bool group_touched(const Ink& drawing, Point offset, const Segment& probe, float radius) {
    return std::ranges::any_of(
               drawing.strokes,
               [&](const InkStroke& s) { return stroke_touched(s, offset, probe, radius); }) ||
           std::ranges::any_of(drawing.groups, [&](const Ink& group) {
               return group_touched(group, offset, probe, radius);
           });
}

std::vector<Point> points(const Ink& drawing) {
    std::vector<Point> out;
    collect(drawing, out);
    return out;
}

bool lasso_holds(const Ink& drawing, Point offset, std::span<const Point> polygon) {
    if (polygon.empty()) return false;
    const auto all = points(drawing);
    if (all.empty()) return false;
    std::size_t inside = 0;
    for (const Point& raw : all) {
        const Point p = plus(raw, offset);
        bool in = false;
        // The last vertex comes first, which adds the edge that closes the polygon.
        Point previous = polygon.back();
        for (const Point& vertex : polygon) {
            // An edge counts only when its ends lie on different sides of the point's height, an
            // end at that very height counting as not above. A line that passes this height at a
            // corner is thus counted once, and a level edge does not reach the division.
            if ((previous.y > p.y) != (vertex.y > p.y)) {
                const float x = previous.x + (p.y - previous.y) * (vertex.x - previous.x) /
                                                 (vertex.y - previous.y);
                // Each edge to the right flips the answer, so an odd number means inside. In a
                // square from 0 to 10, the point (5, 5) counts the right edge at 10 and not the
                // left one at 0.
                if (x > p.x) in = !in;
            }
            previous = vertex;
        }
        if (in) ++inside;
    }
    // Exactly half is not enough: 2 of 4 points fail, 3 pass.
    return inside * 2 > all.size();
}

Point offset_of(const Ink& drawing) {
    return {drawing.layout.x.has_value() ? *drawing.layout.x : 0.0F,
            drawing.layout.y.has_value() ? *drawing.layout.y : 0.0F};
}

}  // namespace ink

namespace {

using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;
using onestore::page::ink::Point;
using PageOp = onestore::op::PageOp;

page::Content::Ink* held_at(std::vector<page::Content>& content, std::size_t index) {
    if (index >= content.size()) return nullptr;
    return std::get_if<page::Content::Ink>(&content[index].value);
}

Ink* drawing_at(std::vector<page::Content>& content, std::size_t index) {
    auto* held = held_at(content, index);
    return held != nullptr ? &held->ink : nullptr;
}

}  // namespace

std::optional<std::size_t> CanvasEditor::ink_index(const ExGuid& id) const {
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto* held = std::get_if<page::Content::Ink>(&content[i].value);
        if (held != nullptr && held->ink.id == id) return i;
    }
    return std::nullopt;
}

// Changes the list and records the page operation but adds no undo entry; that is left to the
// caller, as in `draw`.
void CanvasEditor::add_ink(std::size_t index, Ink drawing) {
    quillmere_invariant(index <= content.size(), "a drawing goes within the content list");
    // Copied because `drawing` is moved into the operation; `successor` is asked by this identity
    // once the list already holds the drawing.
    const ExGuid id = drawing.id;
    content.insert(content.begin() + static_cast<std::ptrdiff_t>(index),
                   page::Content{page::Content::Ink{drawing}});
    ops::record(
        *this, std::vector<PageOp>{{PageOp::Add{{std::move(drawing)}, ops::successor(*this, id)}}});
}

// Leaves an emptied item at `index`, so the other indexes stay valid. The caller must take that
// item out afterwards: `remove_ink` does it at once, `erase` in a single pass at the end.
Ink CanvasEditor::take_ink(std::size_t index) {
    Ink* held = drawing_at(content, index);
    quillmere_invariant(held != nullptr, "the index holds a drawing");
    Ink gone = std::move(*held);
    ops::record(*this, std::vector<PageOp>{{PageOp::Delete{gone.id}}});
    return gone;
}

Ink CanvasEditor::remove_ink(std::size_t index) {
    Ink gone = take_ink(index);
    content.erase(content.begin() + static_cast<std::ptrdiff_t>(index));
    return gone;
}

// Compares the new list with the old by identity and returns the old strokes as the entry that
// reverses the change. A drawing of A, B, C given A, D, C records B as removed and D as added, and
// ends up as A, C, D.
History CanvasEditor::set_strokes(const ExGuid& id, std::vector<InkStroke> strokes) {
    const auto at = ink_index(id);
    quillmere_invariant(at.has_value(), "the drawing is on the page");
    page::Content::Ink& holder = *held_at(content, *at);
    Ink& drawing = holder.ink;
    const auto held = [](const std::vector<InkStroke>& list, const ExGuid& stroke) {
        return std::ranges::find(list, stroke, &InkStroke::id) != list.end();
    };
    PageOp::Strokes op{id, {}, {}};
    for (const auto& old : drawing.strokes)
        if (!held(strokes, old.id)) op.remove.push_back(old.id);
    std::vector<InkStroke> kept;
    for (auto& stroke : strokes) {
        if (held(drawing.strokes, stroke.id))
            kept.push_back(std::move(stroke));
        else
            op.add.push_back(std::move(stroke));
    }
    // New strokes go behind the kept ones whatever their place in `strokes`. They are copied,
    // since `op` still needs them for the record.
    kept.insert(kept.end(), op.add.begin(), op.add.end());
    History previous{History::Strokes{id, std::exchange(drawing.strokes, std::move(kept))}};
    holder.renew();
    ops::record(*this, std::vector<PageOp>{{std::move(op)}});
    return previous;
}

std::expected<void, EditorError> CanvasEditor::draw(Ink drawing) {
    if (drawing.strokes.empty())
        return edit_failure(onestore::page::text::EditError::Kind::InvalidRange);
    record_composition();
    // On top of everything but a title that closes the page's objects: the file lists a title
    // kept apart after all of them, and the page model puts an object without anchor before it.
    std::size_t index = content.size();
    while (index > 0 && ops::title_of(*this, content[index - 1])) --index;
    // With five items of which the last is such a title, the index goes from 5 to 4 and the title
    // moves on to 5.
    add_ink(index, std::move(drawing));
    history.push_back({History::Ink{index, std::nullopt}});
    redo.clear();
    return {};
}

std::expected<bool, EditorError> CanvasEditor::erase(Point from, Point to, float radius,
                                                     bool merge) {
    const ink::Segment probe{from, to};
    std::vector<History> steps;
    // Where the drawings that went whole stood, last first; the undo puts each back there.
    std::vector<std::size_t> taken;
    // Going from the last item down puts descending indexes in `steps` and `taken`. Replayed from
    // the last step to the first, the drawings return lowest index first, each to the place it
    // had.
    for (std::size_t i = content.size(); i-- > 0;) {
        const page::Content::Ink* held = held_at(content, i);
        if (held == nullptr) continue;
        const Ink* drawing = &held->ink;
        const Point offset = ink::offset_of(*drawing);
        // The box kept since the drawing last changed: most drawings are ruled out by it.
        if (!ink::may_touch(held->reach(), offset, probe, radius)) continue;
        // Most moves touch nothing: strokes are copied only for a drawing that keeps some.
        std::vector<bool> touched;
        touched.reserve(drawing->strokes.size());
        for (const auto& stroke : drawing->strokes)
            touched.push_back(ink::stroke_touched(stroke, offset, probe, radius));
        const auto hits = static_cast<std::size_t>(std::ranges::count(touched, true));
        if (hits == 0 && std::ranges::none_of(drawing->groups, [&](const Ink& group) {
                return ink::group_touched(group, offset, probe, radius);
            })) {
            continue;
        }
        // Shapes and drawings with groups go whole at any touch; only a plain drawing can lose
        // single strokes. If all its strokes are hit, the drawing itself goes instead of staying
        // empty.
        if (drawing->shape || !drawing->groups.empty() || hits == drawing->strokes.size()) {
            // Its entry goes below with the others: one pass over the list, not one a drawing.
            steps.push_back({History::Ink{i, take_ink(i)}});
            taken.push_back(i);
            continue;
        }
        std::vector<InkStroke> untouched;
        for (std::size_t s = 0; s < touched.size(); ++s)
            if (!touched[s]) untouched.push_back(drawing->strokes[s]);
        steps.push_back(set_strokes(drawing->id, std::move(untouched)));
    }
    if (!taken.empty()) {
        // `taken` is descending, so its back is the lowest gap and `next` counts down to the
        // higher ones. With six items and `taken` 4, 1, items 2 and 3 move to 1 and 2, item 5
        // moves to 3, and the list is cut at 4.
        std::size_t kept = taken.back();
        for (std::size_t i = taken.back(), next = taken.size(); i < content.size(); ++i) {
            if (next > 0 && taken[next - 1] == i) {
                --next;
                continue;
            }
            if (kept != i) content[kept] = std::move(content[i]);
            ++kept;
        }
        content.erase(content.begin() + static_cast<std::ptrdiff_t>(kept), content.end());
    }
    if (steps.empty()) return false;
    record_composition();
    // Read after `record_composition`, so `merge` sees the newest entry as it then stands. Any
    // group qualifies; whether it belongs to the same erasing is for the caller to know.
    auto* last = history.empty() ? nullptr : std::get_if<History::Group>(&history.back().value);
    if (merge && last != nullptr) {
        std::ranges::move(steps, std::back_inserter(last->entries));
    } else {
        history.push_back({History::Group{std::move(steps), false}});
    }
    redo.clear();
    return true;
}

std::vector<ExGuid> CanvasEditor::ink_within(std::span<const Point> polygon) const {
    std::vector<ExGuid> out;
    for (std::size_t i = content.size(); i-- > 0;) {
        const auto* held = std::get_if<page::Content::Ink>(&content[i].value);
        if (held != nullptr && ink::lasso_holds(held->ink, ink::offset_of(held->ink), polygon))
            out.push_back(held->ink.id);
    }
    return out;
}

void CanvasEditor::move_ink(std::span<const ExGuid> ids, std::array<float, 2> delta) {
    // `ink_extent` adds the drag's offset to the stored position, so a drag kept past this point
    // would count the movement twice. It ends even when the delta is zero.
    ink_drag.reset();
    if (delta[0] == 0 && delta[1] == 0) return;
    std::vector<History> steps;
    for (const ExGuid& id : ids) {
        const auto at = ink_index(id);
        if (!at) continue;
        Ink& drawing = *drawing_at(content, *at);
        // A missing coordinate is kept as missing, so that going back can restore its absence and
        // not a 0.
        const Placement previous{
            drawing.layout.x.has_value() ? std::optional(*drawing.layout.x) : std::nullopt,
            drawing.layout.y.has_value() ? std::optional(*drawing.layout.y) : std::nullopt, id};
        // A missing coordinate counts as 0 here: moved by 5, it becomes 5. Both are read before
        // the layout changes.
        const Point offset = ink::offset_of(drawing);
        drawing.layout.x = offset.x + delta[0];
        drawing.layout.y = offset.y + delta[1];
        ops::record(*this, ops::placement_ops(*this, previous));
        steps.push_back({History::Placed{previous}});
    }
    // All the moved drawings form one undo step; identities that are not on the page leave no
    // entry in it.
    push_ink_step(std::move(steps));
}

void CanvasEditor::push_ink_step(std::vector<History> steps) {
    if (steps.empty()) return;
    record_composition();
    history.push_back({History::Group{std::move(steps), false}});
    redo.clear();
}

std::optional<std::array<float, 4>> CanvasEditor::ink_extent(std::span<const ExGuid> ids) const {
    std::optional<std::array<float, 4>> out;
    // A NaN never replaces a number.
    const auto low = [](float a, float b) { return std::isnan(a) || b < a ? b : a; };
    const auto high = [](float a, float b) { return std::isnan(a) || b > a ? b : a; };
    for (const auto& item : content) {
        const auto* held = std::get_if<page::Content::Ink>(&item.value);
        if (held == nullptr || std::ranges::find(ids, held->ink.id) == ids.end()) continue;
        Point offset = ink::offset_of(held->ink);
        if (ink_drag && std::ranges::find(ink_drag->inks, held->ink.id) != ink_drag->inks.end()) {
            offset.x += ink_drag->offset[0];
            offset.y += ink_drag->offset[1];
        }
        for (const Point& raw : ink::points(held->ink)) {
            const float x = raw.x + offset.x;
            const float y = raw.y + offset.y;
            if (!out) {
                // Even a NaN may start the box, since `low` and `high` then take the first number
                // that follows. The extent is that of the bare points, without the pen's width.
                out = std::array<float, 4>{x, y, x, y};
                continue;
            }
            auto& box = *out;
            box = {low(box[0], x), low(box[1], y), high(box[2], x), high(box[3], y)};
        }
    }
    return out;
}

}  // namespace canvas::editor

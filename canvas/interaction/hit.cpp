/*
 * Finds the first thing that claims a page point and chooses the pointer cursor from it.
 * PageView::hit_test tries the focused picture's resize handles, then page_hit makes three passes
 * over the outlines and the scene's content, from the back of each list, and stops at the first
 * match. outline_test does the work for one outline, in the geometry that outline_chrome gives.
 * PageView::cursor lets a drag or the armed space mode decide before it asks for a hit. The order
 * of the tests is the priority, so moving one changes which item wins.
 */
#include "canvas/interaction/hit.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "canvas/editor/format.hpp"
#include "canvas/editor/geometry.hpp"

namespace canvas::interaction {
namespace {

using gpu::page::Content;
using Handle = std::array<std::int8_t, 2>;

// All four edges count as inside, so two rectangles that share an edge both match there and the
// caller's order decides. A NaN coordinate fails the comparison and gives no hit.
bool inside(const gpu::page::Rect& r, Vec2 p) {
    return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3];
}

// A tag icon that ticks: a check-box shape, not dimmed.
bool ticks(const outline::ParagraphTag& tag) {
    return tag.icon.type == outline::TagIcon::Type::Shape && !tag.disabled &&
           editor::format::is_check_box(tag.icon.shape);
}

std::optional<PageHit> text_hit(const editor::TextOutline& o, Vec2 d) {
    return PageHit{PageHit::OutlineText{o.id, d}};
}

// The borders of a table's columns: the right edges of its first row's cells, with their left
// edges.
std::vector<std::pair<float, float>> column_borders(const outline::TableLayout& table) {
    // The first row ends at the first cell with a different top, so cells must be stored row by
    // row and a row's cells must share exactly the same top. The index in the result is the column
    // number that a ColumnBorder hit carries.
    std::vector<std::pair<float, float>> out;
    if (table.cells.empty()) return out;
    const float first_top = table.cells.front().rect[1];
    for (const auto& cell : table.cells) {
        if (cell.rect[1] != first_top) break;
        out.emplace_back(cell.rect[2], cell.rect[0]);
    }
    return out;
}

// One outline in one pass: handles, the move bar and check boxes in pass 0, what lies inside the
// frame in passes 0 and 1, the band below the text in pass 2.
std::optional<PageHit> outline_test(const editor::TextOutline& o, int pass, Vec2 p, float f,
                                    float u) {
    // An unset position counts as 0. Layout coordinates start at the outline's origin, so they are
    // compared with d, while the chrome and the frame are compared with p.
    const float x = o.limits.x.value_or(0.0F), y = o.limits.y.value_or(0.0F);
    const Vec2 d{p[0] - x, p[1] - y};
    const Chrome c = outline_chrome(o, u);
    const float left = x + c.left, top = y + c.top, right = x + c.right, bottom = y + c.bottom;
    const float bar = y + c.bar_bottom;
    const bool user_sized = o.limits.width_set_by_user.value_or(false);
    const auto& layout = o.layout;
    if (pass == 2) {
        // The band reaches 27 page points below the layout: with a height of 100 it covers 100 to
        // 127 from the origin. It waits for the last pass so that it takes a point only when
        // nothing else on the page does.
        if (!user_sized && d[0] >= 0 && d[0] <= layout.width && d[1] >= layout.height &&
            d[1] <= layout.height + 27.0F)
            return text_hit(o, d);
        return std::nullopt;
    }
    const auto [fx, fy, fw, fh] = editor::outline_frame(o);
    if (pass == 0) {
        if (!user_sized && p[1] >= top && p[1] <= bottom) {
            // The handle reaches further inwards beside the move bar than below it. With f = 0.75
            // and a right edge at 300 it spans 288.75 to 304.5 beside the bar and 295.5 to 304.5
            // below. It is tested before the bar, so the bar's right end resizes instead of
            // moving.
            const float reach = p[1] < bar ? 15.0F : 6.0F;
            if (p[0] >= right - reach * f && p[0] <= right + 6.0F * f)
                return PageHit{PageHit::WidthHandle{o.id, p[0] - (fx + fw)}};
        }
        // The bar's lower edge is excluded here and included in the text test at the end, so no
        // point belongs to both.
        if (p[0] >= left && p[0] <= right && p[1] >= top && p[1] < bar)
            return PageHit{PageHit::MoveBar{o.id, d}};
        for (const auto& laid : layout.paragraphs)
            for (const auto& tag : laid.tags) {
                // A paragraph tag's x is measured from the outline but its y from the paragraph,
                // so only y adds the paragraph's origin.
                const float tx = x + tag.origin[0], ty = y + laid.origin[1] + tag.origin[1];
                if (ticks(tag) && inside({tx, ty, tx + tag.size, ty + tag.size}, p))
                    return PageHit{PageHit::CheckBox{o.id, laid.id}};
            }
        // A table's or object's icons stand in the outline's tag column, as they are drawn.
        const float column = x + layout.tag_column_offset();
        const auto block =
            [&](const std::optional<outline::BlockTags>& tags) -> std::optional<PageHit> {
            if (!tags) return std::nullopt;
            for (const auto& tag : tags->tags) {
                // These icons are placed from the outline's top, so no paragraph or block offset
                // is added to y.
                const float tx = column + tag.origin[0], ty = y + tag.origin[1];
                if (ticks(tag) && inside({tx, ty, tx + tag.size, ty + tag.size}, p))
                    return PageHit{PageHit::CheckBox{o.id, tags->id}};
            }
            return std::nullopt;
        };
        for (const auto& table : layout.tables)
            if (auto hit = block(table.tags)) return hit;
        for (const auto& object : layout.objects)
            if (auto hit = block(object.tags)) return hit;
        // Pass 0 goes on only for points within the frame; pass 1 repeats the tests below without
        // this limit. Another outline's frame therefore gets the point before this one's padding
        // or anything that sticks out of its frame.
        if (!inside({fx, fy, fx + fw, fy + fh}, p)) return std::nullopt;
    }
    // Where tables overlap, the later one is tried first.
    for (auto t = layout.tables.rbegin(); t != layout.tables.rend(); ++t) {
        if (t->cells.empty()) continue;
        // The table's vertical extent is the lowest top and the highest bottom of its cells. A
        // border from the first row can be grabbed anywhere in that height, even beside rows
        // further down.
        float low = t->cells.front().rect[1], high = low;
        for (const auto& cell : t->cells) {
            low = std::min(low, cell.rect[1]);
            high = std::max(high, cell.rect[3]);
        }
        if (!(d[1] >= low && d[1] <= high)) continue;
        const auto borders = column_borders(*t);
        // A border catches the point within 3 scaled pixels on either side, and the leftmost match
        // wins. The width handed on is the cell's width less 4.98: a cell from 20 to 124.98 gives
        // 100.
        for (std::size_t i = 0; i < borders.size(); ++i)
            if (std::abs(d[0] - borders[i].first) <= 3.0F * f)
                return PageHit{PageHit::ColumnBorder{o.id, t->id, i,
                                                     borders[i].first - borders[i].second - 4.98F}};
    }
    for (const auto& object : layout.objects)
        if (std::holds_alternative<outline::PictureBox>(object.content) && inside(object.rect, d))
            return PageHit{PageHit::Picture{{0, 0}, object.id}};
    // Only the left 54 points of a file's box count, and the area starts 6 points above it. A box
    // of (10, 50, 200, 110) is hit for x from 10 to 64 and y from 44 to 110.
    for (const auto& object : layout.objects)
        if (std::holds_alternative<outline::FileBox>(object.content) &&
            inside({object.rect[0], object.rect[1] - 6.0F, object.rect[0] + 54.0F, object.rect[3]},
                   d))
            return PageHit{PageHit::Attachment{object.id}};
    // What is left of the chrome box below the bar counts as text, the empty padding included.
    if (p[0] >= left && p[0] <= right && p[1] >= bar && p[1] <= bottom) return text_hit(o, d);
    return std::nullopt;
}

// Equal signs are the top left or bottom right corner, so (-1, -1) and (1, 1) share a cursor; (1,
// -1) and (-1, 1) take the other diagonal. The body, (0, 0), shows the move cursor.
PageCursor by_handle(const Handle& h) {
    if (h[0] == 0 && h[1] == 0) return PageCursor::Move;
    if (h[1] == 0) return PageCursor::EastWest;
    if (h[0] == 0) return PageCursor::NorthSouth;
    return h[0] == h[1] ? PageCursor::NorthWestSouthEast : PageCursor::NorthEastSouthWest;
}

}  // namespace

Chrome outline_chrome(const editor::TextOutline& o, float u) {
    const float width = editor::outline_frame(o)[2];
    const auto& layout = o.layout;
    if (o.title) {
        // A title's box ends at the last line of its first paragraph, not at the layout's height,
        // which serves only when there is no paragraph. A paragraph at 0 whose last line has top
        // 20 and height 18 gives 38, and a bottom of 41.75.
        float last = layout.height;
        if (!layout.paragraphs.empty()) {
            const auto& first = layout.paragraphs.front();
            last = first.origin[1];
            if (!first.text_layout.lines.empty()) {
                const auto& line = first.text_layout.lines.back();
                last += line.top + line.height;
            }
        }
        // The bar's bottom equals the box's top, so the bar has no height and a title never yields
        // a MoveBar hit.
        return {-8.25F, -3.75F, width + 2.25F, last + 3.75F, -3.75F};
    }
    // Room for bullets, numbers and tags left of the text.
    float e = 0;
    // e can only move left from 0, so content that does not stick out leaves the box alone. With u
    // = 1, a marker at -18 gives e = -9.75 and a left edge of -22.25.
    for (const auto& laid : layout.paragraphs) {
        e = std::min(e, laid.origin[0] + 7.5F);
        for (const auto& marker : laid.markers) e = std::min(e, marker.position[0] + 8.25F);
        for (const auto& tag : laid.tags) e = std::min(e, tag.origin[0] + 8.25F);
    }
    // The padding follows the zoom, while the bar stays 6.75 page points high: with u = 0.75 it
    // runs from -10.5 to -3.75.
    const float pad = 5 * u;
    return {e - 7.5F - pad, -pad - 6.75F, width + pad, layout.height + 6.75F + pad, -pad};
}

// Handles sit on the rectangle pushed out by 5 scaled pixels; extra widens only the tolerance. For
// a picture from 100 to 200 both ways and f = 1, the handle lines are at 95, 150 and 205, so (97,
// 203) gives (-1, 1). The centre is no handle, so (0, 0) is never returned.
std::optional<Handle> image_handle_at(const gpu::page::Rect& rect, float f, Vec2 p, float extra) {
    const float t = (5.0F + extra) * f;
    const float m = 5.0F * f;
    const float l = rect[0] - m, top = rect[1] - m, r = rect[2] + m, b = rect[3] + m;
    const float cx = (l + r) / 2, cy = (top + b) / 2;
    const auto near = [t](float a, float v) { return std::abs(a - v) <= t; };
    const auto row = [&](std::int8_t h) -> std::optional<Handle> {
        if (near(p[1], top)) return Handle{h, -1};
        if (near(p[1], cy)) return Handle{h, 0};
        if (near(p[1], b)) return Handle{h, 1};
        return std::nullopt;
    };
    if (near(p[0], l)) return row(-1);
    if (near(p[0], cx)) {
        if (near(p[1], top)) return Handle{0, -1};
        // On a narrow picture the centre and right tolerances overlap. This test keeps the right
        // handle at mid-height reachable in the overlap, which the centre column would otherwise
        // claim.
        if (near(p[0], r) && near(p[1], cy)) return Handle{1, 0};
        if (near(p[1], b)) return Handle{0, 1};
        return std::nullopt;
    }
    if (near(p[0], r)) return row(1);
    return std::nullopt;
}

std::optional<PageHit> page_hit(const PageView& view, Vec2 p, float f) {
    if (!view.editor) return std::nullopt;
    const auto& ed = *view.editor;
    const float u = view.scale_factor / view.pixels_per_point;
    const auto shown = ed.shown();
    const auto content = view.content();
    // Outlines that the scene's content lists are tested in content order further down, so the
    // first loop of each pass must skip them. Without a scene the set stays empty and that loop
    // tests every shown outline.
    std::set<ExGuid> listed;
    if (view.scene)
        for (const auto& entry : content)
            if (const auto* t = std::get_if<Content::Text>(&entry.value)) listed.insert(t->id);
    const auto outline = [&](const ExGuid& id) -> const editor::TextOutline* {
        const auto found = std::ranges::find(shown, id, &editor::TextOutline::id);
        return found == shown.end() ? nullptr : *found;
    };
    const gpu::page::EditorOf of(ed);
    // Each pass covers the whole page before the next begins, so a handle on a lower outline beats
    // the band below a higher one.
    for (int pass = 0; pass < 3; ++pass) {
        for (auto o = shown.rbegin(); o != shown.rend(); ++o)
            if (!listed.contains((*o)->id))
                if (auto hit = outline_test(**o, pass, p, f, u)) return hit;
        if (!view.scene) continue;
        for (const auto& [id, tag] : view.scene->object_tags(&of, std::nullopt))
            if (ticks(tag) &&
                inside({tag.origin[0], tag.origin[1], tag.origin[0] + tag.size,
                        tag.origin[1] + tag.size},
                       p))
                return PageHit{PageHit::ObjectTag{id}};
        // The walk runs backwards, but the index counts placeholders from the front. Starting from
        // the total and counting down gives the last of three 2 and the first 0; the step comes
        // before the test so that misses count too.
        std::size_t placeholders = 0;
        for (const auto& entry : content)
            if (std::holds_alternative<Content::ReadOnly>(entry.value)) ++placeholders;
        for (auto e = content.rbegin(); e != content.rend(); ++e) {
            const auto& value = e->value;
            if (std::holds_alternative<Content::Date>(value)) {
                for (const auto& [field, rect] : view.scene->date_fields(&of))
                    if (inside(rect, p))
                        return PageHit{PageHit::DateField{static_cast<std::uint8_t>(field)}};
            } else if (const auto* picture = std::get_if<Content::Picture>(&value)) {
                const auto rect = editor::page::picture_rect(picture->image);
                // A picture without a rectangle, or with a width that is not finite, takes no hit;
                // an unbounded one could claim points all over the page.
                if (rect && std::isfinite((*rect)[2] - (*rect)[0]) && inside(*rect, p))
                    return PageHit{PageHit::Picture{{0, 0}, picture->image.id}};
            } else if (const auto file = e->file()) {
                if (inside(file->second, p)) return PageHit{PageHit::Attachment{file->first->id}};
            } else if (const auto* t = std::get_if<Content::Text>(&value)) {
                if (const auto* o = outline(t->id))
                    if (auto hit = outline_test(*o, pass, p, f, u)) return hit;
            } else if (const auto* r = std::get_if<Content::ReadOnly>(&value)) {
                --placeholders;
                if (inside(r->object->rect(), p)) return PageHit{PageHit::ReadOnly{placeholders}};
            }
        }
    }
    return std::nullopt;
}

std::optional<PageHit> PageView::hit_test(Vec2 point) const {
    const float f = scale_factor / pixels_per_point;
    // The handles lie outside the picture, where another item may be, so they must come before the
    // page's own order.
    if (object_focus)
        if (const auto* picture = std::get_if<ObjectFocus::Picture>(&object_focus->value))
            if (const auto rect = picture_placement(picture->id))
                if (const auto handle = image_handle_at(*rect, f, point))
                    return PageHit{PageHit::Picture{*handle, picture->id}};
    return page_hit(*this, point, f);
}

// The point is relative to the outline's origin, as an OutlineText hit carries it. An outline that
// is not shown has no link.
std::optional<std::string> PageView::link_under(const ExGuid& id, Vec2 at) const {
    if (!editor) return std::nullopt;
    for (const auto* o : editor->shown())
        if (o->id == id) return editor::OutlineGeometry::link_under(*o, at[0], at[1]);
    return std::nullopt;
}

PageCursor PageView::cursor() const {
    // With a scale factor of 2 and a viewport 1000 wide, the inner zone runs from 96 to 904. It
    // matters only while space_armed is set and no space drag has begun.
    const float edge = 48.0F * scale_factor;
    const bool inner = pointer[0] >= edge && pointer[0] <= float(viewport[0]) - edge;
    // A running space drag keeps its own axis, even when the pointer enters the edge zone. The
    // other drags are looked at only after space_armed, hence the two blocks.
    if (drag) {
        const auto& value = drag->value;
        if (const auto* space = std::get_if<Drag::Space>(&value))
            return space->axis == 0 ? PageCursor::ColumnResize : PageCursor::RowResize;
    }
    if (space_armed) return inner ? PageCursor::RowResize : PageCursor::ColumnResize;
    if (drag) {
        const auto& value = drag->value;
        if (std::holds_alternative<Drag::OutlineWidth>(value)) return PageCursor::EastWest;
        if (std::holds_alternative<Drag::TableColumn>(value)) return PageCursor::ColumnResize;
        if (std::holds_alternative<Drag::OutlineMove>(value)) return PageCursor::Move;
        if (const auto* object = std::get_if<Drag::Object>(&value))
            return by_handle(object->handle);
        return PageCursor::IBeam;
    }
    const Vec2 p = page_point(pointer);
    const auto hit = hit_test(p);
    if (!hit) return PageCursor::IBeam;
    const auto& value = hit->value;
    if (std::holds_alternative<PageHit::DateField>(value)) return PageCursor::Hand;
    if (std::holds_alternative<PageHit::WidthHandle>(value)) return PageCursor::EastWest;
    if (std::holds_alternative<PageHit::ColumnBorder>(value)) return PageCursor::ColumnResize;
    if (const auto* text = std::get_if<PageHit::OutlineText>(&value))
        return link_under(text->outline, text->at) ? PageCursor::Hand : PageCursor::IBeam;
    if (std::holds_alternative<PageHit::MoveBar>(value)) return PageCursor::Move;
    if (const auto* picture = std::get_if<PageHit::Picture>(&value))
        return by_handle(picture->handle);
    // Check boxes, files, placeholders and object tags end here.
    return PageCursor::Arrow;
}

}  // namespace canvas::interaction

/*
 * Computes outlines as lists of vertices, each carrying its own corner radius, with y growing
 * downward. The functions are pure: they share no state and can be called in any order, but the
 * radii from frame_radii are what frame_polygon and strip_outlines expect, by index. The page
 * outline is either a plain rectangle or one shape with a side arm over the selected row, and it
 * falls back to the rectangle whenever the arm has no room for its arcs.
 */
#include "quillmere/edges.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere::edges {

float pane_radius(float window) {
    // A window radius below 6 gives square corners, not a negative radius; the fillet is then
    // still 3.
    return std::max(window - 6.0F, 0.0F);
}

float fillet(float window) {
    return pane_radius(window) + 3.0F;
}

Polygon rectangle(const ui::Rect& r, float radius) {
    return {{r.x0, r.y0, radius}, {r.x1, r.y0, radius}, {r.x1, r.y1, radius}, {r.x0, r.y1, radius}};
}

Polygon page_outline(const ui::Rect& page, const std::optional<Row>& row, float window) {
    const float r = pane_radius(window), f = fillet(window);
    if (!row) return rectangle(page, r);
    const float top = std::max(page.y0, std::max(row->panel.y0, row->row.y0));
    const float bottom = std::min(page.y1, std::min(row->panel.y1, row->row.y1 - 3.0F));
    const bool left = row->list_left;
    const float edge = left ? page.x0 : page.x1;
    // Half a point of slack, so that rounding in the layout does not break the join.
    const bool touches = left ? std::abs(page.x0 - row->column_left) < 0.5F
                              : std::abs(row->column_right - page.x1) < 0.5F;
    // The row's outer edge, kept within the panel.
    const float outer =
        left ? std::max(row->row.x0, row->panel.x0) : std::min(row->row.x1, row->panel.x1);
    const float reach = left ? edge - outer : outer - edge;
    // The arm needs room for its arcs: with a window radius of 16, r is 10 and f is 13, so it must
    // reach over 26 and be over 20 high. A row clipped away entirely gives a negative height and
    // ends here too.
    if (!touches || reach <= 2 * f || bottom - top <= 2 * r) return rectangle(page, r);
    // A step shorter than r + f cannot hold the page's corner and the fillet, so the arm's edge
    // moves to the page's. The exact comparisons below rely on this assignment.
    const float joined_top = top - page.y0 < r + f ? page.y0 : top;
    const float joined_bottom = page.y1 - bottom < r + f ? page.y1 : bottom;
    // Built for a list on the right, clockwise from the top left; mirrored for the left.
    const float x0 = left ? -page.x1 : page.x0, x1 = left ? -page.x0 : page.x1;
    // With the list on the left, a page from 100 to 500 and an outer edge at 20 become -500 to
    // -100 and -20, so the arm again lies to the right.
    const float out = left ? -outer : outer;
    Polygon shape{{x0, page.y0, r}};
    if (joined_top == page.y0) {
        shape.push_back({out, page.y0, r});
    } else {
        shape.push_back({x1, page.y0, r});
        shape.push_back({x1, joined_top, f});
        shape.push_back({out, joined_top, r});
    }
    if (joined_bottom == page.y1) {
        shape.push_back({out, page.y1, r});
    } else {
        shape.push_back({out, joined_bottom, r});
        shape.push_back({x1, joined_bottom, f});
        shape.push_back({x1, page.y1, r});
    }
    shape.push_back({x0, page.y1, r});
    if (left) {
        // Mirrored back, and reversed so that it runs clockwise again.
        for (Vertex& v : shape) v[0] = -v[0];
        // The outline now starts at the page's bottom right corner.
        std::reverse(shape.begin(), shape.end());
    }
    return shape;
}

std::array<float, 4> frame_radii(const ui::Rect& frame, float window_width, float window) {
    // With a window radius of 10, a frame starting at 110 gets 5, and from 220 on the full 10.
    const float left = std::min(window, window * frame.x0 / SIDEBAR_REFERENCE);
    const float right = std::min(window, window * (window_width - frame.x1) / SIDEBAR_REFERENCE);
    return {window, window, std::max(right, 0.0F), std::max(left, 0.0F)};
}

Polygon frame_polygon(const ui::Rect& frame, const std::array<float, 4>& radii, bool inset) {
    // The bottom edge is not inset.
    const float in = inset ? 0.5F : 0.0F;
    const auto radius = [&](std::size_t i) { return std::max(radii[i] - in, 0.0F); };
    return {{frame.x0 + in, frame.y0 + in, radius(0)},
            {frame.x1 - in, frame.y0 + in, radius(1)},
            {frame.x1 - in, frame.y1, radius(2)},
            {frame.x0 + in, frame.y1, radius(3)}};
}

std::array<Polygon, 2> strip_outlines(const ui::Rect& frame, const std::array<float, 4>& radii,
                                      const std::optional<ui::Rect>& tab,
                                      const std::optional<ui::Rect>& strip) {
    const Polygon p = frame_polygon(frame, radii, true);
    const float top = p[0][1], left = p[0][0], right = p[1][0], bottom = frame.y1;
    float tab_left = right, tab_right = right;
    if (tab && strip) {
        tab_left = std::clamp(tab->x0, strip->x0, strip->x1);
        // A tab from 100 to 200 that is 24 high ends at 211, before clamping to the strip.
        tab_right = std::clamp(tab->x1 - 13.0F + (tab->y1 - tab->y0), strip->x0, strip->x1);
    }
    // The open ends have radius 0.
    return {Polygon{{left + p[3][2], bottom, 0},
                    {left, bottom, p[3][2]},
                    {left, top, p[0][2]},
                    {tab_left, top, 0}},
            Polygon{{tab_right, top, 0},
                    {right, top, p[1][2]},
                    {right, bottom, p[2][2]},
                    {right - p[2][2], bottom, 0}}};
}

}  // namespace quillmere::edges

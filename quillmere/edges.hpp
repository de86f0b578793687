#pragma once

// The window's edges: the rounded outlines of the page panes, the main page's joined to its
// selected page row, and the notebook frame's corners and its outline up to the open section
// tab. Geometry only, in points; the state paints it after the window's boxes (edges.cpp).

#include <array>
#include <optional>
#include <vector>

#include "ui/lib/ui.hpp"

namespace quillmere::edges {

// (x, y, corner radius).
using Vertex = std::array<float, 3>;
using Polygon = std::vector<Vertex>;

// The sidebar width at which the frame's bottom corners reach the window's radius.
inline constexpr float SIDEBAR_REFERENCE = 220.0F;

// A pane's corner radius under a window radius of `window`, and the fillet where the page
// outline leaves for its row.
float pane_radius(float window);
float fillet(float window);

// A rectangle with one radius at every corner, clockwise from the top left.
Polygon rectangle(const ui::Rect& rect, float radius);

// The main page's outline: the page rectangle, or it with the selected page row taken in on the
// list's side when the row stands beside the page.
struct Row {
    ui::Rect panel;
    ui::Rect row;
    // The column's left and right edges.
    float column_left = 0;
    float column_right = 0;
    bool list_left = false;
};
Polygon page_outline(const ui::Rect& page, const std::optional<Row>& row, float window);

// The frame's corner radii (top left, top right, bottom right, bottom left) in a window
// `window_width` wide: the bottom ones shrink with the room beside the frame.
std::array<float, 4> frame_radii(const ui::Rect& frame, float window_width, float window);
// The frame with those radii; `inset`: 0.5 in at the left, right and top, each radius 0.5 less.
Polygon frame_polygon(const ui::Rect& frame, const std::array<float, 4>& radii, bool inset);
// The two open outlines of the inset frame, from the bottom-left arc's end to the open tab's
// left edge and from its right end to the bottom-right arc's end. Without a tab or a strip both
// ends fall on the frame's right edge.
std::array<Polygon, 2> strip_outlines(const ui::Rect& frame, const std::array<float, 4>& radii,
                                      const std::optional<ui::Rect>& tab,
                                      const std::optional<ui::Rect>& strip);

}  // namespace quillmere::edges

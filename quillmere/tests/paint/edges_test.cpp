// The window's edges as polygons: square panes with fillets of 3 where windows have square
// corners, rounded ones under a radius of 8, the page outline joined to its row only where the
// row stands clear beside the page, and the frame's corners shrinking with the room beside it.

#include "quillmere/edges.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere::edges {
namespace {

// Checks the polygons that edge geometry yields from plain rectangles, with no window or renderer
// involved. The first test runs a table of page, row and window radius through the page outline.
// The second checks the frame's corner radii, then feeds one fixed set of radii to the full
// polygon and to the two lines that stop at the open tab. A polygon is a list of {x, y, corner
// radius} compared exactly, so its starting point and direction count as much as its shape.
const ui::Rect PAGE{200, 50, 900, 700};
// Its left edge is the page's right edge, 900, so a joined row leaves the page there and ends at
// the panel's far side, 1100.
const ui::Rect PANEL{900, 40, 1100, 800};

// Builds a row of a list to the right of the page. By default the column ends at 900, where PAGE
// ends; another value parts the two, and the row must then not be joined.
Row right_row(ui::Rect row, float column_right = 900) {
    return Row{PANEL, row, 200, column_right, false};
}

TEST(QuillmereEdges, ThePageOutlineJoinsItsRowOnlyWhenTheRowStandsClear) {
    struct Case {
        const char* name;
        float window;
        ui::Rect page;
        std::optional<Row> row;
        Polygon outline;
    };
    // A joined row loses 3 at its bottom: 100 to 130 is drawn to 127. An end within a few points
    // of the page's own snaps to it, so 52 becomes 50, and 701, less 3, becomes 700; the page
    // corner and the fillet there drop out. The row of 100 to 107 keeps only 4, less than a fillet
    // of 5 and a corner of 2 need, so the page stays plain. The mirrored list still runs clockwise
    // on screen, but starts at the page's bottom right.
    const std::vector<Case> cases = {
        {"square windows: square page without a row",
         0,
         PAGE,
         std::nullopt,
         {{200, 50, 0}, {900, 50, 0}, {900, 700, 0}, {200, 700, 0}}},
        {"radius 8: pane corners of 2",
         8,
         PAGE,
         std::nullopt,
         {{200, 50, 2}, {900, 50, 2}, {900, 700, 2}, {200, 700, 2}}},
        {"square windows: the row joined with fillets of 3",
         0,
         PAGE,
         right_row({895, 100, 1100, 130}),
         {{200, 50, 0},
          {900, 50, 0},
          {900, 100, 3},
          {1100, 100, 0},
          {1100, 127, 0},
          {900, 127, 3},
          {900, 700, 0},
          {200, 700, 0}}},
        {"radius 8: fillets of 5, row corners of 2",
         8,
         PAGE,
         right_row({895, 100, 1100, 130}),
         {{200, 50, 2},
          {900, 50, 2},
          {900, 100, 5},
          {1100, 100, 2},
          {1100, 127, 2},
          {900, 127, 5},
          {900, 700, 2},
          {200, 700, 2}}},
        {"a row wider than the panel is kept within it",
         8,
         PAGE,
         right_row({895, 100, 1300, 130}),
         {{200, 50, 2},
          {900, 50, 2},
          {900, 100, 5},
          {1100, 100, 2},
          {1100, 127, 2},
          {900, 127, 5},
          {900, 700, 2},
          {200, 700, 2}}},
        {"a row near the top runs along the page's top",
         8,
         PAGE,
         right_row({895, 52, 1100, 80}),
         {{200, 50, 2}, {1100, 50, 2}, {1100, 77, 2}, {900, 77, 5}, {900, 700, 2}, {200, 700, 2}}},
        {"a row near the bottom runs along the page's bottom",
         8,
         PAGE,
         right_row({895, 660, 1100, 701}),
         {{200, 50, 2},
          {900, 50, 2},
          {900, 660, 5},
          {1100, 660, 2},
          {1100, 700, 2},
          {200, 700, 2}}},
        {"a list on the left, mirrored",
         8,
         ui::Rect{300, 50, 900, 700},
         Row{ui::Rect{100, 40, 300, 800}, ui::Rect{100, 100, 305, 130}, 300, 900, true},
         {{900, 700, 2},
          {300, 700, 2},
          {300, 127, 5},
          {100, 127, 2},
          {100, 100, 2},
          {300, 100, 5},
          {300, 50, 2},
          {900, 50, 2}}},
        {"a row reaching too little beside the page",
         8,
         PAGE,
         right_row({895, 100, 910, 130}),
         {{200, 50, 2}, {900, 50, 2}, {900, 700, 2}, {200, 700, 2}}},
        {"a page apart from the column's edge",
         8,
         PAGE,
         right_row({895, 100, 1100, 130}, 950),
         {{200, 50, 2}, {900, 50, 2}, {900, 700, 2}, {200, 700, 2}}},
        {"a row too short for the corners",
         8,
         PAGE,
         right_row({895, 100, 1100, 107}),
         {{200, 50, 2}, {900, 50, 2}, {900, 700, 2}, {200, 700, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_outline(c.page, c.row, c.window), c.outline) << c.name;
}

TEST(QuillmereEdges, TheFramesCornersAndItsOutlineToTheOpenTab) {
    struct Case {
        const char* name;
        float window;
        ui::Rect frame;
        std::array<float, 4> radii;
    };
    // Radii run top left, top right, bottom right, bottom left. The bottom ones grow with the room
    // beside the frame, 55 points giving 2 and 110 giving 4, and stop at the window's radius, as
    // 300 points show. Square windows keep 0 throughout.
    for (const Case& c : std::vector<Case>{
             {"square windows", 0, {110, 40, 1440, 900}, {0, 0, 0, 0}},
             {"110 points from the left: bottom left 4", 8, {110, 40, 1440, 900}, {8, 8, 0, 4}},
             {"the sidebar hidden: square bottom left", 8, {0, 40, 1440, 900}, {8, 8, 0, 0}},
             {"wide sidebars on both sides", 8, {300, 40, 1100, 900}, {8, 8, 8, 8}},
             {"55 points on the right: bottom right 2", 8, {0, 40, 1385, 900}, {8, 8, 2, 0}},
         }) {
        EXPECT_EQ(frame_radii(c.frame, 1440, c.window), c.radii) << c.name;
    }
    const ui::Rect frame{110, 40, 1440, 900};
    const std::array<float, 4> radii{8, 8, 0, 4};
    EXPECT_EQ(frame_polygon(frame, radii, false),
              (Polygon{{110, 40, 8}, {1440, 40, 8}, {1440, 900, 0}, {110, 900, 4}}));
    // The inset form moves the left, top and right sides in by 0.5 but leaves the bottom at 900.
    // Each radius shrinks by the same 0.5, and a square corner stays 0 rather than going negative.
    EXPECT_EQ(
        frame_polygon(frame, radii, true),
        (Polygon{{110.5, 40.5, 7.5}, {1439.5, 40.5, 7.5}, {1439.5, 900, 0}, {110.5, 900, 3.5}}));
    // The tab's right end leans out by its height less 13.
    const auto lines =
        strip_outlines(frame, radii, ui::Rect{300, 40, 400, 70}, ui::Rect{120, 40, 1000, 70});
    // The left line climbs from the bottom left corner to the tab's left end. It starts at 114,
    // which is the frame's 110 plus the corner's radius of 4.
    EXPECT_EQ(lines[0],
              (Polygon{{114, 900, 0}, {110.5, 900, 3.5}, {110.5, 40.5, 7.5}, {300, 40.5, 0}}));
    // With a tab 30 high, the right line starts at 400 + 30 - 13 = 417. The bottom right radius is
    // 0, so its last two points coincide.
    EXPECT_EQ(lines[1],
              (Polygon{{417, 40.5, 0}, {1439.5, 40.5, 7.5}, {1439.5, 900, 0}, {1439.5, 900, 0}}));
    // Both ends stay on the strip; without a tab the top line runs to the right edge.
    const auto clamped =
        strip_outlines(frame, radii, ui::Rect{950, 40, 1100, 70}, ui::Rect{120, 40, 1000, 70});
    EXPECT_EQ(clamped[0].back()[0], 950);
    // Unclamped, this end would be 1100 + 30 - 13 = 1117, past the strip's end at 1000.
    EXPECT_EQ(clamped[1].front()[0], 1000);
    const auto closed = strip_outlines(frame, radii, std::nullopt, ui::Rect{120, 40, 1000, 70});
    EXPECT_EQ(closed[0].back()[0], 1439.5);
    EXPECT_EQ(closed[1].front()[0], 1439.5);
}

}  // namespace
}  // namespace quillmere::edges

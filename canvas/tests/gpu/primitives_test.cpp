// Page parts as primitive lists: placeholders, table borders, backgrounds near the visible band
// and inside cells, tag icons, and ink strokes thinned into segments, on light and dark paper.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/gpu/page/primitives.hpp"
#include "canvas/tests/support/fonts.hpp"

namespace canvas::gpu::page {
namespace {

using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;
using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;

const Paper LIGHT{};
// The page colour comes first, then the ink. Expected values of 0.9 in the tests below therefore
// mean that the paper's ink was used.
const Paper DARK{{0.01F, 0.01F, 0.012F, 1}, {0.9F, 0.9F, 0.9F, 1}};

template <class T>
std::vector<T> only(const Primitives& list) {
    // Order in the list is kept, but an index into the result counts primitives of this type
    // alone, not places in the full list.
    std::vector<T> out;
    for (const auto& p : list)
        if (const auto* t = std::get_if<T>(&p.value)) out.push_back(*t);
    return out;
}

void expect_colour(const Color& got, const Color& want) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << "channel " << k;
}

TEST(ScenePrimitives, PlaceholderBoxesLeanTowardsTheInk) {
    struct Case {
        Rect rect;
        std::size_t rects;
    };
    // The inner box is inset by 1 on each side, so a side of 2 leaves nothing inside and only the
    // outer box is drawn. A NaN side also gets just the outer box.
    const Case cases[] = {
        {{0, 0, 10, 10}, 2}, {{0, 0, 2, 10}, 1}, {{0, 0, 10, 2}, 1}, {{0, 0, NAN, 10}, 1}};
    for (const auto& c : cases) {
        Primitives out;
        append_placeholder(c.rect, LIGHT, out);
        ASSERT_EQ(out.size(), c.rects);
        const auto rects = only<Primitive::Rect>(out);
        // The outer box is the darker of the two, so it shows as a frame 1 wide around the paler
        // inside.
        expect_colour(rects[0].color, {0.672F, 0.723F, 0.776F, 1});
        if (c.rects == 2) {
            expect_colour(rects[1].color, {0.896F, 0.930F, 0.956F, 1});
            EXPECT_EQ(rects[1].rect, (Bounds{1, 1, 9, 9}));
        }
    }
}

// Cells are 50 by 20 and stored row by row. Each one holds exactly one paragraph, as a half-open
// index range: in a grid of 2 by 2 the cell at row 1, column 0 has 2 to 3.
outline::TableLayout grid(std::size_t rows, std::size_t columns, bool borders = true) {
    outline::TableLayout table;
    table.borders = borders;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
            table.cells.push_back(
                {{float(c) * 50, float(r) * 20, float(c + 1) * 50, float(r + 1) * 20},
                 r * columns + c,
                 r * columns + c + 1,
                 {}});
    return table;
}

TEST(ScenePrimitives, TablesGetAnOutlineAndInnerRules) {
    const struct {
        const char* name;
        outline::TableLayout table;
        // Rules are drawn only between cells: in the 2 by 2 grid, two right rules for the first
        // column and two bottom rules for the first row. The outer edges belong to the single
        // rounded outline.
        std::size_t outlines, rules;
    } cases[] = {{"one cell", grid(1, 1), 1, 0},
                 {"2 x 2", grid(2, 2), 1, 4},
                 {"borders off", grid(2, 2, false), 0, 0},
                 {"no cells", grid(0, 0), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Primitives out;
        append_table_primitives(std::span(&c.table, 1), {100, 10}, LIGHT, out);
        EXPECT_EQ(only<Primitive::RoundedRect>(out).size(), c.outlines);
        EXPECT_EQ(only<Primitive::Rect>(out).size(), c.rules);
    }
    Primitives out;
    const auto table = grid(2, 2);
    append_table_primitives(std::span(&table, 1), {100, 10}, LIGHT, out);
    const auto outline = only<Primitive::RoundedRect>(out)[0];
    // The table spans 100 to 200 by 10 to 50 after the origin is added, and half of the 0.75 line
    // width lies outside that on each side.
    EXPECT_EQ(outline.rect, (Bounds{99.625F, 9.625F, 200.375F, 50.375F}));
    const auto rules = only<Primitive::Rect>(out);
    // The first cell's right rule, then its bottom rule; then the second cell's bottom rule.
    EXPECT_EQ(rules[0].rect, (Bounds{149.625F, 10, 150.375F, 30}));
    // The row boundary is at 10 + 20 = 30, and the rule is centred on it. It runs the width of its
    // own cell only, so the next cell draws the rest.
    EXPECT_EQ(rules[1].rect, (Bounds{100, 29.625F, 150, 30.375F}));
    EXPECT_EQ(rules[2].rect, (Bounds{150, 29.625F, 200, 30.375F}));
    expect_colour(rules[0].color, {0.36625269F, 0.36625269F, 0.36625269F, 1});
}

// A paragraph of one line box, 10 high, at `top`, shaded.
outline::ParagraphLayout shaded(float top, std::uint32_t colour = 0x00FFFF) {
    outline::ParagraphLayout p;
    p.text_layout.lines = {{0, 0, 0, 8, 10}};
    p.origin = {0, top};
    // The red byte is the lowest, so the default 0x00FFFF is yellow.
    p.highlight = colour;
    return p;
}

TEST(ScenePrimitives, ShadingNearTheBandAndClippedToItsCell) {
    // The paragraph ends at 10 and the band starts at 10 + gap. Shading is still drawn at a
    // distance of 71 but no longer at 73, so content slightly outside the band is included.
    for (const auto& [gap, drawn] : {std::pair{73.0F, 0U}, std::pair{71.0F, 1U}}) {
        outline::OutlineLayout layout;
        layout.width = 100;
        layout.paragraphs = {shaded(0)};
        Primitives out;
        append_background_primitives(layout, {0, 0}, 10 + gap, 500, LIGHT, out);
        EXPECT_EQ(out.size(), drawn) << "bottom " << gap << " above the band";
    }
    // Shading reaches 2.7 left and 4.62 right of its cell, while its height is cut to the cell:
    // the first case turns 10 to 50 into 7.3 to 54.62 and the line's 0 to 10 into 2 to 8. The
    // other cases hit the layout's edges, where 1 - 2.7 stops at 0 and 98 + 4.62 stops at 100. The
    // origin (5, 20) is added last.
    const struct {
        const char* name;
        std::array<float, 4> cell;
        Bounds want;
    } cases[] = {
        {"widened", {10, 2, 50, 8}, {7.3F + 5, 2 + 20, 54.62F + 5, 8 + 20}},
        {"never left of 0", {1, 0, 50, 30}, {0 + 5, 0 + 20, 54.62F + 5, 10 + 20}},
        {"never past the width", {40, 0, 98, 30}, {37.3F + 5, 20, 100 + 5, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outline::OutlineLayout layout;
        layout.width = 100;
        layout.paragraphs = {shaded(0)};
        outline::TableLayout table;
        // The range 0 to 1 puts the only paragraph in this cell; the clipping depends on that.
        table.cells.push_back({c.cell, 0, 1, {}});
        layout.tables = {table};
        Primitives out;
        append_background_primitives(layout, {5, 20}, -INFINITY, INFINITY, LIGHT, out);
        ASSERT_EQ(out.size(), 1U);
        const Bounds rect = only<Primitive::Rect>(out)[0].rect;
        EXPECT_NEAR(rect.x0, c.want.x0, 1e-4);
        EXPECT_NEAR(rect.y0, c.want.y0, 1e-4);
        EXPECT_NEAR(rect.x1, c.want.x1, 1e-4);
        EXPECT_NEAR(rect.y1, c.want.y1, 1e-4);
    }
}

TEST(ScenePrimitives, TextHighlightsFollowTheirRunsAndZeroTakesTheInk) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = testing::test_engine();
    for (const std::uint32_t value : {0x00FFFFU, 0U}) {
        onestore::document::Format marked;
        marked.font = "Arimo";
        marked.highlight = value;
        onestore::page::text::Paragraph text;
        text.text = "plain marked";
        // Spans are given by their end offsets: the first covers "plain " up to 6, the second
        // "marked" up to 12. Only the second has a highlight, so one rectangle is expected.
        text.spans = {{6, onestore::document::Format{}}, {12, marked}};
        auto laid = engine.layout_with(text, 400, {});
        ASSERT_TRUE(laid);
        outline::OutlineLayout layout;
        layout.width = 400;
        outline::ParagraphLayout paragraph;
        paragraph.text_layout = *laid;
        paragraph.origin = {3, 4};
        layout.paragraphs = {paragraph};
        Primitives out;
        append_background_primitives(layout, {10, 20}, -INFINITY, INFINITY, DARK, out);
        const auto rects = only<Primitive::Rect>(out);
        ASSERT_EQ(rects.size(), 1U);
        // The marked text comes last, so the last run is the one that the rectangle must match.
        // Its x is relative to the paragraph, hence the paragraph's 3 and the outline's 10 on top.
        const auto& run = laid->layout->runs().back();
        EXPECT_FLOAT_EQ(rects[0].rect.x0, run.x + 3 + 10);
        EXPECT_FLOAT_EQ(rects[0].rect.x1, run.x + run.advance + 3 + 10);
        EXPECT_FLOAT_EQ(rects[0].rect.y0, laid->lines[0].top + 4 + 20);
        // Not adapted to the paper, unlike shading; 0 is the paper's ink.
        expect_colour(rects[0].color, value == 0 ? Color{0.9F, 0.9F, 0.9F, 1} : Color{1, 1, 0, 1});
    }
}

TEST(ScenePrimitives, TagIconsAreDimmedWhenDisabled) {
    outline::OutlineLayout layout;
    outline::ParagraphLayout paragraph = shaded(30);
    // Without its shading the paragraph is left with nothing but its tags to draw.
    paragraph.highlight.reset();
    outline::ParagraphTag on, off;
    on.icon = {outline::TagIcon::Type::Shape, false, 13};
    on.origin = {-20, 1};
    // The second tag is a copy, so both share icon and origin and differ only in the disabled flag
    // and the size set next.
    off = on;
    off.disabled = true;
    off.size = 18;
    paragraph.tags = {on, off};
    layout.paragraphs = {paragraph};
    const tag_art::TagArt art;
    Primitives out;
    append_paragraph_primitives(layout, 0, {100, 200}, LIGHT.ink, art, out);
    const auto icons = only<Primitive::Icon>(out);
    ASSERT_EQ(icons.size(), 2U);
    EXPECT_EQ(icons[0].opacity, 1.0F);
    EXPECT_EQ(icons[1].opacity, 0.45F);
    EXPECT_EQ(icons[1].size, 18.0F);
    // Two icons in a row move the column left.
    ASSERT_LT(layout.tag_column_offset(), 0.0F);
    // Across, the outline's 100 and the tag's -20 make 80 before the column shift. Down, 200 for
    // the outline, 30 for the paragraph and 1 for the tag make 231.
    EXPECT_EQ(icons[0].position, (draw::render::Point{80 + layout.tag_column_offset(), 231}));
    // The pointers are compared, not the contents: the primitive must refer to the shared table
    // entry chosen by the icon's 13, not to a copy.
    EXPECT_EQ(icons[0].sources.data(), tag_sources()[13][0].data());
}

InkStroke stroke(std::vector<onestore::page::ink::Point> points, std::vector<float> pressure = {}) {
    InkStroke s;
    s.points = std::move(points);
    s.pressure = std::move(pressure);
    s.width = 2;
    s.height = 2;
    return s;
}

TEST(ScenePrimitives, InkStrokesThinIntoSegments) {
    Ink collinear;
    // The middle point is only 0.05 off the straight line between its neighbours, so it is dropped
    // and one segment remains.
    collinear.strokes = {stroke({{0, 0}, {5, 0.05F}, {10, 0}})};
    Primitives out;
    append_ink(collinear, {100, 100}, LIGHT, out);
    ASSERT_EQ(only<Primitive::Line>(out).size(), 1U);
    const auto line = only<Primitive::Line>(out)[0];
    EXPECT_EQ(line.from, (draw::render::Point{100, 100}));
    EXPECT_EQ(line.to, (draw::render::Point{110, 100}));
    EXPECT_EQ(line.width, 2.0F);
    EXPECT_TRUE(line.round);

    Ink tapered;
    // These points also lie on one line, but the pressure differs at each, so the middle one stays
    // and gives two tapers. Pressure p scales the width by 1.5p + 0.25: 0.1 gives 0.8, 0.5 gives
    // the full 2 and 0.9 gives 3.2.
    tapered.strokes = {stroke({{0, 0}, {5, 0}, {10, 0}}, {0.1F, 0.5F, 0.9F})};
    // The append functions add to the list and do not empty it, so it has to be cleared between
    // cases.
    out.clear();
    append_ink(tapered, {0, 0}, LIGHT, out);
    const auto tapers = only<Primitive::Taper>(out);
    ASSERT_EQ(tapers.size(), 2U);
    EXPECT_FLOAT_EQ(tapers[0].start_width, (0.1F * 1.5F + 0.25F) * 2);
    EXPECT_FLOAT_EQ(tapers[1].end_width, (0.9F * 1.5F + 0.25F) * 2);

    Ink dot;
    // A single point has no segment, yet it must still leave a mark: it comes out as one line. The
    // pen tip of 1 turns the round ends off.
    dot.strokes = {stroke({{3, 4}})};
    dot.strokes[0].pen_tip = 1;
    out.clear();
    append_ink(dot, {0, 0}, LIGHT, out);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_FALSE(only<Primitive::Line>(out)[0].round);
}

TEST(ScenePrimitives, HighlighterWidthFollowsTheDirection) {
    // The tip is 2 wide and 6 high, and what counts is its extent across the stroke: moving
    // sideways it paints a band 6 thick, moving down one 2 thick.
    for (const auto& [to, want] : {std::pair{onestore::page::ink::Point{10, 0}, 6.0F},
                                   std::pair{onestore::page::ink::Point{0, 10}, 2.0F}}) {
        Ink ink;
        ink.strokes = {stroke({{0, 0}, to})};
        ink.strokes[0].width = 2;
        ink.strokes[0].height = 6;
        // This value makes the stroke a Highlight; the strokes in the other ink tests leave it
        // unset and come out as lines or tapers.
        ink.strokes[0].raster_operation = 9;
        ink.strokes[0].color = 0x00FFFF;
        ink.strokes[0].transparency = 128;
        Primitives out;
        append_ink(ink, {0, 0}, DARK, out);
        const auto marks = only<Primitive::Highlight>(out);
        ASSERT_EQ(marks.size(), 1U);
        EXPECT_FLOAT_EQ(marks[0].width, want);
        // A highlighter keeps its stored colour and alpha.
        expect_colour(marks[0].color, {1, 1, 0, 1});
    }
}

TEST(ScenePrimitives, InkColoursTransparencyAndNestedGroups) {
    // Every stroke starts at an x equal to its depth, from 0 for the outer ink to 3 for the
    // deepest group, so the start points alone prove the drawing order.
    Ink ink;
    ink.strokes = {stroke({{0, 0}, {1, 1}})};
    ink.strokes[0].color = 0x000000;  // black, as most real ink is
    Ink middle, deepest;
    deepest.strokes = {stroke({{3, 3}, {4, 4}})};
    // Full transparency gives alpha 0, but the stroke is still listed, which is why four lines are
    // expected.
    deepest.strokes[0].transparency = 255;
    middle.strokes = {stroke({{2, 2}, {3, 3}})};
    // The braces copy the group, so each one must be complete before its parent takes it.
    middle.groups = {deepest};
    Ink top;
    top.strokes = {stroke({{1, 1}, {2, 2}})};
    top.groups = {middle};
    ink.groups = {top};

    Primitives out;
    append_ink(ink, {0, 0}, DARK, out);
    const auto lines = only<Primitive::Line>(out);
    ASSERT_EQ(lines.size(), 4U);
    // Parents before their groups.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(lines[k].from.x, float(k));
    // Black ink shows on dark paper; a stroke without a colour takes the paper's ink.
    EXPECT_GT(lightness({lines[0].color[0], lines[0].color[1], lines[0].color[2], 1}), 0.8F);
    EXPECT_EQ(lines[0].color[3], 1.0F);
    expect_colour(lines[1].color, {0.9F, 0.9F, 0.9F, 1});
    EXPECT_EQ(lines[3].color[3], 0.0F);

    out.clear();
    append_ink(ink, {0, 0}, LIGHT, out);
    expect_colour(only<Primitive::Line>(out)[0].color, {0, 0, 0, 1});
}

TEST(ScenePrimitives, ObjectsDrawByWhatTheSceneHolds) {
    const ExGuid id{{}, 7};
    const auto raster = draw::render::RasterImage::premultiplied(1, 1, {255, 255, 255, 255});
    ASSERT_TRUE(raster);
    // An empty optional means that the scene has no record of the picture at all, which differs
    // from a record that has neither failed nor been decoded.
    const auto scene_with = [&](std::optional<bool> failed, bool decoded) {
        std::map<ExGuid, picture::Picture> pictures;
        if (!failed) return pictures;
        picture::Picture& p = pictures[id];
        p.failed = *failed;
        if (decoded) p.raster = *raster;
        return pictures;
    };
    outline::ObjectLayout picture_box;
    picture_box.id = id;
    picture_box.rect = {0, 0, 40, 30};
    const struct {
        const char* name;
        std::map<ExGuid, picture::Picture> pictures;
        std::size_t images, rects;
    } pictures[] = {
        {"not yet decoded", scene_with(false, false), 0, 0},
        {"decoded", scene_with(false, true), 1, 0},
        {"no record", scene_with(std::nullopt, false), 0, 2},
        {"failed", scene_with(true, false), 0, 2},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.name);
        Primitives out;
        append_object(c.pictures, picture_box, {5, 5}, std::nullopt, LIGHT, out);
        EXPECT_EQ(only<Primitive::Image>(out).size(), c.images);
        EXPECT_EQ(only<Primitive::Rect>(out).size(), c.rects);
        if (c.images == 1) {
            EXPECT_EQ(only<Primitive::Image>(out)[0].rect, (Bounds{5, 5, 45, 35}));
        }
    }

    // A file's icon follows the preview; its caption stays with the outline.
    outline::ObjectLayout file;
    file.id = id;
    file.rect = {0, 0, 16, 16};
    outline::FileBox box;
    box.caption.origin = {0, 20};
    file.content = box;
    Primitives out;
    // The pair names the object and the rectangle it is previewed at. The icon takes its place and
    // size from there, 132 - 100 = 32 and not the stored 16, while the caption stays at the
    // outline's 10 plus its own 20, so 30 down.
    append_object({}, file, {10, 10}, std::pair{id, Rect{100, 100, 132, 132}}, LIGHT, out);
    ASSERT_EQ(only<Primitive::Icon>(out).size(), 1U);
    EXPECT_EQ(only<Primitive::Icon>(out)[0].position, (draw::render::Point{100, 100}));
    EXPECT_EQ(only<Primitive::Icon>(out)[0].size, 32.0F);
    ASSERT_EQ(only<Primitive::Text>(out).size(), 1U);
    EXPECT_EQ(only<Primitive::Text>(out)[0].origin, (draw::render::Point{10, 30}));
    // With a preview picture of its own, no icon.
    out.clear();
    // The same id now has a decoded raster, and the image is drawn in place of the icon.
    append_object(scene_with(false, true), file, {10, 10}, std::nullopt, LIGHT, out);
    EXPECT_TRUE(only<Primitive::Icon>(out).empty());
    EXPECT_EQ(only<Primitive::Image>(out).size(), 1U);
}

}  // namespace
}  // namespace canvas::gpu::page

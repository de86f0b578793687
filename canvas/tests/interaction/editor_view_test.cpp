// The page view over an editor: what lies under a point and the cursor it shows, outlines drawn
// with their chrome, selection and caret, rule lines, the finishing steps of a change and the
// caret's blink.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/outline_draw.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/interaction/rules.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "draw/render/colour.hpp"

namespace canvas::interaction {
namespace {

using canvas::testing::editor_of;
using canvas::testing::id;
using canvas::testing::laid;
using draw::render::Primitive;
using document::TextPosition;

constexpr Viewport PANE{800, 600};

// A view of `outlines` at 100 % without a scene: every outline is hit and drawn.
PageView view_of(std::vector<editor::TextOutline> outlines, Viewport pane = PANE) {
    return PageView::create(editor_of(std::move(outlines)), &canvas::testing::page_engine(),
                            std::nullopt, pane, 1);
}

// An outline holding one picture paragraph, w × h points, at (x, y).
editor::TextOutline picture_outline(std::uint32_t n, float x, float y, float w, float h) {
    onestore::page::Outline o;
    o.id = id(n);
    o.layout.x = x;
    o.layout.y = y;
    o.layout.max_width = 300;
    o.paragraphs.push_back(canvas::testing::picture(n + 1, w, h));
    o.paragraphs[0].content.get_if<onestore::page::Image>()->id = id(n + 2);
    o.paragraphs.push_back(canvas::testing::text_paragraph(n + 3, "caption", {}));
    return laid(o);
}

// An outline holding a table of two 100-point columns at (x, y).
editor::TextOutline table_outline(std::uint32_t n, float x, float y) {
    using canvas::testing::cell;
    using canvas::testing::text_paragraph;
    onestore::page::Outline o;
    o.id = id(n);
    o.layout.x = x;
    o.layout.y = y;
    o.layout.max_width = 300;
    o.paragraphs.push_back(canvas::testing::holding(
        n + 1, canvas::testing::table(n + 2, {100, 100},
                                      {{cell(n + 3, {text_paragraph(n + 4, "left", {})}),
                                        cell(n + 5, {text_paragraph(n + 6, "right", {})})}})));
    return laid(o);
}

template <class Kind>
std::optional<Kind> as(const std::optional<PageHit>& hit) {
    if (const auto* kind = hit ? std::get_if<Kind>(&hit->value) : nullptr) return *kind;
    return std::nullopt;
}

TEST(PageHitTest, PictureHandlesTakeTheirColumnInOrder) {
    // A 100 × 50 picture at (100, 100); the view is at 100 %, so f = 0.75 points per pixel.
    const gpu::page::Rect rect{100, 100, 200, 150};
    const float f = 0.75F, m = 5 * f;
    struct Row {
        Vec2 at;
        std::optional<std::array<std::int8_t, 2>> handle;
    };
    const Row rows[] = {
        {{100 - m, 100 - m}, std::array<std::int8_t, 2>{-1, -1}},
        {{100 - m, 125}, std::array<std::int8_t, 2>{-1, 0}},
        {{100 - m, 150 + m}, std::array<std::int8_t, 2>{-1, 1}},
        {{150, 100 - m}, std::array<std::int8_t, 2>{0, -1}},
        {{150, 150 + m}, std::array<std::int8_t, 2>{0, 1}},
        {{200 + m, 125}, std::array<std::int8_t, 2>{1, 0}},
        {{200 + m, 150 + m}, std::array<std::int8_t, 2>{1, 1}},
        {{150, 125}, std::nullopt},  // the centre is no handle
        {{130, 120}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.at[0] << ", " << row.at[1]);
        EXPECT_EQ(image_handle_at(rect, f, row.at), row.handle);
    }
    // 4 × 4 pixels: every column is within reach of the others; the left one wins.
    const gpu::page::Rect tiny{100, 100, 103, 103};
    const float x = 100 - m + 4 * f;  // 4 pixels from the left column, 3 from the middle one
    EXPECT_EQ(image_handle_at(tiny, f, {x, 101.5F}), (std::array<std::int8_t, 2>{-1, 0}));
    EXPECT_EQ(image_handle_at(tiny, f, {x, 100 - m + f}), (std::array<std::int8_t, 2>{-1, -1}));
}

TEST(PageHitTest, OutlinesAnswerWithHandlesBarsTextAndTheBandBelow) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"first line", "second"}, 100, 100)});
    const auto& o = view.editor->outlines.front();
    const Chrome c = outline_chrome(o, 0.75F);
    const float right = 100 + c.right, bar = 100 + c.bar_bottom;
    const float f = 0.75F;
    // The width handle reaches 15 pixels inside the edge beside the bar, 6 lower down.
    EXPECT_TRUE(as<PageHit::WidthHandle>(view.hit_test({right - 14 * f, 100 + c.top + 1})));
    EXPECT_FALSE(as<PageHit::WidthHandle>(view.hit_test({right - 14 * f, bar + 5})));
    EXPECT_TRUE(as<PageHit::WidthHandle>(view.hit_test({right - 5 * f, bar + 5})));
    // The bar moves the outline; the text gives the point relative to the origin.
    const auto moving = as<PageHit::MoveBar>(view.hit_test({150, 100 + c.top + 1}));
    ASSERT_TRUE(moving);
    EXPECT_EQ(moving->outline, o.id);
    const auto text = as<PageHit::OutlineText>(view.hit_test({110, 105}));
    ASSERT_TRUE(text);
    EXPECT_FLOAT_EQ(text->at[0], 10);
    EXPECT_FLOAT_EQ(text->at[1], 5);
    // 20 points below the last line still means this outline (pass 2); 40 points do not.
    const float below = 100 + o.layout.height;
    EXPECT_TRUE(as<PageHit::OutlineText>(view.hit_test({110, below + 20})));
    EXPECT_FALSE(view.hit_test({110, below + 40}).has_value());
}

TEST(PageHitTest, AMoveBarWinsOverTheChromeOfAnOutlineBelowIt) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // The second outline's bar lies inside the first one's frame; the later outline is on top.
    auto view = view_of({laid(1, {"one", "two", "three", "four"}, 100, 100),
                         laid(10, {"over"}, 100, 120)});
    const Chrome c = outline_chrome(view.editor->outlines[1], 0.75F);
    const auto bar = as<PageHit::MoveBar>(view.hit_test({150, 120 + c.top + 1}));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->outline, id(10));
}

TEST(PageHitTest, TableBordersTakeTwoPixelsNotFour) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({table_outline(1, 100, 100)});
    const auto& table = view.editor->outlines.front().layout.tables.front();
    const auto& first = table.cells.front();
    const float border = 100 + first.rect[2];
    const float y = 100 + (first.rect[1] + first.rect[3]) / 2;
    const auto hit = as<PageHit::ColumnBorder>(view.hit_test({border + 2 * 0.75F, y}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->table, table.id);
    EXPECT_EQ(hit->column, 0U);
    EXPECT_NEAR(hit->width, first.rect[2] - first.rect[0] - 4.98F, 1e-3);
    EXPECT_TRUE(as<PageHit::OutlineText>(view.hit_test({border + 4 * 0.75F, y})));
}

TEST(PageHitTest, TheCursorFollowsWhatLiesUnderThePointer) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({picture_outline(1, 100, 100, 100, 50), laid(10, {"text"}, 100, 300)});
    const float s = POINT_PIXELS;  // view pixels per point at 100 %
    // The picture is the outline's only paragraph; its laid-out box places the handles.
    const auto& box = view.editor->outlines.front().layout.objects.front();
    const float x0 = 100 + box.rect[0], y0 = 100 + box.rect[1];
    const float x1 = 100 + box.rect[2], y1 = 100 + box.rect[3];
    view.set_object_focus(ObjectFocus{ObjectFocus::Picture{box.id}});
    const float m = 5 * 0.75F;
    struct Row {
        const char* what;
        Vec2 page;
        PageCursor cursor;
    };
    const Row rows[] = {
        {"top-left corner", {x0 - m, y0 - m}, PageCursor::NorthWestSouthEast},
        {"top-right corner", {x1 + m, y0 - m}, PageCursor::NorthEastSouthWest},
        {"left side", {x0 - m, (y0 + y1) / 2}, PageCursor::EastWest},
        {"bottom side", {(x0 + x1) / 2, y1 + m}, PageCursor::NorthSouth},
        {"body", {x0 + 20, y0 + 20}, PageCursor::Move},
        {"text", {110, 305}, PageCursor::IBeam},
        {"empty page", {600, 500}, PageCursor::IBeam},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        view.pointer = {row.page[0] * s + view.offset[0], row.page[1] * s + view.offset[1]};
        EXPECT_EQ(view.cursor(), row.cursor);
    }
    view.space_armed = true;
    view.pointer = {400, 300};
    EXPECT_EQ(view.cursor(), PageCursor::RowResize);
    view.pointer = {10, 300};
    EXPECT_EQ(view.cursor(), PageCursor::ColumnResize);
}

// The filled rectangles and rounded rectangles of a list, by colour.
std::size_t count_colour(const gpu::page::Primitives& list, const draw::render::Color& colour) {
    return std::size_t(std::ranges::count_if(list, [&](const Primitive& p) {
        if (const auto* r = std::get_if<Primitive::Rect>(&p.value)) return r->color == colour;
        if (const auto* r = std::get_if<Primitive::RoundedRect>(&p.value)) return r->color == colour;
        return false;
    }));
}

// A to-do icon ticks wherever it stands: beside a paragraph, a table or a picture, each where it
// is drawn (the outline's tag column for the blocks); the carrying paragraph is the one ticked.
TEST(PageHitTest, CheckBoxesOfParagraphsTablesAndPicturesAreWhereTheyAreDrawn) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    using canvas::testing::cell;
    using canvas::testing::text_paragraph;
    onestore::document::Tag tag;
    tag.definition = id(90);
    onestore::page::Outline o;
    o.id = id(1);
    o.layout.x = 100;
    o.layout.y = 100;
    o.layout.max_width = 400;
    auto tagged = text_paragraph(2, "to do", {});
    tagged.tags = {tag};
    auto table = canvas::testing::table(4, {100}, {{cell(5, {text_paragraph(6, "cell", {})})}});
    table.tags = {tag};
    auto picture = canvas::testing::picture(7, 60, 30);
    picture.content.get_if<onestore::page::Image>()->id = id(8);
    picture.content.get_if<onestore::page::Image>()->tags = {tag};
    o.paragraphs = {tagged, canvas::testing::holding(3, table), picture};
    const onestore::page::Definitions definitions{
        {id(90), canvas::testing::tag_definition(3, "To Do")}};
    auto made = editor::TextOutline::from_outline(canvas::testing::page_engine(), o, definitions);
    ASSERT_TRUE(made) << made.error();
    const auto view = view_of({std::move(*made)});
    const auto drawn = view.primitives(Colours{});
    ASSERT_TRUE(drawn);
    std::vector<ExGuid> ticked;
    for (const auto& primitive : *drawn) {
        const auto* icon = std::get_if<Primitive::Icon>(&primitive.value);
        if (icon == nullptr) continue;
        const Vec2 middle{icon->position.x + icon->size / 2, icon->position.y + icon->size / 2};
        const auto box = as<PageHit::CheckBox>(view.hit_test(middle));
        ASSERT_TRUE(box) << middle[0] << ", " << middle[1];
        EXPECT_EQ(box->outline, id(1));
        ticked.push_back(box->item);
        // Just left of the icon it is no check box.
        EXPECT_FALSE(as<PageHit::CheckBox>(view.hit_test({icon->position.x - 1, middle[1]})));
    }
    std::ranges::sort(ticked);
    EXPECT_EQ(ticked, (std::vector<ExGuid>{id(2), id(3), id(7)}));
}

TEST(PageViewDrawing, ACaretOrASelectionNeverBoth) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"hello world"}, 50, 50)});
    Colours colours;
    colours.caret = {1, 0, 0, 1};
    colours.selection = {0, 0, 1, 0.5F};
    auto& ed = *view.editor;
    // The caret: one rounded rectangle in the caret colour, no selection.
    ASSERT_TRUE(ed.select(editor::Selection::at({0, 3})));
    auto drawn = view.primitives(colours);
    ASSERT_TRUE(drawn) << drawn.error().message();
    EXPECT_EQ(count_colour(*drawn, colours.selection), 0U);
    const auto caret = std::ranges::find_if(*drawn, [](const Primitive& p) {
        const auto* r = std::get_if<Primitive::RoundedRect>(&p.value);
        return r && r->color[0] > 0.9F && r->color[1] < 0.1F;
    });
    ASSERT_NE(caret, drawn->end());
    const auto at = editor::OutlineGeometry::caret_at(ed.outlines[0].document,
                                                      ed.outlines[0].layout.paragraphs, 0, 3,
                                                      layout::TextAffinity::Downstream, 0.75F);
    ASSERT_TRUE(at);
    const auto& bar = std::get<Primitive::RoundedRect>(caret->value).rect;
    EXPECT_NEAR((bar.x0 + bar.x1) / 2, 50 + (at->x0 + at->x1) / 2, 1e-3);
    EXPECT_NEAR(bar.y0, 50 + at->y0, 1e-3);
    // A blink's off phase, or a pane without the keyboard focus, draws none.
    const auto carets = [](const gpu::page::Primitives& list) {
        return std::ranges::count_if(list, [](const Primitive& p) {
            const auto* r = std::get_if<Primitive::RoundedRect>(&p.value);
            return r && r->color[0] > 0.9F && r->color[1] < 0.1F;
        });
    };
    EXPECT_EQ(carets(*drawn), 1);
    view.caret_alpha = 0;
    EXPECT_EQ(drawn->size() - 1, view.primitives(colours)->size());
    EXPECT_EQ(carets(*view.primitives(colours)), 0);
    view.caret_alpha = 1;
    view.focused = false;
    EXPECT_EQ(carets(*view.primitives(colours)), 0);
    view.focused = true;
    // A selection: its rectangles, no caret.
    ASSERT_TRUE(ed.select(canvas::testing::range({0, 0}, {0, 5})));
    drawn = view.primitives(colours);
    ASSERT_TRUE(drawn);
    EXPECT_GE(count_colour(*drawn, colours.selection), 1U);
    EXPECT_EQ(std::ranges::count_if(*drawn,
                                    [](const Primitive& p) {
                                        const auto* r = std::get_if<Primitive::RoundedRect>(&p.value);
                                        return r && r->color[0] > 0.9F && r->color[1] < 0.1F;
                                    }),
              0);
}

// Find-on-page hits: each marked on its own outline where its text is, under the selection;
// darker on dark paper; never on the page drawn as stored.
TEST(PageViewDrawing, FindHitsAreMarkedOnTheirOutlinesUnderTheSelection) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    using canvas::testing::range;
    auto view = view_of({laid(1, {"hello world"}, 50, 50), laid(10, {"say hello"}, 50, 150)});
    auto& ed = *view.editor;
    view.matches = {{id(1), range({0, 0}, {0, 5})},
                    {id(10), range({0, 4}, {0, 9})},
                    {id(99), range({0, 0}, {0, 3})}};  // an outline the page no longer holds
    const auto srgb = [](std::uint32_t rgb) {
        auto c = draw::render::srgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8),
                                    std::uint8_t(rgb));
        c[3] = 1;
        return c;
    };
    const auto light = srgb(0xFFE600), dark = srgb(0x7A6200);
    const auto rects_of = [](const gpu::page::Primitives& list, const draw::render::Color& c) {
        std::vector<std::pair<std::size_t, decltype(Primitive::Rect{}.rect)>> found;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto* r = std::get_if<Primitive::Rect>(&list[i].value);
            if (r && r->color == c) found.emplace_back(i, r->rect);
        }
        return found;
    };
    Colours colours;
    colours.selection = {0, 0, 1, 0.5F};
    ASSERT_TRUE(ed.focus_outline(id(1)));
    ASSERT_TRUE(ed.select(range({0, 0}, {0, 5})));
    auto drawn = view.primitives(colours);
    ASSERT_TRUE(drawn) << drawn.error().message();
    const auto hits = rects_of(*drawn, light);
    ASSERT_EQ(hits.size(), 2U);
    EXPECT_EQ(count_colour(*drawn, dark), 0U);
    // Each where the outline's own geometry puts its range, at the outline's origin.
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& o = ed.outlines[k];
        const auto want =
            editor::OutlineGeometry::range_rects(o.document, o.layout, view.matches[k].range);
        ASSERT_TRUE(want);
        ASSERT_EQ(want->size(), 1U);
        const float x = o.limits.x.value_or(0), y = o.limits.y.value_or(0);
        EXPECT_NEAR(hits[k].second.x0, x + (*want)[0].x0, 1e-3) << k;
        EXPECT_NEAR(hits[k].second.y1, y + (*want)[0].y1, 1e-3) << k;
    }
    // The selection over the same word is drawn after its hit, so it shows on top.
    const auto selected = rects_of(*drawn, colours.selection);
    ASSERT_FALSE(selected.empty());
    EXPECT_LT(hits[0].first, selected.front().first);
    // Dark paper gives the darker yellow.
    Colours night = colours;
    night.paper.page = {0.1F, 0.1F, 0.12F, 1};
    night.paper.ink = {1, 1, 1, 1};
    drawn = view.primitives(night);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(rects_of(*drawn, dark).size(), 2U);
    EXPECT_EQ(count_colour(*drawn, light), 0U);
    // The page as stored shows no hits.
    drawn = view.primitives(gpu::Paper{});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(count_colour(*drawn, light), 0U);
    // A hit past its paragraph's text fails the drawing rather than marking a wrong place.
    view.matches = {{id(10), range({0, 4}, {0, 40})}};
    EXPECT_FALSE(view.primitives(colours));
}

TEST(PageViewDrawing, ChromeShowsOnTheFocusedOutlineAndOnEveryOutlineOfAWholePage) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto title = laid(1, {"Title"}, 36, 20);
    title.title = true;
    auto view = view_of({std::move(title), laid(10, {"body one"}, 36, 100),
                         laid(20, {"body two"}, 36, 200)});
    auto& ed = *view.editor;
    const gpu::Paper paper;
    const auto wash = [&] {
        draw::render::Color c{};
        for (std::size_t i = 0; i < 3; ++i) c[i] = 0.8713672F * paper.page[i] + 0.1286328F * paper.ink[i];
        c[3] = 1;
        return c;
    }();
    const auto dashed = [](const gpu::page::Primitives& list) {
        return std::ranges::count_if(list, [](const Primitive& p) {
            const auto* r = std::get_if<Primitive::RoundedRect>(&p.value);
            return r && r->border == draw::render::Border::Dashed;
        });
    };
    const auto move_bars = [&](const gpu::page::Primitives& list) {
        draw::render::Color bar{};
        const float on_paper[] = {0.8468733F, 0.8307700F, 0.8069524F};
        for (std::size_t i = 0; i < 3; ++i) bar[i] = on_paper[i] * paper.page[i] + 0.1718014F * paper.ink[i];
        bar[3] = 1;
        return count_colour(list, bar);
    };
    Colours colours;
    // Focus in the title: its frame, no chrome elsewhere.
    ASSERT_TRUE(ed.focus_outline(id(1)));
    auto drawn = view.primitives(colours);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(move_bars(*drawn), 0U);
    EXPECT_EQ(dashed(*drawn), 1);
    // Focus in the first body outline: its chrome without a wash, the title without a frame.
    ASSERT_TRUE(ed.focus_outline(id(10)));
    drawn = view.primitives(colours);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(move_bars(*drawn), 1U);
    EXPECT_EQ(count_colour(*drawn, wash), 0U);
    EXPECT_EQ(dashed(*drawn), 0);
    // The whole page: every body outline in chrome with the wash, drawn selected; the title
    // keeps its frame.
    for (int step = 0; step < 3 && ed.whole_kind() != editor::WholeKind::Page; ++step)
        ASSERT_TRUE(ed.widen_selection());
    ASSERT_EQ(ed.whole_kind(), editor::WholeKind::Page);
    drawn = view.primitives(colours);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(move_bars(*drawn), 2U);
    EXPECT_EQ(count_colour(*drawn, wash), 2U);
    EXPECT_EQ(dashed(*drawn), 1);
    EXPECT_GE(count_colour(*drawn, colours.selection), 2U);
    // Drawn as stored: no chrome, selection or caret at all.
    drawn = view.primitives(paper);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(move_bars(*drawn), 0U);
    EXPECT_EQ(dashed(*drawn), 0);
    EXPECT_EQ(count_colour(*drawn, colours.selection), 0U);
}

// The centres of a list's horizontal and vertical rules.
struct Rules {
    std::vector<float> rows, columns;
};
Rules centres(const gpu::page::Primitives& list) {
    Rules out;
    for (const auto& p : list) {
        const auto& r = std::get<Primitive::Rect>(p.value).rect;
        if (r.x1 - r.x0 > r.y1 - r.y0)
            out.rows.push_back((r.y0 + r.y1) / 2);
        else
            out.columns.push_back((r.x0 + r.x1) / 2);
    }
    return out;
}

TEST(RulePrimitives, LinesStartAtTheOriginAndGridColumnsReachLeftOfIt) {
    const gpu::Paper paper;
    onestore::page::RuleLines lined{0.5F, 0xC0C0C0, onestore::page::MarginLine{0x0000FF}};
    EXPECT_TRUE(rule_primitives(std::nullopt, {36, 72}, {0, 0, 500, 500}, 0.75F, paper).empty());

    // 18-point lines from y = 72; a band above the origin starts at the origin's line.
    auto rules = centres(rule_primitives(lined, {36, 72}, {0, 0, 500, 100}, 0.75F, paper));
    ASSERT_EQ(rules.rows.size(), 2U);
    EXPECT_FLOAT_EQ(rules.rows[0], 72);
    EXPECT_FLOAT_EQ(rules.rows[1], 90);
    ASSERT_EQ(rules.columns.size(), 1U);
    EXPECT_FLOAT_EQ(rules.columns[0], 36 - 0.75F);
    // Entirely above the origin: none, unless the origin's line is within one width of it.
    EXPECT_TRUE(centres(rule_primitives(lined, {36, 72}, {0, 0, 500, 70}, 0.75F, paper)).rows.empty());
    EXPECT_EQ(centres(rule_primitives(lined, {36, 72}, {0, 0, 500, 71.5F}, 0.75F, paper)).rows.size(),
              1U);

    // A grid: columns continue left of the origin; rows do not go above it.
    onestore::page::RuleLines grid{0.5F, 0xC0C0C0, onestore::page::Grid{0.5F, 0xC0C0C0}};
    rules = centres(rule_primitives(grid, {36, 72}, {0, 0, 60, 100}, 0.75F, paper));
    ASSERT_FALSE(rules.columns.empty());
    EXPECT_FLOAT_EQ(rules.columns.front(), 0);
    EXPECT_FLOAT_EQ(rules.columns[1], 18);
    EXPECT_FLOAT_EQ(rules.rows.front(), 72);

    // A spacing of 0, or below, draws one line per pixel (0.5 points) down to the bottom and
    // one width past it; NaN draws none.
    for (const float spacing : {0.0F, -3.0F}) {
        onestore::page::RuleLines dense{spacing, 0xC0C0C0, onestore::page::MarginLine{0}};
        const auto rows = centres(rule_primitives(dense, {0, 0}, {0, 0, 10, 10}, 0.5F, paper)).rows;
        ASSERT_EQ(rows.size(), 22U) << spacing;
        EXPECT_FLOAT_EQ(rows[1] - rows[0], 0.5F);
        EXPECT_FLOAT_EQ(rows.back(), 10.5F);
    }
    onestore::page::RuleLines nan{std::nanf(""), 0xC0C0C0, onestore::page::MarginLine{0}};
    EXPECT_TRUE(centres(rule_primitives(nan, {0, 0}, {0, 0, 10, 10}, 0.5F, paper)).rows.empty());
}

TEST(RulePrimitives, OnDarkPaperALightRuleTurnsDarkAndKeepsItsHue) {
    const gpu::Paper light;
    const gpu::Paper dark{{0.02F, 0.02F, 0.02F, 1}, {0.9F, 0.9F, 0.9F, 1}};
    onestore::page::RuleLines lined{0.5F, 0xF0D0C0, onestore::page::MarginLine{0}};  // light blue
    const auto on_light = rule_primitives(lined, {0, 0}, {0, 0, 10, 5}, 0.75F, light);
    const auto on_dark = rule_primitives(lined, {0, 0}, {0, 0, 10, 5}, 0.75F, dark);
    const auto& a = std::get<Primitive::Rect>(on_light.front().value).color;
    const auto& b = std::get<Primitive::Rect>(on_dark.front().value).color;
    EXPECT_GT(gpu::lightness({a[0], a[1], a[2], 1}), 0.5F);
    EXPECT_LT(gpu::lightness({b[0], b[1], b[2], 1}), 0.5F);
    // Blue stays the strongest channel.
    EXPECT_GT(b[2], b[0]);
}

TEST(PageViewRefresh, EditedRevealsTheCaretClampsAndRestartsTheBlink) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<std::string> lines(60, "a line of the long outline");
    // A pane of zero height scrolls nothing but still finishes the change.
    auto flat = view_of({laid(1, lines, 0, 0)}, {800, 0});
    flat.caret_alpha = 0;
    flat.caret_since = Clock::now() - std::chrono::seconds(3);
    ASSERT_TRUE(flat.editor->select(editor::Selection::at({59, 0})));
    const auto before = flat.offset;
    const auto response = flat.edited();
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, (Response{.edited = true, .moved = true}));
    EXPECT_EQ(flat.offset, before);
    EXPECT_EQ(flat.caret_alpha, 1);
    EXPECT_LT(Clock::now() - flat.caret_since, std::chrono::seconds(1));

    // When the outline does not fit, the caret comes 16 pixels inside the bottom edge.
    auto tall = view_of({laid(1, lines, 0, 0)}, {800, 300});
    ASSERT_TRUE(tall.editor->select(editor::Selection::at({59, 0})));
    ASSERT_TRUE(tall.edited());
    const auto& o = tall.editor->outlines.front();
    const auto caret = editor::OutlineGeometry::caret_at(o.document, o.layout.paragraphs, 59, 0,
                                                         layout::TextAffinity::Downstream, 0.75F);
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->y1 * tall.pixels_per_point + tall.offset[1], 300 - 16, 0.5);

    // When it fits, the whole outline comes into view.
    auto fits = view_of({laid(1, {"one", "two", "three"}, 0, 500)}, {800, 300});
    ASSERT_TRUE(fits.editor->select(editor::Selection::at({2, 0})));
    ASSERT_TRUE(fits.edited());
    const auto frame = editor::outline_frame(fits.editor->outlines.front());
    EXPECT_GE(frame[1] * fits.pixels_per_point + fits.offset[1], 16 - 0.5);
    EXPECT_LE((frame[1] + frame[3]) * fits.pixels_per_point + fits.offset[1], 300 - 16 + 0.5);
}

TEST(PageViewRefresh, AFocusWhoseObjectIsGoneIsCleared) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({picture_outline(1, 100, 100, 80, 40), laid(10, {"text"}, 100, 300)});
    const ExGuid picture = view.editor->outlines.front().layout.objects.front().id;
    view.set_object_focus(ObjectFocus{ObjectFocus::Picture{picture}});
    ASSERT_TRUE(view.focused_box().has_value());
    // An editor without the picture takes the view's place: the focus goes with the picture.
    view.replace_editor(editor_of({laid(10, {"text"}, 100, 300)}));
    EXPECT_FALSE(view.object_focus.has_value());
    ASSERT_TRUE(view.primitives(Colours{}));
    // Left stale some other way, the next edit clears it instead of failing.
    view.object_focus = ObjectFocus{ObjectFocus::Picture{picture}};
    ASSERT_TRUE(view.edited());
    EXPECT_FALSE(view.object_focus.has_value());
}

TEST(PageViewRefresh, TheCaretBlinksForFiveSecondsAfterInput) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"text"}, 0, 0)});
    const auto start = view.caret_since;
    using std::chrono::milliseconds;
    struct Row {
        milliseconds after;
        float alpha;
        std::optional<milliseconds> next;
    };
    const Row rows[] = {
        {milliseconds(0), 1, milliseconds(530)},    {milliseconds(529), 1, milliseconds(530)},
        {milliseconds(530), 0, milliseconds(1060)}, {milliseconds(1060), 1, milliseconds(1590)},
        {milliseconds(4800), 0, milliseconds(5000)}, {milliseconds(5000), 1, std::nullopt},
        {milliseconds(9000), 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.after.count());
        const auto [alpha, next] = view.blink(start + row.after);
        EXPECT_EQ(alpha, row.alpha);
        EXPECT_EQ(next, row.next ? std::optional(start + *row.next) : std::nullopt);
    }
    // A selection, or a pane without the focus, keeps it steady.
    ASSERT_TRUE(view.editor->select(canvas::testing::range({0, 0}, {0, 2})));
    EXPECT_EQ(view.blink(start + milliseconds(600)), (std::pair{1.0F, std::optional<Clock::time_point>{}}));
    ASSERT_TRUE(view.editor->select(editor::Selection::at({0, 1})));
    view.focused = false;
    EXPECT_EQ(view.blink(start + milliseconds(600)).first, 1);
    // Any change restarts it.
    view.focused = true;
    (void)view.finish_change();
    EXPECT_EQ(view.blink(view.caret_since + milliseconds(100)).first, 1);
}

TEST(PageViewZoom, AWordStaysUnderItsWindowPointAtEveryZoom) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto view = view_of({laid(1, {"first", "second paragraph"}, 100, 100)});
    const auto& o = view.editor->outlines.front();
    const auto& second = o.layout.paragraphs[1];
    const Vec2 word{100 + second.origin[0] + 10, 100 + second.origin[1] + 4};
    for (const float zoom : {0.25F, 1.0F, 4.0F, 8.0F, 0.1F}) {
        SCOPED_TRACE(zoom);
        (void)view.set_zoom(zoom);
        EXPECT_NEAR(view.zoom(), std::clamp(zoom, 0.25F, 4.0F), 1e-5);
        // Where the word is drawn, it is hit.
        const Vec2 window{word[0] * view.pixels_per_point + view.offset[0],
                          word[1] * view.pixels_per_point + view.offset[1]};
        const auto hit = as<PageHit::OutlineText>(view.hit_test(view.page_point(window)));
        ASSERT_TRUE(hit);
        const auto paragraph = editor::OutlineGeometry::paragraph_at(o.document, o.layout,
                                                                     hit->at[0], hit->at[1]);
        ASSERT_TRUE(paragraph);
        EXPECT_EQ(*paragraph, 1U);
    }
}

}  // namespace
}  // namespace canvas::interaction

namespace canvas::interaction {
namespace {

// Coming back to a page: the offsets clamped into its range now, the outline that had the focus
// focused again with its selection; where that outline is gone, the selection where it still fits
// the focused outline, else the page's own.
TEST(PageViewPlace, ComingBackRestoresTheFocusAndSelectionThatStillFit) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const auto two = [] {
        return std::vector{laid(1, {"one", "two"}, 100, 100),
                           laid(10, {"alpha", "beta"}, 100, 300)};
    };
    auto left = view_of(two());
    ASSERT_TRUE(left.editor->focus_outline(id(10)));
    const editor::Selection chosen{{TextPosition{1, 1}, TextPosition{1, 3}}};
    ASSERT_TRUE(left.editor->select(chosen));
    Place place = left.place();
    EXPECT_EQ(place.outline, id(10));
    EXPECT_EQ(place.selection, chosen);
    // Far past the page's end: kept within its range.
    place.offset = {-1e6F, -1e6F};

    struct Row {
        const char* what;
        std::vector<editor::TextOutline> outlines;
        ExGuid focused;
        editor::Selection selection;
    };
    const editor::Selection start = view_of(two()).editor->selection();
    std::vector<Row> rows;
    rows.push_back({"the same page", two(), id(10), chosen});
    rows.push_back({"the outline gone", {laid(1, {"one", "two"}, 100, 100)}, id(1), chosen});
    rows.push_back({"nothing fits", {laid(1, {"x"}, 100, 100)}, id(1), start});
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto back = view_of(std::move(row.outlines));
        back.restore(place);
        EXPECT_EQ(back.editor->active_outline().id, row.focused);
        EXPECT_EQ(back.editor->selection(), row.selection);
        const auto range = back.scroll();
        for (std::size_t axis = 0; axis < 2; ++axis) {
            EXPECT_GE(-back.offset[axis], range[axis]) << axis;
            EXPECT_LE(-back.offset[axis], range[axis + 2]) << axis;
        }
    }
    // A page shown read-only keeps only its offsets.
    auto plain = PageView::create(std::optional<gpu::page::PageScene>{}, PANE, 1, false);
    EXPECT_EQ(plain.place(), (Place{plain.offset, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace canvas::interaction

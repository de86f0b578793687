// The read-only page view's movement: where it starts, its scroll range, zoom limits about an
// anchor, display scale changes, resizing (also right to left and to zero) and the reach of
// areas seen before a zoom.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/interaction/page_view.hpp"
#include "canvas/outline/outline.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::interaction {
namespace {

using gpu::page::Content;
using gpu::page::PageScene;

// A scene of one ink drawing covering (x0, y0) to (x1, y1) with a zero-width pen.
PageScene drawing(float x0, float y0, float x1, float y1) {
    onestore::page::ink::Ink ink;
    ink.layout.x = x0;
    ink.layout.y = y0;
    onestore::page::ink::InkStroke stroke;
    stroke.points = {{0, 0}, {x1 - x0, y1 - y0}};
    ink.strokes = {stroke};
    PageScene scene;
    scene.content.emplace();
    scene.content->push_back({Content::Ink{ink}});
    return scene;
}

constexpr Viewport PANE{800, 600};

TEST(PageView, StartsAtTheRangesCornerAndKeepsRoomAfterTheContent) {
    const struct {
        const char* name;
        bool rtl;
        float scale;
    } cases[] = {{"left to right", false, 1}, {"right to left", true, 1}, {"150 %", false, 1.5F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = PageView::create(drawing(100, 50, 1000, 900), PANE, c.scale, c.rtl);
        const float p = POINT_PIXELS * c.scale;
        EXPECT_FLOAT_EQ(view.pixels_per_point, p);
        const auto range = view.scroll();
        EXPECT_FLOAT_EQ(range[0], 0);
        EXPECT_FLOAT_EQ(range[1], 0);
        const float margin = 11 * c.scale;
        // Right to left ends at the content's padded right edge; otherwise 36 points after it.
        EXPECT_FLOAT_EQ(range[2], c.rtl ? 1000 * p + margin - 800 : (1000 + 36) * p - 800);
        EXPECT_FLOAT_EQ(range[3], (900 + 36) * p - 600);
        EXPECT_EQ(view.offset[0], c.rtl ? -range[2] : 0.0F);
        EXPECT_EQ(view.offset[1], 0.0F);
    }
    // Content left of and above the origin, with its margin, can be scrolled to.
    const auto view = PageView::create(drawing(-20, -10, 100, 100), PANE, 1, false);
    EXPECT_FLOAT_EQ(view.scroll()[0], -20 * POINT_PIXELS - 11);
    EXPECT_FLOAT_EQ(view.scroll()[1], -10 * POINT_PIXELS - 11);
    EXPECT_FLOAT_EQ(view.scroll()[2], view.scroll()[0]);  // it all fits
}

TEST(PageView, ResizingKeepsARightToLeftPagesRightEdgeAndIgnoresAZeroPane) {
    auto view = PageView::create(drawing(0, 0, 2000, 2000), PANE, 1, true);
    // The content's right edge stands at the pane's right edge, before and after widening.
    const float right = 2000 * view.pixels_per_point + 11;
    EXPECT_FLOAT_EQ(right + view.offset[0], float(PANE[0]));
    EXPECT_EQ(view.resized({900, 600}), (Response{.moved = true}));
    EXPECT_FLOAT_EQ(right + view.offset[0], 900);

    const auto before = view.offset;
    view.offset[1] = 5;  // outside the range: a zero pane does not clamp
    EXPECT_EQ(view.resized({0, 600}), Response{});
    EXPECT_EQ(view.offset[1], 5.0F);
    EXPECT_FLOAT_EQ(view.offset[0], before[0] - 900);
    EXPECT_EQ(view.viewport, (Viewport{0, 600}));
}

TEST(PageView, ZoomStopsAtItsLimitsWithTheAnchorFixed) {
    const struct {
        float factor;
        float want_zoom;
    } cases[] = {{100, 4}, {0.01F, 0.25F}, {2, 2}};
    for (const float scale : {1.0F, 2.0F}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.factor);
            auto view = PageView::create(drawing(0, 0, 3000, 3000), PANE, scale, false);
            view.offset = {-300, -200};
            const Vec2 anchor{250, 120};
            const float before_x = (anchor[0] - view.offset[0]) / view.pixels_per_point;
            const float before_y = (anchor[1] - view.offset[1]) / view.pixels_per_point;
            view.zoom_about(c.factor, anchor);
            EXPECT_FLOAT_EQ(view.zoom(), c.want_zoom);
            EXPECT_NEAR((anchor[0] - view.offset[0]) / view.pixels_per_point, before_x, 1e-3);
            EXPECT_NEAR((anchor[1] - view.offset[1]) / view.pixels_per_point, before_y, 1e-3);
        }
    }
}

TEST(PageView, DisplayScaleKeepsTheZoom) {
    auto view = PageView::create(drawing(0, 0, 3000, 3000), PANE, 1.5F, false);
    EXPECT_EQ(view.set_zoom(1), (Response{.moved = true}));
    EXPECT_FLOAT_EQ(view.pixels_per_point, 2);

    view.set_zoom(2);
    view.scroll_to(1, 400);
    EXPECT_FLOAT_EQ(view.offset[1], -400);
    EXPECT_EQ(view.scale_factor_changed(3), (Response{.moved = true}));
    EXPECT_FLOAT_EQ(view.zoom(), 2);
    EXPECT_FLOAT_EQ(view.pixels_per_point, 8);
    EXPECT_FLOAT_EQ(view.offset[1], -800);
}

TEST(PageView, WheelScrollsWithinTheRangeAndZoomsWithCommand) {
    auto view = PageView::create(drawing(50, 50, 1000, 1000), PANE, 1, false);
    view.wheel({0, -100000});
    EXPECT_FLOAT_EQ(-view.offset[1], view.scroll()[3]);
    view.wheel({0, 100000});
    EXPECT_EQ(view.offset[1], 0.0F);

    view.modifiers.command = true;
    view.pointer = {400, 300};
    view.wheel({0, 200});
    EXPECT_FLOAT_EQ(view.zoom(), std::exp(0.005F * 200));
}

// Zooming in near empty space and back out: what was in view before each step stays reachable.
TEST(PageView, AreasSeenBeforeAZoomStayReachable) {
    auto view = PageView::create(drawing(50, 50, 100, 100), PANE, 1, false);
    EXPECT_EQ(view.scroll()[2], 0.0F);  // the content fits: nothing to scroll
    const auto seen = view.visible();
    view.modifiers.command = true;
    view.pointer = {800, 600};
    view.wheel({0, 200});  // in, about the bottom-right corner
    const auto reach = [&] {
        const auto r = view.scroll();
        const float p = view.pixels_per_point;
        EXPECT_LE(r[0], seen[0] * p);
        EXPECT_LE(r[1], seen[1] * p);
        EXPECT_GE(r[2], seen[2] * p - float(PANE[0]) - 1e-3F);
        EXPECT_GE(r[3], seen[3] * p - float(PANE[1]) - 1e-3F);
    };
    reach();
    EXPECT_GT(view.scroll()[2], 0.0F);
    view.wheel({0, -400});  // back out, past where it started
    reach();
    ASSERT_TRUE(view.zoomed_area);
}

TEST(PageView, ACollapsedParagraphIsMarkedAndAClickOnItsMarkExpandsItInTheView) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = canvas::testing::outline_engine();
    using canvas::testing::id;
    const auto format = canvas::testing::face(canvas::testing::outline_faces().front());
    onestore::page::Outline outline;
    outline.layout.x = 40;
    outline.layout.y = 30;
    auto heading = canvas::testing::text_paragraph(1, "Heading", format);
    heading.collapsed = true;
    auto under = canvas::testing::text_paragraph(2, "Under it", format, 2);
    under.parent = id(1);
    auto deeper = canvas::testing::text_paragraph(3, "Deeper", format, 3);
    deeper.parent = id(2);
    auto after = canvas::testing::text_paragraph(4, "After", format);
    outline.paragraphs = {heading, under, deeper, after};
    PageScene scene;
    auto laid =
        outline::outline_layout(outline, engine, scene.definitions, outline::stored_width(outline));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    ASSERT_EQ(laid->paragraphs.size(), 2u);  // the heading and the paragraph after it
    scene.content.emplace();
    scene.content->push_back({Content::Outline{outline, std::move(*laid), std::nullopt}});
    auto view = PageView::create(std::move(scene), PANE, 1, false);

    const auto marks = view.collapse_marks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].paragraph, id(1));
    EXPECT_TRUE(marks[0].collapsed);
    // Left of the heading's text, within its first line.
    const auto& shown = std::get<Content::Outline>(view.scene->content->front().value).layout;
    const auto& first = shown.paragraphs[0];
    EXPECT_LT(marks[0].rect[2], 40 + first.origin[0]);
    EXPECT_GE(marks[0].rect[1], 30 + first.origin[1]);
    EXPECT_LE(marks[0].rect[3], 30 + first.origin[1] + first.text_layout.lines[0].height);
    const auto primitives = view.primitives(gpu::Paper{});
    ASSERT_TRUE(primitives.has_value());
    const auto drawn = std::ranges::count_if(*primitives, [&](const auto& p) {
        const auto* path = std::get_if<draw::render::Primitive::Path>(&p.value);
        return path != nullptr && path->position.x == marks[0].rect[0] &&
               path->position.y == marks[0].rect[1];
    });
    EXPECT_EQ(drawn, 1);

    const auto centre = [&](const PageView::CollapseMark& mark) {
        return Vec2{(mark.rect[0] + mark.rect[2]) / 2 * view.pixels_per_point + view.offset[0],
                    (mark.rect[1] + mark.rect[3]) / 2 * view.pixels_per_point + view.offset[1]};
    };
    // A click beside the mark does nothing.
    auto missed = view.click_collapse({1, 1}, engine);
    ASSERT_TRUE(missed.has_value());
    EXPECT_EQ(*missed, Response{});
    // On the mark: everything under the heading shows, and the mark turns to collapse it again.
    auto opened = view.click_collapse(centre(marks[0]), engine);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->moved);
    EXPECT_FALSE(opened->edited);
    const auto& open = std::get<Content::Outline>(view.scene->content->front().value);
    EXPECT_EQ(open.layout.paragraphs.size(), 4u);
    const auto again = view.collapse_marks();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].collapsed);
    auto closed = view.click_collapse(centre(again[0]), engine);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(
        std::get<Content::Outline>(view.scene->content->front().value).layout.paragraphs.size(),
        2u);
    EXPECT_TRUE(view.collapse_marks().at(0).collapsed);
}

}  // namespace
}  // namespace canvas::interaction

// Painting's own part of a frame: the loading placeholder, and the renderer's groups made of the
// toolkit's layers with page holes filled by their panes. The groups are what the renderer is
// handed, so they are checked as it would record them.

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "quillmere/paint.hpp"
#include "ui/paint/display.hpp"

namespace quillmere {
namespace {

using draw::render::Bounds;
using draw::render::Primitive;
using ui::Display;

const ui::Id PANE = ui::Id::child(ui::Id{0}, "page");
const ui::Id NOBODY = ui::Id::child(ui::Id{0}, "gone");

std::vector<draw::render::Layer> grouped(const std::vector<Display>& list, float scale,
                                         const std::vector<paint::PanePaint>& panes) {
    const std::vector<ui::Layer> layers = ui::Primitives::build(list, scale, {});
    return paint::groups(layers, scale, panes);
}

Display rect(Bounds at, ui::Colour fill, std::optional<ui::Colour> border = std::nullopt) {
    return Display{Display::Rect{at, fill, 0, std::nullopt, border}};
}

TEST(Paint, ThePlaceholderPulsesBetweenSixAndTwelveHundredthsEveryOnePointSixSeconds) {
    struct Case {
        double seconds;
        float opacity;
    };
    const Case cases[] = {{0.0, 0.06f}, {0.4, 0.09f}, {0.8, 0.12f},
                          {1.2, 0.09f}, {1.6, 0.06f}, {2.4, 0.12f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(paint::placeholder_opacity(c.seconds), c.opacity, 0.5f / 255) << c.seconds;
    }
    for (double t = 0; t < 5; t += 0.037) {
        const float opacity = paint::placeholder_opacity(t);
        EXPECT_GE(opacity, 0.06f - 0.5f / 255) << t;
        EXPECT_LE(opacity, 0.12f + 0.5f / 255) << t;
    }
    // It changes only by whole steps of an 8-bit target, so frames between steps draw the same
    // bars and repaint nothing: over a pulse at 240 frames a second, some 30 changes, not 384.
    std::size_t changes = 0;
    for (int frame = 1; frame <= 384; ++frame) {
        const float before = paint::placeholder_opacity((frame - 1) / 240.0);
        const float now = paint::placeholder_opacity(frame / 240.0);
        const float steps = (now - before) * 255;
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << frame;
        changes += now != before;
    }
    EXPECT_LE(changes, 32u);

    // Nine bars in the ink at that opacity, each rounded by a third of its height.
    const ui::Colour ink{0.2f, 0.4f, 0.6f, 1};
    const auto bars = paint::placeholder(ink, 0.8);
    ASSERT_EQ(bars.size(), 9u);
    const auto& title = std::get<Primitive::RoundedRect>(bars[0].value);
    EXPECT_EQ(title.rect, (Bounds{48, 40, 328, 64}));
    EXPECT_FLOAT_EQ(title.rx, 8);
    const auto& date = std::get<Primitive::RoundedRect>(bars[1].value);
    EXPECT_EQ(date.rect, (Bounds{48, 74, 198, 84}));
    EXPECT_FLOAT_EQ(date.ry, 10.0f / 3);
    const auto& last = std::get<Primitive::RoundedRect>(bars[8].value);
    EXPECT_EQ(last.rect, (Bounds{64, 288, 284, 299}));
    for (const Primitive& bar : bars) {
        const auto& b = std::get<Primitive::RoundedRect>(bar.value);
        EXPECT_EQ(b.border, draw::render::Border::Fill);
        EXPECT_FLOAT_EQ(b.rx, (b.rect.y1 - b.rect.y0) / 3);
        EXPECT_NEAR(b.color[3], 0.12f, 0.5f / 255);
        EXPECT_EQ(b.color[0], ink[0]);
    }
}

TEST(Paint, APageHoleTakesItsPanesGroupAndAnUnclaimedHoleDrawsNothing) {
    paint::PanePaint pane;
    pane.id = PANE;
    pane.laid = {10, 20, 310, 220};
    pane.offset = {-5, 7};
    pane.scale = 3;
    pane.paper = {0.9f, 0.8f, 0.7f, 1};
    pane.primitives = {Primitive::Rect{{0, 0, 4, 4}, {1, 0, 0, 1}}};
    const std::vector<Display> list = {
        rect({0, 0, 50, 50}, {0, 0, 1, 1}),
        Display{Display::Embed{PANE, {10, 20, 310, 220}}},
        Display{Display::Embed{NOBODY, {0, 0, 100, 100}}},
        rect({0, 0, 10, 10}, {0, 1, 0, 1}),
    };
    const auto groups = grouped(list, 2, {pane});
    // The toolkit's box, the pane, then the toolkit's second box: the hole nobody claims is gone.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_FALSE(groups[0].paper.has_value());
    EXPECT_FLOAT_EQ(groups[0].scale, 2);
    const auto& hole = groups[1];
    EXPECT_EQ(hole.offset, (draw::render::Point{10 * 2 - 5, 20 * 2 + 7}));
    EXPECT_FLOAT_EQ(hole.scale, 3);
    EXPECT_EQ(hole.scissor, (Bounds{20, 40, 620, 440}));
    EXPECT_EQ(hole.paper, (draw::render::Rgb{0.9f, 0.8f, 0.7f}));
    EXPECT_FALSE(hole.clip.has_value());
    EXPECT_FALSE(hole.group.has_value());
    ASSERT_EQ(hole.primitives.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Primitive::Rect>(hole.primitives[0].value));
    EXPECT_FALSE(groups[2].paper.has_value());

    // A pane that was not laid out this frame still has its record: it draws at the corner.
    paint::PanePaint unlaid = pane;
    unlaid.laid = {};
    const auto corner = grouped({Display{Display::Embed{PANE, {0, 0, 8, 8}}}}, 1, {unlaid});
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].offset, (draw::render::Point{-5, 7}));
}

TEST(Paint, ClipsInARowWithNothingBetweenMakeNoEmptyGroup) {
    const std::vector<Display> list = {
        Display{Display::Clip{Bounds{0, 0, 100, 100}}},
        Display{Display::Clip{Bounds{5, 5, 50, 50}}},
        rect({10, 10, 20, 20}, {1, 1, 1, 1}),
        Display{Display::Clip{std::nullopt}},
        Display{Display::Clip{Bounds{0, 0, 1, 1}}},
    };
    const auto groups = grouped(list, 2, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].scissor, (Bounds{10, 10, 100, 100}));
}

TEST(Paint, ABoxBorderIsOnePixelAndATransparentPartDrawsNothing) {
    struct Case {
        const char* what;
        ui::Colour fill;
        std::optional<ui::Colour> border;
        float scale;
        // Primitives drawn: fills, then borders with their width in points.
        std::size_t fills;
        std::optional<float> border_width;
    };
    const Case cases[] = {
        {"fill and border", {1, 1, 1, 1}, ui::Colour{0, 0, 0, 1}, 1, 1, 1.0f},
        {"transparent fill: the border alone", {1, 1, 1, 0}, ui::Colour{0, 0, 0, 1}, 1, 0, 1.0f},
        {"transparent border: the fill alone", {1, 1, 1, 1}, ui::Colour{0, 0, 0, 0}, 1, 1, {}},
        {"half a point at scale 2", {1, 1, 1, 0}, ui::Colour{0, 0, 0, 1}, 2, 0, 0.5f},
        {"nothing at all", {1, 1, 1, 0}, ui::Colour{0, 0, 0, 0}, 2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = grouped({rect({0, 0, 40, 20}, c.fill, c.border)}, c.scale, {});
        const std::size_t drawn = c.fills + (c.border_width ? 1 : 0);
        if (drawn == 0) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_EQ(groups[0].primitives.size(), drawn);
        if (c.border_width) {
            const auto* border =
                std::get_if<Primitive::RoundedRect>(&groups[0].primitives.back().value);
            ASSERT_NE(border, nullptr);
            EXPECT_EQ(border->border, draw::render::Border::Solid);
            EXPECT_FLOAT_EQ(border->border_width, *c.border_width);
        }
    }
}

}  // namespace
}  // namespace quillmere

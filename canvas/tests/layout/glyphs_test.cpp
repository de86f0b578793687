// A laid-out text as the renderer receives it: every glyph run on its line box's baseline (also
// after a minimum line height), with its font, paint and decorations.

#include <gtest/gtest.h>

#include <algorithm>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/colour.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Span;

TEST(Glyphs, RunsStandOnTheLineBoxes) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Format red;
    red.color = 0x000000FF;
    red.font = "Arimo";
    red.bold = true;
    red.italic = true;  // Arimo's italic face is loaded, not its bold italic: bold is synthetic
    red.underline = true;
    Format plain_format;
    plain_format.font = "Arimo";
    Paragraph paragraph;
    paragraph.text = "Red words then plain words that wrap\nonto lines";
    paragraph.spans = {Span{9, red}, Span{paragraph.text.size(), plain_format}};
    auto laid = engine.layout_with(paragraph, 80, {});
    ASSERT_TRUE(laid);
    ASSERT_GE(laid->lines.size(), 3U);
    ASSERT_TRUE(laid->minimum_line_height(40));

    std::size_t glyphs = 0;
    std::size_t coloured = 0;
    std::string text;
    laid->runs([&](const draw::render::text::GlyphRun& run) {
        const auto line = std::ranges::find_if(
            laid->lines, [&](const LineBox& box) { return box.top == run.line_top; });
        ASSERT_NE(line, laid->lines.end());
        EXPECT_EQ(run.line_height, 40.0F);
        for (const auto& glyph : run.glyphs) EXPECT_FLOAT_EQ(glyph.y, line->baseline);
        glyphs += run.glyphs.size();
        text += run.text;
        std::uint32_t clustered = 0;
        for (const auto& cluster : run.clusters) {
            EXPECT_LE(cluster.end, run.text.size());
            clustered += cluster.glyphs;
        }
        EXPECT_EQ(clustered, run.glyphs.size());
        if (run.color) {
            ++coloured;
            EXPECT_EQ(*run.color, draw::render::srgb(255, 0, 0));
            EXPECT_TRUE(run.synthetic_bold);
            EXPECT_FALSE(run.synthetic_oblique.has_value());
            ASSERT_EQ(run.decorations.size(), 1U);  // the underline, below the baseline
            EXPECT_GT(run.decorations[0].y, line->baseline);
            EXPECT_GT(run.decorations[0].thickness, 0.0F);
        } else {
            EXPECT_FALSE(run.synthetic_bold);
            EXPECT_TRUE(run.decorations.empty());
        }
        EXPECT_EQ(run.font_size, 11.0F);
        EXPECT_NE(run.font.bytes, nullptr);
    });
    EXPECT_EQ(coloured, 1U);
    // Every character but the break is drawn, in order.
    EXPECT_EQ(text, "Red words then plain words that wraponto lines");
    EXPECT_EQ(glyphs, paragraph.text.size() - 1);
}

}  // namespace
}  // namespace canvas::layout

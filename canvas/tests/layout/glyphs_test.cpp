// A laid-out text as the renderer receives it: every glyph run on its line box's baseline (also
// after a minimum line height), with its font, paint and decorations.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/colour.hpp"
#include "draw/tests/render/support.hpp"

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

// One glyph of a laid-out run, drawn alone so that the frame's only quad is its box.
struct OneGlyph final : draw::render::text::Glyphs {
    draw::render::text::GlyphRun run;
    void runs(
        const std::function<void(const draw::render::text::GlyphRun&)>& visit) const override {
        visit(run);
    }
};

// Colour emoji among words at several sizes: every drawn glyph's box starts at its pen and ends
// by the next glyph's pen (the line's end for the last), as the layout advanced them, with a
// pixel or two for the glyph's edge; an emoji fills most of its own advance.
TEST(Glyphs, EveryGlyphIsDrawnOverItsOwnAdvance) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string grin = "\xF0\x9F\x98\x80";
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string text = "Hi " + grin + " there " + grin + grin + " end " + thumbs + "!";
    constexpr float W = 1200, H = 200;
    constexpr float SLACK = 2;
    auto engine = test_engine();
    for (const float size : {11.0F, 16.0F, 40.0F}) {
        SCOPED_TRACE(size);
        const auto laid = engine.layout_with(plain(text, "Arimo", size), 1100, {});
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->lines.size(), 1U);
        float line_end = 0;
        for (const auto& cluster : laid->layout->clusters())
            line_end = std::max(line_end, cluster.x + cluster.advance);

        // Every glyph with its run, by pen.
        std::vector<std::vector<draw::render::text::Glyph>> glyphs;
        std::vector<draw::render::text::GlyphRun> runs;
        std::multimap<float, std::pair<std::size_t, std::size_t>> pens;
        laid->runs([&](const draw::render::text::GlyphRun& run) {
            runs.push_back(run);
            glyphs.emplace_back(run.glyphs.begin(), run.glyphs.end());
            for (std::size_t i = 0; i < run.glyphs.size(); ++i)
                pens.emplace(run.glyphs[i].x, std::pair{runs.size() - 1, i});
        });

        std::size_t drawn = 0, colour = 0;
        for (auto at = pens.begin(); at != pens.end(); ++at) {
            const auto [r, i] = at->second;
            const float pen = at->first;
            const auto later = pens.upper_bound(pen);
            const float next = later == pens.end() ? line_end : later->first;
            OneGlyph one;
            one.run = runs[r];
            one.run.glyphs = std::span(glyphs[r]).subspan(i, 1);
            one.run.text = {};
            one.run.clusters = {};
            draw::render::Renderer renderer = draw::render::test_renderer();
            draw::render::Layer layer = draw::render::layer_of(
                {draw::render::Primitive::Text{&one, {0, 0}, {0, 0, 0, 1}, std::nullopt}});
            ASSERT_TRUE(renderer.frame({&layer, 1}, std::uint32_t(W), std::uint32_t(H)));
            if (renderer.vertices().empty()) continue;  // a space
            ASSERT_EQ(renderer.vertices().size(), 6U);
            ++drawn;
            const auto left = draw::render::pixel(renderer.vertices()[0], W, H).x;
            const auto right = draw::render::pixel(renderer.vertices()[2], W, H).x;
            SCOPED_TRACE("glyph " + std::to_string(glyphs[r][i].id) + " at " + std::to_string(pen));
            EXPECT_GE(left, pen - SLACK);
            EXPECT_LE(right, next + SLACK);
            if (renderer.vertices()[0].color == draw::render::Color{1, 1, 1, 1}) {
                ++colour;
                EXPECT_GE(right - left, (next - pen) * 0.6F) << "the strike is the text's size";
            }
        }
        EXPECT_GE(drawn, 12U);
        EXPECT_EQ(colour, 4U) << "every emoji drawn from the colour face";
    }
}

}  // namespace
}  // namespace canvas::layout

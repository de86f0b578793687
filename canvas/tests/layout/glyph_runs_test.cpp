// The runs a laid-out text hands the renderer, over two font families with different metrics:
// which lines are walked, when a walk stops, the paint of each run (the black under a
// highlight), its decorations, the baseline shift and the synthetic slant.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/colour.hpp"

namespace canvas::layout {
namespace {

using draw::render::Color;
using draw::render::RenderError;
using draw::render::text::GlyphRun;
using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Span;

// Lays out short texts with an engine holding a single font file and checks the glyph runs that
// the layout passes to a visitor. Each test runs once for each family: engine_for() builds the
// engine, font() and styled() build the paragraph, and all_runs() collects what the visitor is
// given. Several tests copy a finished layout and change only its line boxes, its paint or one
// shaped run, so a difference in the runs can come from nothing else.
struct Family {
    const char* name;
    std::filesystem::path file;
};

// Carlito has no italic here, so an italic is slanted from the upright face.
const Family FAMILIES[] = {
    {"Carlito", testing::CROSEXTRA / "Carlito-Regular.ttf"},
    {"DejaVu Sans", testing::DEJAVU_SANS},
};

TextEngine engine_for(const Family& family) {
    // With just this file loaded, a style the file lacks has to be synthesised, which the slant
    // test depends on.
    return TextEngine::create(draw::text::file_fonts({family.file}));
}

Paragraph styled(std::vector<std::pair<std::string, Format>> pieces) {
    Paragraph paragraph;
    for (auto& [text, format] : pieces) {
        paragraph.text += text;
        // A span stores where it ends, not its length, so the text must be appended first. The
        // pieces "x" and "2" give spans ending at 1 and 2.
        paragraph.spans.push_back(Span{paragraph.text.size(), std::move(format)});
    }
    return paragraph;
}

// Holds copies of the glyphs and decorations beside the run, so a test can read them after the
// visitor has returned without relying on how long the run's own ranges last.
struct Seen {
    GlyphRun run;
    std::vector<draw::render::text::Glyph> glyphs;
    std::vector<draw::render::text::Decoration> decorations;
};

std::vector<Seen> all_runs(const TextLayout& laid) {
    std::vector<Seen> seen;
    laid.runs([&](const GlyphRun& run) {
        seen.push_back({run,
                        {run.glyphs.begin(), run.glyphs.end()},
                        {run.decorations.begin(), run.decorations.end()}});
    });
    return seen;
}

class GlyphRuns : public ::testing::TestWithParam<Family> {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing font shows up as
        // this message and not as a string of later failures.
        ASSERT_TRUE(std::filesystem::exists(GetParam().file)) << "font missing (run ./setup)";
    }
    Format font() const {
        Format format;
        format.font = GetParam().name;
        return format;
    }
};

// Only lines that have both a shaped line and a line box are drawn, and a stopping visitor's
// value comes back at once.
TEST_P(GlyphRuns, WalkCoversTheLinesBothSidesHaveAndStopsWhenAsked) {
    auto engine = engine_for(GetParam());
    auto laid = engine.layout_with(styled({{"one two three four five six seven", font()}}), 40, {});
    ASSERT_TRUE(laid);
    // With fewer lines, cutting the boxes down to one would remove little or nothing and the
    // comparison below would prove nothing.
    ASSERT_GE(laid->lines.size(), 3U);
    const auto every = all_runs(*laid);
    ASSERT_GE(every.size(), 3U);

    auto fewer_boxes = *laid;
    fewer_boxes.lines.resize(1);
    const auto first_line = all_runs(fewer_boxes);
    ASSERT_FALSE(first_line.empty());
    // Runs of later lines would carry a different top, so this shows that the box left over is
    // paired with the first shaped line.
    for (const auto& seen : first_line) EXPECT_EQ(seen.run.line_top, laid->lines[0].top);
    EXPECT_LT(first_line.size(), every.size());

    auto more_boxes = *laid;
    // The extra box has no shaped line to go with it and must add no run.
    more_boxes.lines.push_back({0, 0, 900, 910, 20});
    EXPECT_EQ(all_runs(more_boxes).size(), every.size());

    auto no_boxes = *laid;
    no_boxes.lines.clear();
    EXPECT_TRUE(all_runs(no_boxes).empty());

    int calls = 0;
    // The visitor's result steers the walk: an error ends it and becomes walk()'s own result, an
    // empty success asks for the next run. One call, although there are at least three runs, shows
    // that it stopped at once.
    const auto stopped = laid->walk([&](const GlyphRun&) -> TextLayout::RunResult {
        ++calls;
        return std::unexpected(RenderError{RenderError::Kind::AtlasFull});
    });
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), RenderError{RenderError::Kind::AtlasFull});

    calls = 0;
    EXPECT_TRUE(laid->walk([&](const GlyphRun&) -> TextLayout::RunResult {
        ++calls;
        return {};
    }));
    EXPECT_EQ(calls, static_cast<int>(every.size()));
}

// The paint of a lone run for each kind of brush, and its decorations in order.
TEST_P(GlyphRuns, PaintAndDecorationsFollowTheBrush) {
    enum Line { Under, Strike };
    struct Case {
        const char* name;
        std::optional<std::uint32_t> color;
        std::optional<std::uint32_t> highlight;
        bool underline, strike;
        std::optional<Color> want_color;
        bool want_background;
        std::vector<Line> want_lines;
    };
    const Color black{0, 0, 0, 1};
    const Color red = draw::render::srgb(255, 0, 0);
    // Byte 10 is about 0.0392 of full scale, below the point where the sRGB curve turns from a
    // straight line into a power, so its linear value is a plain division by 12.92, about 0.00304.
    const float ten = 10.0F / 255.0F / 12.92F;
    // Colours hold red in the lowest byte: 0x0000FF is red, and 0xFF000A has red 10 and blue 255.
    // An empty want_color means that the run carries no colour at all, which differs from black. A
    // highlight of 0 counts as none, so it brings neither a background nor the black.
    const Case cases[] = {
        {"plain", {}, {}, false, false, {}, false, {}},
        {"highlight without colour is black", {}, 0x00FFFF, false, false, black, true, {}},
        {"highlight keeps the colour", 0x0000FF, 0x00FFFF, false, false, red, true, {}},
        {"highlight 0 is none", {}, 0, false, false, {}, false, {}},
        {"byte 10 and 255", 0xFF000A, {}, false, false, Color{ten, 0, 1, 1}, false, {}},
        {"strikethrough alone", {}, {}, false, true, {}, false, {Strike}},
        {"underline then strikethrough", {}, {}, true, true, {}, false, {Under, Strike}},
    };
    auto engine = engine_for(GetParam());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Format format = font();
        format.color = c.color;
        format.highlight = c.highlight;
        format.underline = c.underline;
        format.strike = c.strike;
        const auto laid = engine.layout_with(styled({{"Marked", format}}), 500, {});
        ASSERT_TRUE(laid);
        const auto runs = all_runs(*laid);
        ASSERT_EQ(runs.size(), 1U);
        const auto& run = runs[0].run;
        // Presence is compared first, as a fatal check, because the loop below reads through both
        // optionals.
        ASSERT_EQ(run.color.has_value(), c.want_color.has_value());
        if (c.want_color) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR((*run.color)[k], (*c.want_color)[k], 1e-6);
        }
        EXPECT_EQ(run.background.has_value(), c.want_background);
        const float baseline = laid->lines[0].baseline;
        ASSERT_EQ(runs[0].decorations.size(), c.want_lines.size());
        for (std::size_t k = 0; k < c.want_lines.size(); ++k) {
            const auto& line = runs[0].decorations[k];
            // An underline lies below the baseline, a strikethrough above it, across the run.
            if (c.want_lines[k] == Under)
                EXPECT_GT(line.y, baseline);
            else
                EXPECT_LT(line.y, baseline - 1);
            EXPECT_GT(line.thickness, 0.0F);
            // The line is as wide as the shaped run's advance, not the width of its ink.
            EXPECT_FLOAT_EQ(line.width, laid->layout->runs()[0].advance);
            // In the cases that have lines want_color is empty, so their lines must come without a
            // colour too.
            EXPECT_EQ(line.color.has_value(), c.want_color.has_value());
        }
    }
}

// A superscript moves its glyphs and its underline up together, by its baseline shift.
TEST_P(GlyphRuns, SuperscriptRaisesGlyphsAndDecorationsAlike) {
    auto engine = engine_for(GetParam());
    Format raised = font();
    raised.superscript = true;
    raised.underline = true;
    auto laid = engine.layout_with(styled({{"x", font()}, {"2", raised}}), 500, {});
    ASSERT_TRUE(laid);
    const float shift = (*laid->paint)[1].brush.shift;
    // Makes sure there is a real shift to measure; with one near zero the raised and level layouts
    // would agree anyway.
    ASSERT_GT(shift, 3.0F);
    auto level = *laid;
    // The layout holds its paint through a shared pointer, so the change goes into a copy of the
    // vector that only `level` points to; `laid` keeps its shift.
    auto paint = *laid->paint;
    paint[1].brush.shift = 0;
    level.paint = std::make_shared<const std::vector<SpanPaint>>(paint);

    const auto up = all_runs(*laid);
    const auto flat = all_runs(level);
    // The two formats split the text into two runs: index 0 is the plain "x", index 1 the raised
    // "2".
    ASSERT_EQ(up.size(), 2U);
    ASSERT_EQ(flat.size(), 2U);
    const float baseline = laid->lines[0].baseline;
    EXPECT_FLOAT_EQ(up[0].glyphs[0].y, baseline);
    EXPECT_FLOAT_EQ(flat[1].glyphs[0].y, baseline);
    // y grows downwards, so raising a glyph subtracts the shift from the baseline.
    EXPECT_FLOAT_EQ(up[1].glyphs[0].y, baseline - shift);
    ASSERT_EQ(up[1].decorations.size(), 1U);
    ASSERT_EQ(flat[1].decorations.size(), 1U);
    EXPECT_FLOAT_EQ(up[1].decorations[0].y, flat[1].decorations[0].y - shift);
    // The shift is vertical only; the horizontal position must not change with it.
    EXPECT_FLOAT_EQ(up[1].glyphs[0].x, flat[1].glyphs[0].x);
}

// The slant is the shaped run's own angle, signed; an upright run has none.
TEST_P(GlyphRuns, SkewComesFromTheShapedRun) {
    auto engine = engine_for(GetParam());
    Format italic = font();
    italic.italic = true;
    const auto laid = engine.layout_with(styled({{"Slanted", italic}}), 500, {});
    ASSERT_TRUE(laid);
    const auto runs = all_runs(*laid);
    ASSERT_EQ(runs.size(), 1U);
    ASSERT_TRUE(runs[0].run.synthetic_oblique.has_value()) << "no italic face is loaded";
    EXPECT_EQ(*runs[0].run.synthetic_oblique, float(draw::text::SYNTHETIC_SKEW));

    // Shaping gives one angle here, so altered copies of the shaped run go straight to visit_run:
    // -12 must arrive with its sign, and 0 must arrive as no slant, not as a slant of zero.
    for (const std::int8_t skew : {std::int8_t{-12}, std::int8_t{0}}) {
        auto shaped = laid->layout->runs()[0];
        shaped.skew = skew;
        // The outer optional records that the visitor was called, the inner one what it was given.
        // With a single optional, a run without slant would look like a visit that never took
        // place.
        std::optional<std::optional<float>> seen;
        ASSERT_TRUE(laid->visit_run(shaped, laid->lines[0],
                                    [&](const GlyphRun& run) -> TextLayout::RunResult {
                                        seen = run.synthetic_oblique;
                                        return {};
                                    }));
        ASSERT_TRUE(seen.has_value());
        if (skew == 0)
            EXPECT_FALSE(seen->has_value());
        else
            EXPECT_EQ(*seen, std::optional<float>(-12.0F));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GlyphRuns, ::testing::ValuesIn(FAMILIES),
                         [](const auto& family) {
                             // Test names may not contain spaces, so "DejaVu Sans" is shortened.
                             // The choice rests on the first letter alone and names must be
                             // unique, so another family would need a name of its own here.
                             return std::string(family.param.name[0] == 'C' ? "Carlito" : "DejaVu");
                         });

}  // namespace
}  // namespace canvas::layout

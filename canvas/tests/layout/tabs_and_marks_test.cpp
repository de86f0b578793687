// Tab characters advance to tab stops and draw as blanks; the object mark U+FFFC draws nothing
// and takes no room. Checked in the laid-out clusters, glyphs, carets and hit tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/text/layout.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;

// The x of the cluster that starts at `byte`.
float x_of(const draw::text::Layout& layout, std::size_t byte) {
    const auto c = layout.cluster_at_byte(byte);
    EXPECT_TRUE(c.has_value()) << byte;
    return c ? layout.clusters()[*c].x : -1;
}

bool any_notdef(const draw::text::Layout& layout) {
    for (const auto& run : layout.runs())
        for (const auto& glyph : run.glyphs)
            if (glyph.id == 0) return true;
    return false;
}

draw::text::Layout shape_input(const std::string& text, std::vector<float> stops, float width) {
    draw::text::FontCollection fonts(draw::text::file_fonts(test_font_files()));
    draw::text::Shaper shaper;
    draw::text::TextInput input;
    input.text = text;
    draw::text::Style style;
    style.families = {"Arimo"};
    style.size = 11;
    input.spans.push_back({text.size(), style});
    input.width = width;
    input.tab_stops = std::move(stops);
    return shaper.layout(fonts, input);
}

TEST(TabsAndMarks, TabsAdvanceToTheNextStop) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        std::string text;
        std::vector<float> stops;
        std::vector<std::pair<std::size_t, float>> starts;  // byte, expected x
    };
    const std::vector<Case> cases = {
        {"default stops every half inch", "a\tb\tc", {}, {{2, 36}, {4, 72}}},
        {"a tab right at a stop goes to the next", "\t\tx", {}, {{1, 36}, {2, 72}}},
        {"stored stops, then every half inch past the last",
         "a\tb\tc\td",
         {50, 60},
         {{2, 50}, {4, 60}, {6, 72}}},
        {"code indented by tabs", "\t\tif (x) {", {}, {{2, 72}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = shape_input(c.text, c.stops, 500);
        ASSERT_EQ(layout.lines().size(), 1U);
        for (const auto& [byte, x] : c.starts) EXPECT_NEAR(x_of(layout, byte), x, 1e-3) << byte;
        EXPECT_FALSE(any_notdef(layout));
    }
}

TEST(TabsAndMarks, TabsBreakLinesAndAnswerCaretsAndHitTests) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    // Two tabs reach 72: "word" no longer fits on a line 80 wide and moves to the next one.
    auto laid = engine.layout_with(plain("ab\t\tword", "Arial", 11), 80, {});
    ASSERT_TRUE(laid.has_value());
    ASSERT_EQ(laid->lines.size(), 2U);
    EXPECT_EQ(laid->lines[1].start, 4U);
    // The caret after the first tab stands at the first stop; a click just short of the second
    // stop lands in the second tab.
    auto one = engine.layout_with(plain("ab\t\tx", "Arial", 11), 500, {});
    ASSERT_TRUE(one.has_value());
    EXPECT_NEAR(one->caret(3, TextAffinity::Downstream, 1).x0, 36, 1e-3);
    EXPECT_NEAR(one->caret(4, TextAffinity::Downstream, 1).x0, 72, 1e-3);
    const auto hit = one->hit_test(70, 5);
    EXPECT_EQ(hit.offset, 4U);
    EXPECT_FALSE(any_notdef(*one->layout));
    // A tab's blank is the face's space, so it draws nothing.
    auto spaced = engine.layout_with(plain("a b", "Arial", 11), 500, {});
    ASSERT_TRUE(spaced.has_value());
    const auto space_id = spaced->layout->runs().front().glyphs.at(1).id;
    const auto& run = one->layout->runs().front();
    ASSERT_GE(run.glyphs.size(), 4U);
    EXPECT_EQ(run.glyphs[2].id, space_id);
    EXPECT_EQ(run.glyphs[3].id, space_id);
}

TEST(TabsAndMarks, ObjectMarksDrawNothingAndTakeNoRoom) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    const std::string mark = "\xEF\xBF\xBC";
    for (const std::string font : {"Arial", "DejaVu Sans"}) {
        SCOPED_TRACE(font);
        auto bare = engine.layout_with(plain("Title", font, 14), 500, {});
        auto marked = engine.layout_with(plain("Title" + mark, font, 14), 500, {});
        auto inside = engine.layout_with(plain("Ti" + mark + "tle", font, 14), 500, {});
        ASSERT_TRUE(bare && marked && inside);
        const auto glyphs = [](const TextLayout& t) {
            std::size_t n = 0;
            for (const auto& run : t.layout->runs()) n += run.glyphs.size();
            return n;
        };
        EXPECT_EQ(glyphs(*marked), glyphs(*bare));
        EXPECT_EQ(glyphs(*inside), glyphs(*bare));
        EXPECT_NEAR(marked->layout->lines()[0].advance, bare->layout->lines()[0].advance, 1e-3);
        EXPECT_NEAR(inside->layout->lines()[0].advance, bare->layout->lines()[0].advance, 1e-3);
        // One font for the whole title: the mark asks no fallback face.
        EXPECT_EQ(marked->layout->fonts().size(), bare->layout->fonts().size());
    }
}

}  // namespace
}  // namespace canvas::layout

// Shaping and line layout: the edge cases of styles, widths, alignment, inline spaces and
// minimum line heights, as one table.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/text/sfnt.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
using Kind = LayoutError::Kind;
using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Span;

// NaN fails every ordered comparison, so a check written as "width <= 0" would let it through.
// That is why the cases below pass it as well as zero, negative and infinite values.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// The largest finite float: still a valid width, unlike INF, and wide enough that a text without
// hard breaks stays on one line at the sizes used here.
constexpr float HUGE_WIDTH = 3.4028235e38F;

// Sets the size without checking it and leaves the other fields at their defaults, so zero,
// negative and non-finite sizes reach the engine unchanged.
Format sized(float size) {
    Format f;
    f.font_size = size;
    return f;
}

// A span holds the byte offset where it ends, not its length: the first covers 0 to split, the
// second from there to the end of the text. With "ab" and a split of 1, "a" takes the first format
// and "b" the second. The split must lie within the text.
Paragraph two_spans(const std::string& text, std::size_t split, Format first, Format second) {
    Paragraph p;
    p.text = text;
    p.spans = {Span{split, std::move(first)}, Span{text.size(), std::move(second)}};
    return p;
}

// Reads the name from the bytes of the face the run was shaped with, so it shows the result of
// fallback rather than the family that was asked for. A face without a readable name gives "?",
// which makes the comparison fail with a message.
std::string family_of(const TextLayout& layout, const draw::text::GlyphRun& run) {
    const auto& font = *layout.layout->fonts()[run.font];
    return draw::text::sfnt::family_name(font.bytes(), font.index()).value_or("?");
}

// Runs of the layout that hold glyphs, in line and visual order.
std::vector<const draw::text::GlyphRun*> glyph_runs(const TextLayout& layout) {
    // The pointers lead into the layout's own runs, so the layout must outlive the returned
    // vector.
    std::vector<const draw::text::GlyphRun*> runs;
    for (const auto& line : layout.layout->lines()) {
        for (const auto& item : line.items) {
            // A line's items are a variant and only the std::uint32_t alternative is an index into
            // runs(); other items are passed over.
            if (const auto* index = std::get_if<std::uint32_t>(&item))
                if (!layout.layout->runs()[*index].glyphs.empty())
                    runs.push_back(&layout.layout->runs()[*index]);
        }
    }
    return runs;
}

// A run's style is an index into the layout's paint, which has its entries in the order of the
// paragraph's spans. The reference belongs to the layout.
const SpanPaint& paint_of(const TextLayout& layout, const draw::text::GlyphRun& run) {
    return (*layout.paint)[run.style];
}

// Left and right edges of a line's content, trailing white space left out.
std::pair<double, double> content_edges(const TextLayout& layout, std::size_t i) {
    const auto& line = layout.layout->lines()[i];
    // In a right-to-left line the trailing white space lies at the left end, so the content starts
    // after it. With offset 10, advance 80 and 5 of trailing space, the content runs from 10 to 85
    // left to right, and from 15 to 90 right to left.
    const double left =
        layout.layout->right_to_left() ? line.offset + line.trailing_whitespace : line.offset;
    return {left, left + line.advance - line.trailing_whitespace};
}

// The name labels failures through SCOPED_TRACE. An ASSERT inside a check returns from that lambda
// only, so the cases after it still run.
struct Case {
    std::string name;
    std::function<void(TextEngine&)> check;
};

// Runs a table of independent checks against one engine, in order. Each check lays out its own
// paragraph, so it must not count on what an earlier one left behind. The Hebrew text is captured
// by reference and therefore has to be declared before the table and live until the loop ends.
TEST(LineLayout, EdgeCases) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
    const std::vector<Case> cases = {
        {"empty paragraph: one line 0..0 with the span's font height",
         [](TextEngine& e) {
             const auto laid = e.layout_with(plain("", "Arimo", 11), 100, {});
             ASSERT_TRUE(laid);
             ASSERT_EQ(laid->lines.size(), 1U);
             // Baseline and height are taken from the line itself, so this comparison pins only
             // the start, the end and the top to 0. The height is checked separately below.
             EXPECT_EQ(laid->lines[0],
                       (LineBox{0, 0, 0, laid->lines[0].baseline, laid->lines[0].height}));
             // (1854 + 434) * 11 / 2048 is about 12.29: with no glyphs to measure, the line still
             // takes its height from the span's font and size.
             EXPECT_FLOAT_EQ(laid->lines[0].height, (1854.0F + 434.0F) * 11 / 2048);
             EXPECT_TRUE(laid->placements.empty());
         }},
        {"widths that are not finite and positive",
         [](TextEngine& e) {
             for (const float width : {0.0F, -0.0F, -5.0F, NaN, INF, -INF}) {
                 const auto laid = e.layout_with(plain("text"), width, {});
                 ASSERT_FALSE(laid) << width;
                 EXPECT_EQ(laid.error().kind, Kind::InvalidWidth) << width;
                 // Shaping refuses the width by itself with the same error, so a caller that only
                 // shapes gets the same answer as one that lays out.
                 EXPECT_EQ(e.shape(plain("text"), width, {}).error().kind, Kind::InvalidWidth);
             }
             const auto laid =
                 e.layout_with(plain("some text that stays on one line"), HUGE_WIDTH, {});
             ASSERT_TRUE(laid);
             EXPECT_EQ(laid->lines.size(), 1U);
         }},
        {"span sizes that are not finite and positive, before or after a valid span",
         [](TextEngine& e) {
             for (const float size : {0.0F, -1.0F, NaN, INF}) {
                 // The bad size is tried in both positions, because a check that looked at the
                 // first span only would pass half of these.
                 for (const bool bad_first : {true, false}) {
                     const auto p = bad_first ? two_spans("ab", 1, sized(size), sized(12))
                                              : two_spans("ab", 1, sized(12), sized(size));
                     const auto laid = e.layout_with(p, 100, {});
                     ASSERT_FALSE(laid) << size;
                     EXPECT_EQ(laid.error().kind, Kind::InvalidFontSize) << size;
                 }
             }
         }},
        {"superscript and subscript at 12 points",
         [](TextEngine& e) {
             Format sup = sized(12);
             sup.superscript = true;
             sup.subscript = true;  // superscript wins
             Format sub = sized(12);
             sub.subscript = true;
             const auto laid = e.layout_with(two_spans("xy", 1, sup, sub), 100, {});
             ASSERT_TRUE(laid);
             const auto runs = glyph_runs(*laid);
             ASSERT_EQ(runs.size(), 2U);
             // Two thirds of the 12-point size, for both superscript and subscript.
             EXPECT_FLOAT_EQ(runs[0]->size, 8.0F);
             // The shift scales with the 12-point size, not the reduced 8: up by a third, which is
             // 4, and for the subscript down by 0.08 of it, which is 0.96. A positive shift raises
             // the glyphs.
             EXPECT_FLOAT_EQ(paint_of(*laid, *runs[0]).brush.shift, 4.0F);
             EXPECT_FLOAT_EQ(runs[1]->size, 8.0F);
             EXPECT_FLOAT_EQ(paint_of(*laid, *runs[1]).brush.shift, -0.96F);
             // Drawn off the baseline by the shift.
             std::vector<float> ys;
             laid->runs(
                 [&](const draw::render::text::GlyphRun& run) { ys.push_back(run.glyphs[0].y); });
             ASSERT_EQ(ys.size(), 2U);
             // Here y grows downwards, so the shift is subtracted from the baseline: 4 gives
             // baseline - 4, and -0.96 gives baseline + 0.96.
             EXPECT_FLOAT_EQ(ys[0], laid->lines[0].baseline - 4.0F);
             EXPECT_FLOAT_EQ(ys[1], laid->lines[0].baseline + 0.96F);
         }},
        {"hyperlinks, explicit and automatic colours",
         [](TextEngine& e) {
             Format link;
             link.hyperlink = true;
             Format red_link = link;
             red_link.color = 0x000000FF;
             Format automatic;
             // This value stands for the automatic colour: the paint then holds no colour and no
             // highlight at all, rather than black.
             automatic.color = 0xFF000000;
             automatic.highlight = 0xFF000000;
             Format marked;
             marked.highlight = 0x0000FFFF;
             marked.strike = true;
             Paragraph p;
             p.text = "abcd";
             // The ends 1, 2, 3 and 4 give each format one letter, so paint[0] to paint[3] below
             // follow this list.
             p.spans = {Span{1, link}, Span{2, red_link}, Span{3, automatic}, Span{4, marked}};
             const auto laid = e.layout_with(p, 100, {});
             ASSERT_TRUE(laid);
             const auto& paint = *laid->paint;
             // Red is the low byte, so this is blue, the colour a link gets when it has none of
             // its own. The next span shows that an explicit colour wins while the underline
             // stays.
             EXPECT_EQ(paint[0].brush.color, 0x00FF0000U);
             EXPECT_TRUE(paint[0].underline);
             EXPECT_EQ(paint[1].brush.color, 0x000000FFU);
             EXPECT_TRUE(paint[1].underline);
             EXPECT_FALSE(paint[2].brush.color.has_value());
             EXPECT_FALSE(paint[2].brush.highlight.has_value());
             EXPECT_FALSE(paint[2].underline);
             EXPECT_EQ(paint[3].brush.highlight, 0x0000FFFFU);
             EXPECT_TRUE(paint[3].strike);
             std::size_t decorated = 0;
             laid->runs([&](const draw::render::text::GlyphRun& run) {
                 decorated += run.decorations.size();
             });
             // Two link underlines and one strike; the highlight does not count as a decoration.
             EXPECT_EQ(decorated, 3U);
         }},
        {"Cambria Math falls back to STIX Two Math; other letter cases do not",
         [](TextEngine& e) {
             const auto math = e.layout_with(plain("x+y", "Cambria Math"), 100, {});
             ASSERT_TRUE(math);
             // The name stored in the fallback face is "STIX Math", without the "Two". The
             // substitution depends on the exact spelling "Cambria Math"; in lower case the name
             // goes to the generic fallback.
             for (const auto* run : glyph_runs(*math))
                 EXPECT_EQ(family_of(*math, *run), "STIX Math");
             const auto other = e.layout_with(plain("x+y", "cambria math"), 100, {});
             ASSERT_TRUE(other);
             for (const auto* run : glyph_runs(*other))
                 EXPECT_EQ(family_of(*other, *run), "DejaVu Sans");
         }},
        {"alignment comes from the first span only",
         [](TextEngine& e) {
             Format centred;
             centred.alignment = 1;
             const auto laid = e.layout_with(two_spans("ab cd ef", 3, Format{}, centred), 200, {});
             ASSERT_TRUE(laid);
             // The centred format sits on the second span and is ignored, so the line stays at the
             // left edge.
             EXPECT_EQ(laid->layout->lines()[0].offset, 0.0F);
             Format right;
             right.alignment = 2;
             const auto end = e.layout_with(two_spans("ab cd", 3, right, Format{}), 200, {});
             ASSERT_TRUE(end);
             EXPECT_NEAR(content_edges(*end, 0).second, 200.0, 1e-3);
             const auto middle = e.layout_with(two_spans("ab cd", 3, centred, Format{}), 200, {});
             ASSERT_TRUE(middle);
             const auto [left, right_edge] = content_edges(*middle, 0);
             // Centred means equal margins: the space left of the content equals what remains to
             // its right.
             EXPECT_NEAR(left, 200.0 - right_edge, 1e-3);
         }},
        {"right-to-left text is flush right, and flush left when aligned right",
         [&hebrew](TextEngine& e) {
             const auto natural =
                 e.layout_with(plain(hebrew + " " + hebrew + " " + hebrew), 90, {});
             ASSERT_TRUE(natural);
             ASSERT_TRUE(natural->layout->right_to_left());
             ASSERT_GT(natural->lines.size(), 1U);
             // No alignment is set here; the direction alone moves the text right. The edges leave
             // out trailing white space, which would otherwise shift the wrapped lines.
             for (std::size_t i = 0; i < natural->lines.size(); ++i)
                 EXPECT_NEAR(content_edges(*natural, i).second, 90.0, 1e-3) << i;
             Format right;
             // The value that pushed Latin text to the right edge pushes this text to the left, so
             // it means the end of the line and not a fixed side.
             right.alignment = 2;
             const auto flipped =
                 e.layout_with(Paragraph::create(hebrew + " " + hebrew, right), 90, {});
             ASSERT_TRUE(flipped);
             for (std::size_t i = 0; i < flipped->lines.size(); ++i)
                 EXPECT_NEAR(content_edges(*flipped, i).first, 0.0, 1e-3) << i;
         }},
        {"an equation space in 11-point text",
         [](TextEngine& e) {
             // Byte offset, width, height above the baseline and depth below it. The line must
             // make room for both 20 and 5, though the text itself may ask for more, hence the
             // lower bounds.
             const std::vector<InlineSpace> spaces = {{2, 30, 20, 5}};
             const auto laid = e.layout_with(plain("a b", "Arimo", 11), 200, spaces);
             ASSERT_TRUE(laid);
             ASSERT_EQ(laid->lines.size(), 1U);
             const auto& line = laid->lines[0];
             EXPECT_GE(line.baseline - line.top, 20.0F);
             EXPECT_GE(line.height - (line.baseline - line.top), 5.0F);
             ASSERT_EQ(laid->placements.size(), 1U);
             EXPECT_EQ(laid->placements[0].index, 0U);
             EXPECT_EQ(laid->placements[0].line, 0U);
             // It stands after "a ".
             const auto before = e.layout_with(plain("a ", "Arimo", 11), 200, {});
             // The prefix laid out alone gives the expected position; its advance includes the
             // trailing space.
             EXPECT_FLOAT_EQ(laid->placements[0].x,
                             static_cast<float>(before->layout->lines()[0].advance));
         }},
        {"inline spaces wrap like words and keep their list order",
         [](TextEngine& e) {
             // Placements come in text order, while index points back into this list: the space at
             // offset 0 is listed last and comes first, and the two at offset 4 keep their order.
             // On one line the three would need at least 10 + 60 + 60 = 130 of the 100 available,
             // so the last one wraps.
             const std::vector<InlineSpace> spaces = {
                 {4, 60, 10, 2}, {4, 60, 10, 2}, {0, 10, 10, 2}};
             const auto laid = e.layout_with(plain("aaa bbb", "Arimo", 11), 100, spaces);
             ASSERT_TRUE(laid);
             ASSERT_EQ(laid->placements.size(), 3U);
             EXPECT_EQ(laid->placements[0].index, 2U);
             EXPECT_EQ(laid->placements[1].index, 0U);
             EXPECT_EQ(laid->placements[2].index, 1U);
             // The second 60-point space no longer fits beside the first.
             EXPECT_EQ(laid->placements[0].line, 0U);
             EXPECT_EQ(laid->placements[0].x, 0.0F);
             EXPECT_EQ(laid->placements[1].line, 0U);
             EXPECT_GT(laid->placements[1].x, 10.0F);
             EXPECT_EQ(laid->placements[2].line, 1U);
             EXPECT_EQ(laid->placements[2].x, 0.0F);
         }},
        {"minimum line height",
         [](TextEngine& e) {
             auto laid = e.layout_with(plain("one two three four five six", "Arimo", 11), 40, {});
             ASSERT_TRUE(laid);
             ASSERT_GE(laid->lines.size(), 3U);
             // A copy, because minimum_line_height changes the lines in place.
             const auto original = laid->lines;
             ASSERT_TRUE(laid->minimum_line_height(5));
             // Every line is already taller than 5, and a minimum never shrinks one.
             EXPECT_EQ(laid->lines, original);
             for (const float bad : {-1.0F, NaN, INF}) {
                 const auto result = laid->minimum_line_height(bad);
                 ASSERT_FALSE(result);
                 EXPECT_EQ(result.error().kind, Kind::InvalidSpacing);
                 // A refused minimum leaves the lines as they were.
                 EXPECT_EQ(laid->lines, original);
             }
             ASSERT_TRUE(laid->minimum_line_height(30));
             for (std::size_t i = 0; i < original.size(); ++i) {
                 EXPECT_EQ(laid->lines[i].height, 30.0F);
                 EXPECT_FLOAT_EQ(laid->lines[i].top, 30.0F * float(i));
                 // The distance from top to baseline stays the same, so the added height goes
                 // below the text: a line of about 12.29 raised to 30 gains some 17.7 under it.
                 EXPECT_FLOAT_EQ(laid->lines[i].baseline - laid->lines[i].top,
                                 original[i].baseline - original[i].top);
             }
         }},
        {"two layouts of one text have different identities",
         [](TextEngine& e) {
             const auto a = e.layout_with(plain("same"), 100, {});
             const auto b = e.layout_with(plain("same"), 100, {});
             ASSERT_TRUE(a && b);
             // Identity tells layouts apart, not their content: equal text, width and lines still
             // get different ones.
             EXPECT_NE(a->identity, b->identity);
             EXPECT_EQ(a->lines, b->lines);
         }},
        {"0.01-point and huge sizes keep their proportions",
         [](TextEngine& e) {
             const auto normal = e.layout_with(plain("Wide words", "Arimo", 10), HUGE_WIDTH, {});
             const auto tiny = e.layout_with(plain("Wide words", "Arimo", 0.01F), HUGE_WIDTH, {});
             const auto huge = e.layout_with(plain("Wide words", "Arimo", 1e6F), HUGE_WIDTH, {});
             ASSERT_TRUE(normal && tiny && huge);
             const double advance = normal->layout->lines()[0].advance;
             // 10 points is 1000 times 0.01, and 1e6 is 1e5 times 10, so each advance is scaled
             // back to the 10-point one. The tolerance is relative, one part in 100,000.
             EXPECT_NEAR(tiny->layout->lines()[0].advance * 1000, advance, advance * 1e-5);
             EXPECT_NEAR(huge->layout->lines()[0].advance / 1e5, advance, advance * 1e-5);
             EXPECT_NEAR(tiny->lines[0].height * 1000, normal->lines[0].height, 1e-3);
         }},
        {"a word wider than the line breaks between graphemes",
         [](TextEngine& e) {
             const auto laid =
                 e.layout_with(plain("abcdefghijklmnopqrstuvwxyz", "Arimo", 11), 30, {});
             ASSERT_TRUE(laid);
             EXPECT_GT(laid->lines.size(), 3U);
             // The library's lines are used because they carry the advance; trailing white space
             // is left out of the limit.
             for (const auto& line : laid->layout->lines())
                 EXPECT_LE(line.advance - line.trailing_whitespace, 30.0);
         }},
        {"hard breaks end lines; a final one opens an empty line",
         [](TextEngine& e) {
             const auto laid = e.layout_with(plain("one\ntwo\n", "Arimo", 11), 500, {});
             ASSERT_TRUE(laid);
             ASSERT_EQ(laid->lines.size(), 3U);
             // A line's range includes its break: "one" and its break cover 0 to 4, "two" and its
             // break 4 to 8, and the empty line starts and ends at 8.
             EXPECT_EQ(laid->lines[0].end, 4U);
             EXPECT_EQ(laid->lines[1].end, 8U);
             EXPECT_EQ(laid->lines[2].start, 8U);
             EXPECT_EQ(laid->lines[2].end, 8U);
             EXPECT_EQ(laid->lines[2].height, laid->lines[0].height);
         }},
    };
    auto engine = test_engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(engine);
    }
}

}  // namespace
}  // namespace canvas::layout

// Hit testing, carets and selections, and a table of mixed-script and right-to-left paragraphs:
// levels against ICU, faces, visual order, alignment, both halves of every cluster, carets at
// soft and hard breaks, selections over several line boxes.

#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/utf16.hpp"
#include "draw/text/sfnt.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
using onestore::page::text::Paragraph;
constexpr auto DOWN = TextAffinity::Downstream;
constexpr auto UP = TextAffinity::Upstream;

std::string family_of(const TextLayout& layout, const draw::text::TextCluster& cluster) {
    const auto& run = layout.layout->runs()[cluster.run];
    const auto& font = *layout.layout->fonts()[run.font];
    return draw::text::sfnt::family_name(font.bytes(), font.index()).value_or("?");
}

// Spaces, punctuation and digits beside an emoji keep the face of the text around them and its
// width; only the emoji itself is drawn from the colour face.
TEST(MixedScripts, CommonCharactersBesideEmojiKeepTheTextsFace) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string grin = "\xF0\x9F\x98\x80";
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // with a skin tone
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
    struct Case {
        std::string text;
        std::string family;  // of every space, punctuation mark and digit
    };
    const Case cases[] = {
        {"Hi " + grin + " there", "Arimo"},
        {grin + " " + grin + " " + grin, "Arimo"},
        {"Ok " + thumbs + ", fine! 12 " + grin + "3", "Arimo"},
        {shalom + " " + grin + " " + shalom, "Arimo"},
        {salam + " " + grin + " " + salam + " " + grin, "Noto Sans Arabic"},
    };
    auto engine = test_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto laid = engine.layout_with(plain(c.text, "Arial", 12), 1000, {});
        ASSERT_TRUE(laid);
        std::size_t checked = 0;
        for (const auto& cluster : laid->layout->clusters()) {
            const std::string piece = c.text.substr(cluster.start, cluster.end - cluster.start);
            const bool common = piece == " " || piece == "," || piece == "!" ||
                                (piece.size() == 1 && piece[0] >= '0' && piece[0] <= '9');
            if (!common) continue;
            ++checked;
            EXPECT_EQ(family_of(*laid, cluster), c.family)
                << "'" << piece << "' at " << cluster.start;
            EXPECT_LT(cluster.advance, 12 * 0.6F) << "'" << piece << "' at " << cluster.start;
        }
        EXPECT_GE(checked, 2U);
    }
}

// ICU's levels and visual order of a one-line paragraph, by byte offset of each character.
struct Bidi {
    std::map<std::size_t, int> level;
    std::vector<std::size_t> visual;  // byte offsets of the characters, left to right
};

Bidi icu_bidi(const std::string& text) {
    const auto utf16 = utf16_of(text);
    const auto& byte_of = utf16.byte_of;
    const auto length = static_cast<std::int32_t>(utf16.units.size());
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, utf16.units.data(), length, UBIDI_DEFAULT_LTR, nullptr, &error);
    Bidi out;
    for (std::int32_t i = 0; i < length; ++i)
        out.level[byte_of[std::size_t(i)]] = ubidi_getLevelAt(bidi, i);
    for (std::int32_t v = 0; v < length; ++v) {
        const auto logical = ubidi_getLogicalIndex(bidi, v, &error);
        const auto byte = byte_of[std::size_t(logical)];
        if (out.visual.empty() || out.visual.back() != byte) out.visual.push_back(byte);
    }
    ubidi_close(bidi);
    return out;
}

float middle(const LineBox& line) {
    return line.top + line.height / 2;
}

struct MixedCase {
    std::string name;
    std::string text;
    bool right_to_left;
    // A piece of the text and the family its clusters must be shaped with.
    std::vector<std::pair<std::string, std::string>> faces;
};

TEST(MixedScripts, Table) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // Hebrew
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";   // Arabic
    const std::string sawasdee =
        "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";
    const std::string grin = "\xF0\x9F\x98\x80";
    const std::string arabic_digits = "\xD9\xA1\xD9\xA2\xD9\xA3";
    const std::vector<MixedCase> cases = {
        {"Latin with a Hebrew word",
         "Say " + shalom + " now",
         false,
         {{"Say", "Arimo"}, {shalom, "Arimo"}}},
        {"Hebrew with Latin and digits",
         shalom + " abc 123 " + shalom,
         true,
         {{shalom, "Arimo"}, {"abc", "Arimo"}, {"123", "Arimo"}}},
        // A general face with some Arabic letters (DejaVu Sans, the generic family) gives way to
        // the face made for Arabic.
        {"Arabic with Arabic-Indic digits",
         salam + " " + arabic_digits + " " + salam,
         true,
         {{salam, "Noto Sans Arabic"}}},
        {"Thai falls back to its script's face",
         "Thai " + sawasdee + " text",
         false,
         {{sawasdee, "Noto Sans Thai"}, {"Thai", "Arimo"}}},
        {"emoji in Hebrew",
         shalom + " " + grin + " " + shalom,
         true,
         {{grin, "Noto Color Emoji"}, {shalom, "Arimo"}}},
        {"Latin, Arabic and emoji",
         "Hi " + salam + " " + grin + " end",
         false,
         {{"Hi", "Arimo"}, {salam, "Noto Sans Arabic"}, {grin, "Noto Color Emoji"}}},
    };
    auto engine = test_engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraph = plain(c.text, "Arial", 12);
        const auto one_line = engine.layout_with(paragraph, 1000, {});
        ASSERT_TRUE(one_line);
        ASSERT_EQ(one_line->lines.size(), 1U);
        const auto& layout = *one_line->layout;
        EXPECT_EQ(layout.right_to_left(), c.right_to_left);

        // Levels and visual order agree with ICU's.
        const auto icu = icu_bidi(c.text);
        std::vector<std::size_t> visual;
        for (const auto index : layout.lines()[0].visual) {
            const auto& cluster = layout.clusters()[index];
            if (!cluster.whitespace) {
                EXPECT_EQ(cluster.right_to_left, icu.level.at(cluster.start) % 2 == 1)
                    << cluster.start;
            }
            visual.push_back(cluster.start);
        }
        std::vector<std::size_t> icu_clusters;
        for (const auto byte : icu.visual) {
            if (const auto found = layout.cluster_at_byte(byte);
                found && layout.clusters()[*found].start == byte)
                icu_clusters.push_back(byte);
        }
        EXPECT_EQ(visual, icu_clusters);

        // Faces.
        for (const auto& [piece, family] : c.faces) {
            const auto at = c.text.find(piece);
            ASSERT_NE(at, std::string::npos);
            for (std::size_t b = at; b < at + piece.size(); ++b) {
                const auto index = layout.cluster_at_byte(b);
                ASSERT_TRUE(index);
                EXPECT_EQ(family_of(*one_line, layout.clusters()[*index]), family) << piece;
            }
        }

        // Flush left or right by the paragraph's direction.
        const auto& line = layout.lines()[0];
        if (c.right_to_left) {
            EXPECT_NEAR(line.offset + line.advance, 1000.0, 1e-3);
        } else {
            EXPECT_EQ(line.offset, 0.0F);
        }

        // Both halves of every grapheme (a ligature's letters share its cluster).
        for (std::uint32_t index = 0; index < layout.clusters().size(); ++index) {
            const auto& cluster = layout.clusters()[index];
            for (const auto& g : layout.graphemes(index)) {
                if (g.advance <= 0.5F) continue;
                const float y = middle(one_line->lines[0]);
                const auto left = one_line->hit_test(g.x + g.advance * 0.25F, y);
                const auto right = one_line->hit_test(g.x + g.advance * 0.75F, y);
                if (cluster.right_to_left) {
                    EXPECT_EQ(left, (TextPosition{g.end, UP})) << g.start;
                    EXPECT_EQ(right, (TextPosition{g.start, DOWN})) << g.start;
                } else {
                    EXPECT_EQ(left, (TextPosition{g.start, DOWN})) << g.start;
                    EXPECT_EQ(right, (TextPosition{g.end, UP})) << g.start;
                }
                // A caret at the grapheme's leading edge stands where it begins visually.
                const auto caret = one_line->caret(g.start, DOWN, 1);
                EXPECT_NEAR(caret.x0, cluster.right_to_left ? g.x + g.advance : g.x, 1e-3);
            }
        }

        // Wrapped: every line box keeps its direction's edge; a selection of everything
        // covers each line box exactly.
        const auto wrapped = engine.layout_with(paragraph, 45, {});
        ASSERT_TRUE(wrapped);
        ASSERT_GT(wrapped->lines.size(), 1U);
        const auto rects = wrapped->selection({{0, DOWN}, {c.text.size(), DOWN}});
        std::set<std::pair<double, double>> spans;
        for (const auto& rect : rects) spans.insert({rect.y0, rect.y1});
        ASSERT_EQ(spans.size(), wrapped->lines.size());
        for (const auto& line_box : wrapped->lines)
            EXPECT_TRUE(spans.contains({line_box.top, double(line_box.top) + line_box.height}));

        // With an equation space in the middle.
        const std::vector<InlineSpace> space = {{c.text.find(' ') + 1, 15, 18, 6}};
        const auto with_space = engine.layout_with(paragraph, 1000, space);
        ASSERT_TRUE(with_space);
        ASSERT_EQ(with_space->placements.size(), 1U);
        EXPECT_GE(with_space->lines[0].baseline - with_space->lines[0].top, 18.0F);
        EXPECT_NEAR(with_space->layout->lines()[0].advance, line.advance + 15, 1e-3);
    }
}

TEST(HitTest, LinesCaretsAndSelections) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta";
    auto laid = engine.layout_with(plain(text, "Arimo", 12), 70, {});
    ASSERT_TRUE(laid);
    ASSERT_GE(laid->lines.size(), 3U);
    const auto& lines = laid->lines;

    // Lines by y: above the first, below the last, exactly at a bottom.
    EXPECT_EQ(laid->hit_test(0, -100).offset, 0U);
    EXPECT_EQ(laid->hit_test(1000, 1e6F).offset, text.size());
    const auto at_bottom = laid->hit_test(1, lines[0].top + lines[0].height);
    EXPECT_EQ(at_bottom.offset, lines[1].start);
    EXPECT_EQ(laid->hit_test(1, std::numeric_limits<float>::quiet_NaN()).offset, 0U);

    // Right of a soft-wrapped line: its end, upstream, drawn at that line's end.
    const auto end_of_first = laid->hit_test(1000, middle(lines[0]));
    EXPECT_EQ(end_of_first, (TextPosition{lines[0].end, UP}));
    const auto upstream = laid->caret(lines[0].end, UP, 1.5F);
    const auto downstream = laid->caret(lines[0].end, DOWN, 1.5F);
    EXPECT_EQ(upstream.y0, lines[0].top);
    EXPECT_NEAR(upstream.x0, laid->layout->lines()[0].advance, 1e-3);
    EXPECT_EQ(downstream.y0, lines[1].top);
    EXPECT_NEAR(downstream.x0, 0, 1e-3);
    for (const auto& caret : {upstream, downstream}) EXPECT_DOUBLE_EQ(caret.x1 - caret.x0, 1.5);

    // Every caret spans its whole line box.
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        for (const auto affinity : {DOWN, UP}) {
            const auto caret = laid->caret(offset, affinity, 2);
            const bool on_a_line = std::ranges::any_of(lines, [&](const LineBox& box) {
                return caret.y0 == box.top && caret.y1 == double(box.top) + box.height;
            });
            EXPECT_TRUE(on_a_line) << offset;
            EXPECT_DOUBLE_EQ(caret.x1 - caret.x0, 2.0);
        }
    }

    // A selection across three lines: one band per line box, touching.
    const auto rects = laid->selection({{2, DOWN}, {lines[2].start + 2, DOWN}});
    std::vector<std::pair<double, double>> bands;
    for (const auto& rect : rects) {
        if (bands.empty() || bands.back().first != rect.y0) bands.emplace_back(rect.y0, rect.y1);
    }
    ASSERT_EQ(bands.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bands[i].first, lines[i].top);
        EXPECT_EQ(bands[i].second, double(lines[i].top) + lines[i].height);
        if (i > 0) {
            EXPECT_EQ(bands[i].first, bands[i - 1].second);
        }
    }
    // Backwards selections cover the same.
    EXPECT_EQ(laid->selection({{lines[2].start + 2, DOWN}, {2, DOWN}}), rects);

    // A raised line keeps its lower part.
    ASSERT_TRUE(laid->minimum_line_height(40));
    EXPECT_EQ(laid->hit_test(1, 39).offset, 0U);
    EXPECT_EQ(laid->hit_test(1, 41).offset, lines[1].start);
    const auto raised = laid->caret(0, DOWN, 1);
    EXPECT_EQ(raised.y1, 40.0);
}

TEST(HitTest, HardBreaksEmptyTextAndRightToLeft) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();

    // Right of a line that ends in a hard break: before the break.
    const auto hard = engine.layout_with(plain("first\nsecond", "Arimo", 12), 500, {});
    ASSERT_TRUE(hard);
    ASSERT_EQ(hard->lines.size(), 2U);
    EXPECT_EQ(hard->hit_test(400, middle(hard->lines[0])), (TextPosition{5, DOWN}));
    const auto before_break = hard->caret(5, DOWN, 1);
    const auto after_break = hard->caret(6, DOWN, 1);
    const auto after_upstream = hard->caret(6, UP, 1);
    EXPECT_EQ(before_break.y0, hard->lines[0].top);
    EXPECT_NEAR(before_break.x0, hard->layout->lines()[0].advance, 1e-3);
    EXPECT_EQ(after_break.y0, hard->lines[1].top);
    EXPECT_EQ(after_break.x0, 0);
    EXPECT_EQ(after_upstream, after_break);

    // An empty text answers 0 anywhere.
    const auto empty = engine.layout_with(plain("", "Arimo", 12), 100, {});
    ASSERT_TRUE(empty);
    for (const auto& [x, y] : {std::pair{-5.0F, -5.0F}, {50.0F, 5.0F}, {500.0F, 500.0F}})
        EXPECT_EQ(empty->hit_test(x, y), (TextPosition{0, DOWN}));
    EXPECT_EQ(empty->caret(0, DOWN, 1).y1, double(empty->lines[0].height));
    EXPECT_TRUE(empty->selection({{0, DOWN}, {0, DOWN}}).empty());

    // A wrapped right-to-left paragraph: the caret after each line's logically last character
    // stays at that line's left end.
    const std::string word = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string text = word + " " + word + " " + word + " " + word;
    const auto rtl = engine.layout_with(plain(text, "Arimo", 12), 60, {});
    ASSERT_TRUE(rtl);
    ASSERT_GT(rtl->lines.size(), 1U);
    for (std::size_t i = 0; i + 1 < rtl->lines.size(); ++i) {
        const auto& line = rtl->lines[i];
        const auto caret = rtl->caret(line.end, UP, 1);
        EXPECT_EQ(caret.y0, line.top) << i;
        const auto& library = rtl->layout->lines()[i];
        EXPECT_NEAR(caret.x0, library.offset, 1e-3) << i;
        // Clicking left of the line gives its end, upstream.
        EXPECT_EQ(rtl->hit_test(-50, middle(line)), (TextPosition{line.end, UP})) << i;
        // Clicking right of it gives its start, downstream.
        EXPECT_EQ(rtl->hit_test(1000, middle(line)), (TextPosition{line.start, DOWN})) << i;
    }
}

}  // namespace
}  // namespace canvas::layout

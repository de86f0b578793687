// Every text paragraph of the real sections at 150 and 500 points: lines end at ICU's break
// opportunities (between graphemes only inside a word wider than the line), the next line's
// first segment would not have fitted, each run's advance is HarfBuzz's for its text, and the
// line boxes keep their invariants.

#include <gtest/gtest.h>

#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <cmath>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/pages.hpp"
#include "canvas/tests/support/utf16.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;

// Break positions in bytes, found by ICU over the text on its own.
struct Breaks {
    std::set<std::size_t> opportunities;
    std::set<std::size_t> graphemes;
};

Breaks breaks_of(const std::string& text) {
    Breaks out;
    const auto utf16 = utf16_of(text);
    const auto& byte_of = utf16.byte_of;
    const auto length = static_cast<std::int32_t>(utf16.units.size());
    UErrorCode error = U_ZERO_ERROR;
    for (const auto type : {UBRK_LINE, UBRK_CHARACTER}) {
        error = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(type, "", utf16.units.data(), length, &error);
        for (auto b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
            auto& set = type == UBRK_LINE ? out.opportunities : out.graphemes;
            set.insert(byte_of[std::size_t(b)]);
        }
        ubrk_close(it);
    }
    return out;
}

bool is_break_char(std::string_view text, std::size_t at) {
    const char c = text[at];
    return c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Advance of a run's text shaped by HarfBuzz on its own (with the paragraph as context); a tab
// counts with the room the layout gave it, which the tab stops decide (checked apart), and an
// object mark with none.
double harfbuzz_advance(const TextLayout& layout, const draw::text::GlyphRun& run) {
    const auto& font = *layout.layout->fonts()[run.font];
    const auto& clusters = layout.layout->clusters();
    const std::size_t start = clusters[run.first_cluster].start;
    const std::size_t end = clusters[run.first_cluster + run.clusters - 1].end;
    const std::string& text = *layout.text;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(start), static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(
        buffer, clusters[run.first_cluster].right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const hb_feature_t no_kerning{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0U};
    hb_shape(font.hb(), buffer, &no_kerning, 1);
    unsigned count = 0;
    const auto* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions(buffer, &count);
    double sum = 0;
    for (unsigned g = 0; g < count; ++g) {
        const std::size_t at = infos[g].cluster;
        // Object marks take no room.
        const bool mark = text.compare(at, 3, "\xEF\xBF\xBC") == 0;
        if (!is_break_char(text, at) && text[at] != '\t' && !mark) sum += positions[g].x_advance;
    }
    hb_buffer_destroy(buffer);
    double tabs = 0;
    for (std::uint32_t k = 0; k < run.clusters; ++k) {
        const auto& c = clusters[run.first_cluster + k];
        if (text[c.start] == '\t') tabs += c.advance;
    }
    return sum * run.size / font.units_per_em() + tabs;
}

// In a left-to-right, start-aligned text every tab ends on a half-inch stop.
void check_tabs(const TextLayout& layout) {
    const auto& shaped = *layout.layout;
    if (shaped.right_to_left()) return;
    const std::string& text = *layout.text;
    for (const auto& c : shaped.clusters()) {
        if (text[c.start] != '\t' || (c.right_to_left)) continue;
        const auto& line = shaped.lines()[c.line];
        if (line.offset != 0) continue;
        const double end = double(c.x) + c.advance;
        EXPECT_NEAR(std::remainder(end, 36.0), 0.0, 1e-3)
            << "tab at " << c.start << " ends at " << end;
        EXPECT_GT(c.advance, 0.0F);
    }
}

// Advance of the clusters in [from, to), trailing white space left out.
double content_between(const draw::text::Layout& layout, std::size_t from, std::size_t to) {
    double sum = 0;
    double trailing = 0;
    for (const auto& c : layout.clusters()) {
        if (c.start < from || c.start >= to) continue;
        if (c.whitespace) {
            trailing += c.advance;
        } else {
            sum += trailing + c.advance;
            trailing = 0;
        }
    }
    return sum;
}

void check(const RealParagraph& paragraph, const TextLayout& layout, float width) {
    const auto& text = paragraph.text.text;
    const auto& lines = layout.lines;
    const auto& library = layout.layout->lines();
    ASSERT_EQ(lines.size(), library.size());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().start, 0U);
    EXPECT_EQ(lines.back().end, text.size());
    EXPECT_EQ(lines.front().top, 0.0F);
    const auto breaks = breaks_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_GT(line.height, 0.0F);
        EXPECT_GE(line.baseline, line.top);
        if (i > 0) {
            EXPECT_EQ(line.start, lines[i - 1].end);
            EXPECT_FLOAT_EQ(line.top, lines[i - 1].top + lines[i - 1].height);
        }
        if (i + 1 == lines.size()) continue;
        EXPECT_LT(line.start, line.end);
        const bool hard = is_break_char(text, line.end - 1);
        const bool opportunity = breaks.opportunities.contains(line.end);
        EXPECT_TRUE(breaks.graphemes.contains(line.end)) << line.end;
        const double content = library[i].advance - library[i].trailing_whitespace;
        if (!opportunity) {
            // Only a word wider than the line breaks inside itself; the line is then full.
            EXPECT_FALSE(hard);
            EXPECT_LE(content, width + 1e-3);
        }
        if (!hard) {
            const auto next = breaks.opportunities.upper_bound(line.end);
            const std::size_t segment_end =
                next == breaks.opportunities.end() ? text.size() : *next;
            // The white space between them would have stood inside the line.
            EXPECT_GT(library[i].advance + content_between(*layout.layout, line.end, segment_end),
                      width - 1e-3)
                << "the next segment would have fitted after " << line.end;
        }
    }
    for (const auto& run : layout.layout->runs()) {
        if (run.clusters == 0) continue;
        const double expected = harfbuzz_advance(layout, run);
        EXPECT_NEAR(run.advance, expected, 1e-4 * std::max(1.0, std::abs(expected)));
    }
}

TEST(RealParagraphs, BreakAtOpportunitiesWithHarfBuzzAdvances) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto engine = TextEngine::create();
    for (const auto* family : {"Arimo", "Tinos", "Cousine"}) {
        for (const auto* style : {"Regular", "Bold", "Italic", "BoldItalic"})
            ASSERT_TRUE(
                engine.add_substitute(CROSCORE / (std::string(family) + "-" + style + ".ttf")));
    }
    for (const auto* family : {"Carlito", "Caladea"}) {
        for (const auto* style : {"Regular", "Bold", "Italic", "BoldItalic"})
            ASSERT_TRUE(
                engine.add_substitute(CROSEXTRA / (std::string(family) + "-" + style + ".ttf")));
    }
    const auto paragraphs = real_paragraphs();
    ASSERT_FALSE(paragraphs.empty());
    std::size_t laid_out = 0;
    std::size_t wrapped = 0;
    for (const auto& paragraph : paragraphs) {
        for (const float width : {150.0F, 500.0F}) {
            SCOPED_TRACE(paragraph.file.filename().string() + " \"" + paragraph.page + "\" at " +
                         std::to_string(width) + ": " + paragraph.text.text.substr(0, 60));
            const auto layout = engine.layout_with(paragraph.text, width, {});
            ASSERT_TRUE(layout) << layout.error();
            check(paragraph, *layout, width);
            check_tabs(*layout);
            ++laid_out;
            if (layout->lines.size() > 1) ++wrapped;
        }
    }
    EXPECT_GT(wrapped, 0U);
    std::cout << laid_out << " layouts of " << paragraphs.size() << " paragraphs, " << wrapped
              << " of them on several lines\n";
}

}  // namespace
}  // namespace canvas::layout

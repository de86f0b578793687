// Outside text the page model may hand over: broken UTF-8, spans past the end or out of order,
// control characters, spaces of odd sizes. Each gives a whole layout or a LayoutError.

#include <gtest/gtest.h>

#include <limits>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Span;

// Lays out each odd paragraph at three widths and accepts either outcome: a refusal must be of a
// kind that its case allows, and a layout must cover the text from end to end. The hit tests,
// carets, selection and run walk then work on that same layout. One engine serves all the cases.
TEST(OddInput, GivesALayoutOrAnError) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        Paragraph paragraph;
        std::vector<InlineSpace> spaces;
    };
    // Ends are byte offsets, stored in the order given with no sorting or clamping, so bad ones
    // reach the engine as they are. With three two-byte Hebrew letters, ends 1 and 3 split the
    // first and second letters, and 6 is the end of the text.
    const auto spans = [](std::string text, std::vector<std::uint64_t> ends) {
        Paragraph p;
        p.text = std::move(text);
        for (const auto end : ends) p.spans.push_back(Span{end, Format{}});
        return p;
    };
    // The control-character text passes its length, 14, because a bare literal would stop at the
    // NUL and leave only "a".
    const std::vector<Case> cases = {
        {"broken UTF-8", plain("a\x80\xFF b\xC3 c\xED\xA0\x80 d\xF0\x9F"), {}},
        {"NUL and controls", plain(std::string("a\0b\tc\x1b d\r\ne\x0b f", 14)), {}},
        {"spans past the end", spans("short", {2, 100, 1000}), {}},
        {"spans out of order", spans("some words here", {10, 3, 15}), {}},
        {"span ends inside a character", spans("\xD7\xA9\xD7\x9C\xD7\x95", {1, 3, 6}), {}},
        {"a space past the end", plain("abc"), {{99, 5, 5, 5}}},
        {"spaces of no size", plain("abc"), {{1, 0, 0, 0}, {1, 0, 0, 0}}},
        {"a space that is not a number", plain("abc"), {{1, nan, nan, nan}}},
        {"an infinite space", plain("abc"), {{1, inf, 1, 1}}},
        {"a negative space", plain("abc def"), {{1, -50, -3, -3}}},
        {"only breaks", plain("\n\n\r\n\n"), {}},
        {"only spaces", plain("      "), {}},
        {"combining marks alone", plain("\xCC\x81\xCC\x81\xCC\x81"), {}},
        {"a long run of one grapheme cluster", plain("e" + std::string(3000, '\x01')), {}},
    };
    auto engine = test_engine();
    std::size_t refused = 0;
    for (const auto& c : cases) {
        // The last width is the largest finite float, so the extremes are a line one point wide
        // and one that no text here fills.
        for (const float width : {1.0F, 50.0F, 3.4028235e38F}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(width));
            const auto laid = engine.layout_with(c.paragraph, width, c.spaces);
            if (!laid) {  // a LayoutError is an answer
                // Spaces of no measurable size, and broken UTF-8 whose line would end inside
                // what reads as a character.
                const bool expected =
                    laid.error().kind == LayoutError::Kind::InvalidFontMetrics
                        ? c.name == "a space that is not a number" || c.name == "an infinite space"
                        : laid.error().kind == LayoutError::Kind::InvalidSourceRange &&
                              c.name == "broken UTF-8";
                EXPECT_TRUE(expected) << laid.error();
                ++refused;
                continue;
            }
            // Stops the test here, since front() and back() on an empty list are undefined.
            ASSERT_FALSE(laid->lines.empty());
            EXPECT_EQ(laid->lines.front().start, 0U);
            EXPECT_EQ(laid->lines.back().end, c.paragraph.text.size());
            // With the first start at 0 and the last end at the text size, this leaves no gap or
            // overlap between lines.
            for (std::size_t i = 1; i < laid->lines.size(); ++i)
                EXPECT_EQ(laid->lines[i].start, laid->lines[i - 1].end);
            for (const auto& line : laid->lines) EXPECT_GT(line.height, 0.0F);
            // Every query answers inside the text.
            for (const float y : {-10.0F, 5.0F, 1e6F}) {
                const auto hit = laid->hit_test(3, y);
                EXPECT_LE(hit.offset, c.paragraph.text.size());
            }
            // Steps by bytes, so carets are also asked for inside characters and at the very end.
            for (std::size_t offset = 0; offset <= c.paragraph.text.size(); ++offset)
                (void)laid->caret(offset, TextAffinity::Upstream, 1);
            (void)laid->selection({{0, TextAffinity::Downstream},
                                   {c.paragraph.text.size(), TextAffinity::Downstream}});
            std::size_t runs = 0;
            laid->runs([&](const draw::render::text::GlyphRun&) { ++runs; });
        }
    }
    // Three cases may be refused at three widths each, which makes 9; a limit of 7 means at least
    // two of those must still lay out.
    EXPECT_LE(refused, 7U);
}

}  // namespace
}  // namespace canvas::layout

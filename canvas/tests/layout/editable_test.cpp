// The editing functions on real layouts: visual steps through every position, words, line ends.

#include <gtest/gtest.h>

#include <algorithm>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/edit/cursor.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
using draw::edit::Affinity;
using draw::edit::Cursor;
using draw::edit::Motion;
using draw::edit::Selection;

// Offsets met stepping from `from` until the cursor stops moving.
std::vector<std::size_t> walk(const draw::edit::LaidOutText& text, Cursor from, Motion motion) {
    std::vector<std::size_t> offsets{from.index};
    Selection at = Selection::at(from);
    for (int guard = 0; guard < 1000; ++guard) {
        const auto next = draw::edit::step(text, at, motion, false);
        if (next.focus == at.focus) break;
        if (next.focus.index != offsets.back()) offsets.push_back(next.focus.index);
        at = next;
    }
    return offsets;
}

std::vector<std::size_t> every_boundary(const std::string& text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80)
            out.push_back(i);
    }
    return out;
}

TEST(Editable, StepsWordsAndLineEnds) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();

    const std::string latin = "one two three\nfour five";
    const auto wrapped = engine.layout_with(plain(latin, "Arimo", 12), 40, {});
    ASSERT_TRUE(wrapped);
    ASSERT_GT(wrapped->lines.size(), 2U);
    const auto text = wrapped->editable();
    EXPECT_EQ(walk(text, {0, Affinity::Downstream}, Motion::Right), every_boundary(latin));
    auto backwards = walk(text, text.cursor_at(latin.size(), Affinity::Upstream), Motion::Left);
    std::ranges::reverse(backwards);
    EXPECT_EQ(backwards, every_boundary(latin));

    // A double click selects the word with its trailing space.
    const auto two = wrapped->caret(4, TextAffinity::Downstream, 1);
    const auto word = draw::edit::selection_at(text, {4, Affinity::Downstream},
                                               static_cast<float>(two.x0) + 2, 1);
    EXPECT_EQ(word.anchor.index, 4U);
    EXPECT_EQ(word.focus.index, 8U);

    // Line end of a soft-wrapped line: its end, upstream; of a hard-broken one: before the break.
    const auto end =
        draw::edit::step(text, Selection::at({0, Affinity::Downstream}), Motion::LineEnd, false);
    EXPECT_EQ(end.focus, (Cursor{wrapped->lines[0].end, Affinity::Upstream}));
    std::size_t hard_line = 0;
    while (wrapped->lines[hard_line].end != 14) ++hard_line;
    const auto before_break = draw::edit::step(
        text, Selection::at({wrapped->lines[hard_line].start, Affinity::Downstream}),
        Motion::LineEnd, false);
    EXPECT_EQ(before_break.focus.index, 13U);
    // Carets span the line boxes, also when they were raised.
    auto raised = *wrapped;
    ASSERT_TRUE(raised.minimum_line_height(30));
    const auto raised_text = raised.editable();
    const auto caret = raised_text.caret({latin.size(), Affinity::Upstream});
    EXPECT_EQ(caret.y1, raised.lines.back().top + 30);

    // Right to left: stepping left walks forward through the text.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
    const auto rtl = engine.layout_with(plain(hebrew, "Arimo", 12), 500, {});
    ASSERT_TRUE(rtl);
    const auto rtl_text = rtl->editable();
    EXPECT_EQ(walk(rtl_text, {0, Affinity::Downstream}, Motion::Left), every_boundary(hebrew));
}

// A ligature is one shaping cluster of several letters, a combining accent one letter with its
// base: the caret stops at graphemes, stepping, clicking, drawing and selecting alike.
TEST(Editable, CaretsStandAtGraphemesInsideLigatures) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> stops;
        bool ligature;  // the font joins letters of it into one cluster
    };
    const Case cases[] = {
        {"ffi of office", "office", {0, 1, 2, 3, 4, 5, 6}, true},
        {"fi", "fine", {0, 1, 2, 3, 4}, true},
        {"e with a combining acute", "cafe\u0301s", {0, 1, 2, 3, 6, 7}, false},
        {"accent after a ligature", "fie\u0301", {0, 1, 2, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto laid = engine.layout_with(plain(c.text, "DejaVu Sans", 12), 500, {});
        ASSERT_TRUE(laid);
        const auto& clusters = laid->layout->clusters();
        if (c.ligature) {
            ASSERT_LT(clusters.size(), c.stops.size() - 1) << "no ligature: the case shows nothing";
        }
        const auto text = laid->editable();
        EXPECT_EQ(walk(text, {0, Affinity::Downstream}, Motion::Right), c.stops);
        auto backwards =
            walk(text, text.cursor_at(c.text.size(), Affinity::Upstream), Motion::Left);
        std::ranges::reverse(backwards);
        EXPECT_EQ(backwards, c.stops);

        // Carets move right letter by letter, in the editing view and the layout's own.
        std::vector<double> xs;
        for (const auto stop : c.stops) {
            const auto drawn = text.caret({stop, Affinity::Downstream});
            const auto own = laid->caret(stop, TextAffinity::Downstream, 1);
            EXPECT_NEAR(drawn.x0, own.x0, 0.01) << stop;
            if (!xs.empty()) {
                EXPECT_GT(own.x0, xs.back() + 0.5) << stop;
            }
            xs.push_back(own.x0);
        }
        const double middle = (laid->lines[0].top + laid->lines[0].top + laid->lines[0].height) / 2;
        for (std::size_t k = 0; k + 1 < c.stops.size(); ++k) {
            // A click in a letter's left half stands before it, in its right half after it.
            const double width = xs[k + 1] - xs[k];
            const auto left = laid->hit_test(float(xs[k] + width * 0.25), float(middle));
            EXPECT_EQ(left.offset, c.stops[k]);
            EXPECT_EQ(left.affinity, TextAffinity::Downstream);
            const auto right = laid->hit_test(float(xs[k] + width * 0.75), float(middle));
            EXPECT_EQ(right.offset, c.stops[k + 1]);
            // Backspace there takes that one letter.
            const auto back = draw::edit::step(
                text, Selection::at({c.stops[k + 1], Affinity::Upstream}), Motion::Left, true);
            EXPECT_EQ(back.focus.index, c.stops[k]);
            // Its selection covers its share only.
            const auto rects = laid->selection(
                {{c.stops[k], TextAffinity::Downstream}, {c.stops[k + 1], TextAffinity::Upstream}});
            ASSERT_EQ(rects.size(), 1U);
            EXPECT_NEAR(rects[0].x0, xs[k], 0.01);
            EXPECT_NEAR(rects[0].x1, xs[k + 1], 0.01);
            // A click on the letter hands the editing functions that letter.
            const auto hit = text.cluster_at(float(xs[k] + width * 0.5), float(middle));
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->bytes, (draw::edit::ByteRange{c.stops[k], c.stops[k + 1]}));
        }
    }

    // Right to left: lam-alef is one cluster of two letters; stepping left walks into it.
    const std::string lam_alef = "\xD9\x84\xD8\xA7";
    const auto arabic = engine.layout_with(plain(lam_alef, "Noto Sans Arabic", 12), 500, {});
    ASSERT_TRUE(arabic);
    ASSERT_EQ(arabic->layout->clusters().size(), 1U);
    const auto rtl = arabic->editable();
    EXPECT_EQ(walk(rtl, {0, Affinity::Downstream}, Motion::Left),
              (std::vector<std::size_t>{0, 2, 4}));
    const auto start = arabic->caret(0, TextAffinity::Downstream, 1).x0;
    const auto inside = arabic->caret(2, TextAffinity::Downstream, 1).x0;
    const auto end = arabic->caret(4, TextAffinity::Upstream, 1).x0;
    EXPECT_GT(start, inside + 0.5);
    EXPECT_GT(inside, end + 0.5);
    EXPECT_NEAR(rtl.caret({2, Affinity::Downstream}).x0, inside, 0.01);
}

}  // namespace
}  // namespace canvas::layout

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

}  // namespace
}  // namespace canvas::layout

// Keyboard navigation: steps inside an outline (collapsing, paragraphs, lines, the goal column,
// leaving a paragraph sideways) and on the page (into a neighbouring outline, a blank paragraph
// or a new outline at the bottom and the top, grid steps of a new empty outline).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::editor_of;
using canvas::testing::id;
using canvas::testing::laid;
using canvas::testing::range;
using document::TextPosition;
using onestore::page::Outline;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// Calls navigate directly, with no editor around it, so running out of outline shows up only as
// at_edge with the selection unchanged. The four texts are 4, 7, 3 and 5 characters long: {1, 7}
// is the end of "one one" and {3, 5} the end of the outline.
TEST(EditorNavigation, StepsInsideAnOutline) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const auto o = laid(100, {"zero", "one one", "two", "three"}, 0, 0);
    // The last argument is the goal column. It is empty here, so no step inherits a column from an
    // earlier one. A failed step is reported and gives a default Navigation, which lets the
    // remaining rows still run.
    const auto step = [&](Selection s, Movement m, bool extend = false) {
        auto out = OutlineGeometry::navigate(o.document, o.layout, s, m, extend, std::nullopt);
        EXPECT_TRUE(out) << out.error();
        return out.value_or(Navigation{});
    };
    struct Case {
        const char* name;
        Selection from;
        Movement movement;
        bool extend;
        Selection to;
        // True when the step has nowhere to go inside this outline. The rows that expect it also
        // expect the selection they started from, and it is then for the caller to look for a
        // neighbour.
        bool edge;
    };
    const auto up = TextAffinity::Upstream;
    for (const auto& c : std::vector<Case>{
             {"Right collapses to the later paragraph", range({3, 1}, {1, 1}), Movement::Right,
              false, Selection::at({3, 1}), false},
             {"WordLeft collapses to the earlier one", range({3, 1}, {1, 1}), Movement::WordLeft,
              false, Selection::at({1, 1}), false},
             {"ParagraphStart at the first start stays", Selection::at({0, 0}),
              Movement::ParagraphStart, false, Selection::at({0, 0}), false},
             {"ParagraphStart at a start goes to the one before", Selection::at({2, 0}),
              Movement::ParagraphStart, false, Selection::at({1, 0}), false},
             {"ParagraphEnd in the middle", Selection::at({1, 2}), Movement::ParagraphEnd, false,
              Selection::at({1, 7}, up), false},
             {"ParagraphEnd at the last end stays", Selection::at({3, 5}, up),
              Movement::ParagraphEnd, false, Selection::at({3, 5}, up), false},
             {"DocumentEnd", Selection::at({0, 1}), Movement::DocumentEnd, false,
              Selection::at({3, 5}, up), false},
             {"DocumentStart extending", Selection::at({2, 1}), Movement::DocumentStart, true,
              range({2, 1}, {0, 0}), false},
             {"Left at a paragraph start ends the one before", Selection::at({2, 0}),
              Movement::Left, false, Selection::at({1, 7}, up), false},
             {"Left at the outline's start is its edge", Selection::at({0, 0}), Movement::Left,
              false, Selection::at({0, 0}), true},
             {"Right at the outline's end is its edge", Selection::at({3, 5}), Movement::Right,
              false, Selection::at({3, 5}), true},
             {"Left with a selection in one paragraph takes its start", range({1, 1}, {1, 5}),
              Movement::Left, false, Selection::at({1, 1}), false},
             {"Right with a selection in one paragraph takes its end", range({1, 5}, {1, 1}),
              Movement::Right, false, Selection::at({1, 5}), false},
             {"Right within a paragraph", Selection::at({1, 1}), Movement::Right, false,
              Selection::at({1, 2}), false},
             {"Right extending", Selection::at({1, 1}), Movement::Right, true,
              range({1, 1}, {1, 2}), false},
             {"WordRight stops at the word's end", Selection::at({1, 0}), Movement::WordRight,
              false, Selection::at({1, 3}), false},
             {"LineEnd", Selection::at({1, 1}), Movement::LineEnd, false, Selection::at({1, 7}, up),
              false},
             {"LineStart", Selection::at({1, 5}), Movement::LineStart, false, Selection::at({1, 0}),
              false},
             {"Up from the first line is the edge", Selection::at({0, 2}), Movement::Up, false,
              Selection::at({0, 2}), true},
         }) {
        // A selection is an anchor and a focus, and collapsing goes by their order in the text,
        // not by which came first. From range({3, 1}, {1, 1}) Right lands on {3, 1}, the later
        // end, although that is the anchor.
        const auto got = step(c.from, c.movement, c.extend);
        EXPECT_EQ(got.selection.positions, c.to.positions) << c.name;
        EXPECT_EQ(got.at_edge, c.edge) << c.name;
        // The Up row is left out of this check because a vertical step may hand back a column even
        // where it stops at the edge.
        if (c.movement != Movement::Up && c.movement != Movement::Down) {
            EXPECT_FALSE(got.column) << c.name;
        }
    }
    // Up and Down keep a column; only vertical steps give one.
    const auto down = step(Selection::at({0, 2}), Movement::Down);
    // Only the paragraph is checked. The offset inside "one one" depends on the widths of the
    // glyphs above it.
    EXPECT_EQ(down.selection.positions[1].paragraph, 1u);
    EXPECT_TRUE(down.column);
}

// The goal column is kept by the editor from one move to the next, so this test goes through
// move_selection_prepared and not through navigate.
TEST(EditorNavigation, TheGoalColumnSurvivesAShortLine) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string wide = "a long line of text";
    auto editor = editor_of([&] {
        std::vector<TextOutline> v;
        v.push_back(laid(100, {wide, "ab", wide}, 0, 0));
        return v;
    }());
    // The text has 19 characters, so the caret starts at 17. The first Down can get no further
    // than offset 2, the end of "ab"; the second returns to 17, because the third paragraph
    // repeats the first and the kept column falls on the same letter.
    const auto near_end = static_cast<std::uint32_t>(wide.size() - 2);
    ASSERT_TRUE(editor.select(Selection::at({0, near_end})));
    ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false));
    EXPECT_EQ(editor.selection().positions[1], (TextPosition{1, 2}));
    ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false));
    EXPECT_EQ(editor.selection().positions[1], (TextPosition{2, near_end}));
    // Extending Up on the first line leaves the selection; without extending a selection only
    // collapses to its focus.
    ASSERT_TRUE(editor.select(range({0, 3}, {0, 1})));
    ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Up, true));
    EXPECT_EQ(editor.selection(), range({0, 3}, {0, 1}));
    ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Up, false));
    EXPECT_EQ(editor.selection().positions[0], editor.selection().positions[1]);
    EXPECT_EQ(editor.selection().positions[1], (TextPosition{0, 1}));
    // The focus is still on an existing outline. The Up that collapsed the selection did not also
    // leave the outline, as Up from a bare caret on the first line would by making a new one.
    EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
}

TEST(EditorNavigation, EdgesLeadIntoNeighboursBlankParagraphsAndNewOutlines) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // Left at the start enters the outline to the left, at the end of its line.
        std::vector<TextOutline> v;
        v.push_back(laid(100, {"left side"}, 0, 0, 100));
        v.push_back(laid(200, {"right"}, 200, 0, 100));
        auto editor = editor_of(std::move(v));
        // Left is an edge step only from offset 0, so the case relies on the caret standing there
        // once the outline has the focus.
        ASSERT_TRUE(editor.focus_outline(id(200)));
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Left, false));
        EXPECT_EQ(editor.active_outline().id, id(100));
        EXPECT_EQ(editor.selection().positions[1], (TextPosition{0, 9}));
        // A sideways step leaves no goal column behind, so a later Up or Down takes its column
        // from the new place of the caret.
        EXPECT_FALSE(editor.goal_x);
    }
    struct Case {
        const char* name;
        float x;
        std::size_t blanks;  // Down presses that append a blank paragraph first
    };
    // How many blanks an outline takes before Down leaves it differs with its x. At 200 the third
    // press must leave it, while at 100 four presses in a row must still append.
    for (const auto& c : std::vector<Case>{{"at x 100", 100, 4}, {"at x 200", 200, 2}}) {
        std::vector<TextOutline> v;
        v.push_back(laid(100, {"text"}, c.x, 100.8F));
        auto editor = editor_of(std::move(v));
        for (std::size_t k = 0; k < c.blanks; ++k) {
            ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false)) << c.name;
            // The blank paragraphs live in a provisional copy of the outline that the focus holds.
            // After the first press (k = 0) the copy has 2 leaves and the caret is at {1, 0};
            // after the second it has 3 and the caret is at {2, 0}.
            const auto* held = std::get_if<Focus::Provisional>(&editor.focus.value);
            ASSERT_NE(held, nullptr) << c.name << " " << k;
            EXPECT_EQ(held->outline.document.leaf_count(), k + 2) << c.name;
            EXPECT_EQ(editor.selection().positions[1], (TextPosition{k + 1, 0})) << c.name;
        }
        // Moving about must not count as an edit: no undo step is recorded, and the outline in the
        // editor's list keeps its single paragraph.
        EXPECT_TRUE(editor.history.empty()) << c.name;
        EXPECT_EQ(editor.outlines[0].document.leaf_count(), 1u) << c.name;
        // The row at x 100 ends here, since its four presses do not use up the blanks it may take.
        if (c.x < 180) continue;
        // Two blank paragraphs end the outline: the next Down starts a new outline three grid
        // rows below the text, on the grid offset by 14.4.
        const auto bottom = editor.active_outline().layout.paragraphs[0].text_layout.lines.back();
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false)) << c.name;
        const auto* made = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(made, nullptr) << c.name;
        // The bottom is that of the text's own last line and leaves out the blank paragraphs. The
        // line was copied before the step, because afterwards the active outline is the new one.
        const double b =
            100.8 + bottom.top + bottom.height + editor.shown()[0]->layout.paragraphs[0].origin[1];
        // With a text bottom at 120, for example, (120 - 14.4) / 18 is 5.87, rounded up to row 6.
        // Three more make row 9, and the new outline's y is 9 * 18 + 14.4 = 176.4.
        const double row = std::ceil((b - 14.4) / 18) + 3;
        EXPECT_FLOAT_EQ(*made->outline.limits.y, static_cast<float>(row * 18 + 14.4)) << c.name;
        EXPECT_EQ(*made->outline.limits.x, c.x) << c.name;
    }
    {
        // Up at the top of an outline at y 100.8: a new outline at row ceil(5.6) - 3 = 3, its
        // left edge at the goal column; then arrows move it by grid steps.
        std::vector<TextOutline> v;
        v.push_back(laid(100, {"text"}, 40, 100.8F));
        auto editor = editor_of(std::move(v));
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Up, false));
        const auto* made = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(made, nullptr);
        // Row 3 on the offset grid is 3 * 18 + 14.4 = 68.4.
        EXPECT_FLOAT_EQ(*made->outline.limits.y, 68.4F);
        const float left = *made->outline.limits.x;
        EXPECT_GE(left, 40.0F);
        // The goal column counts from the left edge of the outline in focus. That edge was put at
        // the old goal column, so what remains of it is 0.
        EXPECT_EQ(editor.goal_x, 0.0F);
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Left, false));
        // Fetched anew after the step, since a move may replace the value held in the focus and
        // leave the earlier pointer dangling. For the same reason `left` was copied out as a
        // number.
        made = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(*made->outline.limits.x, left - 18.0F);
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Up, false));
        EXPECT_FLOAT_EQ(*std::get<Focus::Detached>(editor.focus.value).outline.limits.y, 50.4F);
        // Stepped down onto the outline, the caret moves into it.
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false));
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false));
        // From 50.4 the first two presses give 68.4 and 86.4. A third grid step would give 104.4,
        // past the top of the outline at 100.8, so the caret enters the outline instead.
        ASSERT_TRUE(editor.move_selection_prepared(engine(), Movement::Down, false));
        EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
        EXPECT_EQ(editor.active_outline().id, id(100));
    }
}

}  // namespace
}  // namespace canvas::editor

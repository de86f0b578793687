// Selection and focus on the page editor: checked selections, the widening select-all ladder
// up to the whole page, and moving focus between outlines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::id;
using canvas::testing::range;
using document::TextPosition;
using onestore::page::Outline;
using EditKind = onestore::page::text::EditError::Kind;

CanvasEditor editor_of(std::vector<std::vector<std::string>> outlines, bool title) {
    std::vector<TextOutline> list;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        list.push_back(canvas::testing::laid(100 * static_cast<std::uint32_t>(i + 1), outlines[i],
                                             0, 200.0F * static_cast<float>(i)));
        list.back().title = title && i == 0;
    }
    return canvas::testing::editor_of(std::move(list));
}

TEST(EditorSelection, SelectStoresOnlyPositionsOnCharacterBoundaries) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        std::string text;
        Selection selection;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{
             {"offset 0 of an empty leaf", "", Selection::at({0, 0}), true},
             {"offset 1 of an empty leaf", "", Selection::at({0, 1}), false},
             {"before an astral character", "a\U0001F600b", Selection::at({0, 1}), true},
             {"between its surrogate halves", "a\U0001F600b", Selection::at({0, 2}), false},
             {"after it", "a\U0001F600b", Selection::at({0, 3}), true},
             {"the anchor between the halves", "a\U0001F600b", range({0, 2}, {0, 4}), false},
             {"the text's end", "a\U0001F600b", range({0, 0}, {0, 4}), true},
             {"past the end", "ab", Selection::at({0, 3}), false},
             {"a leaf that is not there", "ab", Selection::at({1, 0}), false}}) {
        auto editor = editor_of({{c.text}}, false);
        editor.goal_x = 5.0F;
        editor.whole = Whole{id(100), Selection{}, WholeKind::Outline};
        const auto done = editor.select(c.selection);
        EXPECT_EQ(done.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(editor.selection(), c.selection) << c.name;
            EXPECT_FALSE(editor.goal_x) << c.name;
            EXPECT_FALSE(editor.whole) << c.name;
        } else {
            EXPECT_EQ(done.error(), EditError{EditKind::InvalidRange}) << c.name;
            EXPECT_EQ(editor.selection(), Selection{}) << c.name;
            EXPECT_EQ(editor.goal_x, 5.0F) << c.name;
        }
    }
}

TEST(EditorSelection, SelectAllWidensToTheWholePage) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // In a body paragraph: the paragraph, the whole outline, the last body outline's text
        // marked as the page, then nothing more.
        auto editor = editor_of({{"Title"}, {"one", "two"}, {"three"}}, true);
        ASSERT_TRUE(editor.focus_outline(id(200)));
        ASSERT_TRUE(editor.select(Selection::at({1, 1})));
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.selection(), range({1, 0}, {1, 3}));
        EXPECT_FALSE(editor.whole_kind());
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.selection(), editor.outlines[1].whole());
        EXPECT_EQ(editor.whole_kind(), WholeKind::Outline);
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.active_outline().id, id(300));
        EXPECT_EQ(editor.selection(), editor.outlines[2].whole());
        EXPECT_EQ(editor.whole_kind(), WholeKind::Page);
        const auto marked = editor.whole;
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.whole, marked);
        // Selecting anything, even the same selection, clears the marker.
        ASSERT_TRUE(editor.select(editor.selection()));
        EXPECT_FALSE(editor.whole_kind());
    }
    {
        // In the title: the title paragraph, the whole title, then straight to the page.
        auto editor = editor_of({{"Title", "Sub"}, {"body"}}, true);
        ASSERT_TRUE(editor.select(Selection::at({0, 2})));
        ASSERT_TRUE(editor.widen_selection());
        // A paragraph ends where the next one starts.
        EXPECT_EQ(editor.selection(), range({0, 0}, {1, 0}));
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.selection(), range({0, 0}, {1, 3}));
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.active_outline().id, id(200));
        EXPECT_EQ(editor.whole_kind(), WholeKind::Page);
    }
    {
        // A page of only a title stops at the whole title.
        auto editor = editor_of({{"Title"}}, true);
        ASSERT_TRUE(editor.widen_selection());
        ASSERT_TRUE(editor.widen_selection());
        EXPECT_EQ(editor.selection(), range({0, 0}, {0, 5}));
        EXPECT_FALSE(editor.whole_kind());
    }
}

TEST(EditorSelection, FocusMovesBetweenOutlinesAndDropsAnUnusedNewOne) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"one"}, {"two"}}, false);
    ASSERT_TRUE(editor.select(Selection::at({0, 2})));
    ASSERT_TRUE(editor.focus_outline(id(200)));
    EXPECT_EQ(editor.active_outline().id, id(200));
    // Each outline keeps its own selection.
    ASSERT_TRUE(editor.focus_outline(id(100)));
    EXPECT_EQ(editor.selection(), Selection::at({0, 2}));
    // The active outline's own id changes nothing but the goal column.
    editor.goal_x = 3.0F;
    ASSERT_TRUE(editor.focus_outline(id(100)));
    EXPECT_FALSE(editor.goal_x);
    EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
    // A detached new outline is discarded when another outline takes the focus.
    editor.focus.value = Focus::Detached{2, canvas::testing::laid(500, {""}, 0, 600)};
    ASSERT_TRUE(editor.focus_outline(id(500)));
    EXPECT_TRUE(std::holds_alternative<Focus::Detached>(editor.focus.value));
    ASSERT_TRUE(editor.focus_outline(id(200)));
    EXPECT_EQ(editor.shown().size(), 2u);
    EXPECT_EQ(editor.active_outline().id, id(200));
    // No such outline: refused, nothing changed.
    const auto missing = editor.focus_outline(id(900));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), EditError{EditKind::InvalidRange});
    EXPECT_EQ(editor.active_outline().id, id(200));
    // Select-all in an empty outline is a caret at 0.
    auto empty = editor_of({{""}}, false);
    ASSERT_TRUE(empty.select_all());
    EXPECT_EQ(empty.selection(), Selection::at({0, 0}));
}

}  // namespace
}  // namespace canvas::editor

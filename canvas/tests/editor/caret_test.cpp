// Caret placement: new outlines on empty space, blank paragraphs below an outline's text, and
// leaving the title for the body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::editor_of;
using canvas::testing::id;
using canvas::testing::laid;
using onestore::page::Outline;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// A failed take also yields false, so a caller expecting an empty queue sees a failure instead of
// a silent pass.
bool queue_empty(CanvasEditor& editor) {
    auto taken = ops::take_ops(editor);
    return taken && taken->empty();
}

TEST(EditorCaret, PlaceCaretStartsANewOutlineOffThePage) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<TextOutline> one;
    one.push_back(laid(100, {"text"}, 0, 0));
    auto editor = editor_of(std::move(one));
    // The listed outline sits at the page origin, so the point (200, 300) is far from its one word
    // and the click has no text to land in.
    ASSERT_TRUE(editor.place_caret(engine(), 200, 300));
    const auto* first = std::get_if<Focus::Detached>(&editor.focus.value);
    ASSERT_NE(first, nullptr);
    // The detached outline is not in the list yet. Its index of 1 equals the number of listed
    // outlines, the slot just after the existing one.
    EXPECT_EQ(first->index, 1u);
    EXPECT_EQ(*first->outline.limits.x, 200.0F);
    EXPECT_EQ(*first->outline.limits.y, 300.0F);
    EXPECT_EQ(first->outline.layout_width(), 468.0F);
    // The id has to be copied. `first` points into the focus variant, and the next click replaces
    // the outline held there, so reading through the pointer afterwards would be invalid.
    const ExGuid first_id = first->outline.id;
    // The normal style joins the page once, with the default font.
    ASSERT_EQ(editor.definitions.size(), 1u);
    const auto& normal = editor.definitions.begin()->second;
    EXPECT_EQ(*normal.format->font, "Calibri");
    EXPECT_EQ(*normal.format->font_size, 11.0F);
    EXPECT_EQ(first->outline.document.nodes()[0].style, editor.definitions.begin()->first);
    // A second click leaves only the second outline; the style is found again.
    ASSERT_TRUE(editor.place_caret(engine(), 50, 60));
    const auto* second = std::get_if<Focus::Detached>(&editor.focus.value);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->outline.id, first_id);
    // Two are shown: the listed outline and the current detached one. Had the first click's
    // outline been kept, this would be 3.
    EXPECT_EQ(editor.shown().size(), 2u);
    EXPECT_EQ(editor.definitions.size(), 1u);
    // Neither click leaves an undo step or a queued operation, although the first one added a
    // style definition.
    EXPECT_TRUE(editor.history.empty());
    EXPECT_TRUE(queue_empty(editor));
}

TEST(EditorCaret, AClickJustBelowTheTextShowsBlankParagraphs) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        float below;  // under the text's bottom
        bool title;
        bool added;
    };
    for (const auto& c : std::vector<Case>{{"10 below", 10, false, true},
                                           {"30 below", 30, false, false},
                                           {"10 below the title", 10, true, false}}) {
        std::vector<TextOutline> one;
        one.push_back(laid(100, {"text"}, 0, 0));
        one.back().title = c.title;
        auto editor = editor_of(std::move(one));
        // Read before the click, this is the height of the single stored line. The outline's top
        // is at 0, so `height + c.below` is the same distance on the page and inside the outline.
        const float height = editor.outlines[0].layout.height;
        // The call succeeds in all three cases, including the two that add nothing. What tells
        // them apart is whether the focus becomes provisional.
        ASSERT_TRUE(editor.select_below(engine(), id(100), 5, height + c.below)) << c.name;
        EXPECT_TRUE(editor.history.empty()) << c.name;
        EXPECT_TRUE(queue_empty(editor)) << c.name;
        const auto* held = std::get_if<Focus::Provisional>(&editor.focus.value);
        EXPECT_EQ(held != nullptr, c.added) << c.name;
        if (held == nullptr) continue;
        const auto leaves = held->outline.document.leaf_count();
        // At least two means the original "text" and one blank. The exact number depends on the
        // line height, so the test leaves it open.
        ASSERT_GE(leaves, 2u) << c.name;
        // Enough blanks are added for the outline to reach down to the clicked height.
        EXPECT_GE(held->outline.layout.height, height + c.below) << c.name;
        // Paragraph positions count from zero, so the caret is in the last of the blanks, the one
        // nearest the click.
        EXPECT_EQ(editor.selection().positions[1].paragraph, leaves - 1) << c.name;
        // The blanks exist in the copy held by the focus. The listed outline still has its one
        // paragraph, which is why nothing needed undoing or sending.
        EXPECT_EQ(editor.outlines[0].document.leaf_count(), 1u) << c.name;
    }
}

TEST(EditorCaret, LeavingTheTitleFindsTheBodyOrStartsIt) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // An outline whose frame covers the body start takes the caret there.
        std::vector<TextOutline> list;
        list.push_back(laid(100, {"Title"}, 0, 0));
        list.back().title = true;
        list.push_back(laid(200, {"body"}, 0, 25));
        auto editor = editor_of(std::move(list));
        const auto start = editor.body_start();
        ASSERT_TRUE(start);
        // This guards the setup: the body outline's top at 25 must not lie below the body start,
        // or its frame could not cover that point and the next check would fail for the wrong
        // reason.
        ASSERT_LE(25.0F, (*start)[1]);
        ASSERT_TRUE(editor.leave_title(engine()));
        EXPECT_EQ(editor.active_outline().id, id(200));
    }
    {
        // Nothing there: a new outline whose top-left is the body start.
        std::vector<TextOutline> list;
        list.push_back(laid(100, {"Title"}, 0, 0));
        list.back().title = true;
        auto editor = editor_of(std::move(list));
        // The start is taken before leaving the title, so the new outline is compared with the
        // position computed from the page as it was.
        const auto start = editor.body_start();
        ASSERT_TRUE(editor.leave_title(engine()));
        const auto* made = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(*made->outline.limits.x, (*start)[0]);
        EXPECT_EQ(*made->outline.limits.y, (*start)[1]);
    }
    {
        // Before an object is inserted on a page whose only content is a picture ending at 100:
        // a new outline on the second grid line below it.
        std::vector<TextOutline> list;
        list.push_back(laid(100, {"Title"}, 0, 0));
        list.back().title = true;
        auto editor = editor_of(std::move(list));
        // With the margin origin at zero the grid lines fall on multiples of 18, which gives the
        // round figure expected below.
        editor.margin_origin = {0, 0};
        onestore::page::Image picture;
        picture.id = id(300);
        picture.layout.x = 0.0F;
        picture.layout.y = 60.0F;
        // The picture's bottom edge is 60 + 40 = 100.
        picture.layout.max_height = 40.0F;
        editor.content.push_back({page::Content::Picture{picture}});
        const auto at_start = editor.leave_title_for_body(engine());
        ASSERT_TRUE(at_start) << at_start.error();
        // The result holds false here, which is not a failure: an outline is still detached, as
        // the next lines check.
        EXPECT_FALSE(*at_start);
        const auto* made = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(made, nullptr);
        // The grid lines below 100 are 108 and 126, and the second is used.
        EXPECT_EQ(*made->outline.limits.y, 126.0F);
    }
}

}  // namespace
}  // namespace canvas::editor

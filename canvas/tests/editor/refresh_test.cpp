// An editor following a newer stored page of its page: what the change reached is built again,
// the rest (outlines, selection, undo entries, burst, queued operations) carries on; and a caret
// followed into a paragraph whose text changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "onestore/op/model/model.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::engine;
using canvas::testing::id;
using canvas::testing::laid;
using canvas::testing::plain_outline;
using canvas::testing::text_paragraph;
using document::TextPosition;

TEST(EditorFollow, ACaretKeepsItsPlaceAroundTheSpanThatChanged) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        TextPosition at;
        TextPosition expected;
    };
    const std::vector<Case> cases{
        {"changed after the caret", {"abcdefghijklmnop"}, {"abcdefghijklmXYZ"}, {0, 10}, {0, 10}},
        {"first three letters deleted", {"abcdefghijklmno"}, {"defghijklmno"}, {0, 10}, {0, 7}},
        {"inside a replaced span", {"abcdefghij"}, {"abcXYZWVhij"}, {0, 5}, {0, 8}},
        {"at the end", {"abc"}, {"xxabc"}, {0, 3}, {0, 5}},
        {"above U+FFFF counts two units", {"ab"}, {"\U0001F600ab"}, {0, 2}, {0, 4}},
    };
    for (const Case& c : cases) {
        const auto previous = laid(1, c.before);
        const auto now = laid(1, c.after);
        EXPECT_EQ(follow(previous.document, now, c.at), c.expected) << c.name;
    }
    // The caret's paragraph gone: the start of the leaf with its index, or of the last one.
    const auto three = laid(plain_outline(1, {"one", "two", "three"}));
    auto without = plain_outline(1, {"one", "two", "three"});
    without.paragraphs.erase(without.paragraphs.begin() + 1);
    EXPECT_EQ(follow(three.document, laid(without), {1, 2}), (TextPosition{1, 0}));
    without.paragraphs.erase(without.paragraphs.begin() + 1);
    EXPECT_EQ(follow(three.document, laid(without), {2, 3}), (TextPosition{0, 0}));
}

onestore::page::Page two_outlines() {
    onestore::page::Page page;
    page.created = 130'000'000'000'000'000ull;
    page.objects.push_back({plain_outline(10, {"alpha body"}, 36, 100)});
    page.objects.push_back({plain_outline(20, {"beta body"}, 36, 200)});
    return page;
}

onestore::page::Outline& outline_of(onestore::page::Page& page, std::size_t i) {
    return std::get<onestore::page::Outline>(page.objects[i].value);
}

// The page as another copy changed it: outline 10's paragraph has new text.
onestore::page::Page changed_elsewhere(onestore::page::Page page, std::string text) {
    outline_of(page, 0).paragraphs[0] = text_paragraph(11, std::move(text), {});
    return page;
}

std::string text_of(const CanvasEditor& editor, const ExGuid& outline) {
    for (const auto& o : editor.outlines)
        if (o.id == outline) {
            std::string text;
            for (const auto* p : o.document.paragraphs()) text += p->text;
            return text;
        }
    return "(gone)";
}

// Typing in outline 20, handed out, then another copy's change to outline 10 arriving.
class EditorRefresh : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = CanvasEditor::from_page(two_outlines(), engine());
        ASSERT_TRUE(made) << made.error();
        editor.emplace(std::move(*made));
        ASSERT_TRUE(editor->focus_outline(id(20)));
        ASSERT_TRUE(editor->select(Selection::at({0, 4})));
        ASSERT_TRUE(editor->insert(engine(), "X"));
        auto taken = ops::take_ops(*editor);
        ASSERT_TRUE(taken);
        handed = *taken;
        stored = two_outlines();
        for (const auto& op : handed) ASSERT_TRUE(onestore::op::model::apply(stored, op));
    }
    std::optional<CanvasEditor> editor;
    std::vector<onestore::op::PageOp> handed;
    onestore::page::Page stored;
};

TEST_F(EditorRefresh, ThePageItAlreadyStandsForChangesNothing) {
    const auto outlines_before = editor->outlines.size();
    const auto history_before = editor->history.size();
    auto refreshed = editor->refresh(stored, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(editor->outlines.size(), outlines_before);
    EXPECT_EQ(editor->history.size(), history_before);
    ASSERT_TRUE(editor->base);
    EXPECT_EQ(editor->base->page, stored);
    EXPECT_TRUE(editor->base->ops.empty());
}

TEST_F(EditorRefresh, AnotherOutlineChangedKeepsTheCaretUndoBurstAndQueuedTyping) {
    // Typed again and not handed out yet: still queued after the refresh.
    ASSERT_TRUE(editor->insert(engine(), "Y"));
    const Selection caret = editor->selection();
    const auto history = editor->history.size();
    ASSERT_TRUE(editor->typing());
    auto refreshed = editor->refresh(changed_elsewhere(stored, "alpha from elsewhere"), engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
    EXPECT_EQ(text_of(*editor, id(10)), "alpha from elsewhere");
    EXPECT_EQ(text_of(*editor, id(20)), "betaXY body");
    EXPECT_EQ(editor->active()->id, id(20));
    EXPECT_EQ(editor->selection(), caret);
    EXPECT_EQ(editor->history.size(), history);
    EXPECT_TRUE(editor->typing());
    const auto* queued = std::get_if<0>(&editor->ops);
    ASSERT_NE(queued, nullptr);
    EXPECT_FALSE(queued->empty());
    // Undo still takes the typing back.
    ASSERT_TRUE(editor->undo(engine()));
    EXPECT_EQ(text_of(*editor, id(20)), "beta body");
}

TEST_F(EditorRefresh, TheFocusedOutlineChangedMapsTheCaretAndDropsItsUndo) {
    // Outline 20 (focused, caret after "betaX") changed elsewhere in front of the caret.
    auto after = stored;
    outline_of(after, 1).paragraphs[0] = text_paragraph(21, "new betaX body", {});
    auto refreshed = editor->refresh(after, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
    EXPECT_EQ(editor->active()->id, id(20));
    EXPECT_EQ(editor->selection().positions[0], (TextPosition{0, 9}));
    // The typing's entry named the outline the change reached.
    EXPECT_TRUE(editor->history.empty());
    EXPECT_FALSE(editor->typing());
}

TEST_F(EditorRefresh, TheFocusedOutlineDeletedGivesAFreshFocus) {
    auto after = stored;
    after.objects.erase(after.objects.begin() + 1);
    auto refreshed = editor->refresh(after, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    ASSERT_EQ(editor->outlines.size(), 1u);
    EXPECT_EQ(editor->active()->id, id(10));
    EXPECT_TRUE(editor->history.empty());
}

TEST_F(EditorRefresh, WithoutABaseTheEditorsOwnPageIsCompared) {
    editor->base.reset();
    auto refreshed = editor->refresh(stored, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_FALSE(*refreshed);
}

}  // namespace
}  // namespace canvas::editor

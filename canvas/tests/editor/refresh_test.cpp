// An editor following a newer stored page of its page: what the change reached is built again,
// the rest (outlines, selection, undo entries, burst, queued operations) carries on; and a caret
// followed into a paragraph whose text changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::engine;
using canvas::testing::id;
using canvas::testing::laid;
using canvas::testing::plain_outline;
using canvas::testing::text_paragraph;
using document::DocumentEdit;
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

// The newer page handed in with an editor built from an earlier form of it (a read that the
// edits handed out since were replayed over): the editor catches up, so that what only this
// side typed, or both sides typed into, shows as the newer page holds it, and an object added
// since the read gets the editor built afresh.
TEST_F(EditorRefresh, AnEditorBuiltFromAnEarlierFormCatchesUp) {
    struct Case {
        const char* name;
        // The page read, and the newer page: the read with this side's typing replayed.
        onestore::page::Page read;
        onestore::page::Page after;
        std::string alpha, beta;
        TextPosition caret;
        std::size_t outlines;
    };
    auto typed_over = two_outlines();
    outline_of(typed_over, 1).paragraphs[0] = text_paragraph(21, "new beta body", {});
    auto typed_over_after = typed_over;
    outline_of(typed_over_after, 1).paragraphs[0] = text_paragraph(21, "new betaX body", {});
    auto added = changed_elsewhere(stored, "alpha from elsewhere");
    added.objects.push_back({plain_outline(30, {"gamma"}, 36, 300)});
    const std::vector<Case> cases{
        {"only this side typed in it", changed_elsewhere(two_outlines(), "alpha from elsewhere"),
         changed_elsewhere(stored, "alpha from elsewhere"), "alpha from elsewhere", "betaX body",
         {0, 5}, 2},
        {"both sides typed in it", typed_over, typed_over_after, "alpha body", "new betaX body",
         {0, 9}, 2},
        {"an outline added since the read", changed_elsewhere(two_outlines(), "alpha from elsewhere"),
         added, "alpha from elsewhere", "betaX body", {0, 5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto built = CanvasEditor::from_page(c.read, engine());
        ASSERT_TRUE(built) << built.error();
        auto refreshed = editor->refresh(c.after, engine(), std::move(*built));
        ASSERT_TRUE(refreshed) << refreshed.error();
        EXPECT_TRUE(*refreshed);
        EXPECT_EQ(editor->outlines.size(), c.outlines);
        EXPECT_EQ(text_of(*editor, id(10)), c.alpha);
        EXPECT_EQ(text_of(*editor, id(20)), c.beta);
        ASSERT_NE(editor->active(), nullptr);
        EXPECT_EQ(editor->active()->id, id(20));
        EXPECT_EQ(editor->selection().positions[1], c.caret);
        ASSERT_TRUE(editor->base);
        EXPECT_EQ(editor->base->page, c.after);
        // What the editor stands for is the newer page: handed in again, nothing changes.
        auto again = editor->refresh(c.after, engine());
        ASSERT_TRUE(again) << again.error();
        EXPECT_FALSE(*again);
    }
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

// The editor of `page` with its base: built from it, nothing handed out yet.
CanvasEditor editor_from(const onestore::page::Page& page) {
    auto made = CanvasEditor::from_page(page, engine());
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// The page an editor's base stands for: its page with the operations handed out since.
onestore::page::Page handed_out(CanvasEditor& editor, onestore::page::Page page) {
    auto taken = ops::take_ops(editor);
    EXPECT_TRUE(taken);
    if (!taken) return page;
    for (const auto& op : *taken) EXPECT_TRUE(onestore::op::model::apply(page, op));
    return page;
}

TEST(EditorFollow, ANewOutlineNotOnThePageStaysAtMostAtTheOutlineCount) {
    // Five body outlines and a caret placed on empty page space: an outline of its own at 5.
    onestore::page::Page page;
    page.created = 130'000'000'000'000'000ull;
    for (std::uint32_t i = 0; i < 5; ++i)
        page.objects.push_back({plain_outline(10 * (i + 1), {"body"}, 36, 100.0F * (i + 1))});
    auto editor = editor_from(page);
    ASSERT_TRUE(editor.place_caret(engine(), 400, 700));
    const auto* placed = std::get_if<Focus::Detached>(&editor.focus.value);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->index, 5u);
    const auto owned = placed->outline.id;
    // Another copy removed two of them.
    auto after = handed_out(editor, page);
    after.objects.resize(3);
    auto refreshed = editor.refresh(after, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
    ASSERT_EQ(editor.outlines.size(), 3u);
    const auto* kept = std::get_if<Focus::Detached>(&editor.focus.value);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->index, 3u);
    EXPECT_EQ(kept->outline.id, owned);
    EXPECT_EQ(editor.active_outline().id, owned);
}

// A title, outline 200 right under it and outline 300 below; the title grows by a line twice
// (each change moving what lies under it) around text typed into outline 300, and the second
// growth is undone. Another copy then adds a picture.
TEST(EditorFollow, APictureAddedDropsTheStepsThatMovedObjects) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Page page;
    page.created = 130'000'000'000'000'000ull;
    onestore::page::Title title;
    title.id = id(1);
    title.outlines.push_back(plain_outline(100, {"Title"}, 0, 0));
    title.outlines.front().title = true;
    page.objects.push_back({title});
    const auto heading = editor_from(page);
    ASSERT_EQ(heading.outlines.size(), 1u);
    ASSERT_TRUE(heading.outlines[0].title);
    const float bottom =
        heading.outlines[0].limits.y.value_or(0.0F) + heading.outlines[0].layout.height;
    page.objects.push_back({plain_outline(200, {"under the title"}, 0, bottom + 12.0F)});
    page.objects.push_back({plain_outline(300, {"other"}, 0, 400)});
    auto editor = editor_from(page);
    // Typed at the title's end until it takes a second line.
    const auto grow = [&](const char* words) {
        ASSERT_TRUE(editor.focus_outline(id(100)));
        const auto lines = editor.active_outline().layout.height;
        const auto* text = editor.active_outline().document.paragraph(0);
        ASSERT_NE(text, nullptr);
        const auto end = static_cast<std::uint32_t>(text->text.size());
        ASSERT_TRUE(editor.select(Selection::at({0, end})));
        ASSERT_TRUE(editor.insert(engine(), words));
        ASSERT_GT(editor.active_outline().layout.height, lines);
        const auto* entry = std::get_if<History::Text>(&editor.history.back().value);
        ASSERT_NE(entry, nullptr);
        ASSERT_FALSE(entry->change.placements.empty()) << "the growth moved outline 200";
    };
    grow(" and a few more words, enough to take the title onto a second line");
    ASSERT_TRUE(editor.focus_outline(id(300)));
    ASSERT_TRUE(editor.select(Selection::at({0, 5})));
    ASSERT_TRUE(editor.insert(engine(), "X"));
    grow(" and more again, so that it takes a third line as well as the second one here");
    ASSERT_TRUE(editor.undo(engine()));
    ASSERT_EQ(editor.history.size(), 2u);
    ASSERT_EQ(editor.redo.size(), 1u);

    auto after = handed_out(editor, page);
    onestore::page::Image picture;
    picture.id = id(900);
    picture.size = onestore::page::Size{40, 30};
    picture.bytes = onestore::page::own_payload({0x89, 'P', 'N', 'G'});
    picture.layout.x = 300;
    picture.layout.y = 500;
    after.objects.push_back({picture});
    auto refreshed = editor.refresh(after, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
    // The content list is the newer page's, the picture in it.
    EXPECT_TRUE(std::ranges::any_of(editor.content, [](const page::Content& c) {
        const auto* shown = std::get_if<page::Content::Picture>(&c.value);
        return shown != nullptr && shown->image.id == id(900);
    }));
    // The growth's steps placed objects: gone from both lists; the typing stays.
    ASSERT_EQ(editor.history.size(), 1u);
    const auto* typed = std::get_if<History::Text>(&editor.history.front().value);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->outline, id(300));
    EXPECT_TRUE(editor.redo.empty());
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(text_of(editor, id(300)), "other");
}

// Types `text` into outline `outline` at `offset` of its first paragraph.
void type_into(CanvasEditor& editor, std::uint32_t outline, std::uint32_t offset,
               const std::string& text) {
    ASSERT_TRUE(editor.focus_outline(id(outline)));
    ASSERT_TRUE(editor.select(Selection::at({0, offset})));
    ASSERT_TRUE(editor.insert(engine(), text));
}

// Another copy's change of outline 10 (only) to `text` arriving at `editor`.
void outline_10_changed_elsewhere(CanvasEditor& editor, std::string text = "from elsewhere") {
    auto after = handed_out(editor, two_outlines());
    outline_of(after, 0).paragraphs[0] = text_paragraph(11, std::move(text), {});
    auto refreshed = editor.refresh(after, engine());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
}

TEST(EditorFollow, AGroupWithOneTouchedEntryGoesWholeAndTheBurstOnlyWithTheNewest) {
    {
        // Typing in outline 20, then one command of two steps: in outline 20, then in 10.
        auto editor = editor_from(two_outlines());
        type_into(editor, 20, 4, "1");
        const auto mark = editor.history.size();
        type_into(editor, 20, 0, "2");
        type_into(editor, 10, 5, "3");
        ASSERT_TRUE(editor.group(mark, false));
        ASSERT_EQ(editor.history.size(), 2u);
        ASSERT_EQ(std::get<History::Group>(editor.history.back().value).entries.size(), 2u);
        outline_10_changed_elsewhere(editor);
        ASSERT_EQ(editor.history.size(), 1u) << "the group went whole, the typing before it stays";
        EXPECT_EQ(std::get<History::Text>(editor.history.front().value).outline, id(20));
        EXPECT_EQ(text_of(editor, id(20)), "2beta1 body");
    }
    {
        // The typing in outline 20 is the newest entry: its burst goes on.
        auto editor = editor_from(two_outlines());
        type_into(editor, 10, 5, "3");
        type_into(editor, 20, 4, "1");
        ASSERT_TRUE(editor.typing());
        outline_10_changed_elsewhere(editor);
        ASSERT_EQ(editor.history.size(), 1u);
        EXPECT_TRUE(editor.typing());
        ASSERT_TRUE(editor.insert(engine(), "2"));
        EXPECT_EQ(editor.history.size(), 1u) << "typed into the same burst";
        EXPECT_EQ(text_of(editor, id(20)), "beta12 body");
    }
    {
        // The newest entry is the one the change reached, after the caret (which stays): no
        // burst, the older entry stays.
        auto editor = editor_from(two_outlines());
        type_into(editor, 20, 4, "1");
        type_into(editor, 10, 5, "3");
        ASSERT_TRUE(editor.typing());
        outline_10_changed_elsewhere(editor, "alpha3 body, changed elsewhere");
        EXPECT_EQ(editor.selection().positions[1], (TextPosition{0, 6}));
        ASSERT_EQ(editor.history.size(), 1u);
        EXPECT_FALSE(editor.typing());
        ASSERT_TRUE(editor.insert(engine(), "4"));
        EXPECT_EQ(editor.history.size(), 2u) << "a new entry, not the old burst";
    }
}

}  // namespace
}  // namespace canvas::editor

// Recording changes and undoing them: what each focus records, the title flow and its undo,
// folding a command's steps, list ownership, the select-all page, and the undo faults (a long
// typing burst, a group failing half-way, an entry whose outline is gone).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "onestore/op/model/structure.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;
using canvas::testing::laid;
using document::DocumentEdit;
using onestore::page::Outline;

// A paragraph in the form an insertion stores it, so that undo can put it back as it was.
PageParagraph stored_paragraph(std::uint32_t n, std::string text, std::uint32_t level = 2) {
    auto p = text_paragraph(n, std::move(text), {}, level);
    // The reference points into `p`, so assigning the converted text to it changes the paragraph
    // that is returned.
    auto& t = p.content.get_if<onestore::page::TextObject>()->text;
    t = onestore::op::model::inserted_text(t);
    return p;
}

// An outline in the form the page stores an added one.
Outline outline_of(std::uint32_t n, std::vector<std::string> texts, float y = 0) {
    Outline o;
    // The outline takes id n and its paragraphs n + 1, n + 2 and so on: outline 100 with two texts
    // holds paragraphs 101 and 102. Callers must leave a gap between outline ids larger than the
    // number of paragraphs, or ids collide.
    o.id = id(n);
    o.layout.max_width = 300.0F;
    o.layout.x = 0.0F;
    o.layout.y = y;
    for (std::size_t i = 0; i < texts.size(); ++i)
        o.paragraphs.push_back(
            stored_paragraph(n + 1 + static_cast<std::uint32_t>(i), std::move(texts[i])));
    // `object` holds a copy of `o`, and the conversion works on that copy in place. The result
    // therefore has to be read back out of `object`; returning `o` would give the unconverted
    // form.
    onestore::page::PageObject object{o};
    EXPECT_TRUE(onestore::op::model::added_form(object));
    return std::get<Outline>(object.value);
}

// Outlines 100, 200, ... one under the other, each of the given texts.
CanvasEditor editor_of(std::vector<std::vector<std::string>> outlines, bool title = false) {
    std::vector<TextOutline> list;
    float y = 0;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        // Ids rise by 100 and tops by 200 per outline, so index i in `outlines` has id 100 * (i +
        // 1). Only index 0 can be the title.
        list.push_back(laid(outline_of(100 * static_cast<std::uint32_t>(i + 1), outlines[i], y)));
        list.back().title = title && i == 0;
        y += 200;
    }
    auto made = CanvasEditor::from_text_outlines(std::move(list), {}, std::nullopt);
    EXPECT_TRUE(made);
    return std::move(*made);
}

std::string text(const TextOutline& o, std::uint64_t leaf = 0) {
    const auto* p = o.document.paragraph(leaf);
    return p != nullptr ? p->text : "<none>";
}

// Text positions count UTF-16 units, not bytes or characters. An emoji outside the basic plane is
// 4 bytes in UTF-8 but counts 2 here.
std::uint32_t units(std::string_view s) {
    return static_cast<std::uint32_t>(onestore::page::text::utf16_length(s));
}

// Replaces [from, to) of leaf `leaf` of the active outline by `typed`, the caret after it.
[[nodiscard]] std::expected<void, EditorError> type(CanvasEditor& editor, std::string typed,
                                                    std::uint64_t leaf = 0,
                                                    std::optional<std::uint32_t> from = {},
                                                    std::optional<std::uint32_t> to = {}) {
    // Without `from` the range starts at the end of the text, and without `to` it is empty, which
    // makes a plain insertion. Typing "d" into "abc" replaces [3, 3) and puts the caret at 4;
    // typing "" over [0, 3) deletes the text and leaves the caret at 0.
    const auto& o = editor.active_outline();
    const auto end = from ? *from : units(text(o, leaf));
    const TextPosition a{leaf, end};
    const TextPosition b{leaf, to ? *to : end};
    // Computed before `typed` is moved into the new paragraph below, since its length cannot be
    // relied on afterwards.
    const auto caret = end + units(typed);
    // Typed text takes the format of the text it continues.
    const auto* at = o.document.paragraph(leaf);
    const auto format = at != nullptr && !at->spans.empty() ? *at->spans.back().format
                                                            : onestore::document::Format{};
    // `replace` only describes the change and leaves the document as it is; the outline changes
    // when `commit` gets the edit. A range it refuses is returned as an error and nothing is
    // committed.
    auto edit = o.document.replace(a, b, {Paragraph::create(std::move(typed), format)});
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    return editor.commit(engine(), std::move(*edit),
                         Selection::at({leaf, caret}, TextAffinity::Upstream));
}

// Takes the pending operations out of the editor, so each call lists only those added since the
// previous one. Tests also call it just to discard what earlier steps left behind.
std::vector<std::string> op_names(CanvasEditor& editor) {
    std::vector<std::string> out;
    auto taken = ops::take_ops(editor);
    EXPECT_TRUE(taken) << taken.error();
    if (taken)
        for (const auto& op : *taken) out.emplace_back(op.name());
    return out;
}

// Looks at the newest history entry only, and is false for an empty history.
template <class Kind>
bool top_is(const CanvasEditor& editor) {
    return !editor.history.empty() && std::holds_alternative<Kind>(editor.history.back().value);
}

// Each block builds a fresh editor and commits through a different focus: a listed outline, a
// detached one, a body outline that becomes empty, and the title. The kind of the newest history
// entry and the operations taken show which path the commit took.
TEST(EditorRecord, EachFocusRecordsItsOwnEntry) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // A listed outline: one Text entry, its lowered operations, no redo left.
        auto editor = editor_of({{"abc"}});
        // A placeholder redo entry, there only so that the commit can be seen to clear the list.
        editor.redo.push_back({History::Group{}});
        ASSERT_TRUE(type(editor, "d"));
        EXPECT_EQ(text(editor.outlines[0]), "abcd");
        EXPECT_TRUE(top_is<History::Text>(editor));
        EXPECT_TRUE(editor.redo.empty());
        EXPECT_EQ(op_names(editor), std::vector<std::string>{"Text"});
        ASSERT_TRUE(editor.undo(engine()));
        EXPECT_EQ(text(editor.outlines[0]), "abc");
        // Undo is expected to bring back the selection along with the text: the default one, not
        // the caret at 4 that the commit had set.
        EXPECT_EQ(editor.selection(), Selection{});
        ASSERT_TRUE(editor.redo_last(engine()));
        EXPECT_EQ(text(editor.outlines[0]), "abcd");
    }
    {
        // A caret between the halves of a surrogate pair is refused and changes nothing.
        auto editor = editor_of({{"a\U0001F600b"}});
        const auto& o = editor.active_outline();
        // After the insertion the text is "xa\U0001F600b", with the pair at units 2 to 4, so caret
        // 3 falls between its halves. In the old text offset 3 is a valid place just before "b",
        // so the caret has to be checked against the text after the edit.
        auto edit = o.document.replace({0, 0}, {0, 0}, {Paragraph::create("x", {})});
        ASSERT_TRUE(edit);
        // A copy, because `o` refers to the live outline and would show any change the refused
        // commit made.
        const auto before = o.document;
        const auto refused = editor.commit(engine(), std::move(*edit),
                                           Selection::at({0, 3}, TextAffinity::Upstream));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "Text range is outside the paragraph or splits a surrogate pair");
        EXPECT_EQ(editor.active_outline().document, before);
        EXPECT_TRUE(editor.history.empty());
        EXPECT_TRUE(op_names(editor).empty());
    }
    {
        // Spaces typed into a detached outline leave no trace; the first other character
        // attaches it, and undo detaches it again.
        auto made = editor_of({{"listed"}});
        auto* editor = &made;
        // The detached outline is not in `outlines`. Its index, 1, is the place it takes there
        // once attached, after the one listed outline.
        editor->focus.value = Focus::Detached{1, laid(outline_of(500, {""}, 400))};
        ASSERT_TRUE(type(*editor, "  "));
        EXPECT_TRUE(editor->history.empty());
        EXPECT_TRUE(op_names(*editor).empty());
        EXPECT_TRUE(std::holds_alternative<Focus::Detached>(editor->focus.value));
        // Typed at offset 2, after the two unrecorded spaces, so the outline joins the page
        // holding "  x". Undo takes back only the "x", which is why the spaces are still there
        // below.
        ASSERT_TRUE(type(*editor, "x"));
        EXPECT_TRUE(top_is<History::Added>(*editor));
        ASSERT_EQ(editor->outlines.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor->focus.value));
        EXPECT_EQ(op_names(*editor), std::vector<std::string>{"Add"});
        ASSERT_TRUE(editor->undo(engine()));
        EXPECT_EQ(editor->outlines.size(), 1u);
        const auto* detached = std::get_if<Focus::Detached>(&editor->focus.value);
        ASSERT_NE(detached, nullptr);
        EXPECT_EQ(text(detached->outline), "  ");
        // "Add" was already taken above, so undoing it shows up as an operation of its own, not as
        // the disappearance of the first.
        EXPECT_EQ(op_names(*editor), std::vector<std::string>{"Delete"});
    }
    {
        // Emptying a body outline takes it off the page with the caret left in it; undo puts it
        // back at its place. The title stays however empty.
        auto editor = editor_of({{"Title"}, {"one"}, {"two"}}, true);
        ASSERT_TRUE(editor.focus_outline(id(200)));
        // The range [0, 3) covers all of "one", so the outline is left without text.
        ASSERT_TRUE(type(editor, "", 0, 0, 3));
        EXPECT_TRUE(top_is<History::Emptied>(editor));
        ASSERT_EQ(editor.outlines.size(), 2u);
        const auto* detached = std::get_if<Focus::Detached>(&editor.focus.value);
        ASSERT_NE(detached, nullptr);
        // The index remembers where the outline stood, between the title and "two". Undo relies on
        // it to insert the outline there and not at the end.
        EXPECT_EQ(detached->index, 1u);
        EXPECT_EQ(detached->outline.id, id(200));
        EXPECT_EQ(op_names(editor), std::vector<std::string>{"Delete"});
        ASSERT_TRUE(editor.undo(engine()));
        ASSERT_EQ(editor.outlines.size(), 3u);
        EXPECT_EQ(editor.outlines[1].id, id(200));
        EXPECT_EQ(text(editor.outlines[1]), "one");
        EXPECT_EQ(editor.active_outline().id, id(200));
        EXPECT_EQ(op_names(editor), std::vector<std::string>{"Add"});

        ASSERT_TRUE(editor.focus_outline(id(100)));
        // The same deletion in the title, all 5 units of it, is recorded as an ordinary text
        // change and the list keeps its 3 outlines.
        ASSERT_TRUE(type(editor, "", 0, 0, 5));
        EXPECT_TRUE(top_is<History::Text>(editor));
        EXPECT_EQ(editor.outlines.size(), 3u);
    }
}

// A working copy of the listed outline with an empty paragraph added below its text, as a
// click under the text leaves it.
void below(CanvasEditor& editor, std::size_t i) {
    // A copy, so the listed outline keeps its paragraphs while the blank is added to the working
    // copy.
    auto copy = editor.outlines[i];
    const auto n = copy.document.nodes().size();
    auto blank = stored_paragraph(700 + static_cast<std::uint32_t>(n), "",
                                  copy.document.nodes().back().level);
    // The focus must be set first, since `apply` works on the active outline. The edit has start
    // and end both n, which inserts after the last paragraph and replaces nothing. Going through
    // `apply` and not `commit` leaves no history entry, which the tests below count on.
    editor.focus.value = Focus::Provisional{i, std::move(copy)};
    auto added = editor.apply(engine(), DocumentEdit{std::nullopt, n, n, {blank}, {}},
                              Selection::at({n, 0}), false);
    ASSERT_TRUE(added) << added.error();
}

// A provisional focus pairs the index of a listed outline with an edited copy of it. Committing
// compares the two: if they are equal the copy is dropped without a trace, otherwise it replaces
// the listed outline under a single entry. Either way the focus ends on the listed outline.
TEST(EditorRecord, AWorkingCopyRecordsOnlyWhatDiffersFromTheListedOutline) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // Backspace in the added paragraph: the copy equals the listed outline again.
        auto editor = editor_of({{"one"}});
        below(editor, 0);
        auto& copy = editor.active_outline_mut();
        // The range runs from the end of "one" to the start of the blank paragraph, so replacing
        // it by nothing joins the two and leaves "one" alone.
        auto back = copy.document.replace({0, 3}, {1, 0}, {Paragraph::create("", {})});
        ASSERT_TRUE(back);
        ASSERT_TRUE(editor.commit(engine(), std::move(*back), Selection::at({0, 3})));
        EXPECT_TRUE(editor.history.empty());
        EXPECT_TRUE(op_names(editor).empty());
        EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
        EXPECT_EQ(editor.selection(), Selection::at({0, 3}));
    }
    {
        // Typing there records one Replaced entry; empty paragraphs after the caret are dropped.
        // Undo puts the caret back into the working copy with its added paragraph, redo merges
        // it again: the flag alternates.
        auto editor = editor_of({{"one"}});
        below(editor, 0);
        {
            auto& copy = std::get<Focus::Provisional>(editor.focus.value).outline;
            const auto n = copy.document.nodes().size();
            // A second blank, with id 800 so that it differs from the 701 that `below` gave the
            // first. The caret stays in leaf 1, which puts this one after the caret.
            auto blank = stored_paragraph(800, "", copy.document.nodes().back().level);
            ASSERT_TRUE(editor.apply(engine(), DocumentEdit{std::nullopt, n, n, {blank}, {}},
                                     Selection::at({1, 0}), false));
        }
        ASSERT_EQ(editor.active_outline().document.nodes().size(), 3u);
        // The copy holds "one", "" and ""; typing in leaf 1 makes it "one", "two" and "". The last
        // paragraph is dropped, so the listed outline ends with 2.
        ASSERT_TRUE(type(editor, "two", 1));
        ASSERT_TRUE(top_is<History::Replaced>(editor));
        // The flag tells which way the entry goes when applied: true on the history, where it
        // brings the working copy back, and false on the redo list, where it merges the copy
        // again.
        EXPECT_TRUE(std::get<History::Replaced>(editor.history.back().value).restore_old);
        ASSERT_EQ(editor.outlines[0].document.nodes().size(), 2u);
        EXPECT_EQ(text(editor.outlines[0], 1), "two");
        EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
        EXPECT_FALSE(op_names(editor).empty());

        ASSERT_TRUE(editor.undo(engine()));
        const auto* held = std::get_if<Focus::Provisional>(&editor.focus.value);
        ASSERT_NE(held, nullptr);
        // Three paragraphs, including the trailing blank the commit dropped, so the entry has to
        // keep the working copy as it was before the merge. The listed outline goes back to its
        // single paragraph at the same time.
        EXPECT_EQ(held->outline.document.nodes().size(), 3u);
        EXPECT_EQ(text(held->outline, 1), "");
        EXPECT_EQ(editor.outlines[0].document.nodes().size(), 1u);
        ASSERT_EQ(editor.redo.size(), 1u);
        EXPECT_FALSE(std::get<History::Replaced>(editor.redo.back().value).restore_old);
        ASSERT_TRUE(editor.redo_last(engine()));
        EXPECT_TRUE(std::get<History::Replaced>(editor.history.back().value).restore_old);
        EXPECT_EQ(text(editor.outlines[0], 1), "two");
        EXPECT_TRUE(std::holds_alternative<Focus::Index>(editor.focus.value));
    }
}

// The outlines moved by a growing title are part of the same entry as the text, with the positions
// they had before. Undo puts those positions back as recorded and does not work them out from the
// title's height.
TEST(EditorRecord, AGrowingTitleMovesWhatLiesBelowItAndUndoMovesItBack) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"Title"}, {"body"}}, true);
    const float bottom = editor.outlines[0].layout.height;
    // Placed by hand 12 below the title, a gap unlike the 11.52 that the move leaves. With a title
    // growing from 40 to 60, the body goes from 52 to 71.52, and undo must return it to 52, not to
    // 51.52.
    editor.outlines[1].limits.y = bottom + 12.0F;
    ASSERT_TRUE(editor.focus_outline(id(100)));
    const auto& o = editor.active_outline();
    DocumentEdit edit{
        std::nullopt, 1, 1, {stored_paragraph(150, "more", o.document.nodes()[0].level)}, {}};
    ASSERT_TRUE(editor.commit(engine(), std::move(edit), Selection::at({1, 4})));
    const float grown = editor.outlines[0].layout.height;
    ASSERT_GT(grown, bottom);
    EXPECT_FLOAT_EQ(*editor.outlines[1].limits.y, grown + 11.52F);
    const auto& change = std::get<History::Text>(editor.history.back().value).change;
    // The placement holds the position before the move, and names outline 200 only.
    EXPECT_EQ(change.placements, (std::vector<Placement>{{0.0F, bottom + 12.0F, id(200)}}));
    auto names = op_names(editor);
    EXPECT_NE(std::ranges::find(names, "Outline"), names.end());
    ASSERT_TRUE(editor.undo(engine()));
    // Compared exactly, not within a tolerance, because undo restores a stored value.
    EXPECT_EQ(*editor.outlines[1].limits.y, bottom + 12.0F);
    EXPECT_EQ(editor.outlines[0].layout.height, bottom);
}

// Built by hand to be grouped, never undone: the outline ids and paragraph indexes match nothing
// on the test page. Only the outline id and the paragraph range matter to the cases below.
History text_entry(std::uint32_t outline, std::size_t start) {
    // One paragraph replaced by one.
    return {
        History::Text{{DocumentEdit{std::nullopt, start, start + 1, {PageParagraph{}}, {}}, {}, {}},
                      id(outline)}};
}

// `group(mark, select_all)` folds everything from index `mark` on into one entry and returns
// whether there was anything to fold. Entries below the mark must stay as they are.
TEST(EditorRecord, GroupFoldsACommandsStepsIntoOneEntry) {
    struct Case {
        const char* name;
        std::vector<std::vector<History>> pushed;  // a list of one entry pushes it bare
        bool select_all;
        bool result;
        std::optional<std::size_t> group;  // entries of the pushed group; none for a bare entry
    };
    // A braced list would copy its elements, so the entry is moved in with push_back.
    const auto one = [](History h) {
        std::vector<History> v;
        v.push_back(std::move(h));
        return v;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing", {}, false, false, std::nullopt});
    cases.push_back({"one entry stays bare", {}, false, true, std::nullopt});
    cases.back().pushed.push_back(one(text_entry(1, 0)));
    // The select-all flag is stored in the group, so even a single entry has to be wrapped to
    // carry it.
    cases.push_back({"one entry under the select-all flag", {}, true, true, 1});
    cases.back().pushed.push_back(one(text_entry(1, 0)));
    {
        // A group of three and one more: four, groups never nest.
        Case c{"1 + 3 gives 4", {}, false, true, 4};
        c.pushed.push_back(one(text_entry(1, 0)));
        std::vector<History> three;
        for (std::uint32_t k = 2; k <= 4; ++k) three.push_back(text_entry(k, 0));
        // The bare entry and the three from this group end up side by side: 1 + 3 = 4 entries.
        // They name four different outlines, so none of them folds into another.
        c.pushed.push_back(one({History::Group{std::move(three), false}}));
        cases.push_back(std::move(c));
    }
    {
        // Keystrokes in one paragraph fold into the oldest one.
        Case c{"two keystrokes of one paragraph", {}, false, true, std::nullopt};
        c.pushed.push_back(one(text_entry(1, 3)));
        c.pushed.push_back(one(text_entry(1, 3)));
        cases.push_back(std::move(c));
    }
    {
        Case c{"two paragraphs stay apart", {}, false, true, 2};
        c.pushed.push_back(one(text_entry(1, 3)));
        // Same outline but paragraph 4 instead of 3, which is enough to keep the entries separate.
        c.pushed.push_back(one(text_entry(1, 4)));
        cases.push_back(std::move(c));
    }
    QUILLMERE_REQUIRE_TEST_FONTS();
    for (auto& c : cases) {
        auto editor = editor_of({{"a"}});
        editor.history.push_back(text_entry(9, 0));  // before the mark: untouched
        for (auto& p : c.pushed)
            for (auto& h : p) editor.history.push_back(std::move(h));
        // Mark 1 is the index just after the entry for outline 9. Success therefore leaves 2
        // entries, that one and the folded one, and "nothing" leaves 1.
        EXPECT_EQ(editor.group(1, c.select_all), c.result) << c.name;
        ASSERT_EQ(editor.history.size(), c.result ? 2u : 1u) << c.name;
        if (!c.result) continue;
        const auto* g = std::get_if<History::Group>(&editor.history.back().value);
        EXPECT_EQ(g != nullptr, c.group.has_value()) << c.name;
        if (g != nullptr && c.group) {
            EXPECT_EQ(g->entries.size(), *c.group) << c.name;
            EXPECT_EQ(g->select_all, c.select_all) << c.name;
        }
    }
}

// `own_lists` rewrites the list references of an edit before it is applied. A paragraph already on
// the page keeps its reference, while a new one is pointed at a fresh copy of the definition, so
// the two do not share one.
TEST(EditorRecord, APastedListParagraphOwnsItsListDefinition) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto outline = outline_of(100, {"first"});
    const ExGuid list = id(900);
    outline.paragraphs[0].lists.push_back(list);
    auto made = TextOutline::from_outline(engine(), outline,
                                          {{list, canvas::testing::list_definition("1.")}});
    ASSERT_TRUE(made) << made.error();
    std::vector<TextOutline> one;
    one.push_back(std::move(*made));
    auto editor = CanvasEditor::from_text_outlines(
        std::move(one), {{list, canvas::testing::list_definition("1.")}}, std::nullopt);
    ASSERT_TRUE(editor);
    // Editing the existing paragraph keeps its definition.
    auto kept = editor->outlines[0].document.nodes()[0];
    DocumentEdit retyped{std::nullopt, 0, 1, {kept}, {}};
    ASSERT_TRUE(editor->own_lists(retyped));
    EXPECT_EQ(retyped.paragraphs[0].lists[0], list);
    // A pasted copy gets one of its own.
    auto pasted = kept;
    // Both the paragraph and its text object get new ids, while the list reference still names
    // 900: this is what a pasted copy looks like before it gets its own definition.
    pasted.id = id(901);
    pasted.content.get_if<onestore::page::TextObject>()->id = id(902);
    DocumentEdit paste{std::nullopt, 1, 1, {pasted}, {}};
    ASSERT_TRUE(editor->own_lists(paste));
    const auto own = paste.paragraphs[0].lists[0];
    EXPECT_NE(own, list);
    ASSERT_TRUE(editor->definitions.contains(own));
    // The new definition differs in id only; its content equals the one it was copied from.
    EXPECT_EQ(editor->definitions.at(own), editor->definitions.at(list));
    // A reference to a definition the page lacks is refused.
    paste.paragraphs[0].lists[0] = id(903);
    const auto missing = editor->own_lists(paste);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), EditorError::of(EditError{EditKind::InvalidStructure}));
}

// Deleting the page and typing over it are separate entries until `group` folds them under the
// select-all flag. Undoing that group brings back the outlines and also the page-wide selection
// the command started from.
TEST(EditorRecord, ASelectAllCommandUndoesThePageInOneStep) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    for (const bool leave_last : {false, true}) {
        const char* name = leave_last ? "the last outline left" : "every body outline";
        auto editor = editor_of({{"Title"}, {"one"}, {"two"}, {"three"}}, true);
        const auto mark = editor.history.size();
        ASSERT_TRUE(editor.remove_page(engine(), leave_last)) << name;
        EXPECT_EQ(editor.outlines.size(), leave_last ? 2u : 1u) << name;
        // One entry for each outline removed: with the title kept, 3 for all the bodies, or 2 when
        // the last is left.
        EXPECT_EQ(editor.history.size(), leave_last ? 2u : 3u) << name;
        ASSERT_TRUE(type(editor, "x", 0, 0, units(text(editor.active_outline())))) << name;
        ASSERT_TRUE(editor.group(mark, true)) << name;
        ASSERT_EQ(editor.history.size(), 1u) << name;
        const auto& g = std::get<History::Group>(editor.history.back().value);
        EXPECT_TRUE(g.select_all) << name;
        // The removals plus the typed "x": 2 + 1 = 3, or 3 + 1 = 4.
        EXPECT_EQ(g.entries.size(), leave_last ? 3u : 4u) << name;
        EXPECT_EQ(text(editor.outlines.back()), "x") << name;
        (void)op_names(editor);

        const auto undone = editor.undo(engine());
        ASSERT_TRUE(undone) << name << ": " << undone.error();
        ASSERT_EQ(editor.outlines.size(), 4u) << name;
        // Starts at 1 because the title was never removed. The bodies must be back in their old
        // order, with ids 200, 300 and 400.
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(editor.outlines[i].id, id(100 * (i + 1)));
        EXPECT_EQ(text(editor.outlines[3]), "three") << name;
        EXPECT_EQ(editor.active_outline().id, id(400)) << name;
        EXPECT_EQ(editor.selection(), editor.outlines[3].whole()) << name;
        EXPECT_EQ(editor.whole_kind(), WholeKind::Page) << name;
        // One operation for each undone entry. Those of the command itself were taken before the
        // undo and are not counted here.
        EXPECT_EQ(op_names(editor).size(), leave_last ? 3u : 4u) << name;
    }
}

TEST(EditorRecord, ARewriteOfALeafIsOneRecordedChange) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"plain"}});
    // Copied by value, since the rewrite replaces the paragraph it is read from.
    const auto format = *editor.active_outline().document.paragraph(0)->spans.front().format;
    ASSERT_TRUE(editor.rewrite(engine(), 0, Paragraph::create("rewritten", format),
                               Selection::at({0, 9}, TextAffinity::Upstream)));
    EXPECT_EQ(text(editor.outlines[0]), "rewritten");
    EXPECT_EQ(editor.history.size(), 1u);
    EXPECT_EQ(op_names(editor), std::vector<std::string>{"Text"});
    // The outline has a single paragraph, so leaf 4 is out of range. The undo that follows gives
    // "plain" again, which shows that the refused rewrite left no entry on top of the first.
    const auto missing = editor.rewrite(engine(), 4, Paragraph::create("x", format), Selection{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), EditorError::of(EditError{EditKind::InvalidRange}));
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(text(editor.outlines[0]), "plain");
}

// Grouping after each keystroke folds the new entry into the one before, so the history stays at
// one entry through all 5000. That entry must keep the paragraph from before the first keystroke,
// or undo would not reach "start".
TEST(EditorUndoFaults, ALongBurstUndoesInOneStep) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"start"}});
    const auto mark = editor.history.size();
    std::string typed;
    for (int k = 0; k < 5000; ++k) {
        // The letters cycle from a to z, so a character lost or out of place shows up in the
        // comparison at the end.
        const char c = static_cast<char>('a' + k % 26);
        typed += c;
        ASSERT_TRUE(type(editor, std::string(1, c)));
        ASSERT_TRUE(editor.group(mark, false));
        // One entry, one paragraph kept, however long the burst.
        ASSERT_EQ(editor.history.size(), 1u);
        ASSERT_TRUE(top_is<History::Text>(editor)) << k;
    }
    EXPECT_EQ(text(editor.outlines[0]), "start" + typed);
    (void)op_names(editor);
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(text(editor.outlines[0]), "start");
    EXPECT_TRUE(editor.history.empty());
    ASSERT_TRUE(editor.redo_last(engine()));
    EXPECT_EQ(text(editor.outlines[0]), "start" + typed);
}

// A group is undone from its newest entry to its oldest. If one fails, those already undone are
// redone, so text, history and redo list end as they were before the call.
TEST(EditorUndoFaults, AGroupUndoesAllOrNothing) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"one"}, {"two"}});
    const auto mark = editor.history.size();
    ASSERT_TRUE(type(editor, "X"));
    ASSERT_TRUE(editor.focus_outline(id(200)));
    ASSERT_TRUE(type(editor, "Y"));
    ASSERT_TRUE(editor.group(mark, false));
    ASSERT_EQ(editor.history.size(), 1u);
    (void)op_names(editor);
    // The older step cannot apply: the newer one, already undone, is redone again.
    auto& older = std::get<History::Text>(
        std::get<History::Group>(editor.history.back().value).entries.front().value);
    const auto good_end = older.change.edit.end;
    // The outline has one paragraph, so an end of 7 is out of range. "Y" has been undone by the
    // time this entry fails, which makes the rollback necessary.
    older.change.edit.end = 7;
    const auto failed = editor.undo(engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EditorError::of(EditError{EditKind::InvalidRange}));
    EXPECT_EQ(text(editor.outlines[0]), "oneX");
    EXPECT_EQ(text(editor.outlines[1]), "twoY");
    EXPECT_TRUE(editor.redo.empty());
    ASSERT_EQ(editor.history.size(), 1u);
    // Looked up again and not reached through `older`, since the undo may have moved the group and
    // left that reference invalid.
    auto& kept = std::get<History::Group>(editor.history.back().value);
    ASSERT_EQ(kept.entries.size(), 2u);
    // Mended, it undoes each step once; the redo keeps both.
    std::get<History::Text>(kept.entries.front().value).change.edit.end = good_end;
    ASSERT_TRUE(editor.undo(engine()));
    EXPECT_EQ(text(editor.outlines[0]), "one");
    EXPECT_EQ(text(editor.outlines[1]), "two");
    ASSERT_EQ(editor.redo.size(), 1u);
    EXPECT_EQ(std::get<History::Group>(editor.redo.back().value).entries.size(), 2u);
    ASSERT_TRUE(editor.redo_last(engine()));
    EXPECT_EQ(text(editor.outlines[0]), "oneX");
    EXPECT_EQ(text(editor.outlines[1]), "twoY");
    // The page operations end where the editor does.
    const auto names = op_names(editor);
    // No operations were taken since before the first undo, so all of them count. The failed undo
    // gives 2, "Y" undone and redone; the successful undo gives 2 more, and the redo the last 2.
    // The step that failed adds none.
    EXPECT_EQ(std::ranges::count(names, "Text"), 4 + 2);
}

// An entry that names an outline no longer on the page cannot be applied. Undo drops it and goes
// on to the next older one, so a single call still has a visible effect.
TEST(EditorUndoFaults, AnEntryWhoseOutlineIsGoneIsSkipped) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto editor = editor_of({{"one"}, {"two"}});
    ASSERT_TRUE(type(editor, "X"));
    ASSERT_TRUE(editor.focus_outline(id(200)));
    ASSERT_TRUE(type(editor, "Y"));
    // Outline 200 goes, as a refresh from another device can take it.
    editor.focus.value = Focus::Index{0};
    // The focus was on index 1, the outline being removed, so it has to move to index 0 first or
    // it would point past the end of the list.
    editor.outlines.pop_back();
    const auto undone = editor.undo(engine());
    ASSERT_TRUE(undone) << undone.error();
    // Undo returns the number of steps it applied: "X" counts, the dropped "Y" does not.
    EXPECT_EQ(*undone, 1u);
    EXPECT_EQ(text(editor.outlines[0]), "one");
    EXPECT_TRUE(editor.history.empty());
    // Only the applied step can be redone; the dropped entry does not move to the redo list.
    EXPECT_EQ(editor.redo.size(), 1u);
    // With nothing left, undo does nothing and reports nothing.
    const auto again = editor.undo(engine());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
}

}  // namespace
}  // namespace canvas::editor

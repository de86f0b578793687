// Enter and Tab on paragraphs: what the new paragraph inherits (style, lists, tags, to-do boxes,
// the format after an equation), and the bullet and number looks Tab steps through.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_fixture.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;
using onestore::document::Kind;
using onestore::document::Tag;
using onestore::page::Definitions;
using onestore::page::TextObject;

// The definitions come last here so they can be left out, the reverse of the order `one_outline`
// takes them in. They are taken by value, so tests can pass one set to several editors without
// sharing changes.
CanvasEditor editor_at(std::vector<PageParagraph> paragraphs, Selection selection,
                       Definitions definitions = {}) {
    return canvas::testing::one_outline(std::move(paragraphs), std::move(definitions), selection);
}

// The reference reaches into the editor's own document. Tests call this again after each edit,
// since a split or an undo changes the list behind it.
const std::vector<PageParagraph>& nodes(const CanvasEditor& e) {
    return e.active_outline().document.nodes();
}

// The paragraph must hold text. For a table or a picture `get_if` gives null and the dereference
// is invalid.
const TextObject& text_of(const PageParagraph& p) {
    return *p.content.get_if<TextObject>();
}

using canvas::testing::builtin_tag;

// A nonzero status comes with the value 7 and a zero status with 0. A ticked tag therefore differs
// from a fresh one in two fields, and a test can see whether both were reset.
Tag tag_of(std::uint32_t definition, std::uint16_t status = 0) {
    return canvas::testing::tag_ref(
        definition, status,
        status != 0 ? std::optional<std::uint32_t>(7) : std::optional<std::uint32_t>(0));
}

// "To Do" (a box) at 801, "Important" at 802, "Highlight" at 803.
Definitions tag_definitions() {
    Definitions d;
    d.emplace(id(801), format::NoteTag::definition(builtin_tag("To Do"), 0));
    d.emplace(id(802), format::NoteTag::definition(builtin_tag("Important"), 1));
    d.emplace(id(803), format::NoteTag::definition(builtin_tag("Highlight"), 2));
    // This fourth tag acts as a second box in the to-do test, where it is carried to the new item
    // just as 801 is.
    d.emplace(id(804), format::NoteTag::definition(builtin_tag("Client request"), 3));
    return d;
}

PageParagraph tagged(std::uint32_t n, std::string text, std::vector<Tag> tags) {
    auto p = text_paragraph(n, std::move(text), {}, 2);
    // Tags are appended in the order given, and later checks read them back by position.
    auto& own = p.content.get_if<TextObject>()->tags;
    for (auto& t : tags) own.push_back(t);
    return p;
}

TEST(EditorEnter, TheNewParagraphContinuesTheOldOne) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // At the end: the first keeps its identity, the new one follows at the same level with
        // the same style and lists, the caret at its start; one step.
        Definitions d;
        d.emplace(id(900), format::list_definition(format::ListStyle::Bullet(2), {}));
        auto p = text_paragraph(10, "ab", {}, 2);
        p.lists = {id(900)};
        // Offset 2 is the end of "ab", so the whole text stays in the first paragraph.
        auto e = editor_at({p}, Selection::at({0, 2}), d);
        ASSERT_TRUE(e.split(engine()));
        ASSERT_EQ(nodes(e).size(), 2U);
        EXPECT_EQ(nodes(e)[0].id, id(10));
        EXPECT_NE(nodes(e)[1].id, id(10));
        EXPECT_EQ(text_of(nodes(e)[1]).text.text, "");
        EXPECT_EQ(nodes(e)[1].level, 2U);
        EXPECT_EQ(nodes(e)[1].lists.size(), 1U);
        EXPECT_EQ(e.selection().positions[1], (TextPosition{1, 0}));
        // Adding the paragraph and moving the caret form a single step, so one undo brings back
        // the single paragraph.
        EXPECT_EQ(e.history.size(), 1U);
        ASSERT_TRUE(e.undo(engine()));
        EXPECT_EQ(nodes(e).size(), 1U);
    }
    {
        // At offset 0 of a tagged paragraph the tags go down with the text.
        auto e = editor_at({tagged(10, "ab", {tag_of(802, 1)})}, Selection::at({0, 0}),
                           tag_definitions());
        ASSERT_TRUE(e.split(engine()));
        // The identity stays with the upper paragraph although it is now empty. The text and its
        // tag move to the paragraph with the new id, so an id does not follow the words here.
        EXPECT_EQ(nodes(e)[0].id, id(10));
        EXPECT_TRUE(text_of(nodes(e)[0]).tags.empty());
        EXPECT_EQ(text_of(nodes(e)[1]).text.text, "ab");
        EXPECT_EQ(text_of(nodes(e)[1]).tags.size(), 1U);
    }
}

TEST(EditorEnter, EmptyListItemsAndToDoItems) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Definitions d = tag_definitions();
    d.emplace(id(900), format::list_definition(format::ListStyle::Bullet(2), {}));
    // The item is a tagged paragraph that also refers to list 900, so one helper covers both plain
    // bullets and bulleted to-do items.
    const auto item = [&](std::uint32_t n, std::string text, std::vector<Tag> tags) {
        auto p = tagged(n, std::move(text), std::move(tags));
        p.lists = {id(900)};
        return p;
    };
    {
        // An empty item with no list after it: both halves plain, the box gone, a highlight kept.
        auto e = editor_at({item(10, "a", {}), item(11, "", {tag_of(801), tag_of(803, 1)})},
                           Selection::at({1, 0}), d);
        ASSERT_TRUE(e.split(engine()));
        // The nodes are "a" and the two halves of the empty item. Enter on an empty item therefore
        // ends the list and still adds a paragraph.
        ASSERT_EQ(nodes(e).size(), 3U);
        EXPECT_TRUE(nodes(e)[1].lists.empty());
        EXPECT_TRUE(nodes(e)[2].lists.empty());
        // The surviving tag is the highlight 803; the to-do 801 does not reach the second half.
        ASSERT_EQ(text_of(nodes(e)[2]).tags.size(), 1U);
        EXPECT_EQ(text_of(nodes(e)[2]).tags.begin()->definition, id(803));
    }
    {
        // An empty item whose next sibling is a list item: the second half stays in the list.
        auto e = editor_at({item(10, "", {}), item(11, "b", {})}, Selection::at({0, 0}), d);
        ASSERT_TRUE(e.split(engine()));
        // The first half leaves the list and the second keeps its reference, so it still belongs
        // with "b" below it. The case above differs in having no item after the empty one.
        EXPECT_TRUE(nodes(e)[0].lists.empty());
        EXPECT_EQ(nodes(e)[1].lists.size(), 1U);
    }
    {
        // The end of a ticked to-do item: the new item gets unticked boxes, no "Important".
        auto e = editor_at({tagged(10, "buy", {tag_of(801, 1), tag_of(802, 1), tag_of(804, 0)})},
                           Selection::at({0, 3}), d);
        ASSERT_TRUE(e.split(engine()));
        const auto& tags = text_of(nodes(e)[1]).tags;
        // Of the three tags 801 and 804 are carried over in their old order, and 802 is dropped.
        ASSERT_EQ(tags.size(), 2U);
        EXPECT_EQ(tags.begin()[0].definition, id(801));
        EXPECT_EQ(tags.begin()[1].definition, id(804));
        for (const auto& t : tags) {
            // Item 801 was ticked, with status 1, so both its status and its completion value must
            // be cleared on the way. A copied tag would show the new item as already done.
            EXPECT_EQ(t.status, 0U);
            EXPECT_EQ(t.completed, std::optional<std::uint32_t>(0));
        }
        // The finished item keeps its three tags; the reset applies to the new paragraph alone.
        EXPECT_EQ(text_of(nodes(e)[0]).tags.size(), 3U);
    }
}

TEST(EditorEnter, NextStylesAndEquations) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // "h1" names "p" next: the new paragraph takes "p", keeping the caret's direct italic.
        Definitions d;
        Kind::Style h1;
        h1.name = std::string("h1");
        h1.next = std::string("p");
        Format h1_format;
        h1_format.font_size = 16.0F;
        h1_format.bold = true;
        d.emplace(id(700), onestore::page::Definition{Kind(h1), h1_format});
        // The text has the style's own size and bold, plus italic. Italic is the one setting that
        // differs from "h1", so it alone counts as direct formatting and has to survive the change
        // of style.
        Format direct = h1_format;
        direct.italic = true;
        auto p = text_paragraph(10, "Title", direct, 2);
        p.style = id(700);
        auto e = editor_at({p}, Selection::at({0, 5}), d);
        ASSERT_TRUE(e.split(engine()));
        const auto& made = nodes(e)[1];
        ASSERT_TRUE(made.style);
        // The page started with "h1" as its sole definition, so the split itself must have added a
        // "p" style for this lookup to succeed.
        const auto* style = e.definitions.at(*made.style).kind.get<Kind::Style>();
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->name, std::optional<std::string>("p"));
        // The new paragraph is empty but still has a span, and that span holds the format that
        // typing will take on.
        const auto& f = *text_of(made).text.spans.front().format;
        EXPECT_EQ(f.italic, std::optional<bool>(true));
        // Bold is an explicit false, not an unset value. The size likewise falls from 16 to 11, so
        // neither heading setting leaks into the body text.
        EXPECT_EQ(f.bold, std::optional<bool>(false));
        EXPECT_EQ(f.font_size.value_or(0), 11.0F);
        EXPECT_EQ(f.font, std::optional<std::string>("Calibri"));
    }
    {
        // After an equation the new paragraph's text is plain.
        Format plain;
        plain.font = std::string("Calibri");
        Format math;
        math.font = std::string("Cambria Math");
        math.math = true;
        math.italic = true;
        auto p = text_paragraph(10, "", {}, 2);
        p.content.get_if<TextObject>()->text =
            Paragraph::from_runs(std::vector<onestore::page::text::Run>{{"a", plain}, {"x", math}});
        // Offset 2 is right after the equation's "x", so the caret stands at the math run when
        // Enter is pressed.
        auto e = editor_at({p}, Selection::at({0, 2}));
        ASSERT_TRUE(e.split(engine()));
        const auto& f = *text_of(nodes(e)[1]).text.spans.front().format;
        EXPECT_FALSE(f.math.value_or(false));
        EXPECT_EQ(f.font, std::optional<std::string>("Calibri"));
    }
}

// The list look of the first paragraph's list.
std::optional<format::ListStyle> look(const CanvasEditor& e, std::size_t node) {
    // A paragraph with no list yields nothing. Otherwise the first list is looked up through the
    // editor's current definitions, so a list that Tab replaced shows its new look.
    const auto& lists = nodes(e)[node].lists;
    if (lists.empty()) return std::nullopt;
    return format::ListStyle::of(e.definitions.at(*lists.begin()).kind);
}

TEST(EditorIndent, TabStepsThroughTheBulletAndNumberCycles) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    using format::ListStyle;
    struct Case {
        const char* name;
        ListStyle from;
        bool outdent;
        std::uint32_t level;
        std::optional<ListStyle> to;  // none: kept
    };
    // The numbers inside the looks are not step numbers. Bullet steps 1, 2 and 9 are 2, 3 and 8,
    // while number steps 1, 3, 4 and 8 are 0, 4, 6 and 17. Tab wraps at the end of a cycle,
    // whereas Shift+Tab stops at the first step.
    const Case cases[] = {
        {"bullet step 9 wraps to step 1", ListStyle::Bullet(8), false, 2, ListStyle::Bullet(2)},
        {"bullet step 1 to step 2", ListStyle::Bullet(2), false, 2, ListStyle::Bullet(3)},
        {"Shift+Tab at bullet step 1 keeps it", ListStyle::Bullet(2), true, 3, std::nullopt},
        {"Shift+Tab from bullet step 2", ListStyle::Bullet(3), true, 3, ListStyle::Bullet(2)},
        {"number step 8 wraps to step 1", ListStyle::Number(17), false, 2, ListStyle::Number(0)},
        {"number step 3 to step 4", ListStyle::Number(4), false, 2, ListStyle::Number(6)},
        {"a look off the cycle stays", ListStyle::Bullet(0), false, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Definitions d;
        auto stored = format::list_definition(c.from, {});
        // The restart value is set so the test can tell whether a change of look keeps the list's
        // other settings.
        stored.kind.get<Kind::List>()->restart = 4U;
        d.emplace(id(900), stored);
        auto first = text_paragraph(10, "a", {}, 2);
        // A paragraph at level 3 needs a parent at level 2, so "a" becomes its parent. At level 2
        // the two are siblings, and Tab can move "b" under "a".
        if (c.level > 2) first.level = c.level - 1;
        auto p = text_paragraph(11, "b", {}, c.level);
        if (c.level > 2) p.parent = id(10);
        p.lists = {id(900)};
        auto e = editor_at({first, p}, Selection::at({1, 1}), d);
        const auto changed = e.indent(engine(), c.outdent);
        ASSERT_TRUE(changed);
        // This holds also for the two cases that keep their look, so the result does not depend on
        // the look having changed.
        EXPECT_TRUE(*changed);
        EXPECT_EQ(look(e, 1), c.to.value_or(c.from));
        const auto& list = e.definitions.at(*nodes(e)[1].lists.begin()).kind.get<Kind::List>();
        // The definition is read through the paragraph's present list id, and the restart of 4
        // must be there whether or not the look moved on.
        EXPECT_EQ(list->restart, std::optional<std::uint32_t>(4));
        ASSERT_TRUE(e.undo(engine()));
        // One undo restores the level the paragraph started with, for Tab and Shift+Tab alike.
        EXPECT_EQ(nodes(e)[1].level, c.level);
    }
}

TEST(EditorIndent, WhatTabTakes) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    {
        // A selection ending at offset 0 of a paragraph leaves that paragraph alone.
        auto e = editor_at({text_paragraph(10, "a", {}, 2), text_paragraph(11, "b", {}, 2),
                            text_paragraph(12, "c", {}, 2)},
                           Selection{{TextPosition{1, 0}, TextPosition{2, 0}}, {}});
        ASSERT_TRUE(e.indent(engine(), false));
        // The selection runs from the start of "b" to the start of "c". It covers no text of "c",
        // so "b" alone goes from level 2 to 3.
        EXPECT_EQ(nodes(e)[1].level, 3U);
        EXPECT_EQ(nodes(e)[2].level, 2U);
    }
    {
        // Two cells of one table: nothing.
        using canvas::testing::cell;
        using canvas::testing::holding;
        using canvas::testing::table;
        auto grid = holding(20, table(21, {100, 100},
                                      {{cell(30, {text_paragraph(31, "x", {}, 1)}),
                                        cell(40, {text_paragraph(41, "y", {}, 1)})}}));
        grid.level = 2;
        // Positions count the text paragraphs inside the cells, so 0 is "x" and 1 is "y"; the
        // paragraph holding the table has no number of its own. The end is at offset 1, so the
        // rule about ending at offset 0 plays no part here.
        auto e = editor_at({grid}, Selection{{TextPosition{0, 0}, TextPosition{1, 1}}, {}});
        const auto changed = e.indent(engine(), false);
        ASSERT_TRUE(changed);
        // The call succeeds and reports false, with no history entry, so an undo after it would
        // not meet an empty step.
        EXPECT_FALSE(*changed);
        EXPECT_TRUE(e.history.empty());
    }
}

}  // namespace
}  // namespace canvas::editor

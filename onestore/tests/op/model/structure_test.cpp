// Insert, move, delete, level and outline operations, and the paragraph tree they keep.

#include <gtest/gtest.h>

#include <bit>

#include "onestore/op/model/structure.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

// The identities of a list, in order.
std::vector<ExGuid> ids_of(const std::vector<PageParagraph>& list) {
    std::vector<ExGuid> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

// The generic lambda returns by value and needs an `id` in every alternative of the variant, so a
// new kind of page object without one stops this from compiling.
std::vector<ExGuid> object_ids(const Page& page) {
    std::vector<ExGuid> out;
    for (const auto& o : page.objects) {
        out.push_back(std::visit([](const auto& held) { return held.id; }, o.value));
    }
    return out;
}

// Paragraphs 2 (level 1) with children 3 and 4 (level 2), 4 with a child 5 (level 3), then 6.
Page tree() {
    // The arguments after a paragraph's text are its parent's number and its level; without them
    // it is a root at level 1. The levels in order are 1, 2, 2, 3, 1, and the tests below count
    // from that.
    return page_of({outline(
        1, {text_paragraph(2, "a"), text_paragraph(3, "b", 2, 2), text_paragraph(4, "c", 2, 2),
            text_paragraph(5, "d", 4, 3), text_paragraph(6, "e")})});
}

TEST(OpModelStructure, SubtreesAreContiguousRunsOfDescendants) {
    Page page = tree();
    const auto& list = paragraphs_of(page, 0);
    // The pair is a half-open range of indices. Paragraph 2 sits at index 0 and its descendants 3,
    // 4 and 5 at 1 to 3, so the run ends at 4, where paragraph 6 begins.
    EXPECT_EQ(subtree(list, 0), (std::pair<std::size_t, std::size_t>{0, 4}));
    EXPECT_EQ(subtree(list, 2), (std::pair<std::size_t, std::size_t>{2, 4}));
    // A paragraph without children is a run of one, never an empty range.
    EXPECT_EQ(subtree(list, 4), (std::pair<std::size_t, std::size_t>{4, 5}));
    auto& changeable = paragraphs_of(page, 0);
    // The distance to the new level is added to the whole run: paragraph 4 goes from 2 to 7, so
    // its child goes from 3 to 8. Each call below starts from the levels the one before it left.
    relevel(changeable, 2, 7);
    EXPECT_EQ(levels(changeable), (std::vector<std::uint32_t>{1, 2, 7, 8, 1}));
    // Levels wrap modulo 2^32.
    relevel(changeable, 2, 0);
    EXPECT_EQ(levels(changeable), (std::vector<std::uint32_t>{1, 2, 0, 1, 1}));
    relevel(changeable, 3, 0);
    EXPECT_EQ(changeable[3].level, 0U);
    // Both levels are 0 by now, so the child gets 0 + 0xFFFFFFFF. It moves although it is no
    // deeper than its parent: membership in the run does not hang on a greater level.
    relevel(changeable, 2, 0xFFFFFFFFU);
    EXPECT_EQ(levels(changeable), (std::vector<std::uint32_t>{1, 2, 0xFFFFFFFFU, 0xFFFFFFFFU, 1}));
}

TEST(OpModelStructure, InsertPlacesParagraphsByContainerAndAnchor) {
    // The container names an outline or a paragraph. Without an anchor the new paragraph goes
    // after the container's last descendant: in paragraph 2 that is after 5, not straight after 2.
    const struct {
        const char* what;
        std::uint32_t container;
        // An anchor decides the place by itself. With container 4 and anchor 3 the new paragraph
        // lands between 2 and 3, outside the run of 4.
        std::optional<std::uint32_t> before;
        std::string sentence;
        // For a refused insertion this is the order of the untouched tree, so the same loop also
        // checks that nothing was added.
        std::vector<std::uint32_t> order;
    } cases[] = {
        {"at the outline's end", 1, std::nullopt, "", {2, 3, 4, 5, 6, 9}},
        {"after a paragraph's last descendant", 2, std::nullopt, "", {2, 3, 4, 5, 9, 6}},
        {"before an anchor outside the container's children", 4, 3, "", {2, 9, 3, 4, 5, 6}},
        {"no such container",
         99,
         std::nullopt,
         "The container is not on the page",
         {2, 3, 4, 5, 6}},
        {"no such anchor", 1, 99, "The anchor is not on the page", {2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // Every case needs a fresh tree, since `applied` changes the page it is given.
        Page page = tree();
        std::optional<ExGuid> before;
        if (c.before) before = id(*c.before);
        EXPECT_EQ(
            applied(page, PageOp::Insert{id(c.container), before, {text_paragraph(9, "new")}}),
            c.sentence)
            << c.what;
        std::vector<ExGuid> expected;
        for (auto n : c.order) expected.push_back(id(n));
        EXPECT_EQ(ids_of(paragraphs_of(page, 0)), expected) << c.what;
    }
    // No paragraphs: nothing moves, the title is still brought up to date.
    Page page = tree();
    // The false title makes the check below telling: "a" is the text of paragraph 2, the page's
    // first, and can get into the title only by being worked out again.
    page.title = "stale";
    ASSERT_EQ(applied(page, PageOp::Insert{id(1), std::nullopt, {}}), "");
    EXPECT_EQ(paragraphs_of(page, 0).size(), 5U);
    EXPECT_EQ(page.title, "a");
}

// `insertion` is called directly here, without a page, so the result depends on the given
// paragraphs alone. It prepares text formats and fills in the indents of table cells, down through
// nested tables.
TEST(OpModelStructure, InsertedParagraphsComeInTheirStoredForm) {
    document::Format one;
    one.alignment = 1;
    document::Format spaced;
    spaced.space_before = 10.0F;
    document::Format point_seven;
    // 0.7F has the bits 0x3F333333 and comes back from the half-inch conversion as 0x3F333332, one
    // float lower, so a skipped conversion shows. The language differs from 0x409 so that a kept
    // one can be told from a given one.
    point_seven.line_spacing = 0.7F;
    point_seven.language = 1036U;
    document::Format math;
    math.math = true;
    math.alignment = 1;
    // What a format becomes with the language an inserted paragraph takes.
    const auto english = [](document::Format f) {
        // This overwrites whatever language is there, so it suits only the expectations whose
        // input had none.
        f.language = 0x409U;
        return f;
    };
    const struct {
        const char* what;
        page::text::Paragraph text;
        // One format per resulting span. Alignment and spacing belong to the whole paragraph: they
        // survive where all spans agree, and a span without the value counts as disagreeing. Spans
        // equal in everything end as one, which is why two runs of `one` expect a single format.
        std::vector<document::Format> expected;
    } cases[] = {
        {"equal alignments stay", rich({{"a", one}, {"b", one}}), {english(one)}},
        {"one unset alignment drops both",
         rich({{"a", one}, {"b", bold()}}),
         {english({}), english(bold())}},
        {"one unset spacing drops both",
         rich({{"a", spaced}, {"b", bold()}}),
         {english({}), english(bold())}},
        {"a common spacing takes the half-inch round trip", plain("a", point_seven), {[] {
             document::Format f;
             f.line_spacing = std::bit_cast<float>(0x3F333332U);
             f.language = 1036U;
             return f;
         }()}},
        // The writer stores every run with a language, as an equation written over a text.
        {"an equation loses its layout and gets the language",
         plain("\xEF\xB7\x90x", one),
         {english({})}},
        {"math text too", plain("x", math), {[] {
             document::Format f;
             f.math = true;
             f.language = 0x409U;
             return f;
         }()}},
        {"an equation keeps its own language", plain("\xEF\xB7\x90x", point_seven), {[] {
             document::Format f;
             f.language = 1036U;
             return f;
         }()}},
    };
    for (const auto& c : cases) {
        const auto prepared = insertion({text_paragraph(1, c.text)});
        // The result is an optional and is dereferenced next, so the test has to stop here if it
        // is empty.
        ASSERT_TRUE(prepared.has_value()) << c.what;
        const auto& spans = (*prepared)[0].content.get<page::TextObject>().text.spans;
        std::vector<document::Format> formats;
        for (const auto& span : spans) formats.push_back(*span.format);
        EXPECT_EQ(formats, c.expected) << c.what;
    }

    // Three cells to tell apart: this one has its own indents, cell 8 has none, and cell 7 has
    // none inside a table nested in cell 8.
    page::TableCell indented = cell(3, {text_paragraph(4, "x")});
    indented.indents = {9.0F};
    auto nested = table_paragraph(5, {row(6, {cell(7)})});
    const auto prepared = insertion({table_paragraph(1, {row(2, {cell(8, {nested}), indented})})});
    ASSERT_TRUE(prepared.has_value());
    const auto& cells = (*prepared)[0].content.table()->rows[0].cells;
    // A cell that brings no indents gets these four default values.
    EXPECT_EQ(cells[0].indents.vector(), (std::vector<float>{18.0F, 0.0F, 27.0F, 27.0F}));
    // A cell's own indents stay as they are, even when the list is shorter than the default one.
    EXPECT_EQ(cells[1].indents.vector(), (std::vector<float>{9.0F}));
    // The nested cell has the defaults too, so the preparation goes down into tables within cells.
    EXPECT_EQ(cells[0].paragraphs[0].content.table()->rows[0].cells[0].indents.vector(),
              (std::vector<float>{18.0F, 0.0F, 27.0F, 27.0F}));
    // Text inside a cell gets the language just as text at the top level does.
    EXPECT_EQ(cells[1].paragraphs[0].content.get<page::TextObject>().text.spans[0].format->language,
              0x409U);
}

TEST(OpModelStructure, PageObjectsMoveBeforeTheirAnchorOrTheTitle) {
    const struct {
        const char* what;
        std::vector<PageObject> objects;
        std::uint32_t object;
        // Without an anchor the object goes before the title, or to the end if the page has none:
        // moving 3 in {1, title 2, 3} gives {1, 3, 2}, and moving 1 in {1, 3} gives {3, 1}.
        std::optional<std::uint32_t> before;
        std::string sentence;
        // A refused move does not always leave the page as it was. With itself as the anchor, the
        // object is already taken out when the anchor is sought, so the expected page is empty. An
        // unknown object changes nothing, and {1} stays.
        std::vector<std::uint32_t> order;
    } cases[] = {
        {"before the title",
         {outline(1, {text_paragraph(11, "a")}), title(2, {}),
          outline(3, {text_paragraph(13, "b")})},
         3,
         std::nullopt,
         "",
         {1, 3, 2}},
        {"to the end without a title",
         {outline(1, {text_paragraph(11, "a")}), outline(3, {text_paragraph(13, "b")})},
         1,
         std::nullopt,
         "",
         {3, 1}},
        {"before an anchor",
         {outline(1, {text_paragraph(11, "a")}), outline(3, {text_paragraph(13, "b")})},
         3,
         1,
         "",
         {3, 1}},
        {"before itself",
         {outline(1, {text_paragraph(11, "a")})},
         1,
         1,
         "The anchor is not on the page",
         {}},
        {"no such object",
         {outline(1, {text_paragraph(11, "a")})},
         9,
         std::nullopt,
         "The object is not on the page",
         {1}},
    };
    for (const auto& c : cases) {
        Page page = page_of(c.objects);
        std::optional<ExGuid> before;
        if (c.before) before = id(*c.before);
        // An empty parent is what makes this a move among page objects; with a parent the same
        // operation moves a paragraph.
        EXPECT_EQ(applied(page, PageOp::Move{id(c.object), std::nullopt, before}), c.sentence)
            << c.what;
        std::vector<ExGuid> expected;
        for (auto n : c.order) expected.push_back(id(n));
        EXPECT_EQ(object_ids(page), expected) << c.what;
    }
}

TEST(OpModelStructure, MovedParagraphsTakeLevelsFromWhereTheyLand) {
    // 2 (1) > 3 (2) > 4 (3) in outline 1; 6 (2) > 7 (3) and 8 (5) in outline 5; a cell whose first
    // root paragraph has level 2 and an empty cell, in outline 20.
    const auto make = [] {
        // Paragraph 25 is the cell's root but stands second, after its own child 24 at level 3. A
        // search for the first root has to go by the missing parent; taking the first entry would
        // give level 3 instead of 2.
        auto rooted = text_paragraph(25, "r", std::nullopt, 2);
        return page_of(
            {outline(1, {text_paragraph(2, "a"), text_paragraph(3, "b", 2, 2),
                         text_paragraph(4, "c", 3, 3)}),
             outline(5, {text_paragraph(6, "d", std::nullopt, 2), text_paragraph(7, "e", 6, 3),
                         text_paragraph(8, "f", std::nullopt, 5)}),
             outline(20, {table_paragraph(
                             21, {row(22, {cell(23, {text_paragraph(24, "x", 25, 3), rooted}),
                                           cell(26)})})})});
    };
    const struct {
        const char* what;
        std::uint32_t object, parent;
        // The moved paragraph's level comes first, then its descendants', shifted by the same
        // distance. Under a paragraph the level is raised to the parent's plus one if it is lower:
        // 6 goes from 2 to 4 under level 3, and 7 follows from 3 to 5. A cell gives the level of
        // its first root, or 1 when it is empty.
        std::vector<std::uint32_t> moved_levels;
        // Only a paragraph becomes a parent. Paragraphs moved to an outline or a cell become roots
        // there, with the parent cleared.
        std::optional<std::uint32_t> moved_parent;
    } cases[] = {
        // Levels 2, 3 under a paragraph at level 3 become 4, 5.
        {"under a deeper paragraph", 6, 4, {4, 5}, 4},
        // Level 5 under a paragraph at level 1 keeps 5.
        {"under a shallower paragraph", 8, 2, {5}, 2},
        {"to an outline", 6, 1, {2, 3}, std::nullopt},
        {"into a cell with a root at level 2", 6, 23, {2, 3}, std::nullopt},
        {"into an empty cell", 8, 26, {1}, std::nullopt},
    };
    for (const auto& c : cases) {
        Page page = make();
        ASSERT_EQ(applied(page, PageOp::Move{id(c.object), id(c.parent), std::nullopt}), "")
            << c.what;
        // The lookup gives the list that now holds the paragraph together with its index there,
        // whether that list belongs to an outline or to a cell.
        const auto found = find(page.objects, id(c.object));
        ASSERT_TRUE(found.has_value()) << c.what;
        const auto& list = *found->first.list;
        // The run is measured where it landed. A descendant left behind or separated from its
        // parent would be missing from it, and the levels would not match.
        const auto [begin, end] = subtree(list, found->second);
        std::vector<std::uint32_t> moved;
        for (auto i = begin; i < end; ++i) moved.push_back(list[i].level);
        EXPECT_EQ(moved, c.moved_levels) << c.what;
        std::optional<ExGuid> parent;
        if (c.moved_parent) parent = id(*c.moved_parent);
        EXPECT_EQ(list[begin].parent, parent) << c.what;
    }

    // A level of 0 moved to an outline becomes 1.
    Page page = make();
    // Index 1 is the second outline, number 5, and its third paragraph is 8.
    paragraphs_of(page, 1)[2].level = 0;
    ASSERT_EQ(applied(page, PageOp::Move{id(8), id(1), std::nullopt}), "");
    EXPECT_EQ(paragraph(page.objects, id(8))->level, 1U);
}

TEST(OpModelStructure, AMoveIntoItselfIsRefusedAndEmptiedOutlinesGo) {
    const auto make = [] {
        return page_of({outline(1, {text_paragraph(2, "a"), text_paragraph(3, "b", 2, 2)}),
                        outline(5, {text_paragraph(6, "only")})});
    };
    // A paragraph cannot go into or next to its own run. Containers and anchors that lie in it,
    // such as the paragraph itself or its child 3, are reported just like ones that do not exist.
    const struct {
        std::uint32_t object, parent;
        std::optional<std::uint32_t> before;
        const char* sentence;
    } cases[] = {
        {2, 3, std::nullopt, "The container is not on the page"},
        {2, 2, std::nullopt, "The container is not on the page"},
        {2, 1, 2, "The anchor is not on the page"},
        {2, 1, 3, "The anchor is not on the page"},
        {9, 1, std::nullopt, "The paragraph is not on the page"},
    };
    for (const auto& c : cases) {
        Page page = make();
        std::optional<ExGuid> before;
        if (c.before) before = id(*c.before);
        // With a parent given, an unknown object is called a paragraph in the refusal; a move
        // among page objects calls it an object.
        EXPECT_EQ(applied(page, PageOp::Move{id(c.object), id(c.parent), before}), c.sentence)
            << c.object << " under " << c.parent;
    }
    Page moved = make();
    // Paragraph 6 is all that outline 5 holds, so the outline goes with it. The deletion below
    // leads to the same end.
    ASSERT_EQ(applied(moved, PageOp::Move{id(6), id(1), std::nullopt}), "");
    EXPECT_EQ(object_ids(moved), (std::vector<ExGuid>{id(1)}));
    Page deleted = make();
    ASSERT_EQ(applied(deleted, PageOp::Delete{id(6)}), "");
    EXPECT_EQ(object_ids(deleted), (std::vector<ExGuid>{id(1)}));
}

TEST(OpModelStructure, DeleteTakesAPageObjectOrAWholeSubtree) {
    Page page = tree();
    ASSERT_EQ(applied(page, PageOp::Delete{id(4)}), "");
    // Only 4 was named, but its child 5 is gone as well; 3 and 6 lie outside the run and stay.
    EXPECT_EQ(ids_of(paragraphs_of(page, 0)), (std::vector<ExGuid>{id(2), id(3), id(6)}));
    EXPECT_EQ(applied(page, PageOp::Delete{id(99)}), "The object is not on the page");

    // A title's paragraphs and outlines stay; the title goes whole.
    Page titled = page_of({title(1, {outline_of(2, {text_paragraph(3, "T")})})});
    // Number 2 is the outline within the title and 3 the paragraph within that. Both are found but
    // refused, with a sentence other than the one for an unknown object.
    for (std::uint32_t n : {2U, 3U}) {
        EXPECT_EQ(applied(titled, PageOp::Delete{id(n)}),
                  "Title or protected content cannot be moved or deleted here");
    }
    ASSERT_EQ(titled.objects.size(), 1U);
    EXPECT_EQ(std::get<page::Title>(titled.objects[0].value).outlines[0].paragraphs.size(), 1U);
    ASSERT_EQ(applied(titled, PageOp::Delete{id(1)}), "");
    EXPECT_TRUE(titled.objects.empty());
}

TEST(OpModelStructure, LevelKeepsTheChildrensDistanceAndNeverRetitles) {
    Page page = tree();
    page.title = "stale";
    ASSERT_EQ(applied(page, PageOp::Level{id(2), 4}), "");
    // Paragraph 2 goes from 1 to 4, so 3 and 4 go from 2 to 5, and 5 goes from 3 to 6. Paragraph 6
    // is outside the run and keeps 1.
    EXPECT_EQ(levels(paragraphs_of(page, 0)), (std::vector<std::uint32_t>{4, 5, 5, 6, 1}));
    // Unlike an insertion, a change of level leaves the title alone, even a stale one.
    EXPECT_EQ(page.title, "stale");
    EXPECT_EQ(applied(page, PageOp::Level{id(99), 1}), "The paragraph is not on the page");
}

TEST(OpModelStructure, OutlineEditsMoveResizeAndCollapse) {
    page::Attachment file;
    file.id = id(30);
    page::Image picture;
    picture.id = id(31);
    auto make = [&] {
        auto o = outline_of(1, {text_paragraph(2, "a")});
        // Set beforehand so that the width edit further down has something to clear.
        o.layout.reserved_width = 5.0F;
        return page_of({PageObject{o}, PageObject{file}, PageObject{picture},
                        title(3, {outline_of(4, {text_paragraph(5, "t")})})});
    };
    using outline::OutlineEdit;
    // Positions are accepted for outlines and files that lie directly on the page. Pictures, the
    // title and outlines inside it are answered as if no such outline existed. Collapsing looks
    // for a paragraph instead and has its own refusal.
    const struct {
        const char* what;
        std::uint32_t object;
        OutlineEdit edit;
        const char* sentence;
    } cases[] = {
        {"an outline's position", 1, OutlineEdit{OutlineEdit::Position{0.7F, 100.0F}}, ""},
        {"a file's position", 30, OutlineEdit{OutlineEdit::Position{1.0F, 2.0F}}, ""},
        {"a picture's position", 31, OutlineEdit{OutlineEdit::Position{1.0F, 2.0F}},
         "The outline is not on the page"},
        {"the title's position", 3, OutlineEdit{OutlineEdit::Position{1.0F, 2.0F}},
         "The outline is not on the page"},
        {"a title outline's width", 4, OutlineEdit{OutlineEdit::Width{300.0F, true}},
         "The outline is not on the page"},
        {"an outline's width", 1, OutlineEdit{OutlineEdit::Width{300.0F, true}}, ""},
        {"a paragraph collapsed", 2, OutlineEdit{OutlineEdit::Collapsed{true}}, ""},
        {"no such paragraph", 9, OutlineEdit{OutlineEdit::Collapsed{true}},
         "Paragraph is not on the page"},
    };
    for (const auto& c : cases) {
        Page page = make();
        EXPECT_EQ(applied(page, PageOp::Outline{id(c.object), c.edit}), c.sentence) << c.what;
    }

    Page page = make();
    ASSERT_EQ(
        applied(page, PageOp::Outline{id(1), OutlineEdit{OutlineEdit::Position{0.7F, 100.0F}}}),
        "");
    // This reference is read again after the later edits, which holds only while they change the
    // outline in place and leave the page's list of objects alone.
    const auto& layout = std::get<page::Outline>(page.objects[0].value).layout;
    // The position takes the half-inch conversion, so x ends one float below 0.7F, while 100 comes
    // back exactly.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*layout.x), 0x3F333332U);
    EXPECT_EQ(*layout.y, 100.0F);
    ASSERT_EQ(applied(page, PageOp::Outline{id(1), OutlineEdit{OutlineEdit::Width{300.0F, true}}}),
              "");
    EXPECT_EQ(layout.max_width, 300.0F);
    EXPECT_EQ(layout.width_set_by_user, true);
    // Setting a width also drops the reserved one; left in place, the outline would carry two
    // widths.
    EXPECT_FALSE(layout.reserved_width.has_value());
    ASSERT_EQ(applied(page, PageOp::Outline{id(2), OutlineEdit{OutlineEdit::Collapsed{true}}}), "");
    EXPECT_TRUE(paragraph(page.objects, id(2))->collapsed);
}

}  // namespace
}  // namespace onestore::op::model

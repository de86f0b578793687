/*
 * Builds small revisions in memory, reads the paragraphs under an outline from them, and checks
 * the resulting paragraphs, tables, definitions and errors. A test fills an ElementRevision, often
 * by changing one thing in the tree from sample(), and hands it to read(), which calls
 * read_paragraphs with empty definitions, an empty Visited and a table depth of 0. Refusal cases
 * compare the whole Error, while the other tests walk the result in reading order. Object ids are
 * plain numbers turned into ExGuids, so within one revision a number must stand for one object
 * only. Builders are made anew for each case, so a change made for one case does not reach the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/paragraphs.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {
namespace {

namespace property = store::property;

using document::Element;
using document::Format;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::doc::ElementRevision;

// Equal numbers must give equal ids, because tests call id(30) in one place to name an object and
// again elsewhere to add it.
ExGuid id(std::uint32_t n) {
    return testing::exguid_of(40, n);
}

// These constants use the numbers 1 to 14. Tests take their own ids from 20 upwards, so a local
// object does not replace one that sample() has added.
const ExGuid OUTLINE = id(1);
const ExGuid PARA_A = id(2);
const ExGuid TEXT_A = id(3);
const ExGuid PARA_B = id(4);
const ExGuid TABLE = id(5);
const ExGuid ROW = id(6);
const ExGuid CELL = id(7);
const ExGuid CELL_PARA = id(8);
const ExGuid CELL_TEXT = id(9);
const ExGuid LIST = id(10);
const ExGuid TAG_DEF = id(11);
const ExGuid STYLE = id(12);
// Must never be added to a revision: the missing-object cases rely on the lookup of this id
// failing.
const ExGuid ABSENT = id(13);
// Spare id that sample() leaves out, so a case can add one more object of whatever kind it needs.
const ExGuid EXTRA = id(14);

// Keeps the definitions beside the result because read_paragraphs fills them through a separate
// argument, not as part of Paragraphs.
struct Read {
    std::expected<Paragraphs, Error> result;
    Definitions definitions;
};

// Looks the parent up with at(), so the parent has to be in the revision before the call. Its own
// format is passed as the starting context, which is how a font set on the outline comes to show
// up in its paragraphs.
Read read(const ElementRevision& built, const ExGuid& parent = OUTLINE) {
    const auto& revision = built.revision();
    const Element& element = revision.elements.at(parent);
    Read out{Paragraphs{}, {}};
    // Empty for every read, so an object counts as repeated only if this same read has already met
    // it.
    Visited visited;
    // The final 0 says that no table surrounds the outline. The nesting test calls read_paragraphs
    // itself to try other depths.
    out.result = read_paragraphs(revision, element, *element.format, out.definitions, visited, 0);
    return out;
}

// The read resolves a tag through its definition id, so passing the id of a list, a style or
// ABSENT here is enough to build a faulty tag.
document::Tag tag_naming(const ExGuid& definition) {
    document::Tag tag;
    tag.definition = definition;
    tag.action_type = 0;
    return tag;
}

// An outline of two paragraphs: text, then a one-by-one table whose cell holds one text; a list,
// a tag definition and a style beside them.
ElementRevision sample() {
    // Reading order is PARA_A, then PARA_B. CELL_PARA belongs to the table inside PARA_B, so the
    // top-level result holds two paragraphs, not three, and tests use index 0 for PARA_A and index
    // 1 for PARA_B.
    ElementRevision b;
    b.outline(OUTLINE, {PARA_A, PARA_B});
    b.paragraph(PARA_A, {TEXT_A});
    // Five characters long. A refusal case moves the end of this text's first run to 9, which lies
    // beyond them.
    b.text(TEXT_A, "alpha");
    b.paragraph(PARA_B, {TABLE});
    // One width and one row have to agree with the table's column and row counts. A test that
    // changes a count must change the matching list too, unless the mismatch is what it wants to
    // provoke.
    b.table(TABLE, {72.0F}, {ROW});
    b.row(ROW, {CELL});
    b.cell(CELL, {CELL_PARA});
    b.paragraph(CELL_PARA, {CELL_TEXT});
    b.text(CELL_TEXT, "in the cell");
    // Nothing in the sample names the list, the tag definition or the style. They exist so that a
    // case can point at an object that is present but of the right or the wrong kind.
    b.add(LIST, Kind::List{});
    b.add(TAG_DEF, Kind::TagDefinition{});
    b.add(STYLE, Kind::Style{});
    return b;
}

// Gives write access to the paragraph data held in the builder. The pointer from get is
// dereferenced unchecked, so the id must already have been added as a paragraph.
Kind::Paragraph& paragraph_kind(ElementRevision& b, const ExGuid& paragraph) {
    return *b.at(paragraph).kind.get<Kind::Paragraph>();
}
// Works only on a revision in which TABLE is still a table, as it is in sample().
Kind::Table& table_kind(ElementRevision& b) {
    return *b.at(TABLE).kind.get<Kind::Table>();
}

// std::get throws if the content is not text, so a paragraph of another content type fails the
// test instead of giving a wrong comparison.
const TextObject& text_of(const PageParagraph& paragraph) {
    return std::get<TextObject>(paragraph.content.value);
}

// Every case applies one change to a fresh sample and names the error kind that must come back.
// The unchanged sample comes first and must read, which shows that the later refusals are due to
// the change and not to the tree itself. Several cases keep other parts consistent on purpose, so
// that the read gets as far as the check under test.
TEST(ReadParagraphs, RefusesPagesThatBreakTheModel) {
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> change;
        // Empty means that the read must succeed.
        std::optional<ErrorKind> expected;
    };
    // Infinity and NaN need their own cases because a bare lower limit does not stop them:
    // infinity is above every limit, and NaN makes every ordered comparison false.
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"sample reads", [](ElementRevision&) {}, std::nullopt},
        {"outline names a paragraph twice",
         [](ElementRevision& b) {
             // Both entries name a valid paragraph, so the only fault is meeting it a second time.
             b.at(OUTLINE).children = {PARA_A, PARA_A};
         },
         ModelKind::RepeatedCanvasOutlineObject},
        {"a paragraph is its own child",
         [](ElementRevision& b) { b.at(PARA_A).children = {PARA_A}; },
         ModelKind::RepeatedCanvasOutlineObject},
        {"a group holds itself",
         [](ElementRevision& b) {
             // A group yields no paragraph of its own, yet it must be recorded as visited too.
             // Otherwise following a group that holds itself would never end.
             b.add(EXTRA, Kind::OutlineGroup{}).children = {EXTRA};
             b.at(OUTLINE).children.push_back(EXTRA);
         },
         ModelKind::RepeatedCanvasOutlineObject},
        {"a cell holds its own table",
         [](ElementRevision& b) { b.at(CELL_PARA).contents = {TABLE}; },
         ModelKind::RepeatedCanvasParagraphContent},
        {"outline child is missing",
         [](ElementRevision& b) { b.at(OUTLINE).children.push_back(ABSENT); },
         ModelKind::MissingCanvasOutlineObject},
        {"paragraph style is missing",
         [](ElementRevision& b) { paragraph_kind(b, PARA_A).paragraph_style = ABSENT; },
         ModelKind::MissingCanvasParagraphStyle},
        {"paragraph style is a list",
         [](ElementRevision& b) { paragraph_kind(b, PARA_A).paragraph_style = LIST; },
         ModelKind::CanvasParagraphStyleHasTheWrongType},
        {"rich text style is a list",
         [](ElementRevision& b) {
             // The target is the same wrong object as in the paragraph style case, but a style
             // named by the rich text is reported with its own error kind.
             b.at(TEXT_A).kind.get<Kind::RichText>()->paragraph_style = LIST;
         },
         ModelKind::TextFormattingDoesNotReferenceAStyle},
        {"paragraph without content", [](ElementRevision& b) { b.at(PARA_A).contents.clear(); },
         ModelKind::ParagraphMustContainOneContentObject},
        {"paragraph with two contents",
         [](ElementRevision& b) {
             // The added text is valid in itself. The refusal comes from the count, since a
             // paragraph must name exactly one content object: none is refused above and two here.
             b.text(EXTRA, "more");
             b.at(PARA_A).contents.push_back(EXTRA);
         },
         ModelKind::ParagraphMustContainOneContentObject},
        {"two paragraphs share a content",
         [](ElementRevision& b) { b.at(PARA_B).contents = {TEXT_A}; },
         ModelKind::RepeatedCanvasParagraphContent},
        {"content is a paragraph met before",
         [](ElementRevision& b) { b.at(PARA_B).contents = {PARA_A}; },
         ModelKind::RepeatedCanvasParagraphContent},
        {"content is missing", [](ElementRevision& b) { b.at(PARA_A).contents = {ABSENT}; },
         ModelKind::MissingCanvasParagraphContent},
        {"date and time marks",
         [](ElementRevision& b) {
             // One text may carry a single role, either date or time, so two valid marks together
             // are refused.
             b.mark(TEXT_A, property::IS_TITLE_DATE_TRUE);
             b.mark(TEXT_A, property::IS_TITLE_TIME_TRUE);
         },
         ModelKind::PageDateFieldHasConflictingRoles},
        {"two time marks",
         [](ElementRevision& b) {
             // The same mark twice is refused as well, so the check has to count marks and not
             // merely compare the two roles.
             b.mark(TEXT_A, property::IS_TITLE_TIME_TRUE);
             b.mark(TEXT_A, property::IS_TITLE_TIME_TRUE);
         },
         ModelKind::PageDateFieldHasConflictingRoles},
        {"table rows absent", [](ElementRevision& b) { table_kind(b).rows.reset(); },
         ModelKind::TableDimensionsAreInconsistent},
        {"table rows disagree with its children",
         [](ElementRevision& b) { table_kind(b).rows = 2; },
         ModelKind::TableDimensionsAreInconsistent},
        {"table of no rows",
         [](ElementRevision& b) {
             // Count and children agree at zero, so it is not a mismatch that is refused here: a
             // table must have at least one row.
             table_kind(b).rows = 0;
             b.at(TABLE).children.clear();
         },
         ModelKind::TableDimensionsAreInconsistent},
        {"table columns absent", [](ElementRevision& b) { table_kind(b).columns.reset(); },
         ModelKind::TableDimensionsAreInconsistent},
        {"table columns disagree with its widths",
         [](ElementRevision& b) { table_kind(b).columns = 2; },
         ModelKind::TableDimensionsAreInconsistent},
        {"table of no columns",
         [](ElementRevision& b) {
             // As with the rows, zero columns and zero widths agree with each other and are still
             // refused.
             table_kind(b).columns = 0;
             table_kind(b).widths.clear();
         },
         ModelKind::TableDimensionsAreInconsistent},
        {"one lock for two columns",
         [](ElementRevision& b) {
             // Columns and widths agree at two, which leaves the single lock entry as the table's
             // fault. The row still has one cell for two columns, but the expected error is the
             // table's, so a table's own dimensions are checked before its rows.
             table_kind(b).columns = 2;
             table_kind(b).widths = {72.0F, 72.0F};
             table_kind(b).locked = {true};
         },
         ModelKind::TableDimensionsAreInconsistent},
        {"column width 35.5", [](ElementRevision& b) { table_kind(b).widths = {35.5F}; },
         ModelKind::TableDimensionsAreInconsistent},
        {"column width 35.9", [](ElementRevision& b) { table_kind(b).widths = {35.9F}; },
         ModelKind::TableDimensionsAreInconsistent},
        {"column width infinite", [inf](ElementRevision& b) { table_kind(b).widths = {inf}; },
         ModelKind::TableDimensionsAreInconsistent},
        {"column width NaN", [](ElementRevision& b) { table_kind(b).widths = {std::nanf("")}; },
         ModelKind::TableDimensionsAreInconsistent},
        {"a row twice",
         [](ElementRevision& b) {
             // The row count is raised to match the two entries. With the count left at 1 the
             // dimension check would refuse the table before the repeated row was noticed.
             table_kind(b).rows = 2;
             b.at(TABLE).children = {ROW, ROW};
         },
         ModelKind::RepeatedCanvasTableRow},
        {"row is missing", [](ElementRevision& b) { b.at(TABLE).children = {ABSENT}; },
         ModelKind::MissingCanvasTableRow},
        {"row with two cells in one column",
         [](ElementRevision& b) {
             // EXTRA has not been added, yet the expected error concerns dimensions and not a
             // missing cell: two cells are compared with one column before the cells are looked
             // up.
             b.at(ROW).children = {CELL, EXTRA};
         },
         ModelKind::TableRowDimensionsAreInconsistent},
        {"row is not a row", [](ElementRevision& b) { b.at(ROW).kind = Kind::Cell{}; },
         ModelKind::TableRowDimensionsAreInconsistent},
        {"two rows name one cell",
         [](ElementRevision& b) {
             // Two rows with one cell each satisfy every count, so the read goes through ROW and
             // then finds CELL again under the second row.
             table_kind(b).rows = 2;
             b.at(TABLE).children = {ROW, EXTRA};
             b.row(EXTRA, {CELL});
         },
         ModelKind::RepeatedCanvasTableCell},
        {"cell is missing", [](ElementRevision& b) { b.at(ROW).children = {ABSENT}; },
         ModelKind::MissingCanvasTableCell},
        {"cell without paragraphs", [](ElementRevision& b) { b.at(CELL).children.clear(); },
         ModelKind::TableCellHasNoParagraphs},
        {"childless non-cell",
         [](ElementRevision& b) {
             // The object is both childless and of the wrong kind. The expected error shows that
             // the lack of children is reported first; the next case keeps the children and gets
             // the error about the kind.
             b.at(CELL).children.clear();
             b.at(CELL).kind = Kind::Row{};
         },
         ModelKind::TableCellHasNoParagraphs},
        {"cell is not a cell", [](ElementRevision& b) { b.at(CELL).kind = Kind::Outline{}; },
         ModelKind::TableRowContainsAnInvalidCell},
        {"cell paragraph met before", [](ElementRevision& b) { b.at(CELL).children = {PARA_A}; },
         ModelKind::RepeatedCanvasOutlineObject},
        {"list is missing", [](ElementRevision& b) { paragraph_kind(b, PARA_A).lists = {ABSENT}; },
         ModelKind::MissingCanvasListOrTagDefinition},
        {"list names a tag definition",
         [](ElementRevision& b) { paragraph_kind(b, PARA_A).lists = {TAG_DEF}; },
         ModelKind::CanvasListOrTagDefinitionHasTheWrongType},
        {"paragraph tag names a list",
         [](ElementRevision& b) { b.at(PARA_A).tags = {tag_naming(LIST)}; },
         ModelKind::CanvasListOrTagDefinitionHasTheWrongType},
        {"text tag names a style",
         [](ElementRevision& b) { b.at(TEXT_A).tags = {tag_naming(STYLE)}; },
         ModelKind::CanvasListOrTagDefinitionHasTheWrongType},
        {"table tag is missing",
         [](ElementRevision& b) { b.at(TABLE).tags = {tag_naming(ABSENT)}; },
         ModelKind::MissingCanvasListOrTagDefinition},
        {"cell text tag names a list",
         [](ElementRevision& b) { b.at(CELL_TEXT).tags = {tag_naming(LIST)}; },
         ModelKind::CanvasListOrTagDefinitionHasTheWrongType},
        {"runs that leave the text",
         [](ElementRevision& b) { b.at(TEXT_A).kind.get<Kind::RichText>()->runs.front().end = 9; },
         ModelKind::TextRunExceedsText},
        {"picture data is missing",
         [](ElementRevision& b) {
             // Adding under TEXT_A puts a picture in place of the text, and PARA_A goes on naming
             // the same id. A picture with no container at all is accepted elsewhere in these
             // tests; only a container that cannot be found is refused.
             Kind::Image image;
             image.container = ABSENT;
             b.add(TEXT_A, image);
         },
         ModelKind::MissingCanvasImageData},
        {"ink data is missing",
         [](ElementRevision& b) {
             // Replaces the text inside the cell, so the error has to travel out through the cell,
             // row and table to the outline's result.
             Kind::Ink ink;
             ink.data = ABSENT;
             b.add(CELL_TEXT, ink);
         },
         ModelKind::MissingInkData},
    };
    for (const auto& c : cases) {
        // Adds the case name to failure messages, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        c.change(b);
        const auto got = read(b).result;
        if (!c.expected) {
            EXPECT_TRUE(got.has_value()) << got.error();
        } else {
            // Ends the whole test on failure, because error() may not be called on a result that
            // holds a value.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), (Error{*c.expected, 0}));
        }
    }
}

// Levels add up along the path from the outline, and paragraphs come out depth first, each parent
// ahead of its children. A top-level paragraph has no parent: the outline's id is not reported as
// one.
TEST(ReadParagraphs, LevelsParentsAndDocumentOrder) {
    ElementRevision b;
    const ExGuid a = id(20), a1 = id(21), a11 = id(22), a2 = id(23), next = id(24);
    // The outline's own level is the base for everything below it, so a child of level 1 ends at 2
    // + 1 = 3.
    b.outline(OUTLINE, {a, next}).level = 2;
    b.paragraph(a, {id(30)}, {a1, a2}).level = 1;
    b.paragraph(a1, {id(31)}, {a11}).level = 1;
    b.paragraph(a11, {id(32)}).level = 3;
    // With no level set it adds nothing and stays at its parent's 3, although it is still a child
    // of that paragraph.
    b.paragraph(a2, {id(33)});
    b.paragraph(next, {id(34)}).level = 1;
    for (std::uint32_t n = 30; n <= 34; ++n) b.text(id(n), "t" + std::to_string(n));

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    struct Want {
        ExGuid id;
        std::optional<ExGuid> parent;
        std::uint32_t level;
    };
    // Worked through: a is 2 + 1 = 3, a1 is 3 + 1 = 4, a11 is 4 + 3 = 7, a2 is 3 + 0 = 3, and next
    // starts again from the outline with 2 + 1 = 3.
    const Want want[] = {
        {a, std::nullopt, 3}, {a1, a, 4}, {a11, a1, 7}, {a2, a, 3}, {next, std::nullopt, 3}};
    // Checked with ASSERT because the loop below indexes the result by the length of the expected
    // list.
    ASSERT_EQ(got->paragraphs.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got->paragraphs[i].id, want[i].id);
        EXPECT_EQ(got->paragraphs[i].parent, want[i].parent);
        EXPECT_EQ(got->paragraphs[i].level, want[i].level);
    }
    // Index 2 is a11, whose content has id 32, so this ties the content to the right paragraph as
    // well as the order.
    EXPECT_EQ(text_of(got->paragraphs[2]).text.text, "t32");

    // An outline without children is valid and reads as an empty result, unlike a table cell
    // without paragraphs, which is refused.
    ElementRevision empty;
    empty.outline(OUTLINE, {});
    const auto none = read(empty).result;
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->paragraphs.empty());
    EXPECT_TRUE(none->unsupported.empty());
}

TEST(ReadParagraphs, LongOutlinesWithTablesInsideKeepEveryParagraphInPlace) {
    // More paragraphs than any first guess of room, some with children, and in the middle a
    // table whose cell holds more again, read while the outline's own are half done.
    ElementRevision b;
    // The outline ends up with 600 paragraphs: 300 at the top, and three more under each of the
    // 100 whose index divides by 3. The cell holds another 200.
    constexpr std::uint32_t OUTER = 300, INNER = 200;
    std::vector<ExGuid> top;
    struct Want {
        ExGuid id;
        std::optional<ExGuid> parent;
        std::uint32_t level;
    };
    std::vector<Want> outer_want;
    std::vector<Want> inner_want;
    // Runs upwards without a reset, so every object gets its own id, well above the fixed
    // constants.
    std::uint32_t next = 2000;
    const ExGuid table = id(next++), row = id(next++), cell = id(next++);
    std::vector<ExGuid> cell_children;
    for (std::uint32_t i = 0; i < INNER; ++i) {
        const ExGuid paragraph = id(next++), text = id(next++);
        b.paragraph(paragraph, {text});
        b.text(text, "inner " + std::to_string(i));
        cell_children.push_back(paragraph);
        // Cell paragraphs start afresh at level 0 with no parent; they do not hang under the
        // paragraph that holds the table.
        inner_want.push_back({paragraph, std::nullopt, 0});
    }
    for (std::uint32_t i = 0; i < OUTER; ++i) {
        const ExGuid paragraph = id(next++), text = id(next++);
        top.push_back(paragraph);
        // Index 150 also divides by 3, so the paragraph with the table has children of its own.
        // The read must return from the 200 cell paragraphs and carry on with those children in
        // the right place.
        if (i == OUTER / 2) {
            b.paragraph(paragraph, {table});
            b.table(table, {72.0F}, {row});
            b.row(row, {cell});
            b.cell(cell, cell_children);
        } else {
            b.paragraph(paragraph, {text});
            b.text(text, "outer " + std::to_string(i));
        }
        // Pushed before the children below, because the expected list has to follow reading order.
        outer_want.push_back({paragraph, std::nullopt, 0});
        if (i % 3 == 0) {
            // Two children, the second with one of its own.
            const ExGuid child = id(next++), grandchild = id(next++), second = id(next++);
            b.at(paragraph).children = {child, second};
            // Uses next without advancing it; the line after adds the text under that same number
            // and only then moves on.
            b.paragraph(child, {id(next)});
            b.text(id(next++), "child");
            // Level 2 on top of a parent at 0 gives 2, and the grandchild, which sets no level,
            // stays at 2.
            b.paragraph(second, {id(next)}, {grandchild}).level = 2;
            b.text(id(next++), "second");
            b.paragraph(grandchild, {id(next)});
            b.text(id(next++), "grandchild");
            outer_want.push_back({child, paragraph, 0});
            outer_want.push_back({second, paragraph, 2});
            outer_want.push_back({grandchild, second, 2});
        }
    }
    b.outline(OUTLINE, top);

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    // An ASSERT inside a lambda leaves only the lambda, so a size mismatch in one list does not
    // keep the other from being checked.
    auto check = [](const std::vector<PageParagraph>& paragraphs, const std::vector<Want>& want) {
        ASSERT_EQ(paragraphs.size(), want.size());
        // The vector must fit exactly. A result with the right paragraphs but spare room left over
        // from growing fails here.
        EXPECT_EQ(paragraphs.capacity(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(paragraphs[i].id, want[i].id);
            EXPECT_EQ(paragraphs[i].parent, want[i].parent);
            EXPECT_EQ(paragraphs[i].level, want[i].level);
        }
    };
    check(got->paragraphs, outer_want);
    // Points into got, so it is valid only while got is alive and unchanged. Just one outer
    // paragraph holds a table, so the loop can find no more than one.
    const PageParagraph* holder = nullptr;
    for (const auto& paragraph : got->paragraphs) {
        if (paragraph.content.table() != nullptr) holder = &paragraph;
    }
    ASSERT_NE(holder, nullptr);
    check(holder->content.table()->rows.at(0).cells.at(0).paragraphs, inner_want);
    EXPECT_EQ(text_of(holder->content.table()->rows[0].cells[0].paragraphs.back()).text.text,
              "inner 199");
}

// Each tree but the last has two faults, and the expected error is the one met first in
// depth-first order. A read that checked that all objects exist before reading them would report
// the wrong one.
TEST(ReadParagraphs, TheFirstFaultInReadingOrderWins) {
    // Objects are looked for before they are read; what is missing is refused only where the read
    // reaches it, after what comes before it.
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> change;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"a broken paragraph before a missing one",
         [](ElementRevision& b) {
             // PARA_A is empty and the sibling after it is missing; the fault in PARA_A is reached
             // first.
             b.at(PARA_A).contents.clear();
             b.at(OUTLINE).children = {PARA_A, ABSENT};
         },
         ModelKind::ParagraphMustContainOneContentObject},
        {"a missing child before a broken paragraph",
         [](ElementRevision& b) {
             // The missing object is a child of PARA_A, and children are read before the next
             // sibling, so the read stops before it gets to the broken PARA_B.
             b.at(PARA_B).contents.clear();
             b.at(PARA_A).children = {ABSENT};
         },
         ModelKind::MissingCanvasOutlineObject},
        {"a broken child before a missing sibling of its parent",
         [](ElementRevision& b) {
             const ExGuid child = id(20);
             // Given no content, so it is broken one level below PARA_A, while the missing object
             // stands after PARA_A at the outline's level.
             b.paragraph(child, {});
             b.at(PARA_A).children = {child};
             b.at(OUTLINE).children = {PARA_A, ABSENT};
         },
         ModelKind::ParagraphMustContainOneContentObject},
        {"a broken cell paragraph before a missing outline child",
         [](ElementRevision& b) {
             // The table is read as part of PARA_B, so a fault deep in its cell comes ahead of the
             // outline's next child.
             b.at(CELL_PARA).contents.clear();
             b.at(OUTLINE).children = {PARA_A, PARA_B, ABSENT};
         },
         ModelKind::ParagraphMustContainOneContentObject},
        {"an ancestor as its own grandchild",
         [](ElementRevision& b) {
             // Forms the loop PARA_A, child, PARA_A. The child has valid content of its own, so
             // the read gets through it and is stopped by the second visit to PARA_A.
             const ExGuid child = id(20);
             b.paragraph(child, {id(21)}, {PARA_A});
             b.text(id(21), "child");
             b.at(PARA_A).children = {child};
         },
         ModelKind::RepeatedCanvasOutlineObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        c.change(b);
        const auto got = read(b).result;
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), (Error{c.kind, 0}));
    }
}

// Groups are looked through: they give no paragraph and never appear as a parent, but their level
// and format still apply to what they hold.
TEST(ReadParagraphs, OutlineGroupsLeaveTheirChildrenMarkedAsHeld) {
    ElementRevision b;
    const ExGuid top = id(20), group = id(21), inner1 = id(22), inner2 = id(23), nested = id(24),
                 loose = id(25);
    b.outline(OUTLINE, {top, loose});
    b.paragraph(top, {id(30)}, {group}).level = 1;
    auto& g = b.add(group, Kind::OutlineGroup{});
    g.children = {inner1, nested};
    g.level = 2;
    // Set on the outer group only, so that inner2 can get it solely by way of the nested group.
    g.format.edit().bold = true;
    b.paragraph(inner1, {id(31)}).level = 1;
    // A group inside the group, with nothing of its own.
    b.add(nested, Kind::OutlineGroup{}).children = {inner2};
    b.paragraph(inner2, {id(32)});
    b.paragraph(loose, {id(33)});
    for (std::uint32_t n = 30; n <= 33; ++n) b.text(id(n), "x");

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->paragraphs.size(), 4u);
    EXPECT_TRUE(got->unsupported.empty());
    const auto& p = got->paragraphs;
    EXPECT_EQ(p[0].id, top);
    // The group's children stand where the group stood, between top and loose.
    EXPECT_EQ(p[1].id, inner1);
    EXPECT_EQ(p[2].id, inner2);
    EXPECT_EQ(p[3].id, loose);
    // Under the top paragraph (level 1), through a group of level 2.
    EXPECT_EQ(p[1].parent, top);
    // The path adds 1 for top, 2 for the group and 1 for inner1 itself.
    EXPECT_EQ(p[1].level, 4u);
    EXPECT_EQ(p[2].parent, top);
    // The path adds 1 for top and 2 for the outer group; the nested group and inner2 have no level
    // and add nothing.
    EXPECT_EQ(p[2].level, 3u);
    EXPECT_EQ(p[1].format->bold, true);
    EXPECT_EQ(p[2].format->bold, true);
    // Read after the group, yet without its bold: a group's format must not leak into the siblings
    // that follow.
    EXPECT_EQ(p[3].format->bold, std::nullopt);
    // Held through a group, not through a paragraph: a child of a held paragraph is not.
    EXPECT_EQ(got->grouped, (std::vector<ExGuid>{inner1, inner2}));
}

// Checks that the record of paragraphs held by groups belongs to the nearest holder. What a group
// inside a cell holds is listed on that cell and not on the outline.
TEST(ReadParagraphs, OutlineGroupsInCellsMarkTheCellsParagraphs) {
    ElementRevision b = sample();
    const ExGuid group = id(20), held = id(21), under = id(22);
    // Replaces CELL_PARA, so the cell's only child is the group. That passes as a cell with
    // paragraphs because the group supplies them.
    b.at(CELL).children = {group};
    b.add(group, Kind::OutlineGroup{}).children = {held};
    b.paragraph(held, {id(23)}, {under});
    b.paragraph(under, {id(24)});
    b.text(id(23), "held");
    b.text(id(24), "under");

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_TRUE(got->grouped.empty());
    const auto* table = got->paragraphs.at(1).content.table();
    ASSERT_NE(table, nullptr);
    const TableCell& cell = table->rows.at(0).cells.at(0);
    ASSERT_EQ(cell.paragraphs.size(), 2u);
    // Both paragraphs belong to the cell, but under is a child of held, a paragraph, so it is not
    // listed.
    EXPECT_EQ(cell.grouped, (std::vector<ExGuid>{held}));
}

// An object that stands where a paragraph is expected does not make the read fail. It is listed
// with its id, type number and layout, and reading goes on behind it.
TEST(ReadParagraphs, ObjectsOutsideParagraphsAreUnsupported) {
    ElementRevision b;
    const ExGuid loose_text = id(20), loose_table = id(21), loose_picture = id(22), para = id(23),
                 under = id(24), group = id(25), in_group = id(26), odd_content = id(27);
    b.outline(OUTLINE, {loose_text, para, loose_table, group, loose_picture});
    b.text(loose_text, "loose");
    // Has no rows, which would be refused if the table were a paragraph's content. Standing loose
    // it is only listed, so its dimensions are not checked.
    b.table(loose_table, {72.0F}, {});
    b.add(loose_picture, Kind::Image{}).layout.edit().x = 3.0F;
    b.paragraph(para, {odd_content}, {under});
    b.add(odd_content, Kind::Author{});
    // The number passed here as the object's type must come back unchanged in the unsupported
    // entry.
    b.add(under, Kind::Unknown{}, 0x00060099);
    b.add(group, Kind::OutlineGroup{}).children = {in_group};
    b.add(in_group, Kind::Title{});

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->paragraphs.size(), 1u);
    // Unsupported content stands in the paragraph itself.
    EXPECT_EQ(std::get<Unsupported>(got->paragraphs[0].content.value),
              (Unsupported{odd_content, 0x00120001, {}}));
    document::Layout placed;
    placed.x = 3.0F;
    // The list is in reading order: under comes second because para's children are read before
    // loose_table. The group itself is not listed, only the object within it that cannot be read.
    const std::vector<Unsupported> want = {{loose_text, 0x0006000E, {}},
                                           {under, 0x00060099, {}},
                                           {loose_table, 0x00060022, {}},
                                           {in_group, 0x0006002C, {}},
                                           {loose_picture, 0x00060011, placed}};
    EXPECT_EQ(got->unsupported, want);
}

// For each property the paragraph's own value wins over its style's, and the style's over what
// comes from around it. The result is then the context for whatever lies further in.
TEST(ReadParagraphs, FormatsLayerParagraphOverStyleOverContext) {
    ElementRevision b = sample();
    b.at(OUTLINE).format.edit().font = "Calibri";
    b.at(PARA_A).format.edit().bold = true;
    auto& style = b.at(STYLE);
    style.format.edit().italic = true;
    // Competes with the outline's Calibri, so PARA_B shows the style winning while PARA_A, without
    // a style, keeps Calibri.
    style.format.edit().font = "Arial";
    style.format.edit().underline = true;
    paragraph_kind(b, PARA_B).paragraph_style = STYLE;
    // An explicit false has to override the style's true; treating false like an unset value would
    // leave the paragraph italic.
    b.at(PARA_B).format.edit().italic = false;
    // A child of B takes B's format as its context.
    b.at(PARA_B).children = {EXTRA};
    b.paragraph(EXTRA, {id(30)});
    b.text(id(30), "child");
    b.at(TABLE).format.edit().strike = true;
    b.at(CELL).format.edit().superscript = true;
    // The rich text's own format reaches its runs, not the paragraph.
    b.at(TEXT_A).format.edit().color = 7;

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    // PARA_A, PARA_B and EXTRA. The cell's paragraph is found in the table and not in this list.
    ASSERT_EQ(got->paragraphs.size(), 3u);
    const auto& a = got->paragraphs[0];
    EXPECT_EQ(a.format->bold, true);
    EXPECT_EQ(a.format->font, "Calibri");
    EXPECT_EQ(a.format->color, std::nullopt);
    ASSERT_EQ(text_of(a).text.spans.size(), 1u);
    EXPECT_EQ(text_of(a).text.spans[0].format->color, 7u);
    EXPECT_EQ(text_of(a).text.spans[0].format->font, "Calibri");

    const auto& b_para = got->paragraphs[1];
    EXPECT_EQ(b_para.style, STYLE);
    EXPECT_EQ(b_para.format->italic, false);
    EXPECT_EQ(b_para.format->font, "Arial");
    // EXTRA names no style. Its underline comes from the style of PARA_B, which shows that
    // children inherit the combined format and not just the parent's own.
    EXPECT_EQ(got->paragraphs[2].format->underline, true);
    EXPECT_EQ(got->paragraphs[2].parent, PARA_B);

    const Table* table = b_para.content.table();
    ASSERT_NE(table, nullptr);
    // Its format passes through PARA_B, the table and the cell: Arial from the first, strike from
    // the second and superscript from the third.
    const auto& cell_para = table->rows[0].cells[0].paragraphs.at(0);
    EXPECT_EQ(cell_para.format->superscript, true);
    EXPECT_EQ(cell_para.format->strike, true);
    EXPECT_EQ(cell_para.format->font, "Arial");
    // Bold was set on PARA_A, a sibling of the table's paragraph, and must not carry over.
    EXPECT_EQ(cell_para.format->bold, std::nullopt);
}

TEST(ReadParagraphs, RichTextStylesAndSpans) {
    ElementRevision b;
    const ExGuid styled = id(20), styled_text = id(21), empty = id(22), empty_text = id(23),
                 runs = id(24), runs_text = id(25), blank = id(26), blank_text = id(27),
                 run_style = id(28);
    b.outline(OUTLINE, {styled, empty, runs, blank});
    b.add(STYLE, Kind::Style{}).format.edit().underline = true;
    b.add(run_style, Kind::Style{}).format.edit().bold = true;
    // A style named by the rich text only.
    b.paragraph(styled, {styled_text});
    b.text(styled_text, "styled").kind.get<Kind::RichText>()->paragraph_style = STYLE;
    // No runs: one empty span of the text's format over its style over the paragraph's.
    b.paragraph(empty, {empty_text}).format.edit().italic = true;
    auto& no_runs = b.add(empty_text, Kind::RichText{});
    no_runs.kind.get<Kind::RichText>()->paragraph_style = STYLE;
    no_runs.format.edit().strike = true;
    // Two runs of one format make one span.
    b.paragraph(runs, {runs_text});
    auto& two = b.text(runs_text, "ab");
    // The two runs meet at 1 and have the same format, so they are expected back as a single span
    // that carries 2, for both characters.
    two.kind.get<Kind::RichText>()->runs = {{0, 1, std::nullopt, std::nullopt},
                                            {1, 2, std::nullopt, std::nullopt}};
    // Only empty runs: the last run's format wins.
    b.paragraph(blank, {blank_text});
    auto& empties = b.add(blank_text, Kind::RichText{});
    // The two runs differ only in the named style, so bold in the result can come only from the
    // second.
    empties.kind.get<Kind::RichText>()->runs = {{0, 0, std::nullopt, std::nullopt},
                                                {0, 0, run_style, std::nullopt}};

    // Kept whole because the checks need the definitions as well as the paragraphs.
    const auto read_back = read(b);
    const auto& got = read_back.result;
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->paragraphs.size(), 4u);
    const auto& p = got->paragraphs;

    EXPECT_EQ(p[0].style, STYLE);
    // The paragraph reports the style its text names, but that style's format applies to the text
    // alone and leaves the paragraph's format as it was.
    EXPECT_EQ(p[0].format->underline, std::nullopt);
    ASSERT_TRUE(read_back.definitions.contains(STYLE));
    EXPECT_EQ(read_back.definitions.at(STYLE).format->underline, true);
    EXPECT_TRUE(read_back.definitions.at(STYLE).kind.is<Kind::Style>());
    // A style named only by a run affects the span's format but is not stored among the
    // definitions.
    EXPECT_FALSE(read_back.definitions.contains(run_style));

    Format empty_format;
    empty_format.strike = true;
    empty_format.underline = true;
    empty_format.italic = true;
    // An empty text still has one span, of length 0, so its format is not lost. Strike comes from
    // the text, underline from its style and italic from the paragraph.
    EXPECT_EQ(text_of(p[1]).text, (text::Paragraph{"", {{0, empty_format}}}));
    EXPECT_EQ(p[1].style, STYLE);

    EXPECT_EQ(text_of(p[2]).text, (text::Paragraph{"ab", {{2, Format{}}}}));

    Format bold;
    bold.bold = true;
    EXPECT_EQ(text_of(p[3]).text, (text::Paragraph{"", {{0, bold}}}));
}

TEST(ReadParagraphs, DateAndTimeMarks) {
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> mark;
        std::optional<DateField> want;
    };
    // In the last case the top bit of the property id is cleared, which makes it a different id,
    // so no date field may be read from it.
    const Case cases[] = {
        {"none", [](ElementRevision&) {}, std::nullopt},
        {"date", [](ElementRevision& b) { b.mark(TEXT_A, property::IS_TITLE_DATE_TRUE); },
         DateField::Date},
        {"time", [](ElementRevision& b) { b.mark(TEXT_A, property::IS_TITLE_TIME_TRUE); },
         DateField::Time},
        // A property of that id with a value is not a mark.
        {"valued", [](ElementRevision& b) { b.u32(TEXT_A, property::IS_TITLE_DATE_TRUE, 1); },
         std::nullopt},
        {"false flag",
         [](ElementRevision& b) { b.mark(TEXT_A, property::IS_TITLE_DATE_TRUE & 0x7FFFFFFF); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        c.mark(b);
        const auto got = read(b).result;
        ASSERT_TRUE(got.has_value()) << got.error();
        // A property that is not a mark leaves the field empty, and the paragraph still reads
        // without an error.
        EXPECT_EQ(text_of(got->paragraphs[0]).date_field, c.want);
    }
}

// Definitions are gathered from the paragraph, its text and the table alike into one map, keyed by
// the object's id.
TEST(ReadParagraphs, DefinitionsOfListsTagsAndStyles) {
    ElementRevision b = sample();
    const ExGuid list2 = id(20), tag2 = id(21), tag3 = id(22);
    b.add(list2, Kind::List{}).format.edit().font = "Symbol";
    b.add(tag2, Kind::TagDefinition{});
    b.add(tag3, Kind::TagDefinition{});
    paragraph_kind(b, PARA_A).lists = {list2, LIST};
    b.at(PARA_A).tags = {tag_naming(TAG_DEF)};
    b.at(TEXT_A).tags = {tag_naming(tag2)};
    b.at(TABLE).tags = {tag_naming(tag3)};
    // Ten paragraphs of one style under the first.
    for (std::uint32_t n = 0; n < 10; ++n) {
        // Paragraphs get ids 100 to 109 and their texts 200 to 209, so the two ranges do not meet.
        b.at(PARA_A).children.push_back(id(100 + n));
        b.paragraph(id(100 + n), {id(200 + n)});
        paragraph_kind(b, id(100 + n)).paragraph_style = STYLE;
        b.text(id(200 + n), "x");
    }

    const auto read_back = read(b);
    ASSERT_TRUE(read_back.result.has_value()) << read_back.result.error();
    const auto& definitions = read_back.definitions;
    // Two lists, three tag definitions and one style. The ten paragraphs that share STYLE add a
    // single entry between them.
    EXPECT_EQ(definitions.size(), 6u);
    // Compares the position of the kind among its alternatives, which lets one loop check lists,
    // tags and styles without naming each type.
    for (const auto& [key, kind] :
         std::vector<std::pair<ExGuid, std::size_t>>{{LIST, Kind(Kind::List{}).index()},
                                                     {list2, Kind(Kind::List{}).index()},
                                                     {TAG_DEF, Kind(Kind::TagDefinition{}).index()},
                                                     {tag2, Kind(Kind::TagDefinition{}).index()},
                                                     {tag3, Kind(Kind::TagDefinition{}).index()},
                                                     {STYLE, Kind(Kind::Style{}).index()}}) {
        ASSERT_TRUE(definitions.contains(key)) << key;
        EXPECT_EQ(definitions.at(key).kind.index(), kind) << key;
    }
    EXPECT_EQ(definitions.at(list2).format->font, "Symbol");
    const auto& first = read_back.result->paragraphs.front();
    // The order in which the paragraph names its lists is kept.
    EXPECT_EQ(first.lists, (std::vector<ExGuid>{list2, LIST}));
    // Tags on the paragraph and tags on its text stay separate, each with the object that carried
    // them.
    EXPECT_EQ(first.tags, b.at(PARA_A).tags);
    EXPECT_EQ(text_of(first).tags, b.at(TEXT_A).tags);
}

// The flag tells define which kind the id has to be: true for a list, false for a tag definition.
TEST(ReadParagraphs, DefineStoresOrReplacesOneDefinition) {
    ElementRevision b = sample();
    b.at(LIST).format.edit().bold = true;
    Definitions definitions;
    // An outdated entry with an empty format. Finding bold afterwards proves that define replaced
    // it and did not keep what was already there.
    definitions[LIST] = Definition{Kind::List{}, Format{}};
    ASSERT_TRUE(define(b.revision().elements, LIST, true, definitions).has_value());
    EXPECT_EQ(definitions.at(LIST).format->bold, true);
    ASSERT_TRUE(define(b.revision().elements, TAG_DEF, false, definitions).has_value());
    EXPECT_EQ(definitions.size(), 2u);

    EXPECT_EQ(define(b.revision().elements, TAG_DEF, true, definitions).error(),
              (Error{ModelKind::CanvasListOrTagDefinitionHasTheWrongType, 0}));
    // A style may be stored as a definition during a read, but it is not accepted where a tag
    // definition is asked for.
    EXPECT_EQ(define(b.revision().elements, STYLE, false, definitions).error(),
              (Error{ModelKind::CanvasListOrTagDefinitionHasTheWrongType, 0}));
    EXPECT_EQ(define(b.revision().elements, ABSENT, false, definitions).error(),
              (Error{ModelKind::MissingCanvasListOrTagDefinition, 0}));
}

// PARA_A gets its media from its text. PARA_B carries media itself while its table has none, so it
// must read back empty.
TEST(ReadParagraphs, MediaComesFromTheContentAndCollapseFromState1) {
    ElementRevision b = sample();
    const Guid recording = testing::guid_of(9);
    b.at(TEXT_A).media = {recording};
    b.at(TEXT_A).media_time = 1500;
    b.at(PARA_B).media = {testing::guid_of(10)};
    b.at(PARA_B).media_time = 3;
    paragraph_kind(b, PARA_A).collapse_state = 1;
    // Only the value 1 counts as collapsed; another non-zero value does not.
    paragraph_kind(b, PARA_B).collapse_state = 2;

    const auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->paragraphs[0].media, (MediaIndex{{recording}, 1500}));
    EXPECT_TRUE(got->paragraphs[0].collapsed);
    EXPECT_EQ(got->paragraphs[1].media, MediaIndex{});
    EXPECT_FALSE(got->paragraphs[1].collapsed);
}

TEST(ReadParagraphs, TablesWithColumnsRowsAndCells) {
    ElementRevision b = sample();
    const ExGuid row2 = id(20), cell12 = id(21), cell21 = id(22), cell22 = id(23);
    // Held across all the objects added below and used again for the second read, so it relies on
    // the builder not moving its elements when more are added.
    auto& table = table_kind(b);
    table.rows = 2;
    table.columns = 2;
    // 36.0 is accepted as a width, whereas the refusal cases reject 35.9, so the lower limit
    // itself is allowed.
    table.widths = {36.0F, 72.0F};
    table.borders = false;
    b.at(TABLE).children = {ROW, row2};
    b.at(TABLE).layout.edit().max_width = 200.0F;
    b.at(ROW).children = {CELL, cell12};
    b.row(row2, {cell21, cell22});
    // Paragraphs take 30, 32 and 34 and their texts the number after each, so the text in cell22
    // is "c34".
    std::uint32_t n = 30;
    for (const auto& cell : {cell12, cell21, cell22}) {
        b.cell(cell, {id(n)});
        b.paragraph(id(n), {id(n + 1)});
        b.text(id(n + 1), "c" + std::to_string(n));
        n += 2;
    }
    auto& cell_kind = *b.at(CELL).kind.get<Kind::Cell>();
    cell_kind.shading = 0x00FF00;
    cell_kind.indents = {4.5F};
    b.at(CELL).layout.edit().y = 1.0F;
    // A picture directly in a cell, not inside a paragraph, is listed as unsupported on that cell,
    // while the cell's paragraph is read as usual.
    b.at(CELL).children.push_back(EXTRA);
    b.add(EXTRA, Kind::Image{});

    auto got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->paragraphs.size(), 2u);
    // Points into got, as do the references taken from it below, so none of them may be used once
    // got is assigned again.
    const Table* read_table = got->paragraphs[1].content.table();
    ASSERT_NE(read_table, nullptr);
    EXPECT_EQ(read_table->id, TABLE);
    // The table has no list of locks, which reads as every column unlocked.
    EXPECT_EQ(read_table->columns, (std::vector<TableColumn>{{36.0F, false}, {72.0F, false}}));
    EXPECT_EQ(read_table->borders, false);
    EXPECT_EQ(read_table->layout.max_width, 200.0F);
    ASSERT_EQ(read_table->rows.size(), 2u);
    EXPECT_EQ(read_table->rows[0].id, ROW);
    EXPECT_EQ(read_table->rows[1].id, row2);
    const auto& first = read_table->rows[0].cells;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, CELL);
    EXPECT_EQ(first[0].shading, 0x00FF00u);
    EXPECT_EQ(first[0].indents, std::vector<float>{4.5F});
    EXPECT_EQ(first[0].layout.y, 1.0F);
    EXPECT_EQ(first[0].unsupported, (std::vector<Unsupported>{{EXTRA, 0x00060011, {}}}));
    EXPECT_EQ(text_of(first[0].paragraphs.at(0)).text.text, "in the cell");
    EXPECT_EQ(text_of(read_table->rows[1].cells[1].paragraphs.at(0)).text.text, "c34");
    // Cell paragraphs start at the top of their cell.
    EXPECT_EQ(first[1].paragraphs.at(0).parent, std::nullopt);

    // With locks given there must be one for each column, and they are matched to the widths by
    // position.
    table.locked = {true, false};
    got = read(b).result;
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->paragraphs[1].content.table()->columns,
              (std::vector<TableColumn>{{36.0F, true}, {72.0F, false}}));
}

// Tables nested `levels` deep, each in the one cell of the table around it.
ElementRevision nested_tables(std::uint32_t levels) {
    // Each level takes five numbers, of which the first four are used: paragraph, table, row and
    // cell. For one level these are 1000 to 1003, and the innermost paragraph and its text are
    // 1005 and 1006.
    ElementRevision b;
    b.outline(OUTLINE, {id(1000)});
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t at = 1000 + 5 * i;
        b.paragraph(id(at), {id(at + 1)});
        b.table(id(at + 1), {40.0F}, {id(at + 2)});
        b.row(id(at + 2), {id(at + 3)});
        // Names the first number of the next level. For the last level that is the paragraph added
        // after the loop.
        b.cell(id(at + 3), {id(at + 5)});
    }
    const std::uint32_t last = 1000 + 5 * levels;
    b.paragraph(id(last), {id(last + 1)});
    b.text(id(last + 1), "deepest");
    return b;
}

TEST(ReadParagraphs, TablesNestSixtyFourDeep) {
    // The builder is a temporary that is gone after this statement, so the result has to own its
    // texts and tables and must not point back into the revision.
    const auto deepest = read(nested_tables(64)).result;
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    const PageParagraph* paragraph = &deepest->paragraphs.at(0);
    std::size_t depth = 0;
    // Goes one table further in on each turn and stops when the content is no longer a table,
    // which leaves paragraph at the innermost text.
    while (const Table* table = paragraph->content.table()) {
        paragraph = &table->rows.at(0).cells.at(0).paragraphs.at(0);
        ++depth;
    }
    EXPECT_EQ(depth, 64u);
    EXPECT_EQ(text_of(*paragraph).text.text, "deepest");

    // One table more than the limit is refused as an error; the outer 64 are not returned in part.
    const auto too_deep = read(nested_tables(65)).result;
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), (Error{ModelKind::TablesAreNestedTooDeeply, 0}));

    // The depth a caller hands in counts the tables around the outline or cell.
    const ElementRevision one = nested_tables(1);
    const Element& outline = one.revision().elements.at(OUTLINE);
    // The revision holds one table, so 63 around it makes 64 and passes, while 64 makes 65 and is
    // refused. At the largest value, adding 1 would wrap round to 0 and appear shallow, so the
    // check must not depend on that sum.
    for (const auto& [around, refused] : {std::pair<std::uint64_t, bool>{63, false},
                                          {64, true},
                                          {std::numeric_limits<std::uint64_t>::max(), true}}) {
        // Fresh on each turn, because a Visited from the turn before would already hold the
        // objects of this same outline.
        Definitions definitions;
        Visited visited;
        const auto got =
            read_paragraphs(one.revision(), outline, Format{}, definitions, visited, around);
        EXPECT_EQ(got.has_value(), !refused) << around;
    }
}

// Each of the three takes the place of a text as a paragraph's content, at the top level or within
// a cell, and its tags have to reach the definitions just as a text's do.
TEST(ReadParagraphs, PicturesAttachmentsAndDrawingsAsContent) {
    ElementRevision b = sample();
    const ExGuid picture_tag = id(20), file_tag = id(21);
    b.add(picture_tag, Kind::TagDefinition{});
    b.add(file_tag, Kind::TagDefinition{});
    Kind::Image image;
    image.alt = "a cat";
    // Replaces the text under the same id, so PARA_A needs no change to have a picture as its
    // content.
    b.add(TEXT_A, image).tags = {tag_naming(picture_tag)};
    Kind::Attachment attachment;
    attachment.filename = "notes.txt";
    b.add(CELL_TEXT, attachment).tags = {tag_naming(file_tag)};
    b.at(OUTLINE).children.push_back(EXTRA);
    b.paragraph(EXTRA, {id(30)});
    // Names no data, which is accepted; only data that is named but cannot be found is refused.
    b.add(id(30), Kind::Ink{});

    const auto read_back = read(b);
    ASSERT_TRUE(read_back.result.has_value()) << read_back.result.error();
    const auto& p = read_back.result->paragraphs;
    ASSERT_EQ(p.size(), 3u);
    // get_if gives null when the content is of another type, so each pointer is asserted before
    // its fields are read.
    const auto* picture = p[0].content.get_if<Image>();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->id, TEXT_A);
    EXPECT_EQ(picture->alt, "a cat");
    const auto* file =
        p[1].content.table()->rows[0].cells[0].paragraphs[0].content.get_if<Attachment>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "notes.txt");
    const auto* drawing = p[2].content.get_if<ink::Ink>();
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->id, id(30));
    EXPECT_TRUE(read_back.definitions.contains(picture_tag));
    EXPECT_TRUE(read_back.definitions.contains(file_tag));
}

}  // namespace
}  // namespace onestore::page

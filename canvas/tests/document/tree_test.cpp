// The document tree: leaf numbering over tables, lookups of cells and containers, and the rules
// every document and every edit's new paragraphs meet.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::document {
namespace {

using namespace canvas::testing;
using Kind = EditError::Kind;

// NaN is false in every ordered comparison, so it tests that widths and sizes are checked for
// being numbers, not just for being too small.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Infinity is above any lower limit, so a minimum width alone does not keep it out.
constexpr float INF = std::numeric_limits<float>::infinity();

// It is for nodes that are expected to be valid. Tests that expect a refusal use refusal() below,
// which records no failure.
TextDocument make(std::vector<PageParagraph> nodes) {
    auto doc = TextDocument::from_nodes(std::move(nodes));
    EXPECT_TRUE(doc.has_value()) << doc.error();
    return doc ? std::move(*doc) : TextDocument{};
}

// An accepted document answers empty, so one comparison covers both outcomes and a table of cases
// can hold either.
std::optional<Kind> refusal(std::vector<PageParagraph> nodes) {
    auto doc = TextDocument::from_nodes(std::move(nodes));
    if (doc) return std::nullopt;
    return doc.error().kind;
}

// text, a table of two cells of one paragraph each, text
std::vector<PageParagraph> text_table_text() {
    // The three nodes hold four leaves: a 0, b 1, c 2 and d 3.
    return {para(1, "a"), table_node(10, {{{para(20, "b")}, {para(21, "c")}}}), para(2, "d")};
}

TEST(DocumentTree, StartsCountLeavesThroughCells) {
    const auto doc = make(text_table_text());
    // Each entry is the number of leaves before that node, and the last is the total. The table
    // starts at 1 and holds two leaves, so "d" starts at 3.
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1, 3, 4}));
    EXPECT_EQ(doc.tables(), (std::vector<std::uint64_t>{1}));
    // Leaf 2 lies from 1 up to 3, within the table, and one leaf into it, which is the second
    // cell.
    const auto second_cell = doc.leaf(2);
    ASSERT_TRUE(second_cell);
    EXPECT_EQ(second_cell->container, cell_id(10, 0, 1));
    // The position counts within the cell, so it is 0 here although the leaf number is 2.
    EXPECT_EQ(second_cell->position, 0U);
    EXPECT_EQ(second_cell->paragraph->id, id(21));
    EXPECT_EQ(doc.leaf(3)->paragraph->id, id(2));
    // Leaf 4 is one past the last and equals the total, the nearest number that must still answer
    // nothing.
    EXPECT_FALSE(doc.leaf(4));
    EXPECT_FALSE(doc.leaf(99));
    EXPECT_EQ(doc.paragraph(99), nullptr);
    EXPECT_EQ(doc.paragraph(1)->text, "b");
    ASSERT_EQ(doc.paragraphs().size(), 4U);
    EXPECT_EQ(doc.text_nodes()[3]->id, id(2));
}

TEST(DocumentTree, AWholeTableDocumentHasItsLeavesInTheCells) {
    const auto doc = make({table_node(10, {{{para(20, "b")}}})});
    const auto first = doc.leaf(0);
    ASSERT_TRUE(first);
    // The document begins with a table, so even the first leaf names a cell as its container and
    // not the top level.
    EXPECT_EQ(first->container, cell_id(10, 0, 0));
    EXPECT_EQ(first->position, 0U);
}

TEST(DocumentTree, APictureTakesNoLeafIndex) {
    const auto doc = make({para(1, "a"), picture_node(3, onestore::page::Size{10, 10}), para(2, "b")});
    // The picture and "b" share the start 1, because the picture adds no leaf. A lookup of leaf 1
    // has to pass over the picture and find the text after it.
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1, 1, 2}));
    EXPECT_EQ(doc.leaf(1)->paragraph->id, id(2));
}

TEST(DocumentTree, CrossesTable) {
    const auto doc = make(text_table_text());
    EXPECT_EQ(doc.crosses_table(0, 0), false);
    EXPECT_EQ(doc.crosses_table(0, 3), true);  // a table between two top-level leaves
    EXPECT_EQ(doc.crosses_table(0, 1), true);  // top level and a cell
    EXPECT_EQ(doc.crosses_table(1, 2), true);  // two cells of one table
    EXPECT_EQ(doc.crosses_table(1, 1), false);
    // A leaf that does not exist is an error and not a false, which would read as a range without
    // tables.
    EXPECT_EQ(doc.crosses_table(0, 9).error().kind, Kind::InvalidRange);
    const auto plain = make({para(1, "a"), para(2, "b")});
    EXPECT_EQ(plain.crosses_table(0, 1), false);
}

TEST(DocumentTree, CrossesTableOfALeafWithItselfIsFalse) {
    const auto doc = make({para(1, "a"), para(2, "b")});
    EXPECT_EQ(doc.crosses_table(0, 0), false);
}

TEST(DocumentTree, RootAndNestedContainer) {
    auto inner = table_node(100, {{{para(120, "x")}}});
    const auto doc =
        make({para(1, "a"), table_node(10, {{{para(20, "b"), std::move(inner)}}})});
    // The answer is the position of the top-level node that contains the cell. The nested cell
    // therefore also gives 1, the outer table, and not its place within the outer cell.
    EXPECT_EQ(doc.root(cell_id(10, 0, 0)), 1U);
    EXPECT_EQ(doc.root(cell_id(100, 0, 0)), 1U);
    // The id exists but belongs to a paragraph. Only cells are containers, so it is refused just
    // like an id that names nothing.
    EXPECT_EQ(doc.root(id(1)).error().kind, Kind::InvalidRange);
    EXPECT_EQ(doc.root(id(4242)).error().kind, Kind::InvalidRange);
    EXPECT_EQ(doc.nested_container(id(1)).error().kind, Kind::InvalidRange);
    // No id means the document itself, at depth 0. Each table on the way down adds one, so the
    // nested cell has depth 2.
    const auto top = doc.nested_container(std::nullopt);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->depth, 0U);
    EXPECT_EQ(top->paragraphs.size(), 2U);
    EXPECT_EQ(doc.nested_container(cell_id(10, 0, 0))->depth, 1U);
    const auto nested = doc.nested_container(cell_id(100, 0, 0));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->depth, 2U);
    EXPECT_EQ(nested->paragraphs.front().id, id(120));
}

// Tables nested `depth` deep: the innermost cells sit at that depth.
PageParagraph nested(std::size_t depth) {
    // A depth of 0 would skip the loop and give the bare paragraph. Each turn wraps the result so
    // far, so the last table made, with id 10000, is the outermost.
    PageParagraph inside = para(1, "deep");
    for (std::size_t d = depth; d > 0; --d)
        inside = table_node(static_cast<std::uint32_t>(10000 * d), {{{std::move(inside)}}});
    return inside;
}

TEST(DocumentTree, TablesNestSixtyFourDeep) {
    // The limit is inclusive: cells at depth 64 are accepted and one more level is not.
    EXPECT_EQ(refusal({nested(64)}), std::nullopt);
    EXPECT_EQ(refusal({nested(65)}), Kind::InvalidStructure);
}

TEST(DocumentTree, EmptyInputIsRefused) {
    EXPECT_EQ(refusal({}), Kind::InvalidRange);
    EXPECT_EQ(TextDocument::create({}).error().kind, Kind::InvalidRange);
    // One paragraph is made for each text, so two texts give two leaves.
    const auto made = TextDocument::create({rich("a"), rich("b")});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->leaf_count(), 2U);
}

struct TableCase {
    const char* name;
    std::size_t columns;
    // The width is used for all columns of the case's table.
    float width;
    std::optional<Kind> expected;
};

TEST(DocumentTree, TableRules) {
    // The pairs sit on the two limits: 255 columns pass and 256 fail, 36 is wide enough and 35.9
    // is not.
    const TableCase cases[] = {
        {"255 columns of 36", 255, 36.0F, std::nullopt},
        {"256 columns", 256, 36.0F, Kind::InvalidStructure},
        {"a width of 35.9", 2, 35.9F, Kind::InvalidStructure},
        {"an infinite width", 2, INF, Kind::InvalidStructure},
        {"a NaN width", 2, NaN, Kind::InvalidStructure},
    };
    for (const auto& c : cases) {
        // One row with a cell for each column, each holding one paragraph. The ids count up from
        // 20000, since a repeated id would be refused for the wrong reason.
        std::vector<std::vector<PageParagraph>> row;
        for (std::size_t i = 0; i < c.columns; ++i)
            row.push_back({para(static_cast<std::uint32_t>(20000 + i), "x")});
        EXPECT_EQ(refusal({table_node(10, {std::move(row)}, c.width)}), c.expected) << c.name;
    }
    auto short_row = table_node(10, {{{para(20, "a")}, {para(21, "b")}}, {{para(22, "c")}, {para(23, "d")}}});
    // The second row now has one cell for two columns. The first row is still right, so each row
    // has to be checked.
    short_row.content.table()->rows[1].cells.pop_back();
    EXPECT_EQ(refusal({short_row}), Kind::InvalidStructure);
    auto no_rows = table_node(10, {{{para(20, "a")}}});
    no_rows.content.table()->rows.clear();
    EXPECT_EQ(refusal({no_rows}), Kind::InvalidStructure);
    auto empty_cell = table_node(10, {{{para(20, "a")}}});
    // A cell without paragraphs is reported as InvalidRange, the same kind as a document without
    // nodes, and not as InvalidStructure.
    empty_cell.content.table()->rows[0].cells[0].paragraphs.clear();
    EXPECT_EQ(refusal({empty_cell}), Kind::InvalidRange);
    auto unsupported = table_node(10, {{{para(20, "a")}}});
    // The cell's paragraph is valid, but a single entry in its unsupported list is enough to
    // refuse the whole document.
    unsupported.content.table()->rows[0].cells[0].unsupported.push_back({});
    EXPECT_EQ(refusal({unsupported}), Kind::UnsupportedContent);
}

TEST(DocumentTree, PictureSizes) {
    using onestore::page::Size;
    struct Case {
        const char* name;
        PageParagraph picture;
        std::optional<Kind> expected;
    };
    // The arguments after the id are the size, the max width and the max height. A picture needs
    // either a size or both limits: a max width of 10 alone is refused. A limit that is given must
    // also be valid, so a max width of 0 fails in spite of a good size.
    const Case cases[] = {
        {"a max width of 0", picture_node(3, Size{10, 10}, 0.0F), Kind::UnsupportedContent},
        {"neither a max height nor a size", picture_node(3, std::nullopt, 10.0F),
         Kind::UnsupportedContent},
        {"a size alone", picture_node(3, Size{10, 10}), std::nullopt},
        {"limits alone", picture_node(3, std::nullopt, 10.0F, 12.0F), std::nullopt},
        {"a NaN height", picture_node(3, Size{10, NaN}), Kind::UnsupportedContent},
        {"a negative width", picture_node(3, Size{-1, 10}), Kind::UnsupportedContent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal({para(1, "a"), c.picture}), c.expected) << c.name;
}

TEST(DocumentTree, LevelsAndParents) {
    struct Case {
        const char* name;
        std::vector<PageParagraph> nodes;
        std::optional<Kind> expected;
    };
    // A parent has to come earlier, in the same container and at a lower level. The failing cases
    // each break one of these: equal levels, the wrong order, and a child in a cell whose parent
    // is at the top level.
    const Case cases[] = {
        {"a child under its parent", {para(1, "a"), para(2, "b", 2, 1)}, std::nullopt},
        {"level 0", {para(1, "a", 0)}, Kind::InvalidStructure},
        {"a parent at the child's level", {para(1, "a"), para(2, "b", 1, 1)},
         Kind::InvalidStructure},
        {"a parent after its child", {para(2, "b", 2, 1), para(1, "a")}, Kind::InvalidStructure},
        {"a parent in another container",
         {para(1, "a"), table_node(10, {{{para(20, "b", 2, 1)}}})}, Kind::InvalidStructure},
        {"a repeated paragraph id", {para(1, "a"), para(1, "b")}, Kind::InvalidStructure},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.nodes), c.expected) << c.name;
}

TEST(DocumentTree, ARowIdIsOneOfTheDocumentsIds) {
    auto table = table_node(10, {{{para(20, "b")}}});
    // The id already belongs to the paragraph "a". Rows have no ids apart from the others, so the
    // clash is found across kinds.
    table.content.table()->rows[0].id = id(1);
    EXPECT_EQ(refusal({para(1, "a"), table}), Kind::InvalidStructure);
}

TEST(DocumentTree, TextLengthCountsUtf16Units) {
    // The real limit is 2^32 - 1 units; the rule is the same at any limit.
    const std::vector<PageParagraph> fits = {para(1, "ab\xF0\x9F\x98\x80")};  // 2 + 2 units
    // Three letters and a pair make 3 + 2 = 5 units, one over the limit of 4. Counted in
    // characters it would be 4 and pass.
    const std::vector<PageParagraph> over = {para(1, "abc\xF0\x9F\x98\x80")};
    EXPECT_TRUE(validate_text(fits, 4));
    EXPECT_EQ(validate_text(over, 4).error().kind, Kind::TextTooLong);
    const std::vector<PageParagraph> combining = {para(1, "e\xCC\x81\xE2\x82\xAC")};  // 1+1+1
    EXPECT_TRUE(validate_text(combining, 3));
    EXPECT_EQ(validate_text(combining, 2).error().kind, Kind::TextTooLong);
    // The text stands in a cell, so the check has to go down into tables and not only along the
    // top-level nodes.
    const std::vector<PageParagraph> in_cell = {table_node(10, {{{para(20, "abcde")}}})};
    EXPECT_EQ(validate_text(in_cell, 4).error().kind, Kind::TextTooLong);
    EXPECT_EQ(MAX_TEXT_UNITS, 4294967295ULL);
}

TEST(DocumentTree, NodeDrawsTwoFreshIds) {
    const auto a = node(rich("x"), {});
    const auto b = node(rich("y"), {});
    ASSERT_TRUE(a && b);
    // A set drops repeated values, so a size of 4 proves that the paragraph ids and text object
    // ids all differ, within one node and between the two.
    const std::set<ExGuid> ids{a->id, a->content.get_if<onestore::page::TextObject>()->id, b->id,
                               b->content.get_if<onestore::page::TextObject>()->id};
    EXPECT_EQ(ids.size(), 4U);
    EXPECT_EQ(a->level, 1U);
    EXPECT_FALSE(a->parent);
}

TEST(DocumentTree, WalkOfAnEditShowsItsParagraphs) {
    const auto nodes = text_table_text();
    // The edit is not applied. The walk shows the nodes as they would be after it, so "c" in the
    // second cell gives way to the two new paragraphs while the nodes themselves stay as they are.
    DocumentEdit edit;
    edit.container = cell_id(10, 0, 1);
    edit.start = 0;
    edit.end = 1;
    edit.paragraphs = {para(30, "new"), para(31, "two")};
    std::vector<std::string> seen;
    auto walk = leaves(descendants(nodes, &edit));
    while (auto entry = walk.next()) seen.push_back(text_at(*entry->paragraph));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "new", "two", "d"}));
}

// Every outline of every real page becomes a document, or is refused by a stated rule.
TEST(DocumentTree, RealOutlines) {
    std::size_t outlines = 0;
    std::size_t documents = 0;
    std::uint64_t leaves_seen = 0;
    // Refusals are grouped by their message, so the summary at the end shows how often each rule
    // was met.
    std::map<std::string, std::size_t> refusals;
    for (const auto& real : real_outlines()) {
        ++outlines;
        auto doc = TextDocument::from_nodes(real.outline.paragraphs);
        // A refused outline is printed and counted but does not fail the test, since real pages
        // may hold content that the rules exclude.
        if (!doc) {
            ++refusals[std::string(doc.error().message())];
            std::cout << "refused: " << real.name << ": " << doc.error().debug() << "\n";
            continue;
        }
        ++documents;
        leaves_seen += doc->leaf_count();
        // The document must keep the nodes exactly as given, with nothing normalised or dropped.
        EXPECT_EQ(doc->nodes(), real.outline.paragraphs) << real.name;
        // Each number below the total has to find a paragraph, which ties the leaf count to the
        // lookup on real nesting.
        for (std::uint64_t i = 0; i < doc->leaf_count(); ++i)
            ASSERT_TRUE(doc->leaf(i)) << real.name << " leaf " << i;
    }
    std::cout << outlines << " outlines, " << documents << " documents, " << leaves_seen
              << " leaves\n";
    for (const auto& [sentence, n] : refusals) std::cout << n << " refused: " << sentence << "\n";
    // Without this the test would pass when there are no outlines to read or when each one is
    // refused.
    EXPECT_GT(documents, 0U);
}

}  // namespace
}  // namespace canvas::document

// Edits of a document: the checks of validation in their order, the splice's indexes, and the
// inverse property over hand-made and real outlines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::document {
namespace {

using namespace canvas::testing;
using Kind = EditError::Kind;

// A comparison such as NaN < 36 is false, so a width check that only looks for values that are too
// small would let it pass.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The failure is recorded and the caller gets an empty document, so one bad fixture does not stop
// the test at this point.
TextDocument make(std::vector<PageParagraph> nodes) {
    auto doc = TextDocument::from_nodes(std::move(nodes));
    EXPECT_TRUE(doc.has_value()) << doc.error();
    return doc ? std::move(*doc) : TextDocument{};
}

// Start and end are positions within the container, and no container means the top level. Equal
// positions insert, and a range without new paragraphs deletes.
DocumentEdit edit_of(std::optional<ExGuid> container, std::size_t start, std::size_t end,
                     std::vector<PageParagraph> paragraphs = {},
                     std::map<ExGuid, std::vector<float>> widths = {}) {
    DocumentEdit edit;
    edit.container = std::move(container);
    edit.start = start;
    edit.end = end;
    edit.paragraphs = std::move(paragraphs);
    edit.column_swaps = std::move(widths);
    return edit;
}

// A, its child A1, a table T (one row of two cells), B
std::vector<PageParagraph> sample() {
    // The top-level nodes are 0 to 3 and the leaves 0 to 4: A, A1, c0, c1, B. The table is node 2
    // and accounts for leaves 2 and 3.
    return {para(1, "A"), para(2, "A1", 2, 1),
            table_node(10, {{{para(20, "c0")}, {para(21, "c1")}}}), para(3, "B")};
}

// Width changes are keyed by this id of the table itself, and need one width for each of its two
// columns. The table may be outside the edited range, but it has to be in the document both before
// and after the edit.
const ExGuid TABLE = id(1010);

void expect_inverse(const TextDocument& before, DocumentEdit edit, const std::string& name) {
    TextDocument doc = before;
    // splice() returns a plain edit and has no way to refuse one, so it must be given only what
    // validate_edit() has passed.
    ASSERT_TRUE(doc.validate_edit(edit)) << name << ": " << doc.validate_edit(edit).error();
    // The edit is moved into the splice below, so a copy is kept to compare with at the end.
    const DocumentEdit first = edit;
    DocumentEdit inverse = doc.splice(std::move(edit));
    // splice() updates the leaf starts and table positions of the existing document. Building a
    // new one from the same nodes works them out afresh, so a slip in the update shows as a
    // difference.
    auto rebuilt = TextDocument::from_nodes(doc.nodes());
    ASSERT_TRUE(rebuilt) << name;
    EXPECT_EQ(rebuilt->starts(), doc.starts()) << name;
    EXPECT_EQ(rebuilt->tables(), doc.tables()) << name;
    ASSERT_TRUE(doc.validate_edit(inverse)) << name;
    // Undoing the undo must give the first edit again, field by field; this is what lets one
    // splice serve for both undo and redo.
    const DocumentEdit again = doc.splice(std::move(inverse));
    EXPECT_EQ(doc, before) << name;
    EXPECT_EQ(again.container, first.container) << name;
    EXPECT_EQ(again.start, first.start) << name;
    EXPECT_EQ(again.end, first.end) << name;
    EXPECT_EQ(again.paragraphs, first.paragraphs) << name;
    EXPECT_EQ(again.column_swaps, first.column_swaps) << name;
}

TEST(DocumentEdit, ValidationInItsOrder) {
    // The four top-level positions are A 0, A1 1, the table 2 and B 3. So 0 to 4 is the whole
    // document, 4 is the place behind B, and 5 is out of range.
    const auto doc = make(sample());
    struct Case {
        const char* name;
        DocumentEdit edit;
        // Empty means that the edit must pass.
        std::optional<Kind> expected;
    };
    // The cases about parents turn on A1, which needs A before it at a lower level. Deleting A
    // fails; putting a new paragraph with id 1 and level 1 in its place passes; the same one at
    // level 2 fails, because it is no longer above its child.
    const Case cases[] = {
        {"a cell id that names no cell", edit_of(id(4242), 0, 0), Kind::InvalidRange},
        {"start past end", edit_of(std::nullopt, 2, 1), Kind::InvalidRange},
        {"end past the container", edit_of(std::nullopt, 0, 5), Kind::InvalidRange},
        {"the top level emptied", edit_of(std::nullopt, 0, 4), Kind::InvalidRange},
        {"a cell emptied", edit_of(cell_id(10, 0, 0), 0, 1), Kind::InvalidRange},
        {"a cell's paragraphs replaced by one", edit_of(cell_id(10, 0, 0), 0, 1, {para(30, "n")}),
         std::nullopt},
        {"everything replaced by one", edit_of(std::nullopt, 0, 4, {para(30, "n")}),
         std::nullopt},
        {"an empty insertion", edit_of(std::nullopt, 1, 1), std::nullopt},
        {"a parent just before the range", edit_of(std::nullopt, 2, 2, {para(30, "n", 3, 2)}),
         std::nullopt},
        {"a parent after the range", edit_of(std::nullopt, 0, 0, {para(30, "n", 2, 3)}),
         Kind::InvalidStructure},
        {"a level of 0", edit_of(std::nullopt, 0, 0, {para(30, "n", 0)}),
         Kind::InvalidStructure},
        {"a deleted parent", edit_of(std::nullopt, 0, 1), Kind::InvalidStructure},
        {"a parent kept by id and level", edit_of(std::nullopt, 0, 1, {para(1, "A'")}),
         std::nullopt},
        {"a parent kept at its child's level", edit_of(std::nullopt, 0, 1, {para(1, "A'", 2)}),
         Kind::InvalidStructure},
        {"an id of a paragraph outside the range", edit_of(std::nullopt, 3, 4, {para(1, "x")}),
         Kind::InvalidStructure},
        {"a cell id elsewhere",
         edit_of(std::nullopt, 3, 4, {[] {
                     auto p = para(40, "x");
                     // Cells and paragraphs share one set of ids, so a paragraph may not take the
                     // id of a cell. The cell is outside the range 3 to 4 and therefore stays in
                     // the document.
                     p.id = cell_id(10, 0, 0);
                     return p;
                 }()}),
         Kind::InvalidStructure},
        {"a text object id elsewhere",
         edit_of(std::nullopt, 3, 4, {[] {
                     auto p = para(40, "x");
                     // This is the id of the text object inside A, which the edit leaves in place.
                     // Only the inner id clashes; the paragraph's own id is new.
                     p.content.get_if<onestore::page::TextObject>()->id = id(1001);
                     return p;
                 }()}),
         Kind::InvalidStructure},
        {"two new paragraphs with one id",
         edit_of(std::nullopt, 3, 4, {para(40, "x"), [] {
                     auto p = para(41, "y");
                     // Neither paragraph clashes with the document here. The two clash with each
                     // other, so the new paragraphs must be checked among themselves too.
                     p.id = id(40);
                     return p;
                 }()}),
         Kind::InvalidStructure},
        {"widths of a table outside the range",
         edit_of(std::nullopt, 0, 1, {para(1, "A")}, {{TABLE, {40, 50}}}), std::nullopt},
        {"one width too many", edit_of(std::nullopt, 3, 3, {}, {{TABLE, {40, 50, 60}}}),
         Kind::InvalidStructure},
        {"a width of 35.5", edit_of(std::nullopt, 3, 3, {}, {{TABLE, {40, 35.5F}}}),
         Kind::InvalidStructure},
        {"a NaN width", edit_of(std::nullopt, 3, 3, {}, {{TABLE, {40, NaN}}}),
         Kind::InvalidStructure},
        {"widths of a removed table", edit_of(std::nullopt, 2, 3, {}, {{TABLE, {40, 50}}}),
         Kind::InvalidStructure},
        {"widths of an inserted table",
         edit_of(std::nullopt, 4, 4, {table_node(50, {{{para(60, "z")}}})},
                 {{id(1050), {40}}}),
         Kind::InvalidStructure},
    };
    for (const auto& c : cases) {
        const auto result = doc.validate_edit(c.edit);
        // The three branches keep error() from being called on an edit that passed, which would be
        // undefined. An edit that passes against expectation is reported by name, and the loop
        // goes on.
        if (!c.expected)
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        else if (result)
            ADD_FAILURE() << c.name << " passed";
        else
            EXPECT_EQ(result.error().kind, *c.expected) << c.name;
    }
}

TEST(DocumentEdit, TooDeepAndTooLong) {
    // A cell at depth 64 may not take a table.
    PageParagraph inside = para(1, "deep");
    // The tables are wrapped from the inside out, so the innermost is 640000 and the outermost
    // 10000. The wide steps keep the ids of the levels apart.
    for (std::uint32_t d = 64; d > 0; --d) inside = table_node(10000 * d, {{{std::move(inside)}}});
    const auto doc = make({std::move(inside)});
    const auto innermost = cell_id(640000, 0, 0);
    // A depth of 64 is still allowed. Text can be added there, but a table would bring cells at
    // depth 65.
    ASSERT_EQ(doc.nested_container(innermost)->depth, 64U);
    EXPECT_TRUE(doc.validate_edit(edit_of(innermost, 1, 1, {para(5, "ok")})));
    EXPECT_EQ(doc.validate_edit(edit_of(innermost, 1, 1, {table_node(5, {{{para(6, "x")}}})}))
                  .error()
                  .kind,
              Kind::InvalidStructure);
}

TEST(DocumentEdit, SpliceKeepsTheIndexes) {
    auto doc = make(sample());
    // There is one entry for each node and a last one with the total. The table starts at leaf 2
    // and holds two, so B starts at 4 and the total is 5.
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(doc.tables(), (std::vector<std::uint64_t>{2}));
    // A text paragraph before the table moves its entries by one.
    const auto inverse = doc.apply(edit_of(std::nullopt, 0, 0, {para(30, "new")}));
    ASSERT_TRUE(inverse);
    // Table positions count nodes, so the new paragraph moves the table from 2 to 3.
    EXPECT_EQ(doc.tables(), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6}));
    // An edit inside a cell leaves the tables and moves the starts after the table.
    ASSERT_TRUE(doc.apply(edit_of(cell_id(10, 0, 0), 1, 1, {para(31, "x"), para(32, "y")})));
    EXPECT_EQ(doc.tables(), (std::vector<std::uint64_t>{3}));
    // Two more leaves in the cell change only what comes after the table: B goes from 5 to 7 and
    // the total from 6 to 8. The table's own start stays 3.
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1, 2, 3, 7, 8}));
    // Widths are swapped in and the inverse holds the old ones.
    const auto widths = doc.apply(edit_of(std::nullopt, 0, 0, {}, {{TABLE, {40, 50}}}));
    ASSERT_TRUE(widths);
    // The table is still at node 3, because the first insertion of this test was not undone.
    EXPECT_EQ(doc.nodes()[3].content.table()->columns[1].width, 50.0F);
    EXPECT_EQ(widths->column_swaps.at(TABLE), (std::vector<float>{120, 120}));
    // apply() checks the edit first and answers an error, unlike splice().
    EXPECT_EQ(doc.apply(edit_of(std::nullopt, 9, 9)).error().kind, Kind::InvalidRange);
}

TEST(DocumentEdit, InverseOfATableOfEdits) {
    const auto doc = make(sample());
    struct Case {
        const char* name;
        DocumentEdit edit;
    };
    // The width case also replaces B, so one inverse has to bring back both the paragraph and the
    // old widths. The last case removes the table together with everything else, so its cells must
    // come back from the inverse.
    const Case cases[] = {
        {"nothing", edit_of(std::nullopt, 1, 1)},
        {"an insertion before the table", edit_of(std::nullopt, 0, 0, {para(30, "new")})},
        {"the table removed", edit_of(std::nullopt, 2, 3)},
        {"a table inserted", edit_of(std::nullopt, 4, 4, {table_node(50, {{{para(60, "z")}}})})},
        {"a cell edited", edit_of(cell_id(10, 0, 1), 0, 1, {para(31, "x"), para(32, "y")})},
        {"widths", edit_of(std::nullopt, 3, 4, {para(3, "B'")}, {{TABLE, {36, 200}}})},
        {"everything", edit_of(std::nullopt, 0, 4, {para(30, "one")})},
    };
    for (const auto& c : cases) expect_inverse(doc, c.edit, c.name);
}

// Seeded edits made by the builders over every real outline: each validated one splices and
// its inverse gives the document back.
TEST(DocumentEdit, InverseOverRealOutlines) {
    // The seed is fixed and the numbers are taken by remainder, so the same outlines give the same
    // edits on each run and a failure can be repeated.
    std::mt19937 random(76);
    std::size_t spliced = 0;
    std::size_t refused = 0;
    for (const auto& real : real_outlines()) {
        auto made = TextDocument::from_nodes(real.outline.paragraphs);
        // Without a leaf there is no position to draw, and the remainder below would divide by
        // zero.
        if (!made || made->leaf_count() == 0) continue;
        const TextDocument& doc = *made;
        // Six rounds pair each of the three kinds of edit once with a single position and once
        // with a range, since the kind goes by round % 3 and the range by round % 2. A join uses
        // only the first position.
        for (int round = 0; round < 6; ++round) {
            const std::uint64_t leaves = doc.leaf_count();
            auto position = [&] {
                const std::uint64_t leaf = random() % leaves;
                const auto length = static_cast<std::uint32_t>(
                    onestore::page::text::utf16_length(doc.paragraph(leaf)->text));
                // A whole offset; one inside a pair is refused by the builders.
                return TextPosition{leaf, length == 0 ? 0 : static_cast<std::uint32_t>(random() % (length + 1))};
            };
            TextPosition a = position();
            TextPosition b = round % 2 == 0 ? a : position();
            // The builders refuse a range whose end comes before its start, so the two are put in
            // order.
            if (b < a) std::swap(a, b);
            // It starts as an error, so a join that fails or has nothing to join is counted as
            // refused and not spliced.
            std::expected<DocumentEdit, EditError> edit = std::unexpected(EditError{});
            switch (round % 3) {
                case 0:
                    edit = doc.replace(a, b, {rich("\xF0\x9F\x98\x80x")});
                    break;
                case 1:
                    edit = doc.replace(a, b, {rich("one"), rich("")});
                    break;
                default: {
                    // For the last leaf the second number does not exist. That join answers an
                    // error and is counted below.
                    auto joined = doc.join(a.paragraph, a.paragraph + 1, {});
                    if (joined && *joined) edit = std::move(**joined);
                    break;
                }
            }
            // The order matters: the edit may be read only once it is known to be there.
            if (!edit || !doc.validate_edit(*edit)) {
                ++refused;
                continue;
            }
            ++spliced;
            expect_inverse(doc, std::move(*edit), real.name);
        }
    }
    std::cout << spliced << " edits spliced and undone, " << refused << " not built\n";
    // Refused edits are not failures, so without this lower bound the test would also pass if
    // nothing was spliced, for example with no outlines to read.
    EXPECT_GT(spliced, 100U);
}

}  // namespace
}  // namespace canvas::document

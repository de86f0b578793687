// Table edits: rows and columns inserted and removed, columns replaced, borders, cells; and the
// column indices the model refuses before it changes anything.

#include <gtest/gtest.h>

#include <bit>

#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

std::uint32_t bits(float value) {
    // Comparing bits shows the difference between neighbouring floats such as 0x3F333333 and
    // 0x3F333332, and prints them readably when a check fails.
    return std::bit_cast<std::uint32_t>(value);
}

// A table 10 (content of paragraph 9) of two rows of two cells, in outline 1.
Page grid(std::vector<float> first_indents = {}) {
    // Only the first cell can get indents here; the other three have none. The 2 at the end of the
    // table's arguments is the number of columns.
    auto first = cell(13, {text_paragraph(14, "a")});
    first.indents = std::move(first_indents);
    return page_of({outline(
        1, {table_paragraph(9, {row(11, {first, cell(15)}), row(16, {cell(17), cell(18)})}, 2)})});
}

page::Table& table_of(Page& page) {
    // A table has its own identity, its paragraph's number plus 1000. The result is dereferenced
    // unchecked, so the table must be on the page. Tests that assign a new page call this again
    // rather than keep the reference.
    return **table_mut(page.objects, id(1009));
}

std::string edited(Page& page, TableEdit::Value edit) {
    return applied(page, PageOp::Table{id(1009), TableEdit{std::move(edit)}});
}

TEST(OpModelTables, RowsGoBeforeTheirAnchorAndTakeTheFirstCellsIndents) {
    page::TableCell bare = cell(30, {text_paragraph(31, "new")});
    page::TableCell indented = cell(32);
    indented.indents = {0.7F};
    const std::vector<page::TableRow> rows{row(29, {bare, indented})};

    // These indents differ from the defaults, so the check below shows that they were copied from
    // the table's first cell.
    Page page = grid({9.0F, 0.0F});
    ASSERT_EQ(edited(page, TableEdit::Rows{id(11), rows}), "");
    const auto& table = table_of(page);
    ASSERT_EQ(table.rows.size(), 3U);
    EXPECT_EQ(table.rows[0].id, id(29));
    EXPECT_EQ(table.rows[0].cells[0].indents.vector(), (std::vector<float>{9.0F, 0.0F}));
    // Indents that arrive with a new row are kept bit for bit, so this stays 0x3F333333. The cell
    // edit further down converts the same value to 0x3F333332.
    EXPECT_EQ(bits(table.rows[0].cells[1].indents[0]), bits(0.7F));
    // The cells' paragraphs come as inserted ones do.
    EXPECT_EQ(table.rows[0]
                  .cells[0]
                  .paragraphs[0]
                  .content.get<page::TextObject>()
                  .text.spans[0]
                  .format->language,
              0x409U);

    // With no rows there is no first cell to copy from, and the new cell falls back to the default
    // indents.
    Page empty = page_of({outline(1, {table_paragraph(9, {})})});
    ASSERT_EQ(edited(empty, TableEdit::Rows{std::nullopt, rows}), "");
    EXPECT_EQ(table_of(empty).rows[0].cells[0].indents.vector(),
              (std::vector<float>{18.0F, 0.0F, 27.0F, 27.0F}));
    Page anchored = page_of({outline(1, {table_paragraph(9, {})})});
    EXPECT_EQ(edited(anchored, TableEdit::Rows{id(11), rows}),
              "The anchor row is not in the table");
    // 9 is the paragraph that holds the table, not the table itself, so the edit finds nothing.
    EXPECT_EQ(applied(anchored, PageOp::Table{id(9), TableEdit{TableEdit::Borders{true}}}),
              "Table is not on the page");
}

// A row without its cell of the column, or a cell without a row, is no column.
TEST(OpModelTables, AColumnGetsOneCellPerRow) {
    const struct {
        const char* what;
        std::size_t cells;
        const char* sentence;
    } cases[] = {
        {"two cells for two rows", 2, ""},
        {"three cells for two rows", 3, "A new column has one cell per row"},
        {"one cell for two rows", 1, "A new column has one cell per row"},
    };
    for (const auto& c : cases) {
        Page page = grid();
        const Page before = page;
        std::vector<page::TableCell> cells;
        // The new cells are numbered from 40 in row order, so row 0 has to receive 40 and row 1
        // has to receive 41.
        for (std::size_t i = 0; i < c.cells; ++i)
            cells.push_back(cell(40 + static_cast<std::uint32_t>(i)));
        ASSERT_EQ(edited(page, TableEdit::Column{1, 0.7F, cells}), c.sentence) << c.what;
        // A non-empty sentence means a refusal. The page then has to equal the earlier copy, and
        // the checks on the new column do not apply.
        if (*c.sentence) {
            EXPECT_EQ(page, before) << c.what;
            continue;
        }
        const auto& table = table_of(page);
        std::vector<std::size_t> sizes;
        for (const auto& r : table.rows) sizes.push_back(r.cells.size());
        EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3})) << c.what;
        EXPECT_EQ(table.rows[0].cells[1].id, id(40)) << c.what;
        EXPECT_EQ(table.rows[1].cells[1].id, id(41)) << c.what;
        ASSERT_EQ(table.columns.size(), 3U) << c.what;
        // Column widths take the half-inch conversion, so 0.7 is stored one float lower.
        EXPECT_EQ(bits(table.columns[1].width), 0x3F333332U) << c.what;
        EXPECT_FALSE(table.columns[1].locked) << c.what;
    }
    Page rowless = page_of({outline(1, {table_paragraph(9, {})})});
    EXPECT_EQ(edited(rowless, TableEdit::Column{0, 72.0F, {cell(40)}}),
              "A new column has one cell per row");
    // The rule of one cell per row also holds for no rows: no cells are right and one is too many.
    // The column itself is still added to the table.
    ASSERT_EQ(edited(rowless, TableEdit::Column{0, 72.0F, {}}), "");
    EXPECT_EQ(table_of(rowless).columns.size(), 1U);
    EXPECT_TRUE(table_of(rowless).rows.empty());
}

TEST(OpModelTables, ColumnIndicesBeyondTheTableAreRefusedBeforeAnyChange) {
    const struct {
        const char* what;
        // With two columns an insertion may name 0 to 2, where 2 appends, while a deletion may
        // name 0 or 1. The largest 32-bit index is there because adding one to it would wrap to 0
        // and could pass a careless comparison.
        TableEdit::Value edit;
        const char* sentence;
    } cases[] = {
        {"insert past the columns", TableEdit::Column{3, 72.0F, {cell(40), cell(41)}},
         "The column lies outside the table"},
        {"insert far past", TableEdit::Column{0xFFFFFFFFU, 72.0F, {cell(40), cell(41)}},
         "The column lies outside the table"},
        {"insert at the end", TableEdit::Column{2, 72.0F, {cell(40), cell(41)}}, ""},
        {"delete past the columns", TableEdit::DeleteColumn{2},
         "The column lies outside the table"},
        {"delete the last", TableEdit::DeleteColumn{1}, ""},
    };
    for (const auto& c : cases) {
        Page page = grid();
        const Page before = page;
        EXPECT_EQ(edited(page, c.edit), c.sentence) << c.what;
        if (*c.sentence) {
            EXPECT_EQ(page, before) << c.what;
        }
    }
    // A row shorter than the columns limits both too.
    Page ragged = grid();
    // The second row now has one cell under two columns. Deleting column 1 would find no cell
    // there, and inserting at 2 would leave a gap, so both are refused although the column list
    // allows them.
    table_of(ragged).rows[1].cells.pop_back();
    const Page before = ragged;
    EXPECT_EQ(edited(ragged, TableEdit::DeleteColumn{1}), "The column lies outside the table");
    EXPECT_EQ(edited(ragged, TableEdit::Column{2, 72.0F, {cell(40), cell(41)}}),
              "The column lies outside the table");
    EXPECT_EQ(ragged, before);
    // The index is still out of reach for the short row, but the number of cells is checked first
    // and decides the sentence.
    EXPECT_EQ(edited(ragged, TableEdit::Column{2, 72.0F, {cell(40)}}),
              "A new column has one cell per row");
}

TEST(OpModelTables, RowsColumnsBordersAndCells) {
    Page page = grid();
    ASSERT_EQ(edited(page, TableEdit::DeleteRow{id(99)}), "The object is not on the page");
    EXPECT_EQ(table_of(page).rows.size(), 2U);
    // Deletion goes by identity and takes every match. With both rows called 11 nothing would be
    // left, so the edit is refused and both rows stay.
    table_of(page).rows[1].id = id(11);
    // Every row goes, and a table keeps one.
    ASSERT_EQ(edited(page, TableEdit::DeleteRow{id(11)}),
              "A table keeps a row; delete the table instead");
    EXPECT_EQ(table_of(page).rows.size(), 2U);

    page = grid();
    ASSERT_EQ(edited(page, TableEdit::DeleteColumn{0}), "");
    EXPECT_EQ(table_of(page).rows[0].cells[0].id, id(15));
    EXPECT_EQ(table_of(page).columns.size(), 1U);

    // Replacing the columns changes their descriptions alone: the list may become empty while the
    // row keeps its cell.
    ASSERT_EQ(edited(page, TableEdit::Columns{{}}), "");
    EXPECT_TRUE(table_of(page).columns.empty());
    EXPECT_EQ(table_of(page).rows[0].cells.size(), 1U);
    ASSERT_EQ(edited(page, TableEdit::Columns{{{0.7F, true}}}), "");
    EXPECT_EQ(bits(table_of(page).columns[0].width), 0x3F333332U);
    EXPECT_TRUE(table_of(page).columns[0].locked);

    // Borders have three states, and an unset value is not the same as false.
    EXPECT_FALSE(table_of(page).borders.has_value());
    ASSERT_EQ(edited(page, TableEdit::Borders{false}), "");
    EXPECT_EQ(table_of(page).borders, false);

    page = grid();
    table_of(page).rows[0].cells[1].shading = 5U;
    table_of(page).rows[0].cells[1].indents = {1.0F};
    // A cell's own indents are replaced, never taken away.
    ASSERT_EQ(edited(page, TableEdit::Cell{id(15), std::nullopt, {}}),
              "A table cell needs an indentation table");
    EXPECT_EQ(table_of(page).rows[0].cells[1].shading, 5U);
    // An empty shading takes the colour away; it does not mean that the old one is kept.
    ASSERT_EQ(edited(page, TableEdit::Cell{id(15), std::nullopt, {1.0F}}), "");
    EXPECT_FALSE(table_of(page).rows[0].cells[1].shading.has_value());
    ASSERT_EQ(edited(page, TableEdit::Cell{id(15), 7U, {0.7F}}), "");
    EXPECT_EQ(table_of(page).rows[0].cells[1].shading, 7U);
    EXPECT_EQ(bits(table_of(page).rows[0].cells[1].indents[0]), 0x3F333332U);
    // The indents are empty here too, yet the sentence is about the cell: it is looked up before
    // its indents are checked.
    EXPECT_EQ(edited(page, TableEdit::Cell{id(99), std::nullopt, {}}),
              "The cell is not in the table");

    // A nested table's cell is not this table's.
    Page nested = page_of(
        {outline(1, {table_paragraph(
                        9, {row(11, {cell(13, {table_paragraph(20, {row(21, {cell(22)})})})})})})});
    // The search covers the table's own rows and does not go down into tables inside its cells.
    // The nested table has to be named itself, as 1020 is below.
    EXPECT_EQ(edited(nested, TableEdit::Cell{id(22), std::nullopt, {}}),
              "The cell is not in the table");
    // Empty indents are accepted here because cell 22 has none of its own that could be lost.
    ASSERT_EQ(applied(nested, PageOp::Table{id(1020), TableEdit{TableEdit::Cell{id(22), 1U, {}}}}),
              "");
}

}  // namespace
}  // namespace onestore::op::model

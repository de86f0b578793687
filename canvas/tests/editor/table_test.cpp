// Tab and Enter on tables: a paragraph made a table, cells visited, a column or a row added, an
// empty last row left; line breaks and links.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/table.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/languages.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::id;
using canvas::testing::text_paragraph;
using document::TextPosition;
using onestore::page::PageParagraph;
using onestore::page::Table;
using onestore::page::TextObject;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// Leaves count text paragraphs in reading order, those inside cells included, so a leaf number
// shifts whenever a command adds or removes paragraphs or cells before it.
Selection caret(std::uint64_t leaf, std::uint32_t offset) {
    return Selection::at({leaf, offset});
}

// The texts of a table's cells, row by row.
std::vector<std::vector<std::string>> texts(const Table& t) {
    // Paragraphs within one cell are joined by "|", which makes a split visible: "b|c" is two
    // paragraphs and a lone "|" is two empty ones. The cells must hold text only, since the
    // content is read as a text object.
    std::vector<std::vector<std::string>> out;
    for (const auto& row : t.rows) {
        auto& r = out.emplace_back();
        for (const auto& cell : row.cells) {
            std::string joined;
            for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
                if (i > 0) joined += "|";
                joined += cell.paragraphs[i].content.get_if<TextObject>()->text.text;
            }
            r.push_back(joined);
        }
    }
    return out;
}

// The index counts top-level nodes, not leaves. A fatal assertion is not possible in a function
// that returns a value, so the caller has to name a node that holds a table. Fetch the table again
// after each command instead of keeping the reference.
const Table& table_at(const CanvasEditor& e, std::size_t node) {
    const auto* t = e.active_outline().document.nodes()[node].content.table();
    EXPECT_NE(t, nullptr);
    return *t;
}

// A paragraph "x" over a table of `rows` × 2 cells of the given texts, shaded 0x00AABBCC in the
// last row.
CanvasEditor with_table(std::vector<std::vector<std::string>> rows, Selection at) {
    // Cells get the ids 100, 102, 104 and so on row by row, with each cell's paragraph one higher.
    // In a table of three rows the last cell is therefore 110, which a test further down relies
    // on.
    std::vector<std::vector<onestore::page::TableCell>> cells;
    std::uint32_t n = 100;
    for (const auto& row : rows) {
        auto& r = cells.emplace_back();
        for (const auto& text : row) {
            r.push_back(
                canvas::testing::cell(n, {text_paragraph(n + 1, text, {})}, {4.0F, 0.0F}));
            n += 2;
        }
    }
    // The shading marks the last row, so that a test can tell whether a new row was copied from
    // it. At least one row must be given.
    for (auto& c : cells.back()) c.shading = 0x00AABBCCU;
    auto t = canvas::testing::table(90, {50.0F, 50.0F}, std::move(cells));
    // Row ids run upwards from 80 and the table itself is 90, so up to ten rows stay distinct from
    // it.
    for (std::size_t r = 0; r < t.rows.size(); ++r) t.rows[r].id = id(80 + static_cast<std::uint32_t>(r));
    return canvas::testing::one_outline(
        {text_paragraph(2, "x", {}), canvas::testing::holding(91, std::move(t))}, {}, at);
}

// The caret's offset decides where the text is cut: at 2, "abcd" gives a cell "ab" and a cell
// "cd". The caret then stands at the start of the second cell, which is leaf 1.
TEST(EditorTables, TabMakesATableOfAParagraph) {
    auto e = canvas::testing::one_outline({text_paragraph(2, "abcd", {})}, {}, caret(0, 2));
    const auto before = e.page();
    ASSERT_TRUE(e.tab(engine(), false));
    const auto& t = table_at(e, 0);
    EXPECT_EQ(texts(t), (std::vector<std::vector<std::string>>{{"ab", "cd"}}));
    ASSERT_EQ(t.columns.size(), 2U);
    EXPECT_EQ(e.selection(), caret(1, 0));
    // In the form the section stores a new table in: borders shown, cell paragraphs at the
    // level a cell's own paragraphs read at.
    EXPECT_EQ(t.borders, true);
    for (const auto& cell : t.rows[0].cells) {
        EXPECT_FALSE(cell.layout.x.has_value());
        EXPECT_EQ(cell.paragraphs.front().level, table::CELL_LEVEL);
    }
    // Typing goes into the second cell.
    ASSERT_TRUE(e.insert(engine(), "Z"));
    // The table is looked up afresh here because the insertion has changed the document since t
    // was taken.
    EXPECT_EQ(texts(table_at(e, 0)), (std::vector<std::vector<std::string>>{{"ab", "Zcd"}}));
    while (!e.history.empty()) ASSERT_TRUE(e.undo(engine()));
    // The page is compared after undoing until the history is empty, so the check does not depend
    // on how many steps the two commands were stored as.
    EXPECT_EQ(e.page(), before);
}

// At offset 0 there is no text in front of the caret to put in a first cell, so Tab changes the
// paragraph's level instead: 1 to 2, and Shift+Tab back to 1.
TEST(EditorTables, TabAtAParagraphsStartIndentsAndShiftTabOutdents) {
    auto e = canvas::testing::one_outline(
        {text_paragraph(2, "a", {}), text_paragraph(3, "b", {})}, {}, caret(1, 0));
    ASSERT_TRUE(e.tab(engine(), false));
    EXPECT_EQ(e.active_outline().document.nodes()[1].level, 2U);
    ASSERT_TRUE(e.tab(engine(), true));
    EXPECT_EQ(e.active_outline().document.nodes()[1].level, 1U);
}

TEST(EditorTables, TabMovesBetweenCellsAndGrowsTheTable) {
    using Cells = std::vector<std::vector<std::string>>;
    // With two rows of two cells, the leaves are 1 and 2 in the first row, 3 and 4 in the second.
    // Shift+Tab from leaf 3 selects leaf 2 whole. In the one-row case the caret stands behind "b"
    // of "bcd", so "cd" moves to the new cell, leaf 3. A new third row begins at leaf 5.
    struct Case {
        const char* name;
        Cells cells;
        Selection at;
        bool shift;
        Cells expected;
        Selection after;
    };
    // Leaf 0 is "x"; the cells follow row by row from leaf 1.
    const std::vector<Case> cases{
        {"Shift+Tab in the first cell stays", {{"a", "b"}, {"c", "d"}}, caret(1, 1), true,
         {{"a", "b"}, {"c", "d"}}, caret(1, 1)},
        {"Shift+Tab selects the cell before", {{"a", "b"}, {"c", "d"}}, caret(3, 0), true,
         {{"a", "b"}, {"c", "d"}}, {{TextPosition{2, 0}, TextPosition{2, 1}}}},
        {"Tab selects the next row's first cell", {{"a", "bb"}, {"c", "d"}}, caret(2, 0), false,
         {{"a", "bb"}, {"c", "d"}}, {{TextPosition{3, 0}, TextPosition{3, 1}}}},
        {"Tab in a one-row table's last cell adds a column with the text after the caret",
         {{"a", "bcd"}}, caret(2, 1), false, {{"a", "b", "cd"}}, caret(3, 0)},
        {"Tab in a longer table's last cell adds a row", {{"a", "b"}, {"c", "d"}}, caret(4, 1),
         false, {{"a", "b"}, {"c", "d"}, {"", ""}}, caret(5, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = with_table(c.cells, c.at);
        const auto before = e.page();
        ASSERT_TRUE(e.tab(engine(), c.shift));
        const auto& t = table_at(e, 1);
        EXPECT_EQ(texts(t), c.expected);
        EXPECT_EQ(e.selection(), c.after);
        // The column list is kept apart from the rows' cells, so it is checked on its own: adding
        // a cell to the row without adding a column would pass the text comparison.
        EXPECT_EQ(t.columns.size(), c.expected.front().size());
        // Three expected rows occur just in the case that adds one, which is how that case is
        // picked out.
        if (c.expected.size() == 3) {
            // The new row copies the last row's shading and indents, under new identities.
            for (const auto& cell : t.rows.back().cells) {
                EXPECT_EQ(cell.shading, 0x00AABBCCU);
                EXPECT_EQ(std::vector<float>(cell.indents.begin(), cell.indents.end()),
                          (std::vector<float>{4.0F, 0.0F}));
            }
            // Row 1 is the one the new row was copied from. A copied id would leave two rows with
            // the same identity.
            EXPECT_NE(t.rows.back().id, t.rows[1].id);
        }
        // Moving between cells edits nothing, so undo is tried only if the command recorded a
        // step.
        if (!e.history.empty()) {
            ASSERT_TRUE(e.undo(engine()));
            EXPECT_EQ(e.page(), before);
        }
    }
}

// Enter adds a row at the end of the last cell, leaves the table from an empty last row, and
// otherwise splits the paragraph. The last row is not removed when it is the table's only one, as
// that would leave a table without rows.
TEST(EditorTables, EnterInTables) {
    using Cells = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        Cells cells;
        Selection at;
        Cells expected;
        // Top-level nodes after the command, and the caret.
        std::size_t nodes;
        Selection after;
    };
    // In the third case the leaves are "x", "a", "b" and the two empty cells 3 and 4. The row's
    // removal leaves "x" and the table, followed by two plain paragraphs, which makes four nodes.
    // The caret goes to the second of these, leaf 4.
    const std::vector<Case> cases{
        {"at the end of the last cell: a row", {{"a", "b"}}, caret(2, 1),
         {{"a", "b"}, {"", ""}}, 2, caret(3, 0)},
        {"in the middle of the last cell: a split", {{"a", "bc"}}, caret(2, 1), {{"a", "b|c"}},
         2, caret(3, 0)},
        {"at the start of an empty last row: the row goes, two paragraphs follow",
         {{"a", "b"}, {"", ""}}, caret(3, 0), {{"a", "b"}}, 4, caret(4, 0)},
        {"a single empty row only splits", {{"", ""}}, caret(1, 0), {{"|", ""}}, 2, caret(2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = with_table(c.cells, c.at);
        const auto before = e.page();
        ASSERT_TRUE(e.enter(engine(), false));
        EXPECT_EQ(texts(table_at(e, 1)), c.expected);
        EXPECT_EQ(e.active_outline().document.nodes().size(), c.nodes);
        // Only the two positions are compared, not what else the selection carries.
        EXPECT_EQ(e.selection().positions, c.after.positions);
        ASSERT_TRUE(e.undo(engine()));
        // A removed row comes back in the form an insertion gives it.
        const auto undone = e.page();
        ASSERT_TRUE(undone && before);
        // Both pages go through the same language normalisation first, so a difference in
        // languages alone does not fail the comparison.
        EXPECT_EQ(canvas::testing::with_languages_given(*undone),
                  canvas::testing::with_languages_given(*before));
    }
}

// With the second argument true, Enter puts a vertical tab into the text and the paragraph stays
// one. With false it would split, which inside a link's label must not happen: the command
// succeeds but changes and records nothing.
TEST(EditorTables, EnterBreaksLinesAndLeavesLinkLabelsAlone) {
    auto e = canvas::testing::one_outline({text_paragraph(2, "abc", {})}, {}, caret(0, 1));
    ASSERT_TRUE(e.enter(engine(), true));
    EXPECT_EQ(e.active_outline().document.paragraph(0)->text, "a\vbc");
    // A labelled link: its code hidden, its label visible.
    onestore::document::Format code;
    code.hidden = true;
    code.hyperlink = true;
    onestore::document::Format label;
    label.hyperlink = true;
    auto linked = text_paragraph(2, "", {});
    linked.content.get_if<TextObject>()->text = onestore::page::text::Paragraph::from_runs(
        std::vector<onestore::page::text::Run>{{"\xEF\xB7\x9FHYPERLINK \"https://a.example\"", code},
                                               {"label", label}});
    // The hidden code is 30 units long, one for the marker and 29 for the rest, so the label
    // covers 30 to 35 and offset 32 is behind "la".
    auto f = canvas::testing::one_outline({linked}, {}, caret(0, 32));
    const auto before = f.page();
    ASSERT_TRUE(f.enter(engine(), false));
    EXPECT_EQ(f.page(), before);
    EXPECT_TRUE(f.history.empty());
}

TEST(EditorTables, LocateFindsNestedCells) {
    // Built first because it is moved into the second cell of the outer table. Each id is used
    // once, so a result tells exactly which level it came from.
    auto inner = canvas::testing::table(
        70, {40.0F}, {{canvas::testing::cell(71, {text_paragraph(72, "deep", {})})}});
    auto outer = canvas::testing::table(
        60, {40.0F, 40.0F},
        {{canvas::testing::cell(61, {text_paragraph(62, "a", {})}),
          canvas::testing::cell(63, {text_paragraph(64, "b", {}),
                                     canvas::testing::holding(65, std::move(inner))})}});
    const std::vector<PageParagraph> nodes{text_paragraph(2, "x", {}),
                                           canvas::testing::holding(66, std::move(outer))};
    const auto top = table::locate(nodes, id(63));
    ASSERT_TRUE(top);
    // No container means that the table lies among the top-level nodes. The index is the place of
    // its holder in the list it lies in, here 1 behind "x", and the column is the cell's place in
    // its row.
    EXPECT_EQ(top->container, std::nullopt);
    EXPECT_EQ(top->index, 1U);
    EXPECT_EQ(top->column, 1U);
    const auto deep = table::locate(nodes, id(71));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->container, id(63));
    EXPECT_EQ(deep->index, 1U);
    // The id is that of the paragraph holding the table, 65, and not the inner table's own 70. The
    // index 1 likewise counts within cell 63, where paragraph 64 comes first.
    EXPECT_EQ(deep->table->id, id(65));
    EXPECT_FALSE(table::locate(nodes, id(999)));
}

}  // namespace
}  // namespace canvas::editor

namespace canvas::editor {
namespace {

// On paper this returns w unchanged, but in float the division and the multiplication each round,
// so the last bit may differ. The widths below are compared exactly, so expected values have to
// take the same two steps.
float fitted(float w) {
    return w / 36.0F * 36.0F;
}

std::vector<float> widths_of(const Table& t) {
    std::vector<float> out;
    for (const auto& c : t.columns) out.push_back(c.width);
    return out;
}

TEST(EditorTableFitting, ColumnsFollowTheirContent) {
    // ‹ab|cd› made a table: two short words keep the least width.
    auto e = canvas::testing::one_outline({text_paragraph(2, "abcd", {})}, {}, caret(0, 2));
    // Cell paragraphs lie at level 2, at no indent here.
    e.outlines.front().indents = {18.0F, 0.0F, 0.0F, 27.0F};
    ASSERT_TRUE(e.tab(engine(), false));
    const float least = fitted(table::MIN_COLUMN_WIDTH);
    EXPECT_EQ(widths_of(table_at(e, 0)), (std::vector<float>{least, least}));
    // A long sentence in the second cell grows its column to the room the outline leaves: 300
    // wide, the first column and the gaps taken.
    ASSERT_TRUE(e.insert(engine(), std::string(200, 'w')));
    const float room = 300.0F;
    // The second column gets what is left of 300 after the first column with its 4.98 and the
    // closing 4.98 - 1.83, so 8.13 besides the first column's width. The 200 letters would need
    // more and are capped there.
    const float most = fitted(room - (least + 4.98F + 4.98F - 1.83F));
    EXPECT_EQ(widths_of(table_at(e, 0)), (std::vector<float>{least, most}));
    // Deleting shrinks it again; undo gives the widths back.
    ASSERT_TRUE(e.undo(engine()));
    // The widths return with the same single undo that removes the text, so fitting belongs to the
    // insertion's step.
    EXPECT_EQ(widths_of(table_at(e, 0)), (std::vector<float>{least, least}));
}

TEST(EditorTableFitting, FitTablesTable) {
    auto& measured_engine = engine();
    // With 120 letters the content wants more than any width used here, so the result shows the
    // room available and not the text's measure.
    const auto long_cell = [](std::uint32_t n) {
        return canvas::testing::cell(n, {text_paragraph(n + 1, std::string(120, 'w'), {})});
    };
    struct Case {
        const char* name;
        std::vector<float> indents;
        std::uint32_t level;
        float width;
        bool locked;
        // The one column's width after fitting, from `width` and the indent.
        std::function<float()> expected;
    };
    // In the first case the table stands at 10 + 2 × 27 = 64, and with 3.15 for the edges 200
    // leaves 132.85. With one indent at level 2 it stands at 54, which leaves 142.85. At level 8
    // the indent is 216, more than 200, so there is no room to fit into and the 50 stays.
    const std::vector<Case> cases{
        {"a table at level 3 under two indents stands I[1] + 2 × 27 in", {18.0F, 10.0F}, 3, 200.0F,
         false, [] { return fitted(200.0F - (10.0F + 54.0F) - (4.98F - 1.83F)); }},
        {"fewer than two indents: 27 a level", {18.0F}, 2, 200.0F, false,
         [] { return fitted(200.0F - 54.0F - (4.98F - 1.83F)); }},
        {"a locked column keeps its width", {}, 1, 200.0F, true, [] { return 50.0F; }},
        {"a table indented to the outline's width keeps its widths", {}, 8, 200.0F, false,
         [] { return 50.0F; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = canvas::testing::table(50, {50.0F}, {{long_cell(60)}});
        t.columns[0].locked = c.locked;
        auto holder = canvas::testing::holding(70, std::move(t));
        holder.level = c.level;
        std::vector<PageParagraph> paragraphs{holder};
        // A fresh store for each case, so no cell width measured in an earlier case can be reused
        // under the same cell id.
        table::CellWidths measured;
        ASSERT_TRUE(table::fit_tables(paragraphs, c.indents, c.width, measured, measured_engine, {}));
        EXPECT_EQ(widths_of(*paragraphs[0].content.table()), std::vector<float>{c.expected()});
    }
}

TEST(EditorTableFitting, ANestedCellRefitsItsColumnThenTheOuterOne) {
    auto inner = canvas::testing::table(
        70, {37.0F}, {{canvas::testing::cell(71, {text_paragraph(72, "d", {})})}});
    auto outer = canvas::testing::table(
        60, {37.0F, 37.0F},
        {{canvas::testing::cell(61, {text_paragraph(62, "a", {})}),
          canvas::testing::cell(63, {canvas::testing::holding(65, std::move(inner))})}});
    outer.rows[0].id = id(67);
    outer.rows[0].cells[1].paragraphs[0].content.table()->rows[0].id = id(68);
    auto e = canvas::testing::one_outline(
        {text_paragraph(2, "x", {}), canvas::testing::holding(66, std::move(outer))}, {},
        caret(2, 1));
    // The caret is in leaf 2, behind "d" in the inner table. The inner column has to be fitted
    // first, since its new width is what the outer cell then needs.
    ASSERT_TRUE(e.insert(engine(), std::string(40, 'w')));
    // The expected outer width comes from 300 less 27 for the table's level, less 37 + 8.13 for
    // the first column, the gap and the edges, which is 227.87.
    const auto& t = table_at(e, 1);
    const auto& nested = *t.rows[0].cells[1].paragraphs[0].content.table();
    // A lower bound is enough here, because the exact inner width depends on the room its cell
    // has.
    EXPECT_GT(nested.columns[0].width, 100.0F);
    // The outer column that holds the cell grows to its room, the other stays.
    EXPECT_EQ(t.columns[1].width, fitted(300.0F - 27.0F - (37.0F + 4.98F + 4.98F - 1.83F)));
    EXPECT_EQ(t.columns[0].width, 37.0F);
    ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(widths_of(table_at(e, 1)), (std::vector<float>{37.0F, 37.0F}));
}

// Measured widths are stored by cell id, and an insertion measures just the cell it touches. The
// column still takes the widest of its cells, so the stored values of the others decide the result
// too.
TEST(EditorTableFitting, OnlyChangedCellsAreMeasuredAgain) {
    auto e = with_table({{"a", "b"}, {"c", "d"}, {"e", "f"}}, caret(2, 1));
    ASSERT_TRUE(e.insert(engine(), "x"));
    const float least = fitted(table::MIN_COLUMN_WIDTH);
    EXPECT_EQ(widths_of(table_at(e, 1))[1], least);
    // A cell of the column that the next keystroke does not touch keeps its measure: a false
    // one planted there shows in the fitted width.
    auto planted = e.cell_widths.find(id(110));  // the last row's second cell
    ASSERT_NE(planted, e.cell_widths.end());
    // Typing "y" touches cell 102 alone, so the false 100 in cell 110 survives and the column
    // becomes 100 + 4.347. Had 110 been measured again, its "f" would have given the least width.
    planted->second.width = 100.0F;
    ASSERT_TRUE(e.insert(engine(), "y"));
    EXPECT_EQ(widths_of(table_at(e, 1))[1], fitted(100.0F + 4.347F));
}

TEST(EditorTableFitting, ATableIndentedToTheWidthTakesTyping) {
    // Indents reaching past the outline's 300 points.
    auto t = canvas::testing::table(
        90, {50.0F}, {{canvas::testing::cell(100, {text_paragraph(101, "a", {})})}});
    onestore::page::Outline o;
    o.id = id(1);
    o.layout.max_width = 300.0F;
    o.layout.x = 0.0F;
    o.layout.y = 0.0F;
    // The table stands at the second indent, 400, which is past the width of 300 and leaves no
    // room for a column. Fitting must then keep the old widths and not turn the edit into an
    // error.
    o.indents = std::vector<float>{18.0F, 400.0F};
    o.paragraphs = {canvas::testing::holding(91, std::move(t))};
    auto laid = TextOutline::from_outline(engine(), o, {});
    ASSERT_TRUE(laid) << laid.error();
    auto e = CanvasEditor::from_text_outlines({std::move(*laid)}, {}, std::nullopt);
    ASSERT_TRUE(e);
    // No paragraph lies above this table, so leaf 0 is the text in its cell and offset 1 is behind
    // "a".
    ASSERT_TRUE(e->select(caret(0, 1)));
    ASSERT_TRUE(e->insert(engine(), "b"));
    EXPECT_EQ(e->active_outline().document.paragraph(0)->text, "ab");
    EXPECT_EQ(widths_of(table_at(*e, 0)), std::vector<float>{50.0F});
}

}  // namespace
}  // namespace canvas::editor

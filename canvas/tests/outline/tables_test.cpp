// Table layout: fixed column widths, cell boxes, nesting depth, the cells' own walks, and the
// widths and cell contents of a pending edit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "canvas/outline/outline.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using Kind = layout::LayoutError::Kind;
using onestore::page::Table;
using onestore::page::TableCell;

// Checks table layout, both directly through OutlineLayout::table and as part of a whole outline.
// Tables made by the support helpers are laid out with a shaper over the fixture's engine and
// definitions, and the tests read back cell boxes, origins, paragraph ranges, markers and error
// kinds. The suite is run for each face of outline_faces, so the literal sizes rest on column
// widths, fixed margins and pictures of known height, not on the height of text. Edits still
// pending reach the layout through a shaper that also hands out a DocumentEdit.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Shapes like the Shaper it wraps and adds edit(), through which the table layout finds replaced
// cell contents and swapped widths.
struct Editing {
    Shaper shaper;
    // Not owned. The edit must outlive this, and a change made to it between two layouts is seen
    // by the second.
    const document::DocumentEdit* pending;
    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shape(
        const PageParagraph& p, const ListNumber* n, float w, std::span<const float> i) {
        return shaper.shape(p, n, w, i);
    }
    const document::DocumentEdit* edit() const { return pending; }
};

class Tables : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    onestore::page::Definitions definitions;
    // Comes after the engine and the definitions because members are constructed in declaration
    // order.
    Shaper shaper{engine, definitions};

    PageParagraph text(std::uint32_t n, std::string content) {
        return text_paragraph(n, std::move(content), face(GetParam()));
    }
    // A paragraph at `level` under paragraph `parent`.
    PageParagraph child(std::uint32_t n, std::uint32_t parent, std::uint32_t level,
                        std::string content) {
        auto out = text(n, std::move(content));
        out.parent = id(parent);
        out.level = level;
        return out;
    }
    // Depth 1 is a table that is not inside another; the tests of refusals pass other depths to
    // reach the limit without building the nesting.
    [[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> lay(const Table& t,
                                                                        std::size_t depth = 1) {
        return OutlineLayout::table(t, depth, shaper);
    }
};

TEST_P(Tables, ColumnsAndRowsMakeTheCellBoxes) {
    const auto one = lay(table(1, {36}, {{cell(2, {picture(3, 5, 14)})}}));
    ASSERT_TRUE(one.has_value()) << one.error();
    // A column of 36 makes a cell 36 + 4.98 = 40.98 wide, and the table's width is 1.83 less than
    // the sum of its cells.
    EXPECT_NEAR(one->width, 39.15, 1e-4);
    EXPECT_NEAR(table_width(one->tables), 39.15, 1e-4);
    const auto& box = one->tables[0].cells[0];
    EXPECT_FLOAT_EQ(box.rect[0], -3.6F);
    // The left edge at -3.6 plus the cell's width of 40.98. The text margin itself lies at 0.
    EXPECT_NEAR(box.rect[2], 37.38, 1e-4);
    EXPECT_NEAR(box.rect[1], 1.86, 1e-6);
    // The top at 1.86 plus the picture's 14 and 4.98 around it; the table then ends 1.68 lower, at
    // 22.52.
    EXPECT_NEAR(box.rect[3], 20.84, 1e-4);
    EXPECT_NEAR(one->height, 22.52, 1e-4);
    EXPECT_EQ(one->objects[0].rect[1], 3.54F);  // the content top, 3.54 below the row
    // Blocks are made by the walk over an outline, so a table laid out by itself has none.
    EXPECT_TRUE(one->blocks.empty());
    EXPECT_TRUE(one->tables[0].borders);

    // Two columns; cells of one row end together whatever their heights.
    const auto two = lay(table(1, {100, 200},
                               {{cell(2, {picture(3, 5, 10)}), cell(4, {text(5, "x")})},
                                {cell(6, {picture(7, 5, 30)}), cell(8, {picture(9, 5, 2)})}}));
    ASSERT_TRUE(two.has_value()) << two.error();
    // 104.98 + 204.98 - 1.83.
    EXPECT_NEAR(two->width, 308.13, 1e-3);
    const auto& cells = two->tables[0].cells;
    ASSERT_EQ(cells.size(), 4u);
    // -3.6 + 104.98, the edge that both cells of the row share.
    EXPECT_NEAR(cells[0].rect[2], 101.38, 1e-4);
    EXPECT_NEAR(cells[1].rect[0], 101.38, 1e-4);
    EXPECT_NEAR(two->paragraphs[0].origin[0], 104.98, 1e-4);  // at the cell's margin
    EXPECT_EQ(cells[0].rect[3], cells[1].rect[3]);
    EXPECT_EQ(cells[2].rect[1], cells[0].rect[3]);
    EXPECT_EQ(cells[2].rect[3], cells[3].rect[3]);
    // This cell's own picture is only 2 high; its neighbour's 30 sets the height of the row. Cells
    // are stored row by row, so index 3 is the second cell of the second row.
    EXPECT_NEAR(cells[3].rect[3] - cells[3].rect[1], 30 + 4.98, 1e-4);
    // The text cell covers its one paragraph; the others none.
    EXPECT_EQ(cells[1].first_paragraph, 0u);
    EXPECT_EQ(cells[1].end_paragraph, 1u);
    // A cell without text still has a range, an empty one.
    EXPECT_EQ(cells[2].first_paragraph, cells[2].end_paragraph);
    // Top-level content names its cell.
    EXPECT_EQ(two->paragraphs[0].parent, id(4));
    EXPECT_EQ(table_width(std::span<const TableLayout>{}), 0.0F);
}

TEST_P(Tables, Refusals) {
    struct Case {
        std::string what;
        Table table;
        std::size_t depth;
        Kind error;
    };
    // Builds a new cell at each call, so a case can alter its own without touching the others.
    const auto ok_cell = [] { return cell(2, {picture(3, 5, 5)}); };
    TableCell unsupported_cell = ok_cell();
    unsupported_cell.unsupported = {onestore::page::Unsupported{}};
    // Each table breaks one rule. 35.99 lies just under the smallest column of 36, the row with
    // one cell lacks its second, and the child's stored indent of 40 would leave no room in a
    // column of 40. Depth 65 is refused for a table that is valid in itself.
    const std::vector<Case> cases = {
        {"narrow column", table(1, {35.99F}, {{ok_cell()}}), 1, Kind::InvalidWidth},
        {"infinite column", table(1, {INFINITY}, {{ok_cell()}}), 1, Kind::InvalidWidth},
        {"NaN column", table(1, {NaN}, {{ok_cell()}}), 1, Kind::InvalidWidth},
        {"no rows", table(1, {50}, {}), 1, Kind::InvalidWidth},
        {"no columns", table(1, {}, {{}}), 1, Kind::InvalidWidth},
        {"cell missing", table(1, {50, 50}, {{ok_cell()}}), 1, Kind::InvalidWidth},
        {"empty cell", table(1, {50}, {{cell(2, {})}}), 1, Kind::UnsupportedContent},
        {"unsupported cell", table(1, {50}, {{unsupported_cell}}), 1, Kind::UnsupportedContent},
        {"indent at the column",
         table(1, {40}, {{cell(2, {text(3, "x"), child(4, 3, 2, "y")}, {0, 0, 40})}}), 1,
         Kind::InvalidIndentation},
        {"indent not finite", table(1, {40}, {{cell(2, {text(3, "x")}, {0, NaN})}}), 1,
         Kind::InvalidIndentation},
        {"too deep", table(1, {50}, {{ok_cell()}}), 65, Kind::UnsupportedContent},
    };
    for (const auto& c : cases) {
        const auto laid = lay(c.table, c.depth);
        ASSERT_FALSE(laid.has_value()) << c.what;
        EXPECT_EQ(laid.error().kind, c.error) << c.what;
    }
    // The other side of both limits: a column of exactly 36 and a depth of 64 are accepted.
    EXPECT_TRUE(lay(table(1, {36}, {{ok_cell()}}), 64).has_value());
    // An unsupported paragraph inside a cell is a placeholder, not an error.
    onestore::page::Unsupported unknown;
    EXPECT_TRUE(lay(table(1, {200}, {{cell(2, {object_paragraph(3, unknown)})}})).has_value());
}

TEST_P(Tables, CellTextStartsAtTheCellMarginAndKeepsWordsWhole) {
    // As the reader gives them, a cell's paragraphs count their levels on from the table's: the
    // cell's top level is 2 here. Its text starts at the cell's margin, deeper levels indent by
    // the cell's stored indents from the second on, else 27.
    auto top = text(3, "De Desk Top");
    top.level = 2;
    const Table narrow = table(1, {40}, {{cell(2, {top})}});
    const auto laid = lay(narrow);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    ASSERT_EQ(laid->paragraphs.size(), 1u);
    const auto& paragraph = laid->paragraphs[0];
    // Level 2 in an outline would be indented; here it is the cell's top level and stays at the
    // margin.
    EXPECT_EQ(paragraph.origin[0], 0.0F);
    // Every word is narrower than the column: lines break only after a space.
    const auto& text_layout = paragraph.text_layout;
    const std::string& shown = *text_layout.text;
    // With a single line the loop below would have nothing to check.
    ASSERT_GE(text_layout.lines.size(), 2u);
    for (const auto& line : text_layout.lines) {
        // The last line ends with the text itself and need not end in a space.
        if (line.end == shown.size()) continue;
        EXPECT_EQ(shown[line.end - 1], ' ') << shown.substr(line.start, line.end - line.start);
    }

    struct Case {
        const char* what;
        std::vector<float> indents;
        std::uint32_t top_level;
        float child;  // indent of a paragraph one level below the top
    };
    // Stored indents are looked up by the level counted from the cell's top one, so the child
    // reads index 2: that is 15 whether its own level is 2 or 3. A list of two has no index 2, and
    // the child falls back to 27.
    const std::vector<Case> cases = {
        {"no stored indents", {}, 1, 27},
        {"stored indents", {0, 10, 15}, 1, 15},
        {"reader's levels, stored indents", {0, 10, 15}, 2, 15},
        {"reader's levels past the stored", {0, 10}, 2, 27},
    };
    for (const auto& c : cases) {
        auto head = text(3, "head");
        head.level = c.top_level;
        const auto laid_case = lay(
            table(1, {200}, {{cell(2, {head, child(4, 3, c.top_level + 1, "under")}, c.indents)}}));
        ASSERT_TRUE(laid_case.has_value()) << c.what;
        EXPECT_EQ(laid_case->paragraphs[0].origin[0], 0.0F) << c.what;
        EXPECT_EQ(laid_case->paragraphs[1].origin[0], c.child) << c.what;
    }
}

TEST_P(Tables, NestingDepthInAnOutline) {
    const auto nested = [&](std::size_t depth) {
        Table inner = table(1, {50}, {{cell(2, {text(3, "deep")})}});
        // Starts with one table and wraps it depth - 1 times, so `depth` is the number of tables.
        // The ids repeat from level to level.
        for (std::size_t d = 1; d < depth; ++d)
            inner = table(1, {50}, {{cell(2, {holding(4, std::move(inner))})}});
        onestore::page::Outline outline;
        outline.paragraphs = {holding(5, std::move(inner))};
        return outline_layout(outline, engine, definitions, 468);
    };
    const auto deepest = nested(64);
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    // Nested tables are kept in one flat list with the outermost, so 64 levels make 64 entries.
    EXPECT_EQ(deepest->tables.size(), 64u);
    EXPECT_EQ(nested(65).error().kind, Kind::UnsupportedContent);
}

TEST_P(Tables, TheWalkPlacesATable) {
    const ExGuid tag_id = id(60);
    definitions.emplace(tag_id, tag_definition(3, "To Do"));
    onestore::document::Tag tag;
    tag.definition = tag_id;
    Table stored = table(1, {100}, {{cell(2, {text(3, "in the cell")})}});
    stored.tags = {tag};
    onestore::page::Outline outline;
    outline.paragraphs = {text(4, "above"), holding(5, stored)};
    // The user's width of 50 is less than the table needs, which is what the check of the widened
    // width relies on.
    outline.layout.width_set_by_user = true;
    const auto laid = outline_layout(outline, engine, definitions, 50);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    ASSERT_EQ(laid->tables.size(), 1u);
    const auto& placed = laid->tables[0];
    // The table starts where the paragraph above it ends, and its cells are placed from there
    // down.
    const float top = static_cast<float>(laid->blocks[0].bottom);
    EXPECT_FLOAT_EQ(placed.cells[0].rect[1], top + 1.86F);
    // 27 is the indent of level 1, and the cell's edge lies 3.6 to the left of its text.
    EXPECT_FLOAT_EQ(placed.cells[0].rect[0], 27 - 3.6F);
    // The paragraph range moved past the paragraph above the table.
    EXPECT_EQ(placed.cells[0].first_paragraph, 1u);
    EXPECT_EQ(placed.cells[0].end_paragraph, 2u);
    // Icons centre on the table; the table's verticals are kept relative to its top.
    ASSERT_TRUE(placed.tags.has_value());
    const float height = laid->blocks[1].height;
    // An icon of 12 in the middle of the block's height, measured from the table's top.
    EXPECT_FLOAT_EQ(placed.tags->tags[0].origin[1], top + (height - 12) * 0.5F);
    EXPECT_EQ(laid->blocks[1].relative_verticals.size(), 1u + 2u + 1u);
    EXPECT_FLOAT_EQ(laid->blocks[1].relative_verticals[0] + top, laid->paragraphs[1].origin[1]);
    // A user width widens to cover the table.
    EXPECT_NEAR(laid->width, placed.cells[0].rect[2] + 1.77, 1e-4);
    EXPECT_EQ(laid->blocks[1].first_table, 0u);

    // A table takes its level's indent like any block; level 0 fails, while an indent at the
    // width keeps the table there with its widths, so that the page still shows.
    {
        auto flat = holding(5, stored);
        flat.level = 0;
        outline.paragraphs = {flat};
        const auto refused = outline_layout(outline, engine, definitions, 468);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, Kind::InvalidIndentation);
        flat.level = 1;
        outline.paragraphs = {flat};
        const auto wide = outline_layout(outline, engine, definitions, 468);
        // 27 is exactly the indent, so no width is left for the table, yet its boxes come out as
        // they do at 468.
        const auto shown = outline_layout(outline, engine, definitions, 27);
        ASSERT_TRUE(wide.has_value() && shown.has_value()) << shown.error();
        ASSERT_FALSE(shown->tables.empty());
        EXPECT_EQ(shown->tables[0].cells[0].rect, wide->tables[0].cells[0].rect);
    }

    // Appending a layout whose cell covers paragraphs 0..2 to one that holds 5.
    const auto part = lay(table(1, {100}, {{cell(2, {text(3, "a"), text(4, "b")})}}));
    ASSERT_TRUE(part.has_value());
    OutlineLayout target;
    // The copies only fill the list, so that the appended range has something to move past: 0..2
    // becomes 5..7.
    for (std::uint32_t i = 0; i < 5; ++i) target.paragraphs.push_back(part->paragraphs[0]);
    target.append(*part, 0, 0);
    EXPECT_EQ(target.tables[0].cells[0].first_paragraph, 5u);
    EXPECT_EQ(target.tables[0].cells[0].end_paragraph, 7u);
}

TEST_P(Tables, NumbersStartAfreshInEveryCell) {
    const ExGuid numbers = id(70);
    definitions.emplace(numbers, list_definition(decimal_format()));
    const auto item = [&](std::uint32_t n) {
        auto p = text(n, "item");
        p.lists = {numbers};
        return p;
    };
    onestore::page::Outline outline;
    outline.paragraphs = {
        item(1),
        holding(2, table(3, {100, 100}, {{cell(4, {item(5), item(6)}), cell(7, {item(8)})}}))};
    const auto laid = outline_layout(outline, engine, definitions, 468);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::vector<std::string> markers;
    for (const auto& p : laid->paragraphs) markers.push_back(*p.markers[0].layout.text);
    // In order: the item above the table, the two of the first cell, the one of the second. The
    // outer count does not run on into the cells, nor one cell's into the next.
    EXPECT_EQ(markers, (std::vector<std::string>{"1.", "1.", "2.", "1."}));
}

TEST_P(Tables, APendingEdit) {
    const Table stored =
        table(1, {100, 100},
              {{cell(2, {text(3, "a"), text(4, "b")}),
                cell(5, {holding(6, table(7, {50}, {{cell(8, {text(9, "deep")})}}))})}});
    document::DocumentEdit edit;
    // The edit is handed to the outer table and has to find its way down to this cell.
    edit.container = id(8);  // a cell of the nested table
    edit.start = 0;
    edit.end = 1;
    edit.paragraphs = {text(10, "new"), text(11, "newer")};
    edit.column_swaps[id(1)] = {60, 80};
    edit.column_swaps[id(7)] = {40, 40};  // not one per column: ignored
    Editing editing{shaper, &edit};
    const auto laid = OutlineLayout::table(stored, 1, editing);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    // The swapped widths 60 and 80 count here, giving 148.13, and not the stored 100 and 100.
    EXPECT_NEAR(laid->width, (60 + 4.98) + (80 + 4.98) - 1.83, 1e-3);
    // "a" and "b" of the first cell, then the two that replace "deep".
    ASSERT_EQ(laid->paragraphs.size(), 4u);
    EXPECT_EQ(*laid->paragraphs[2].text_layout.text, "new");
    EXPECT_EQ(*laid->paragraphs[3].text_layout.text, "newer");
    EXPECT_EQ(laid->paragraphs[2].parent, id(8));
    // The nested table has one column but was offered two widths, so it keeps its stored 50. It
    // follows the outer table in the list.
    EXPECT_NEAR(laid->tables[1].cells[0].rect[2] - laid->tables[1].cells[0].rect[0], 50 + 4.98,
                1e-3);

    // `editing` points at this same edit, so the next layout sees the change; 20 is below the
    // minimum of 36.
    edit.column_swaps[id(1)] = {20, 80};  // swapped-in widths are checked too
    EXPECT_EQ(OutlineLayout::table(stored, 1, editing).error().kind, Kind::InvalidWidth);
}

INSTANTIATE_TEST_SUITE_P(Faces, Tables, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             // The face's name becomes part of the test's name, which GoogleTest
                             // requires to be unique and made of letters, digits and underscores.
                             return face_info.param.name;
                         });

}  // namespace
}  // namespace canvas::outline

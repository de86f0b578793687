// Table edits written into a small page holding a two-by-two table: each edit reads back as the
// page model makes it, the stored properties are the ones the table format names, a refusal
// leaves the section as it was, and a table brought by a new paragraph is made whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "onestore/edit/editable.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/table.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;

// The fixture's identities are fixed numbers. The table's paragraph, the table and its two rows
// take 80 to 83, and the cells follow from 84, so a new fixture object must stay clear of 80 to 95
// and of the ranges set aside below.
const ExGuid TABLE_PARAGRAPH = testing::exguid_of(80);
const ExGuid TABLE = testing::exguid_of(81);
const ExGuid ROW_A = testing::exguid_of(82);
const ExGuid ROW_B = testing::exguid_of(83);
// Cells, their paragraphs and their texts: 84 to 95, row by row.
ExGuid cell(int i) {
    // Each cell takes three numbers in a row: itself, its paragraph and that paragraph's text.
    // Cell 0 is 84, 85 and 86; cell 3 is 93, 94 and 95. Cells 0 and 1 stand in ROW_A, cells 2 and
    // 3 in ROW_B.
    return testing::exguid_of(static_cast<std::uint8_t>(84 + 3 * i));
}
ExGuid in_cell(int i) {
    return testing::exguid_of(static_cast<std::uint8_t>(85 + 3 * i));
}
ExGuid in_cell_text(int i) {
    return testing::exguid_of(static_cast<std::uint8_t>(86 + 3 * i));
}
// 99 lies between the last stored cell text (95) and the first new object (100). No table, row or
// cell of the fixture has it, so an edit naming it must fail to find its target.
const ExGuid MISSING = testing::exguid_of(99);
// New objects: 100 and up.
ExGuid fresh_id(int i) {
    // The number is narrowed to a byte, so `i` must stay at 155 or below: 156 would give 256,
    // which wraps to 0. The largest one drawn in these tests is 15.
    return testing::exguid_of(static_cast<std::uint8_t>(100 + i));
}

// The header argument must match the property that the bytes are for: the calls here pass 4 for
// indents and 1 for column widths. A failed encoding is reported and gives an empty vector,
// because a function that returns a value cannot use an ASSERT.
std::vector<std::uint8_t> bytes_of(std::span<const float> values, std::size_t header) {
    auto bytes = content::measurement_bytes(values, header);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// These differ from the default indents (18, 0, 27, 27) expected further down, so a test can tell
// whether a new cell took its indents from the table's first cell or from the defaults.
constexpr float FIRST_INDENTS[] = {9.0F, 0.0F, 18.0F, 18.0F};

// OUTLINE_B holds "Third" and a table of two rows and two columns (72 and 108 points wide) whose
// first cell has its own indents and whose last cell is shaded; child levels as OneNote writes
// them. `change` adjusts the objects before the store is made.
std::vector<std::uint8_t> table_page(const std::function<void(Objects&)>& change = {}) {
    return page_section([&](Objects& objects) {
        // Every object added here carries the old time. An edit that writes an object stamps it
        // with the time of the edit, so comparing this property shows which objects an edit
        // touched and which it left alone.
        const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
        const auto level = doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1);
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) set_prop(objects, id, level);
        for (int i = 0; i < 4; ++i) {
            objects.emplace(
                in_cell_text(i),
                doc::Object{in_cell_text(i),
                            RICH_TEXT_NODE,
                            {doc::text(TEXT_UNICODE, "cell " + std::to_string(i)), stamp}});
            objects.emplace(in_cell(i),
                            doc::Object{in_cell(i),
                                        PARAGRAPH_NODE,
                                        {doc::refs(CONTENTS, {in_cell_text(i)}), level, stamp}});
            std::vector<doc::Prop> props{doc::refs(CHILDREN, {in_cell(i)}), level, stamp};
            // Only cell 0 has indents and only cell 3 has shading. Tests rely on the gaps: an
            // empty indent list is refused for cell 0, which has some to lose, but accepted for
            // cells 1 and 3, which have none.
            if (i == 0)
                props.push_back(
                    doc::bytes(property::RG_OUTLINE_INDENT_DISTANCE, bytes_of(FIRST_INDENTS, 4)));
            if (i == 3) props.push_back(doc::u32(property::CELL_SHADING_COLOR, 0x00112233));
            objects.emplace(cell(i), doc::Object{cell(i), TABLE_CELL_JCID, std::move(props)});
        }
        objects.emplace(
            ROW_A,
            doc::Object{ROW_A, TABLE_ROW_JCID, {doc::refs(CHILDREN, {cell(0), cell(1)}), stamp}});
        objects.emplace(
            ROW_B,
            doc::Object{ROW_B, TABLE_ROW_JCID, {doc::refs(CHILDREN, {cell(2), cell(3)}), stamp}});
        const float widths[] = {72.0F, 108.0F};
        // The two counts repeat what the row list and the rows' cell lists already say, so a
        // change to the fixture's shape must change them together with the widths. No
        // locked-columns property is stored here, so a test that finds one knows the writer added
        // it.
        objects.emplace(
            TABLE,
            doc::Object{TABLE,
                        TABLE_JCID,
                        {doc::refs(CHILDREN, {ROW_A, ROW_B}), doc::u32(property::COLUMN_COUNT, 2),
                         doc::u32(property::ROW_COUNT, 2),
                         doc::bytes(property::TABLE_COLUMN_WIDTHS, bytes_of(widths, 1)),
                         doc::boolean(property::TABLE_BORDERS_VISIBLE, true), stamp}});
        // The paragraph's contents name the table where a text paragraph names its text node. That
        // is why styling this paragraph is refused later as one that holds no text.
        objects.emplace(TABLE_PARAGRAPH, doc::Object{TABLE_PARAGRAPH,
                                                     PARAGRAPH_NODE,
                                                     {doc::refs(CONTENTS, {TABLE}), level, stamp}});
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {P3, TABLE_PARAGRAPH}));
        // The hook runs last, when every object exists, so it can replace or drop anything set
        // above. One test drops the borders property this way, and another swaps a row's cell for
        // a paragraph.
        if (change) change(objects);
    });
}

// A new cell holding one paragraph of text, its identities drawn from `i` on (three of them).
page::TableCell new_cell(int i, std::vector<float> indents = {},
                         std::optional<std::uint32_t> shading = std::nullopt) {
    // Callers must space their numbers by three, since the cell takes `i`, its paragraph `i + 1`
    // and its text `i + 2`. A row at 0 with cells at 1 and 4 uses 0 to 6, so a second row starts
    // at 7. Empty indents leave the choice to the writer and the page model.
    page::TableCell out;
    out.id = fresh_id(i);
    out.indents = std::move(indents);
    out.shading = shading;
    out.paragraphs.push_back(text_paragraph(fresh_id(i + 1), fresh_id(i + 2), 2, std::nullopt,
                                            page::text::Paragraph::create("added", {})));
    return out;
}

// A new cell with the layout box OneNote gives its cells (a maximum width), and more.
page::TableCell laid_out(int i) {
    page::TableCell out = new_cell(i);
    // A cell drawn from 1 gets a maximum width and nothing else; one drawn from another number
    // also gets a width marked as set by the user and a maximum height. A row made of cells 1 and
    // 4 therefore covers both the sparse and the fuller layout.
    out.layout.max_width = i == 1 ? 540.0F : 709.35F;
    if (i != 1) {
        out.layout.width_set_by_user = true;
        out.layout.max_height = 20.5F;
    }
    return out;
}

// Cell `i` of the table again under its stored identities, as an undone row deletion brings it.
page::TableCell stored_cell(int i) {
    // This brings the identities that the fixture already uses, so it only works after the row
    // holding them has been deleted earlier in the same edit; otherwise the identity counts as a
    // duplicate. The cell comes without indents or shading, and its text is "cell", not the stored
    // "cell 0".
    page::TableCell out;
    out.id = cell(i);
    out.paragraphs.push_back(text_paragraph(in_cell(i), in_cell_text(i), 2, std::nullopt,
                                            page::text::Paragraph::create("cell", {})));
    return out;
}

// The table defaults to the fixture's own. The refusal cases pass another identity to aim the same
// edit at a paragraph or at nothing.
PageOp::Value table_op(TableEdit::Value edit, const ExGuid& table = TABLE) {
    return PageOp::Table{table, TableEdit{std::move(edit)}};
}

TEST(OpApplyTable, EditsAgreeWithThePageModel) {
    const auto image = table_page();
    // With cell 0's indents gone, no cell in the table has any. A new column then has no first
    // cell to copy from, which is a different path from the one the plain image takes.
    const auto without_first_indents = table_page([](Objects& objects) {
        drop_prop(objects, cell(0), property::RG_OUTLINE_INDENT_DISTANCE);
    });
    using TE = TableEdit;
    // Operations in one edit build on each other. In the last case the new row makes three rows,
    // so the column must bring three cells (7, 10 and 13); deleting ROW_B then leaves two rows of
    // three columns. In the case that brings a row back, the deletion must come first to free
    // ROW_A's identities.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* image;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"a row at the end",
         &image,
         {table_op(
             TE::Rows{std::nullopt, {page::TableRow{fresh_id(0), {new_cell(1), new_cell(4)}}}})}},
        {"two rows before the second, shaded and indented",
         &image,
         {table_op(
             TE::Rows{ROW_B,
                      {page::TableRow{fresh_id(0), {new_cell(1, {4.5F, 9.0F}, 0xFF), new_cell(4)}},
                       page::TableRow{fresh_id(7), {new_cell(8), new_cell(11)}}}})}},
        {"a first column; new cells take the first cell's indents",
         &image,
         {table_op(TE::Column{0, 54.0F, {new_cell(0), new_cell(3)}})}},
        {"a column at the end, the first cell without indents",
         &without_first_indents,
         {table_op(TE::Column{2, 36.0F, {new_cell(0), new_cell(3)}})}},
        {"the first row deleted", &image, {table_op(TE::DeleteRow{ROW_A})}},
        {"the first row deleted and brought back under its identities",
         &image,
         {table_op(TE::DeleteRow{ROW_A}),
          table_op(TE::Rows{ROW_B, {page::TableRow{ROW_A, {stored_cell(0), stored_cell(1)}}}})}},
        {"the first column deleted", &image, {table_op(TE::DeleteColumn{0})}},
        {"the last column deleted", &image, {table_op(TE::DeleteColumn{1})}},
        {"widths and locks", &image, {table_op(TE::Columns{{{40.0F, true}, {200.0F, false}}})}},
        {"borders hidden, then shown",
         &image,
         {table_op(TE::Borders{false}), table_op(TE::Borders{true})}},
        {"a cell shaded and indented",
         &image,
         {table_op(TE::Cell{cell(1), 0x00ABCDEF, {4.5F, 4.5F}})}},
        {"a shaded cell's shading removed, its indents set",
         &image,
         {table_op(TE::Cell{cell(3), std::nullopt, {18.0F, 0.0F, 27.0F, 27.0F}})}},
        {"a cell as it is",
         &image,
         {table_op(
             TE::Cell{cell(0), std::nullopt,
                      std::vector<float>(std::begin(FIRST_INDENTS), std::end(FIRST_INDENTS))})}},
        {"a row of cells keeping their layout, as a table copied or brought back has",
         &image,
         {table_op(TE::Rows{std::nullopt, {page::TableRow{fresh_id(0), {laid_out(1), laid_out(4)}}}})}},
        {"a row, a column and a deletion in one edit",
         &image,
         {table_op(TE::Rows{ROW_A, {page::TableRow{fresh_id(0), {new_cell(1), new_cell(4)}}}}),
          table_op(TE::Column{1, 90.0F, {new_cell(7), new_cell(10), new_cell(13)}}),
          table_op(TE::DeleteRow{ROW_B})}},
    };
    for (const auto& c : cases) {
        // The trace adds the case's name to each failure inside the helper; without it the cases
        // could not be told apart, as they all fail at the same place.
        SCOPED_TRACE(c.name);
        expect_as_modelled(*c.image, c.ops, std::nullopt);
    }
}

TEST(OpApplyTable, StoredPropertiesAreTheTableFormats) {
    {
        // Nine columns with the first and the last locked.
        std::vector<page::TableColumn> columns(9, page::TableColumn{36.0F, false});
        columns.front().locked = true;
        columns.back().locked = true;
        // The first byte is the column count, and the locks follow as bits, lowest bit first,
        // eight columns to a byte. Of nine columns, the first is bit 0 of the second byte and the
        // ninth is bit 0 of the third, which gives 9, 0x01, 0x01. Unlocked columns still get their
        // zero byte.
        EXPECT_EQ(locked_bytes(columns), (std::vector<std::uint8_t>{9, 0x01, 0x01}));
        EXPECT_EQ(locked_bytes(std::vector<page::TableColumn>(2)),
                  (std::vector<std::uint8_t>{2, 0x00}));
    }
    {
        // A borders-only edit rewrites the table and every row; a table that never said shows
        // its borders.
        Opened o(table_page(
            [](Objects& objects) { drop_prop(objects, TABLE, property::TABLE_BORDERS_VISIBLE); }));
        // This edit sets only widths and locks, yet the checks below also look at borders, which
        // the fixture has dropped: writing the table has to fill in the missing property as
        // visible.
        ASSERT_TRUE(apply(*o.section, "Ann",
                          edit_of({table_op(TableEdit::Columns{{{36.0F, true}, {72.0F, false}}})}))
                        .has_value());
        const auto borders = stored_property(*o.section, TABLE, property::TABLE_BORDERS_VISIBLE);
        ASSERT_TRUE(borders.has_value());
        // A boolean property has no value bytes of its own: its value is the top bit of the stored
        // property id. True is the id with 0x80000000 set, and false is the bare id, as the check
        // after hiding the borders shows.
        EXPECT_EQ(borders->first, property::TABLE_BORDERS_VISIBLE | 0x80000000U);
        EXPECT_EQ(stored_property(*o.section, TABLE, property::TABLE_COLUMNS_LOCKED)->second,
                  (std::vector<std::uint8_t>{2, 0x01}));
        const float widths[] = {36.0F, 72.0F};
        EXPECT_EQ(stored_property(*o.section, TABLE, property::TABLE_COLUMN_WIDTHS)->second,
                  bytes_of(widths, 1));
        for (const ExGuid& id : {TABLE, ROW_A, ROW_B}) {
            EXPECT_EQ(stored_u32(*o.section, id, LAST_MODIFIED_TIME), AT_TIME32) << id;
        }
        // The table and both rows get the new time, but the stamp stops there: a cell whose own
        // properties were not edited keeps the old one.
        EXPECT_EQ(stored_u32(*o.section, cell(0), LAST_MODIFIED_TIME), OLD_TIME);
        // This second edit goes to the same open section, so it works on what the first one wrote.
        // Hiding the borders must leave the property present with its top bit clear, and must not
        // disturb the row and column counts.
        ASSERT_TRUE(
            apply(*o.section, "Ann", edit_of({table_op(TableEdit::Borders{false})})).has_value());
        EXPECT_EQ(stored_property(*o.section, TABLE, property::TABLE_BORDERS_VISIBLE)->first,
                  property::TABLE_BORDERS_VISIBLE);
        EXPECT_EQ(stored_u32(*o.section, TABLE, property::ROW_COUNT), 2u);
        EXPECT_EQ(stored_u32(*o.section, TABLE, property::COLUMN_COUNT), 2u);
    }
    {
        // A cell set as it is takes only a new time; another cell, the table and rows keep theirs.
        const auto image = table_page();
        Opened o(image);
        // The edit repeats cell 3's stored shading and gives no indents, which is allowed because
        // the cell has none. The checks below make sure that no indent property appears as a side
        // effect.
        ASSERT_TRUE(
            apply(*o.section, "Ann", edit_of({table_op(TableEdit::Cell{cell(3), 0x00112233, {}})}))
                .has_value());
        EXPECT_EQ(stored_u32(*o.section, cell(3), LAST_MODIFIED_TIME), AT_TIME32);
        EXPECT_EQ(stored_u32(*o.section, cell(3), property::CELL_SHADING_COLOR), 0x00112233u);
        EXPECT_FALSE(
            stored_property(*o.section, cell(3), property::RG_OUTLINE_INDENT_DISTANCE).has_value());
        for (const ExGuid& id : {TABLE, ROW_A, ROW_B, cell(2)}) {
            EXPECT_EQ(stored_u32(*o.section, id, LAST_MODIFIED_TIME), OLD_TIME) << id;
        }
    }
    {
        // A new cell: its zero, child level, outline structure, indents and shading, and the
        // layout it is given (as a cell copied from another page has).
        Opened o(table_page());
        page::TableCell copied = new_cell(4, {4.5F, 9.0F});
        // The width is given in points but stored in units of 36 points, so 709.35 is expected as
        // about 19.70. The row's other cell has no layout, and the property must then be absent,
        // not zero.
        copied.layout.max_width = 709.35F;
        ASSERT_TRUE(
            apply(*o.section, "Ann",
                  edit_of({table_op(TableEdit::Rows{
                      std::nullopt,
                      {page::TableRow{fresh_id(0),
                                      {new_cell(1, {}, 0x00C0FFEE), std::move(copied)}}}})}))
                .has_value());
        EXPECT_EQ(stored_property(*o.section, fresh_id(4), property::LAYOUT_MAX_WIDTH)->second,
                  edit::f32_value(709.35F / 36.0F));
        EXPECT_FALSE(
            stored_property(*o.section, fresh_id(1), property::LAYOUT_MAX_WIDTH).has_value());
        const ExGuid made = fresh_id(1);
        EXPECT_EQ(stored_property(*o.section, made, property::BODY_TEXT_ALIGNMENT)->second,
                  std::vector<std::uint8_t>{0});
        EXPECT_EQ(stored_property(*o.section, made, property::OUTLINE_ELEMENT_CHILD_LEVEL)->second,
                  std::vector<std::uint8_t>{1});
        EXPECT_EQ(stored_property(*o.section, made, property::ENFORCE_OUTLINE_STRUCTURE)->first,
                  property::ENFORCE_OUTLINE_STRUCTURE | 0x80000000U);
        // The cell at 1 was given no indents, so it takes those of the table's first cell. The
        // copied cell at 4 brought its own two, and these must be stored unchanged, without being
        // padded to four.
        EXPECT_EQ(stored_property(*o.section, made, property::RG_OUTLINE_INDENT_DISTANCE)->second,
                  bytes_of(FIRST_INDENTS, 4));
        EXPECT_EQ(stored_u32(*o.section, made, property::CELL_SHADING_COLOR), 0x00C0FFEEu);
        EXPECT_EQ(stored_u32(*o.section, made, LAST_MODIFIED_TIME), AT_TIME32);
        const float own[] = {4.5F, 9.0F};
        EXPECT_EQ(
            stored_property(*o.section, fresh_id(4), property::RG_OUTLINE_INDENT_DISTANCE)->second,
            bytes_of(own, 4));
        EXPECT_FALSE(
            stored_property(*o.section, fresh_id(4), property::CELL_SHADING_COLOR).has_value());
        EXPECT_EQ(stored_u32(*o.section, fresh_id(0), LAST_MODIFIED_TIME), AT_TIME32);
        // The count must follow the list of rows: the new row raises it from 2 to 3, and the child
        // list below shows the row placed after ROW_B, because the edit named no row to stand
        // before.
        EXPECT_EQ(stored_u32(*o.section, TABLE, property::ROW_COUNT), 3u);
        // The new row is the table's last.
        const auto& rows = o.element(TABLE).children;
        EXPECT_EQ(std::vector<ExGuid>(rows.begin(), rows.end()),
                  (std::vector<ExGuid>{ROW_A, ROW_B, fresh_id(0)}));
    }
}

TEST(OpApplyTable, RefusalsLeaveTheSectionAsItWas) {
    const auto image = table_page();
    // The first column is stored at 30 points, under the 36-point minimum. An edit of the borders
    // alone must still be refused, so the stored widths are checked even when the edit does not
    // set them.
    const auto narrow = table_page([](Objects& objects) {
        const float widths[] = {30.0F, 108.0F};
        set_prop(objects, TABLE, doc::bytes(property::TABLE_COLUMN_WIDTHS, bytes_of(widths, 1)));
    });
    // ROW_B's second entry becomes a paragraph. An edit aimed at it does find its target in the
    // row, so the refusal is about its kind and not about a missing object.
    const auto not_a_cell = table_page([](Objects& objects) {
        set_prop(objects, ROW_B, doc::refs(CHILDREN, {cell(2), in_cell(3)}));
    });
    using TE = TableEdit;
    const auto row_of = [](std::vector<page::TableCell> cells) {
        return TE::Rows{std::nullopt, {page::TableRow{fresh_id(0), std::move(cells)}}};
    };
    page::TableCell empty = new_cell(1);
    empty.paragraphs.clear();
    page::TableCell taken = new_cell(4);
    // Only the paragraph's identity clashes here; the cell and its text keep fresh ones. The check
    // for duplicates therefore has to reach inside the new cells, not just compare rows and cells.
    taken.paragraphs.front().id = P1;
    // NaN compares false with every number, so a test such as `width < 36` alone would let it
    // pass. The cases use it as a column width, an indent and a layout size to show that each is
    // checked for being finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    page::TableCell unbounded = new_cell(4);
    unbounded.layout.max_width = nan;
    const auto unsupported = [](std::string_view s) { return OpError::unsupported(s); };
    // Limits depend on the operation. With two columns, a new column may go in at 0, 1 or 2, so 3
    // is refused, while only 0 and 1 can be deleted. Where a case has two operations, the first is
    // valid and the second is refused, which shows that one refusal undoes the whole edit.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* image;
        std::vector<PageOp::Value> ops;
        OpError refusal;
    } cases[] = {
        {"a paragraph named as the table",
         &image,
         {table_op(TE::Borders{true}, P1)},
         unsupported("Select a table")},
        {"a table not on the page",
         &image,
         {table_op(TE::Borders{true}, MISSING)},
         OpError::target_unavailable(MISSING)},
        {"a column one beyond the last",
         &image,
         {table_op(TE::Column{3, 72.0F, {new_cell(1), new_cell(4)}})},
         unsupported("The column lies outside the table")},
        {"a column with a cell too few",
         &image,
         {table_op(TE::Column{0, 72.0F, {new_cell(1)}})},
         unsupported("A new column has one cell per row")},
        {"a row not in the table deleted",
         &image,
         {table_op(TE::DeleteRow{MISSING})},
         OpError::target_unavailable(MISSING)},
        {"every row deleted",
         &image,
         {table_op(TE::DeleteRow{ROW_A}), table_op(TE::DeleteRow{ROW_B})},
         unsupported("A table keeps a row; delete the table instead")},
        {"the last column deleted, then its neighbour",
         &image,
         {table_op(TE::DeleteColumn{1}), table_op(TE::DeleteColumn{0})},
         unsupported("Choose a column of a table with several")},
        {"a column beyond the table deleted",
         &image,
         {table_op(TE::DeleteColumn{2})},
         unsupported("Choose a column of a table with several")},
        {"one width for two columns",
         &image,
         {table_op(TE::Columns{{{72.0F, false}}})},
         unsupported("Give every column its width")},
        {"a column narrower than 36 points",
         &image,
         {table_op(TE::Columns{{{72.0F, false}, {35.5F, false}}})},
         unsupported("Table columns are at least 36 points wide")},
        {"a column of no finite width",
         &image,
         {table_op(TE::Columns{{{72.0F, false}, {nan, false}}})},
         unsupported("Table columns are at least 36 points wide")},
        {"borders on a table with a narrow column",
         &narrow,
         {table_op(TE::Borders{false})},
         unsupported("Table columns are at least 36 points wide")},
        {"a cell of another table",
         &image,
         {table_op(TE::Cell{P1, std::nullopt, {9.0F}})},
         OpError::target_unavailable(P1)},
        {"a row's entry that is no cell",
         &not_a_cell,
         {table_op(TE::Cell{in_cell(3), std::nullopt, {9.0F}})},
         unsupported("Select a table cell")},
        {"a cell's indents emptied",
         &image,
         {table_op(TE::Cell{cell(0), std::nullopt, {}})},
         unsupported("A table cell needs an indentation table")},
        {"a cell's indents not finite",
         &image,
         {table_op(TE::Cell{cell(1), std::nullopt, {nan}})},
         unsupported("A measurement must be finite")},
        {"a new cell's layout not finite",
         &image,
         {table_op(row_of({new_cell(1), unbounded}))},
         unsupported("A measurement must be finite")},
        {"a cell given 256 indents",
         &image,
         {table_op(TE::Cell{cell(1), std::nullopt, std::vector<float>(256, 9.0F)})},
         unsupported("A measurement array exceeds the document range")},
        {"rows before a row not in the table",
         &image,
         {table_op(TE::Rows{MISSING, {page::TableRow{fresh_id(0), {new_cell(1), new_cell(4)}}}})},
         OpError::structure_changed("The anchor row is not in the table")},
        {"a row with a cell too many",
         &image,
         {table_op(row_of({new_cell(1), new_cell(4), new_cell(7)}))},
         unsupported("Every table row has one cell per column")},
        {"a row whose identity is nil",
         &image,
         {table_op(TE::Rows{std::nullopt, {page::TableRow{ExGuid{}, {new_cell(1), new_cell(4)}}}})},
         OpError::duplicate_identity(ExGuid{})},
        {"a row named as a stored one",
         &image,
         {table_op(TE::Rows{std::nullopt, {page::TableRow{ROW_A, {new_cell(1), new_cell(4)}}}})},
         OpError::duplicate_identity(ROW_A)},
        {"a new cell's paragraph named as a stored one",
         &image,
         {table_op(row_of({new_cell(1), taken}))},
         OpError::duplicate_identity(P1)},
        {"one new cell named twice",
         &image,
         {table_op(row_of({new_cell(1), new_cell(1)}))},
         OpError::duplicate_identity(fresh_id(1))},
        {"a narrow new column",
         &image,
         {table_op(TE::Column{0, 20.0F, {new_cell(1), new_cell(4)}})},
         unsupported("Table columns are at least 36 points wide")},
        {"a new cell without a paragraph, after the table was written",
         &image,
         {table_op(row_of({new_cell(4), empty}))},
         unsupported("A new table cell needs a paragraph")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own section, so nothing an earlier case did can reach a later one or
        // hide a partial write.
        Opened o(*c.image);
        const auto applied = apply(*o.section, "Ann", edit_of(c.ops));
        // An ASSERT leaves the whole test, so a case that is wrongly accepted stops the cases
        // after it from running. It has to come before `error()`, which has a meaning only when
        // the edit was refused.
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), c.refusal) << applied.error();
        expect_untouched(*o.section, *c.image);
    }
}

// A paragraph holding a table of two rows and two columns, its cells' identities from `i` on.
page::PageParagraph table_paragraph(int i, std::optional<bool> borders = false) {
    page::Table table;
    table.id = fresh_id(i + 1);
    table.borders = borders;
    table.columns = {{72.0F, false}, {54.0F, true}};
    // Each row takes seven numbers: one for itself and three for each of its two cells. From `i` =
    // 0 the paragraph is 0 and the table 1, the first row is 2 with cells at 3 and 6, and the
    // second is 9 with cells at 10 and 13. The last text is 15, so a call uses sixteen numbers.
    for (int r = 0; r < 2; ++r) {
        page::TableRow row{fresh_id(i + 2 + 7 * r), {}};
        // The first cell of the top row has no indents and the one below it has its own, so the
        // table covers both the filled-in and the given case.
        row.cells.push_back(
            new_cell(i + 3 + 7 * r, r == 0 ? std::vector<float>{} : std::vector{9.0F, 0.0F}));
        row.cells.push_back(new_cell(i + 6 + 7 * r, {}, 0x00FF00));
        table.rows.push_back(std::move(row));
    }
    page::PageParagraph p;
    p.id = fresh_id(i);
    p.level = 2;
    p.content.value = page::ParagraphContent::TableBox(std::move(table));
    return p;
}

TEST(OpApplyTable, ANewParagraphBringsItsTable) {
    const auto image = table_page();
    // The default argument hides the borders here, while the block below leaves them unset, so
    // hidden and unspecified borders are both covered.
    expect_as_modelled(image, {PageOp::Insert{OUTLINE, P2, {table_paragraph(0)}}}, std::nullopt);
    {
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann",
                          edit_of({PageOp::Insert{
                              OUTLINE, std::nullopt, {table_paragraph(0, std::nullopt)}}}))
                        .has_value());
        const ExGuid table = fresh_id(1);
        // The paragraph holds the table in place of a text; the table aligns as OneNote's do.
        const auto& contents = o.element(fresh_id(0)).contents;
        EXPECT_EQ(std::vector<ExGuid>(contents.begin(), contents.end()),
                  std::vector<ExGuid>{table});
        EXPECT_EQ(stored_u32(*o.section, table, property::LAYOUT_ALIGNMENT_IN_PARENT), 1u);
        EXPECT_EQ(stored_u32(*o.section, table, property::LAYOUT_ALIGNMENT_SELF), 1u);
        EXPECT_EQ(stored_property(*o.section, table, property::TABLE_BORDERS_VISIBLE)->first,
                  property::TABLE_BORDERS_VISIBLE | 0x80000000U);
        // The table is built with its second column locked, which is bit 1 of the lock byte: two
        // columns, then 0x02.
        EXPECT_EQ(stored_property(*o.section, table, property::TABLE_COLUMNS_LOCKED)->second,
                  (std::vector<std::uint8_t>{2, 0x02}));
        // A cell without indents of its own takes the default ones.
        const float defaults[] = {18.0F, 0.0F, 27.0F, 27.0F};
        // Number 3 is the first cell of the first row. In a table that is itself new there is no
        // stored first cell to copy indents from, so the defaults apply, unlike for a row added to
        // the stored table.
        EXPECT_EQ(
            stored_property(*o.section, fresh_id(3), property::RG_OUTLINE_INDENT_DISTANCE)->second,
            bytes_of(defaults, 4));
    }
    page::PageParagraph empty_cell = table_paragraph(0);
    auto& rows = empty_cell.content.table()->rows;
    // Emptying the very last cell lets the writer get through the rest of the table before it
    // meets the fault, so the case shows that objects already made are dropped again. The
    // reference points into `empty_cell`, so this must happen before the case list copies it.
    rows.back().cells.back().paragraphs.clear();
    page::PageParagraph short_row = table_paragraph(0);
    short_row.content.table()->rows.back().cells.pop_back();
    const struct {
        const char* name;
        page::PageParagraph paragraph;
        OpError refusal;
    } refusals[] = {
        {"a cell without a paragraph, written last", empty_cell,
         OpError::unsupported("A new table cell needs a paragraph")},
        {"a row a cell short", short_row,
         OpError::unsupported("Every table row has one cell per column")},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        Opened o(image);
        const auto applied = apply(*o.section, "Ann",
                                   edit_of({PageOp::Insert{OUTLINE, std::nullopt, {c.paragraph}}}));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), c.refusal) << applied.error();
        expect_untouched(*o.section, image);
    }
}

// A table the file cannot hold, the page model refuses as the writer does: one without rows or
// columns, a stored cell without indents, and a paragraph style on the table's paragraph.
TEST(OpApplyTable, ThePageModelRefusesWhatTheWriterRefusesInItsWords) {
    const auto image = table_page();
    using TE = TableEdit;
    const auto unsupported = [](std::string_view s) { return OpError::unsupported(s); };
    // No case names an image, since all of them run on the plain fixture. Cell 0 is used for the
    // emptied indents because it is the one cell that has any; the same empty list is accepted for
    // cell 1 at the end of this test.
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        OpError refusal;
    } cases[] = {
        {"the only row left deleted",
         {table_op(TE::DeleteRow{ROW_A}), table_op(TE::DeleteRow{ROW_B})},
         unsupported("A table keeps a row; delete the table instead")},
        {"a row not in the table deleted",
         {table_op(TE::DeleteRow{MISSING})},
         OpError::target_unavailable(MISSING)},
        {"the only column left deleted",
         {table_op(TE::DeleteColumn{1}), table_op(TE::DeleteColumn{0})},
         unsupported("Choose a column of a table with several")},
        {"a cell's own indents taken away",
         {table_op(TE::Cell{cell(0), std::nullopt, {}})},
         unsupported("A table cell needs an indentation table")},
        {"the table's paragraph styled",
         {PageOp::Style{TABLE_PARAGRAPH, fresh_id(0), testing::sample_style_definition("h2")}},
         unsupported("Select a paragraph holding text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One expected error serves both sides, so if the wording or kind of a refusal changes in
        // the writer or in the page model, it must change in the other as well.
        expect_both_refuse(image, c.ops, c.refusal);
    }
    // A cell that holds no indents of its own keeps holding none.
    expect_as_modelled(image, {table_op(TE::Cell{cell(1), 0x00445566U, {}})}, std::nullopt);
}

}  // namespace
}  // namespace onestore::op::apply

// The shape a table needs before it is compared or written, and the fields a stored picture
// keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "onestore/op/content/content.hpp"
#include "onestore/op/table/validate.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::table {
namespace {

using namespace model::testing;

// Every ordered comparison with NaN is false, and infinity exceeds any lower bound, so a bare
// `width < 36` would let both through. The cases below require both to be refused.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The sentences are compared whole with what outcome() returns, which is empty on success, so
// rewording a message in the validator fails these tests.
const std::string NEEDS = "A table needs at least one row and one column";
const std::string WIDTH = "Table columns are at least 36 points wide";
const std::string CELLS = "Every table row has one cell per column";

// Rows and widths are taken independently and nothing is checked, which lets a test build a
// malformed table, such as two cells in a row over a single column.
page::Table table_of(std::vector<page::TableRow> rows, std::vector<float> widths) {
    page::Table t;
    t.id = id(500);
    t.rows = std::move(rows);
    for (float w : widths) t.columns.push_back(page::TableColumn{w, false});
    return t;
}

// A paragraph holding `inner`.
page::PageParagraph holding(std::uint32_t n, page::Table inner) {
    // The table is taken by value and moved on, so a caller that moves a deep chain in does not
    // copy it at this step.
    auto p = table_paragraph(n, {});
    p.content.value = page::ParagraphContent::TableBox(std::move(inner));
    return p;
}

// Where a table breaks two rules, the expected sentence shows which is checked first. No rows with
// a column of width 1 gives NEEDS, not WIDTH.
TEST(OpTableValidate, TablesOfEveryShapeGetTheirSentence) {
    // The inner tables have matching rows and columns and differ in width, 36 against 20. The
    // outer column is 72 wide, so a WIDTH answer can only come from the nested table.
    const auto good_inner = table_of({row(60, {cell(61, {text_paragraph(62, "x")})})}, {36});
    const auto bad_inner = table_of({row(60, {cell(61)})}, {20});
    const struct {
        const char* name;
        page::Table table;
        std::string sentence;
    } cases[] = {
        {"one cell", table_of({row(1, {cell(2)})}, {72}), ""},
        {"columns, no rows", table_of({}, {72}), NEEDS},
        // Before any width is looked at.
        {"rows, no columns", table_of({row(1, {})}, {}), NEEDS},
        {"no rows, narrow column", table_of({}, {1}), NEEDS},
        {"exactly 36 points", table_of({row(1, {cell(2)})}, {36}), ""},
        {"35.99 points", table_of({row(1, {cell(2)})}, {35.99F}), WIDTH},
        {"infinite width", table_of({row(1, {cell(2)})}, {INF}), WIDTH},
        {"NaN width", table_of({row(1, {cell(2)})}, {NaN}), WIDTH},
        {"second column narrow", table_of({row(1, {cell(2), cell(3)})}, {72, 10}), WIDTH},
        {"row short of a cell", table_of({row(1, {cell(2), cell(3)}), row(4, {cell(5)})}, {72, 72}),
         CELLS},
        {"row with a cell too many", table_of({row(1, {cell(2), cell(3)})}, {72}), CELLS},
        {"nested table passes",
         table_of({row(1, {cell(2, {text_paragraph(3, "a"), holding(4, good_inner)})})}, {72}), ""},
        {"nested table refused",
         table_of({row(1, {cell(2, {text_paragraph(3, "a"), holding(4, bad_inner)})})}, {72}),
         WIDTH},
        // Rows in order: the nested table of the first row is checked before the second row.
        {"nested failure before a later bad row",
         table_of({row(1, {cell(2, {holding(4, bad_inner)})}), row(5, {})}, {72}), WIDTH},
        {"bad row before a later nested failure",
         table_of({row(5, {}), row(1, {cell(2, {holding(4, bad_inner)})})}, {72}), CELLS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(validate_table(c.table)), c.sentence) << c.name;
    }
    // outcome() yields just the sentence, so the offset is read from the error itself. A table
    // with neither rows nor columns must therefore be refused.
    EXPECT_EQ(validate_table(table_of({}, {})).error().offset, 0U);
}

// Only the innermost width of 1 is wrong, so the expected sentence appears only if the walk gets
// through all 3000 levels. One stack frame per level could exhaust the stack.
TEST(OpTableValidate, DeeplyNestedTablesAreWalkedWithoutRecursion) {
    // Each level: one row, one cell, one paragraph holding the next table; the innermost is bad.
    page::Table inner = table_of({row(1, {cell(2)})}, {1});
    for (int depth = 0; depth < 3000; ++depth) {
        // Built by moves: an initializer list would copy the whole chain at every level.
        page::TableCell holder = cell(2);
        // `inner` is moved from here until the end of the pass, where it receives the table just
        // built around it.
        holder.paragraphs.push_back(holding(3, std::move(inner)));
        page::TableRow line{id(1), {}};
        line.cells.push_back(std::move(holder));
        // The table starts without rows, which validation would refuse, and gets its single row on
        // the next line.
        page::Table outer = table_of({}, {72});
        outer.rows.push_back(std::move(line));
        inner = std::move(outer);
    }
    EXPECT_EQ(outcome(validate_table(inner)), WIDTH);
}

// Each call makes a new payload buffer, so two pictures agree in content but not in address.
page::Image picture() {
    page::Image image;
    image.id = id(7);
    image.size = page::Size{100, 50};
    image.bytes = page::own_payload({1, 2, 3});
    image.link = std::string{"https://example.com/"};
    return image;
}

TEST(OpContentPicture, AStoredPictureKeepsItsFixedFields) {
    const std::string KEPT =
        "A stored picture keeps its payload, intrinsic size, background state, link and text";
    // The first six cases touch what may change: layout, alternative text, tags, display raster,
    // or merely the buffer behind equal bytes. The rest are refused, and removing a size, link or
    // payload counts as a change just as replacing it does. A different identity is answered with
    // the same sentence.
    const struct {
        const char* name;
        std::function<void(page::Image&)> change;
        std::string sentence;
    } cases[] = {
        {"unchanged", [](page::Image&) {}, ""},
        {"layout", [](page::Image& i) { i.layout.x = 10.0F; }, ""},
        {"alternative text", [](page::Image& i) { i.alt = std::string{"a cat"}; }, ""},
        {"note tags", [](page::Image& i) { i.tags = {document::Tag{}}; }, ""},
        {"display raster", [](page::Image& i) { i.display = page::own_payload({9}); }, ""},
        {"same bytes, other buffer",
         [](page::Image& i) {
             i.bytes = page::own_payload({1, 2, 3});
         },
         ""},
        {"identity", [](page::Image& i) { i.id = id(8); }, KEPT},
        {"payload bytes",
         [](page::Image& i) {
             i.bytes = page::own_payload({1, 2, 4});
         },
         KEPT},
        {"payload removed", [](page::Image& i) { i.bytes = nullptr; }, KEPT},
        {"size", [](page::Image& i) { i.size->height = 51; }, KEPT},
        {"size removed", [](page::Image& i) { i.size.reset(); }, KEPT},
        {"background", [](page::Image& i) { i.background = true; }, KEPT},
        {"link", [](page::Image& i) { i.link = std::string{"https://example.org/"}; }, KEPT},
        {"link removed", [](page::Image& i) { i.link.reset(); }, KEPT},
        {"recognised text",
         [](page::Image& i) {
             i.text = page::Recognized{"words", {}};
         },
         KEPT},
    };
    const auto stored = picture();
    for (const auto& c : cases) {
        // Built anew for each case, so that one change does not carry over into the next.
        auto fresh = picture();
        c.change(fresh);
        EXPECT_EQ(outcome(content::picture_fixed_fields(stored, fresh)), c.sentence) << c.name;
    }
    // A NaN size matches nothing, not even itself.
    auto nan = picture();
    nan.size->width = NaN;
    // The same object is passed on both sides, so a shortcut that accepts equal addresses would
    // fail here.
    EXPECT_EQ(outcome(content::picture_fixed_fields(nan, nan)), KEPT);
}

}  // namespace
}  // namespace onestore::op::table

// Outline geometry: which paragraph a point means (tables and collapsed paragraphs included),
// clicks by unit, carets at stored offsets, range rectangles clipped to cells, the column walk,
// and all of it over every real outline.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing;
using Kind = onestore::page::text::EditError::Kind;
using onestore::page::Outline;
using onestore::page::text::Paragraph;
using TextRun = onestore::page::text::Run;
using G = OutlineGeometry;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class Geometry : public ::testing::Test {
  protected:
    // Runs before each test body, as the expected positions depend on glyph widths and line
    // heights.
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();

    // Opens the paragraphs as an outline of the given width. ASSERT cannot be used in a function
    // that returns a value, so a refusal is recorded with EXPECT and an empty outline is returned.
    // The error is read only when the check fails.
    TextOutline open(std::vector<PageParagraph> paragraphs, float width = 400) {
        Outline outline;
        outline.id = id(777);
        outline.paragraphs = std::move(paragraphs);
        outline.indents = std::vector<float>{18, 0, 27, 27};
        outline.layout.max_width = width;
        auto opened = TextOutline::from_outline(engine, outline, {});
        EXPECT_TRUE(opened) << opened.error();
        return opened ? std::move(*opened) : TextOutline{};
    }
    // Returns an index into layout.paragraphs. An error is reported and gives 99999, which equals
    // no expected index.
    static std::size_t at(const TextOutline& o, float x, float y) {
        const auto found = G::paragraph_at(o.document, o.layout, x, y);
        EXPECT_TRUE(found) << found.error();
        return found.value_or(99999);
    }
    // Cells of the first table, counted row by row: with two columns, cell 2 opens the second row.
    // A rect holds left, top, right and bottom, in that order.
    static const outline::CellLayout& cell(const TextOutline& o, std::size_t i) {
        return o.layout.tables.front().cells.at(i);
    }
};

TEST_F(Geometry, ParagraphAtWithoutTables) {
    const auto o = open({para(1, "one"), para(2, "two"), para(3, "three")});
    const auto& ps = o.layout.paragraphs;
    // Points above the first or below the last paragraph go to the nearest one and are not
    // refused.
    EXPECT_EQ(at(o, 5, -50), 0U);
    EXPECT_EQ(at(o, 5, 5000), 2U);
    EXPECT_EQ(at(o, 5, ps[1].origin[1]), 1U);
    // The next smaller float above the top edge still belongs to the paragraph before, so the edge
    // itself counts as part of the lower one.
    EXPECT_EQ(at(o, 5, std::nextafter(ps[1].origin[1], -1.0F)), 0U);
    // NaN compares false with everything and would fall through the range tests, so it is refused
    // for either coordinate.
    EXPECT_EQ(G::paragraph_at(o.document, o.layout, NaN, 0).error().kind, Kind::InvalidRange);
    EXPECT_EQ(G::selection_at(o.document, o.layout, 0, NaN, SelectionUnit::Caret).error().kind,
              Kind::InvalidRange);
}

// Above, a table of two rows and two columns, below.
std::vector<PageParagraph> with_table() {
    // Seven paragraphs in layout order: 1, 20, 21, 22, 23, 24 and 2. The table node 10 has no
    // entry of its own.
    return {para(1, "above"),
            table_node(10, {{{para(20, "r0c0")}, {para(21, "r0c1")}},
                            {{para(22, "r1c0")}, {para(23, "r1c1"), para(24, "second")}}}),
            para(2, "below")};
}

TEST_F(Geometry, ParagraphAtInTables) {
    const auto o = open(with_table());
    const auto& ps = o.layout.paragraphs;
    ASSERT_EQ(ps.size(), 7U);
    const float first_top = cell(o, 0).rect[1];
    // One point above the first cell is inside the table's reach of 1.86.
    EXPECT_EQ(ps[at(o, cell(o, 0).rect[0] + 5, first_top - 1)].id, id(20));
    // Two points is beyond the reach of 1.86, so the paragraph above the table answers.
    EXPECT_EQ(ps[at(o, cell(o, 0).rect[0] + 5, first_top - 2)].id, id(1));
    // Left of the table at the second row's height: the second row's first cell.
    const float row1 = (cell(o, 2).rect[1] + cell(o, 2).rect[3]) / 2;
    EXPECT_EQ(ps[at(o, -100, row1)].id, id(22));
    // On the border of two cells: the earlier.
    const float middle = (cell(o, 0).rect[1] + cell(o, 0).rect[3]) / 2;
    // The tie checked next exists only if the two cells share this edge.
    EXPECT_NEAR(cell(o, 0).rect[2], cell(o, 1).rect[0], 1e-4);
    EXPECT_EQ(ps[at(o, cell(o, 0).rect[2], middle)].id, id(20));
    // One point past the shared edge the second cell answers.
    EXPECT_EQ(ps[at(o, cell(o, 1).rect[0] + 1, middle)].id, id(21));
    EXPECT_EQ(ps[at(o, 5, 5000)].id, id(2));
}

TEST_F(Geometry, ACellWithoutTextIsPassedOver) {
    const auto o = open({para(1, "above"),
                         table_node(10, {{{picture_node(20, onestore::page::Size{40, 40})},
                                          {para(21, "beside the picture")}}})});
    const auto& picture_cell = cell(o, 0).rect;
    // The point lies inside the picture's cell, but no caret can stand there, so the text in the
    // cell beside it answers.
    EXPECT_EQ(o.layout.paragraphs[at(o, picture_cell[0] + 5, picture_cell[1] + 5)].id, id(21));
    // A table that shows no text at all is passed over like a picture.
    const auto only = open({para(1, "above"),
                            table_node(10, {{{picture_node(20, onestore::page::Size{40, 40})}}})});
    // Even far below the table the answer is the paragraph above, the only one with text.
    EXPECT_EQ(only.layout.paragraphs[at(only, 5, 5000)].id, id(1));
}

TEST_F(Geometry, CollapsedChildrenAreNeverAnswered) {
    auto a = para(1, "A");
    a.collapsed = true;
    auto c = para(20, "C");
    c.collapsed = true;
    // Paragraph 2 is hidden below 1, and 21 is hidden below 20 inside the cell, so folding is
    // tried both outside and inside a table.
    const auto o = open({a, para(2, "hidden", 2, 1),
                         table_node(10, {{{c, para(21, "in cell hidden", 2, 20)}}}), para(3, "B")});
    std::set<ExGuid> answered;
    // Samples every point of height and every 20 points of width, from 10 points outside the
    // outline on.
    for (float y = -10; y < o.layout.height + 10; y += 1)
        for (float x = -10; x < 420; x += 20) answered.insert(o.layout.paragraphs[at(o, x, y)].id);
    // Equality checks both directions: no hidden paragraph is answered, and each visible one can
    // be reached.
    EXPECT_EQ(answered, (std::set<ExGuid>{id(1), id(20), id(3)}));
}

TEST_F(Geometry, ClicksByUnit) {
    // The layout indices used below are 0 for "alpha beta", 1 for "gamma", 2 and 3 for the two
    // cells and 4 for the empty paragraph.
    const auto o = open({para(1, "alpha beta"), para(2, "gamma"),
                         table_node(10, {{{para(20, "x"), para(21, "last")}}}), para(3, "")});
    const auto& ps = o.layout.paragraphs;
    // Half the height of the first line, in outline coordinates: a line's top is relative to its
    // paragraph, so the origin is added.
    auto middle = [&](std::size_t i) {
        const auto& line = ps[i].text_layout.lines.front();
        return ps[i].origin[1] + line.top + line.height / 2;
    };
    // Triple click to the sibling's start.
    auto third = G::selection_at(o.document, o.layout, ps[0].origin[0] + 2, middle(0),
                                 SelectionUnit::Paragraph);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->positions[0], (TextPosition{0, 0}));
    // Ending at the start of the next paragraph takes the paragraph break into the selection.
    EXPECT_EQ(third->positions[1], (TextPosition{1, 0}));
    // In the last paragraph of a cell: to the end of its text.
    third = G::selection_at(o.document, o.layout, ps[3].origin[0] + 2, middle(3),
                            SelectionUnit::Paragraph);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->positions[0], (TextPosition{3, 0}));
    // "last" has four units and no sibling after it in the cell, so the range ends at 4 and does
    // not run on into the paragraph below the table.
    EXPECT_EQ(third->positions[1], (TextPosition{3, 4}));
    EXPECT_EQ(third->affinities[1], TextAffinity::Upstream);
    // A double click on "beta" selects it.
    const auto caret = ps[0].text_layout.caret(7, TextAffinity::Downstream, 1);
    const auto word = G::selection_at(o.document, o.layout,
                                      ps[0].origin[0] + static_cast<float>(caret.x0) + 1,
                                      middle(0), SelectionUnit::Word);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->positions[0], (TextPosition{0, 6}));
    EXPECT_EQ(word->positions[1], (TextPosition{0, 10}));
    // A double click in an empty paragraph: the empty range at its end.
    const auto empty = G::selection_at(o.document, o.layout, ps[4].origin[0] + 2, middle(4),
                                       SelectionUnit::Word);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->positions[0], (TextPosition{4, 0}));
    EXPECT_EQ(empty->positions[1], (TextPosition{4, 0}));
    // A click far right of the line lands at its end, offset 5 of "gamma".
    const auto single = G::selection_at(o.document, o.layout, ps[1].origin[0] + 1000, middle(1),
                                        SelectionUnit::Caret);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->positions[1], (TextPosition{1, 5}));
}

TEST_F(Geometry, CaretsAtStoredOffsets) {
    // U+1F600 (two units), e with a combining acute, then a hidden field code and its label.
    onestore::document::Format hidden;
    hidden.hidden = true;
    // The first literal is split because "e" is a hex digit: written together, \x80e would be read
    // as one escape. The stored offsets are 0 to 2 for the emoji, 2 to 4 for the e and its accent,
    // 4 to 8 for the hidden code and 8 to 9 for "z".
    const std::vector<TextRun> runs{{"\xF0\x9F\x98\x80" "e\xCC\x81", {}}, {"CODE", hidden}, {"z", {}}};
    auto p = para(1, "");
    p.content.get_if<onestore::page::TextObject>()->text = Paragraph::from_runs(runs);
    const auto o = open({p, para(2, "next")});
    auto caret = [&](std::uint32_t offset) {
        return G::caret_at(o.document, o.layout.paragraphs, 0, offset, TextAffinity::Downstream, 1);
    };
    // Offset 1 would split the surrogate pair of the emoji, so it is refused and not rounded.
    EXPECT_EQ(caret(1).error().kind, Kind::InvalidRange);
    // Offset 3, between the letter and its combining accent, is accepted: only a split surrogate
    // pair is refused, not a split cluster. The check is fatal because the results are
    // dereferenced next.
    ASSERT_TRUE(caret(0) && caret(2) && caret(3) && caret(4));
    EXPECT_LT(caret(0)->x0, caret(2)->x0);
    EXPECT_LT(caret(3)->x0, caret(4)->x0);
    // Every stored offset inside the hidden code shows where the code is shown.
    for (std::uint32_t offset = 5; offset <= 8; ++offset)
        EXPECT_EQ(caret(offset)->x0, caret(8)->x0) << offset;
    EXPECT_LT(caret(8)->x0, caret(9)->x0);
    // The text is 9 units long, so 9 is the last caret and 10 is past the end.
    EXPECT_EQ(caret(10).error().kind, Kind::InvalidRange);
    // A paragraph number past the last one gives the same error as a bad offset.
    EXPECT_EQ(G::caret_at(o.document, o.layout.paragraphs, 9, 0, TextAffinity::Downstream, 1)
                  .error()
                  .kind,
              Kind::InvalidRange);
    // The origin of the second paragraph is added.
    const auto second =
        G::caret_at(o.document, o.layout.paragraphs, 1, 0, TextAffinity::Downstream, 1);
    ASSERT_TRUE(second);
    EXPECT_GE(second->y0, o.layout.paragraphs[1].origin[1]);
    const auto moved = cursor(o.layout.paragraphs[0], 9, TextAffinity::Downstream);
    ASSERT_TRUE(moved);
    // The visible text has 4 bytes for the emoji, 1 for "e", 2 for the accent and 1 for "z", so
    // the cursor at its end is at byte 8, while the stored offset is 9 units.
    EXPECT_EQ(moved->index, 8U);  // the visible text drops the four hidden bytes
}

TEST_F(Geometry, RangeRects) {
    const auto o = open({para(1, "first"), para(2, "second"),
                         table_node(10, {{{para(20, "cell text that wraps inside the narrow cell "
                                                    "of this table")}}},
                                    60)});
    // A selection without extent gives an empty list, not an error.
    EXPECT_TRUE(G::range_rects(o.document, o.layout, Selection::at({0, 2}))->empty());
    const auto& ps = o.layout.paragraphs;
    // The first position lies after the second, as when dragging upwards. The rectangles must
    // still come out in reading order.
    Selection two{{TextPosition{1, 3}, TextPosition{0, 1}}, {}};
    const auto rects = G::range_rects(o.document, o.layout, two);
    ASSERT_TRUE(rects);
    // One for the rest of "first", one for the paragraph break and one for the start of "second".
    ASSERT_EQ(rects->size(), 3U);
    const auto& brk = (*rects)[1];
    // The break has no glyph of its own, so it is shown as a strip 4 points wide.
    EXPECT_NEAR(brk.x1 - brk.x0, 4.0, 1e-6);
    EXPECT_LT((*rects)[0].y0, ps[1].origin[1]);
    EXPECT_GE((*rects)[2].y0, ps[1].origin[1]);
    // Across the cell: no rectangle reaches past the clip margins.
    Selection into_cell{{TextPosition{0, 0}, TextPosition{2, 30}}, {}};
    const auto clipped = G::range_rects(o.document, o.layout, into_cell);
    ASSERT_TRUE(clipped);
    const auto& c = cell(o, 0).rect;
    std::size_t in_cell = 0;
    for (const auto& r : *clipped) {
        // Rectangles above the cell come from the two paragraphs before it and are not clipped to
        // it.
        if (r.y0 < c[1]) continue;
        ++in_cell;
        // The cell lets a rectangle reach 2.7 points past its left edge and 4.62 past its right
        // one. The 1e-4 allows for float rounding.
        EXPECT_GE(r.x0, c[0] - 2.7 - 1e-4);
        EXPECT_LE(r.x1, c[2] + 4.62 + 1e-4);
    }
    // Without this the loop could skip every rectangle and the margins would go unchecked.
    EXPECT_GT(in_cell, 0U);
    // "first" has five units. Offset 99 is refused, not cut down to the end.
    Selection bad{{TextPosition{0, 0}, TextPosition{0, 99}}, {}};
    EXPECT_EQ(G::range_rects(o.document, o.layout, bad).error().kind, Kind::InvalidRange);
}

TEST_F(Geometry, ColumnWalk) {
    const auto nodes = std::vector{
        para(1, "before"),
        table_node(10, {{{para(20, "r0c0")}, {para(21, "r0c1")}},
                        {{para(22, "r1c0")}, {para(23, "r1c1")}},
                        {{para(24, "r2c0")}, {para(25, "r2c1")}}}),
        para(2, "after")};
    const auto o = open(nodes);
    // Turns layout indices into paragraph ids, so a failure names paragraphs.
    auto ids = [&](const std::vector<std::size_t>& indices) {
        std::vector<ExGuid> out;
        for (auto i : indices) out.push_back(o.layout.paragraphs[i].id);
        return out;
    };
    const float over_first = cell(o, 0).rect[0] + 5;
    const auto walked = G::column(o.document.nodes(), o.layout, over_first, id(23));
    ASSERT_TRUE(walked);
    // The walk takes one paragraph per row, the one under x. The row of the given paragraph is the
    // exception: 23 is kept although x lies over the first column, where 22 stands. Rows one and
    // three follow x and give 20 and 24.
    EXPECT_EQ(ids(*walked), (std::vector<ExGuid>{id(1), id(20), id(23), id(24), id(2)}));
    const auto right = G::column(o.document.nodes(), o.layout, 10000, id(1));
    ASSERT_TRUE(right);
    // An x beyond the table picks the last cell of each row. Paragraph 1 stands outside the table,
    // so it overrides no row.
    EXPECT_EQ(ids(*right), (std::vector<ExGuid>{id(1), id(21), id(23), id(25), id(2)}));
}

TEST_F(Geometry, NextSiblingStart) {
    auto a = para(1, "A");
    a.collapsed = true;
    // The visible indices are 0 for "first", 1 for "A", 2 for "B" and 3 for "x". The hidden
    // paragraph has none.
    const auto o = open({para(5, "first"), a, para(2, "hidden", 2, 1), para(3, "B"),
                         table_node(10, {{{para(20, "x")}}})});
    const auto& ps = o.layout.paragraphs;
    EXPECT_EQ(G::next_sibling_start(o.document, ps, 0), (TextPosition{1, 0}));
    EXPECT_EQ(G::next_sibling_start(o.document, ps, 1), std::nullopt);  // the next is hidden
    EXPECT_EQ(G::next_sibling_start(o.document, ps, 2), std::nullopt);  // a table follows
    // "x" is alone in its cell, and the search does not leave the cell.
    EXPECT_EQ(G::next_sibling_start(o.document, ps, 3), std::nullopt);
}

// Every outline of every real page: a text outline whose snapshot is the stored outline, carets
// at every boundary of every visible leaf, and clicks over a 10-point grid.
TEST(RealTextOutlines, EveryOutline) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto engine = outline_engine();
    std::size_t outlines = 0, opened = 0, grouped = 0, leaves = 0, carets = 0, clicks = 0;
    // Grouped by message, so the printout below shows each reason once with the outlines it
    // applies to.
    std::map<std::string, std::vector<std::string>> refusals;
    for (const auto& real : real_outlines()) {
        ++outlines;
        auto o = TextOutline::from_outline(engine, real.outline, real.definitions);
        // A refusal does not fail the test. It is listed at the end, and the outline is left out
        // of the checks.
        if (!o) {
            refusals[o.error().message()].push_back(real.name);
            continue;
        }
        ++opened;
        grouped += o->is_grouped() ? 1 : 0;
        leaves += o->document.leaf_count();
        // Opening an outline and taking its snapshot without an edit must give back exactly what
        // was stored.
        EXPECT_EQ(o->snapshot(), real.outline) << real.name;
        const auto& ps = o->layout.paragraphs;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            // Carets are asked for by leaf number, while the loop runs over visible paragraphs.
            // The next line checks that the way back gives the same index.
            const std::uint64_t leaf = G::source_index(o->document, ps, i);
            ASSERT_EQ(o->visible_index(leaf), i) << real.name;
            const auto& text = o->document.paragraph(leaf)->text;
            std::uint32_t unit = 0;
            // Walks the bytes while unit counts UTF-16 offsets. The loop includes the size itself,
            // so the caret after the last character is tested too.
            for (std::size_t b = 0; b <= text.size(); ++b) {
                const auto byte = static_cast<std::uint8_t>(b < text.size() ? text[b] : 0);
                // Bytes of the form 10xxxxxx continue a character and start no caret position.
                if (b < text.size() && (byte & 0xC0) == 0x80) continue;
                const auto rect = G::caret_at(o->document, ps, leaf, unit, TextAffinity::Downstream, 1);
                EXPECT_TRUE(rect && std::isfinite(rect->x0) && std::isfinite(rect->y1))
                    << real.name << " leaf " << leaf << " offset " << unit;
                ++carets;
                // A lead byte of 0xF0 or more begins a four-byte character, which is a surrogate
                // pair in UTF-16. An "a" followed by an emoji thus has carets at 0, 1 and 3, and
                // offset 2 is refused.
                if (b < text.size() && byte >= 0xF0) {
                    EXPECT_EQ(G::caret_at(o->document, ps, leaf, unit + 1,
                                          TextAffinity::Downstream, 1)
                                  .error()
                                  .kind,
                              Kind::InvalidRange)
                        << real.name;
                    unit += 2;
                } else {
                    unit += 1;
                }
            }
        }
        // The grid starts 10 points outside the outline, so clicks beside and above the text must
        // be answered as well.
        for (float y = -10; y < o->layout.height + 10; y += 10) {
            for (float x = -10; x < o->layout.width + 10; x += 10) {
                const auto hit = G::selection_at(o->document, o->layout, x, y, SelectionUnit::Caret);
                ASSERT_TRUE(hit) << real.name << " at " << x << ", " << y << ": " << hit.error();
                // Positions hold leaf numbers, so the limit is the leaf count and not the number
                // of visible paragraphs.
                EXPECT_LT(hit->positions[1].paragraph, o->document.leaf_count()) << real.name;
                ++clicks;
            }
        }
    }
    std::cout << outlines << " outlines, " << opened << " text outlines (" << grouped
              << " grouped), " << leaves << " leaves, " << carets << " carets, " << clicks
              << " clicks\n";
    for (const auto& [sentence, names] : refusals) {
        std::cout << names.size() << " refused: " << sentence << "\n";
        for (const auto& name : names) std::cout << "  " << name << "\n";
    }
    // If every outline were refused, the loop would check nothing and the test would still pass
    // without this line.
    EXPECT_GT(opened, 0U);
}

}  // namespace
}  // namespace canvas::editor

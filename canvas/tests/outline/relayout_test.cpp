// Incremental relayout and commit: a relayout committed into the layout it read equals a full
// layout of the edited outline to the last bit, shapes only what changed, widens its range where
// the edit reaches beyond it, and moves the blocks below.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/outline/outline.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/relayout.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using Kind = layout::LayoutError::Kind;
using document::DocumentEdit;
using onestore::page::Outline;
using onestore::page::TextObject;

// Checks incremental relayout against a full layout as the oracle. A test lays an outline out,
// passes a DocumentEdit and a shaping fallback to relayout, commits the outcome into a copy of the
// old layout and compares that copy with a full layout of the edited paragraphs. One test derives
// its edits from real pages; the fixture tests build small outlines by hand and also look at the
// ids that were shaped, the range that came back and the blocks that moved. A Relayout belongs to
// the layout it was computed from, so the commits go into copies of exactly that layout.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Shapes afresh and remembers whom.
struct Counting {
    // Held by reference, as are the definitions: both must outlive the counter, and definitions
    // added after its construction are seen.
    layout::TextEngine& engine;
    const onestore::page::Definitions& definitions;
    // Ids in call order with repeats kept, so shaping a paragraph twice shows up as two entries.
    std::vector<ExGuid> shaped;

    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> operator()(
        const PageParagraph& p, const ListNumber* n, float w, std::span<const float> i) {
        // Recorded before shaping, so a paragraph that fails to shape is counted as well.
        shaped.push_back(p.id);
        return ParagraphLayout::shape(engine, p, n, w, i, definitions);
    }
};

// The fallback of an edit that must lay nothing out anew.
[[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> refuse(const PageParagraph&,
                                                                         const ListNumber*, float,
                                                                         std::span<const float>) {
    // The kind comes back as the error of a relayout that had to shape something, which is how the
    // test recognises the refusal.
    return std::unexpected(layout::LayoutError{Kind::UnsupportedContent});
}

using Span = std::pair<std::size_t, std::size_t>;
// A pair lets one EXPECT_EQ compare both ends of the range and print them together.
Span span_of(const Relayout& relayout) {
    return {relayout.start, relayout.end};
}

// A fresh id no page holds.
ExGuid fresh(std::uint32_t n) {
    // Callers keep `n` apart themselves: split takes n and n + 1, and edits_of passes 1, 3, 5 and
    // 6, so the ids within one edit stay distinct.
    ExGuid out;
    out.guid[0] = 0x7E;
    out.guid[1] = 0x77;
    out.n = n;
    return out;
}

// Null for a paragraph that holds something other than text. The pointer leads into `p` and lasts
// only as long as its content does.
TextObject* text_of(PageParagraph& p) {
    return std::get_if<TextObject>(&p.content.value);
}
const TextObject* text_of(const PageParagraph& p) {
    return std::get_if<TextObject>(&p.content.value);
}

// `p` with `added` typed at the end of its text.
std::optional<PageParagraph> typed(PageParagraph p, const std::string& added) {
    // `p` came in by value, so the change is made to a copy and the stored outline stays as it was
    // for the next case.
    auto* text = text_of(p);
    if (text == nullptr) return std::nullopt;
    // Positions in the text count UTF-16 units, not bytes: a lone "é" ends at 1 although it takes
    // two bytes in UTF-8.
    const auto end =
        static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text.text));
    // The added text takes the format in force at the end, so typing brings in no new formatting.
    const auto format = text->text.format_at(end);
    if (!format) return std::nullopt;
    // Start and end are both the end of the text, so the call inserts and replaces nothing.
    auto done =
        text->text.apply({onestore::page::text::Paragraph::create(added, format->get()), end, end});
    if (!done) return std::nullopt;
    return p;
}

// The text of `p` cut at its middle: the head keeps the paragraph, the tail goes to a new one.
std::optional<std::pair<PageParagraph, PageParagraph>> split(const PageParagraph& p,
                                                             std::uint32_t n) {
    const auto* text = text_of(p);
    if (text == nullptr) return std::nullopt;
    const auto length =
        static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text.text));
    // A slice can be refused at some positions, so the cut moves right until both halves exist.
    // For a length of 5 it tries 2, 3, 4 and 5; an empty text is tried once, at 0.
    for (std::uint32_t mid = length / 2; mid <= length; ++mid) {
        auto head = text->text.slice(0, mid);
        auto tail = text->text.slice(mid, length);
        if (!head || !tail) continue;
        PageParagraph first = p;
        text_of(first)->text = std::move(*head);
        // Copying the whole paragraph first gives the tail the same level, parent and lists as the
        // head.
        PageParagraph second = p;
        // The paragraph and its text object each need an id of their own, or the page would hold
        // two with the same one.
        second.id = fresh(n);
        text_of(second)->id = fresh(n + 1);
        text_of(second)->text = std::move(*tail);
        return std::pair{std::move(first), std::move(second)};
    }
    return std::nullopt;
}

// `start` and `end` are the top-level range handed to relayout. For an edit in a cell they differ
// from the edit's own start and end, which count inside the cell: the edit may say 0 to 1 while
// the range names the table at 7 to 8.
struct Case {
    std::string name;
    DocumentEdit edit;
    std::size_t start = 0;
    std::size_t end = 0;
};

// Leaves the container unset, so the range counts the outline's own paragraphs. Equal start and
// end insert, and an empty list of paragraphs deletes.
DocumentEdit top(std::size_t start, std::size_t end, std::vector<PageParagraph> paragraphs) {
    DocumentEdit edit;
    edit.start = start;
    edit.end = end;
    edit.paragraphs = std::move(paragraphs);
    return edit;
}

// A list counts as numbered when its format contains U+FFFD, written here as its three UTF-8
// bytes. Lists without a definition or without a format are passed over.
bool numbered(const PageParagraph& p, const onestore::page::Definitions& definitions) {
    for (const auto& list : p.lists) {
        const auto found = definitions.find(list);
        if (found == definitions.end()) continue;
        const auto* kind = found->second.kind.get<onestore::document::Kind::List>();
        if (kind != nullptr && kind->format.has_value() &&
            kind->format->find("\xEF\xBF\xBD") != std::string::npos)
            return true;
    }
    return false;
}

// The first text paragraph of the first cell of a table, with the cell.
struct CellText {
    // Points into the outline being read, which therefore has to outlive this and must not be
    // changed meanwhile.
    const onestore::page::TableCell* cell = nullptr;
    std::size_t index = 0;
};
// Goes through rows, cells and paragraphs in stored order. Text that sits only in a nested table
// is not found, and the result is then empty.
std::optional<CellText> first_cell_text(const onestore::page::Table& table) {
    for (const auto& row : table.rows)
        for (const auto& cell : row.cells)
            for (std::size_t k = 0; k < cell.paragraphs.size(); ++k)
                if (text_of(cell.paragraphs[k]) != nullptr) return CellText{&cell, k};
    return std::nullopt;
}
// Looks one level down and returns the first table found there; tables nested deeper are not
// searched for.
const onestore::page::Table* nested_table(const onestore::page::Table& table) {
    for (const auto& row : table.rows)
        for (const auto& cell : row.cells)
            for (const auto& p : cell.paragraphs)
                if (const auto* inner = p.content.table()) return inner;
    return nullptr;
}

DocumentEdit cell_edit(const CellText& at) {
    DocumentEdit edit;
    // Naming the cell as container makes start and end count that cell's paragraphs.
    edit.container = at.cell->id;
    edit.start = at.index;
    edit.end = at.index + 1;
    // `at` must name a text paragraph: typed gives nothing for other content, and its result is
    // dereferenced here.
    edit.paragraphs = {*typed(at.cell->paragraphs[at.index], "q")};
    return edit;
}

// The edits the oracle runs on an outline, as far as it holds what each needs.
std::vector<Case> edits_of(const Outline& outline, const onestore::page::Definitions& definitions) {
    const auto& ps = outline.paragraphs;
    // Top-level indices in ascending order, so front and back are the first and the last text
    // paragraph. A paragraph inside a table is not listed.
    std::vector<std::size_t> texts;
    std::vector<std::size_t> tables;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (text_of(ps[i]) != nullptr) texts.push_back(i);
        if (ps[i].content.is_table()) tables.push_back(i);
    }
    std::vector<Case> out;
    const auto add = [&](std::string name, DocumentEdit edit, std::size_t s, std::size_t e) {
        out.push_back({std::move(name), std::move(edit), s, e});
    };
    // Replaces paragraph `i` in place, so the number of paragraphs and the indices after it stay
    // the same.
    const auto one = [&](std::string name, std::size_t i, PageParagraph p) {
        add(std::move(name), top(i, i + 1, {std::move(p)}), i, i + 1);
    };
    if (!texts.empty()) {
        const std::size_t first = texts.front();
        // With five text paragraphs this is the third; with a single one, first, middle and last
        // coincide and the same paragraph is edited three times over.
        const std::size_t middle = texts[texts.size() / 2];
        const std::size_t last = texts.back();
        one("typing in the first paragraph", first, *typed(ps[first], "x"));
        one("typing in a middle paragraph", middle, *typed(ps[middle], "x"));
        one("typing in the last paragraph", last, *typed(ps[last], "x"));
        std::string words;
        // Adds 40 times 6, that is 240 characters, enough to wrap at ordinary widths and so to
        // change the height of the block.
        for (int k = 0; k < 40; ++k) words += " wordy";
        one("a line added", middle, *typed(ps[middle], words));
        if (auto halves = split(ps[middle], 1)) {
            // One paragraph becomes two, so this case also shifts the indices of everything below
            // by one.
            add("Enter", top(middle, middle + 1, {halves->first, halves->second}), middle,
                middle + 1);
        }
        PageParagraph deeper = ps[middle];
        deeper.level += 1;
        one("a level changed", middle, deeper);
    }
    for (std::size_t k = 0; k + 1 < texts.size(); ++k) {
        const std::size_t m = texts[k];
        // Takes the first pair of neighbouring text paragraphs from the second half of the list.
        // With texts at 0, 1, 3 and 4 the search starts at k = 2 and finds 3 and 4, leaving
        // unchanged blocks above the range.
        if (texts[k + 1] != m + 1 || k < texts.size() / 2) continue;
        auto a = split(ps[m], 1);
        auto b = split(ps[m + 1], 3);
        if (a && b) {
            // Like deleting a selection from the middle of one paragraph to the middle of the
            // next: the first keeps its id and head and takes over the tail of the second.
            PageParagraph joined = a->first;
            // When the two texts cannot be joined, only this case is dropped; the plain deletion
            // below still runs.
            if (text_of(joined)->text.append(text_of(b->second)->text))
                add("paragraphs deleted", top(m, m + 2, {joined}), m, m + 2);
        }
        add("every paragraph of the range deleted", top(m, m + 2, {}), m, m + 2);
        break;
    }
    for (const std::size_t i : texts) {
        if (!numbered(ps[i], definitions)) continue;
        PageParagraph item = ps[i];
        // The inserted item is a copy of its sibling, so paragraph and text need ids that the
        // original does not share.
        item.id = fresh(5);
        text_of(item)->id = fresh(6);
        // The range is empty because nothing is replaced, yet the numbered items after it change
        // their markers.
        add("a numbered item inserted before siblings", top(i, i, {item}), i, i);
        break;
    }
    // At most one collapse and one expand are taken from an outline, and the loop ends once both
    // are found.
    bool collapse = false, expand = false;
    for (std::size_t i = 0; i + 1 < ps.size() && !(collapse && expand); ++i) {
        bool parent = false;
        // Only a paragraph that a later one names as its parent counts, since toggling one without
        // children would hide or show nothing.
        for (std::size_t j = i + 1; j < ps.size() && !parent; ++j)
            parent = ps[j].parent == ps[i].id;
        if (!parent) continue;
        PageParagraph toggled = ps[i];
        toggled.collapsed = !toggled.collapsed;
        if (toggled.collapsed && !collapse) {
            collapse = true;
            one("a collapse", i, toggled);
        } else if (!toggled.collapsed && !expand) {
            expand = true;
            one("an expand", i, toggled);
        }
    }
    for (const std::size_t t : tables) {
        const auto& table = *ps[t].content.table();
        const auto at = first_cell_text(table);
        if (!at) continue;
        add("an edit in a table cell", cell_edit(*at), t, t + 1);
        // The same typing plus new widths, so the cell's text and the table's columns change in a
        // single edit.
        DocumentEdit swapped = cell_edit(*at);
        std::vector<float> widths;
        // One width for each column, each 7 wider than the stored one. The count has to match the
        // columns for a swap to take effect.
        for (const auto& column : table.columns) widths.push_back(column.width + 7);
        swapped.column_swaps[table.id] = widths;
        add("column swaps inside the range", swapped, t, t + 1);
        if (!texts.empty()) {
            // A text paragraph is never the table at `t`, so the swapped table is sure to lie
            // outside the range i to i + 1.
            const std::size_t i = texts.front();
            DocumentEdit outside = top(i, i + 1, {*typed(ps[i], "x")});
            outside.column_swaps[table.id] = widths;
            add("column swaps outside the range", outside, i, i + 1);
        }
        break;
    }
    // Searched separately, because the table used above need not contain another one.
    for (const std::size_t t : tables) {
        const auto* inner = nested_table(*ps[t].content.table());
        if (inner == nullptr) continue;
        if (const auto at = first_cell_text(*inner)) {
            add("an edit in a nested cell", cell_edit(*at), t, t + 1);
            break;
        }
    }
    return out;
}

// Runs the cases of edits_of on each real outline that lays out. When the edited outline no longer
// lays out in full, relayout must fail with the same kind of error; otherwise the committed copy
// must not differ from the full layout.
TEST(RealOutlines, RelayoutAndCommitEqualAFullLayoutOfTheEditedOutline) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto engine = outline_engine();
    std::size_t outlines = 0, skipped = 0;
    std::map<std::string, std::size_t> runs;
    for (const auto& real : onestore::testing::real_pages()) {
        for (const auto* outline : outlines_of(real.page)) {
            const float width = stored_width(*outline);
            const auto old = outline_layout(*outline, engine, real.page.definitions, width);
            if (!old) {
                ++skipped;  // the full layout's own test names these
                continue;
            }
            ++outlines;
            const bool fixed = outline->layout.width_set_by_user.value_or(false);
            Counting fallback{engine, real.page.definitions, {}};
            for (const auto& c : edits_of(*outline, real.page.definitions)) {
                Outline after = *outline;
                // Builds the edited outline only for the full layout. Relayout itself is given the
                // old paragraphs together with the edit.
                after.paragraphs = edited(outline->paragraphs, c.edit);
                const auto full = outline_layout(after, engine, real.page.definitions, width);
                auto relaid = old->relayout(outline->paragraphs, c.edit, c.start, c.end,
                                            outline->indents, width, fixed, fallback);
                // Counted before the outcome is looked at, so edits that both layouts refuse are
                // part of the totals.
                ++runs[c.name];
                if (!full) {
                    ASSERT_FALSE(relaid.has_value()) << real.name << ": " << c.name;
                    EXPECT_EQ(relaid.error().kind, full.error().kind)
                        << real.name << ": " << c.name;
                    continue;
                }
                ASSERT_TRUE(relaid.has_value())
                    << real.name << ": " << c.name << ": " << relaid.error();
                // `old` serves all the cases of this outline, so the commit goes into a copy.
                OutlineLayout committed = *old;
                committed.commit(std::move(*relaid));
                EXPECT_EQ(layout_difference(committed, *full), "") << real.name << ": " << c.name;
            }
        }
    }
    std::size_t total = 0;
    std::cout << "outlines " << outlines << " (" << skipped << " that do not lay out left out)\n";
    for (const auto& [name, count] : runs) {
        std::cout << "  " << name << ": " << count << "\n";
        total += count;
    }
    std::cout << "edits " << total << "\n";
    EXPECT_GT(outlines, 0u);
    // Keeps the test from passing on pages where no cell edit ran. Asking for a missing name adds
    // a zero entry, which does no harm after the printing loop.
    EXPECT_GT(runs["an edit in a table cell"], 0u);
}

// Small outlines in Carlito at 300 points.
class Relayouts : public ::testing::Test {
  protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_TEST_FONTS();
        // List 900 is the decimal one that item uses by default; 901 is a second numbered list,
        // for items that must not continue the first.
        definitions.emplace(id(900), list_definition(decimal_format()));
        // Joined piece by piece because a zero byte inside a plain literal would end the string
        // there and lose the bracket.
        definitions.emplace(id(901), list_definition(std::string("\xEF\xBF\xBD") + '\0' + ")"));
    }
    layout::TextEngine engine = outline_engine();
    onestore::page::Definitions definitions;
    // Declared after the engine and the definitions it refers to, since members are constructed in
    // declaration order.
    Counting counting{engine, definitions, {}};
    float width = 300;

    PageParagraph text(std::uint32_t n, std::string content, std::uint32_t level = 1) {
        return text_paragraph(n, std::move(content), face({"Carlito", "Calibri"}), level);
    }
    PageParagraph item(std::uint32_t n, std::string content, std::uint32_t list = 900) {
        auto out = text(n, std::move(content));
        out.lists = {id(list)};
        return out;
    }
    [[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> full(
        std::vector<PageParagraph> ps) {
        Outline outline;
        outline.paragraphs = std::move(ps);
        return outline_layout(outline, engine, definitions, width);
    }
    // Relays out, commits, and checks the result against a full layout of the edited outline.
    std::optional<Relayout> run(const std::vector<PageParagraph>& ps, const DocumentEdit& edit,
                                std::size_t start, std::size_t end,
                                OutlineLayout* result = nullptr) {
        const auto old = full(ps);
        EXPECT_TRUE(old.has_value());
        if (!old) return std::nullopt;
        // Drops the ids of earlier runs. Full layouts do not go through `counting`, so afterwards
        // it holds just what this relayout shaped.
        counting.shaped.clear();
        auto relaid = old->relayout(ps, edit, start, end, {}, width, false, counting);
        EXPECT_TRUE(relaid.has_value()) << relaid.error();
        if (!relaid) return std::nullopt;
        // Copied first, because the commit below consumes the original.
        Relayout seen = *relaid;
        OutlineLayout committed = *old;
        committed.commit(std::move(*relaid));
        const auto expected = full(edited(ps, edit));
        EXPECT_TRUE(expected.has_value());
        if (expected) {
            EXPECT_EQ(layout_difference(committed, *expected), "");
        }
        if (result != nullptr) *result = std::move(committed);
        return seen;
    }
    // Index i holds the paragraph with id i + 1, all at level 1 and each a single short line.
    std::vector<PageParagraph> five() {
        return {text(1, "One"), text(2, "Two"), text(3, "Three"), text(4, "Four"), text(5, "Five")};
    }
};

TEST_F(Relayouts, ShapingIsCounted) {
    // A keystroke shapes that paragraph only.
    const auto ps = five();
    ASSERT_TRUE(run(ps, top(2, 3, {*typed(ps[2], "e")}), 2, 3));
    // Comparing the whole list proves both that paragraph 3 was shaped and that it was shaped
    // once, with no other beside it.
    EXPECT_EQ(counting.shaped, std::vector<ExGuid>{id(3)});

    // Also inside a table cell: the table is laid out again, its other paragraphs reused, a
    // reused list marker exactly where shaping puts it.
    PageParagraph indented =
        holding(10, table(11, {120.3F, 97.7F},
                          {{cell(12, {text(13, "a"), text(14, "b")}),
                            cell(15, {item(16, "c"), item(17, "d"), item(18, "e")})}}));
    // The deeper level and the fractional column widths put the second cell at a position that is
    // not a whole number, where adding offsets in another order could change the last bit of a
    // marker's position.
    indented.level = 2;
    const std::vector<PageParagraph> with_table = {text(1, "Above"), indented, text(2, "Below")};
    DocumentEdit in_cell;
    in_cell.container = id(12);
    // Counts inside cell 12, where index 1 is paragraph 14. The 1 and 2 passed to run below are
    // the table's own place in the outline.
    in_cell.start = 1;
    in_cell.end = 2;
    in_cell.paragraphs = {*typed(text(14, "b"), "e")};
    ASSERT_TRUE(run(with_table, in_cell, 1, 2));
    EXPECT_EQ(counting.shaped, std::vector<ExGuid>{id(14)});

    // A paragraph moved to another level is laid out at another width.
    PageParagraph deeper = ps[3];
    deeper.level = 2;
    ASSERT_TRUE(run(ps, top(3, 4, {deeper}), 3, 4));
    EXPECT_EQ(counting.shaped, std::vector<ExGuid>{id(4)});

    // The refusing fallback refuses the edited paragraph and lets trailing empty ones go.
    auto trailing = five();
    trailing.push_back(text(6, ""));
    trailing.push_back(text(7, ""));
    const auto old = full(trailing);
    ASSERT_TRUE(old.has_value());
    // The changed text cannot be reused, so the fallback is called and its error comes back.
    const auto refused = old->relayout(trailing, top(1, 2, {*typed(trailing[1], "x")}), 1, 2, {},
                                       width, false, refuse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::UnsupportedContent);
    // Deleting the two empty paragraphs at the end leaves nothing to shape, so the same fallback
    // does no harm.
    auto dropped = old->relayout(trailing, top(5, 7, {}), 5, 7, {}, width, false, refuse);
    ASSERT_TRUE(dropped.has_value()) << dropped.error();
    OutlineLayout committed = *old;
    committed.commit(std::move(*dropped));
    EXPECT_EQ(layout_difference(committed, *full(five())), "");
}

TEST_F(Relayouts, RangeAndMeasures) {
    const auto ps = five();
    const auto held = full(ps);
    ASSERT_TRUE(held.has_value());
    const auto& old = *held;
    // Turns "Two" into "Twoo", which still fits on its line. It serves both the unmoved case and
    // the refused widths further down.
    DocumentEdit plain = top(1, 2, {*typed(ps[1], "o")});

    // Swaps of a table outside the range lay out everything.
    const std::vector<PageParagraph> tabled = {
        text(1, "One"), text(2, "Two"),
        holding(10, table(11, {80}, {{cell(12, {text(13, "a")})}}))};
    DocumentEdit outside = top(0, 1, {*typed(tabled[0], "x")});
    outside.column_swaps[id(11)] = {90};
    auto wide = run(tabled, outside, 0, 1);
    ASSERT_TRUE(wide);
    // The edit touches paragraph 0 only, but the swapped table sits at index 2, so the range grows
    // from 0..1 to 0..3.
    EXPECT_EQ(span_of(*wide), Span(0, 3));
    DocumentEdit inside = outside;
    // The table is replaced by itself, which leaves the swapped width as the only change.
    inside.paragraphs = {tabled[2]};
    inside.start = 2;
    inside.end = 3;
    auto kept = run(tabled, inside, 2, 3);
    ASSERT_TRUE(kept);
    EXPECT_EQ(span_of(*kept), Span(2, 3));

    // A numbered item before its siblings renumbers them up to the next level-1 paragraph that
    // keeps its number: here one of another list.
    const std::vector<PageParagraph> list = {text(1, "Plain"),      item(2, "first"),
                                             item(3, "second"),     item(4, "third"),
                                             item(5, "other", 901), item(6, "again")};
    auto renumbered = run(list, top(1, 1, {item(7, "new")}), 1, 1);
    ASSERT_TRUE(renumbered);
    // The new item becomes "1.", so the items at 1, 2 and 3 go from 1, 2, 3 to 2, 3, 4. The range
    // stops before index 4, and "again" below it keeps its marker, or the comparison in run would
    // fail.
    EXPECT_EQ(span_of(*renumbered), Span(1, 4));

    // A collapse with paragraphs below lays out the whole outline.
    auto family = five();
    // A chain: paragraph 3 is under 2 and 2 is under 1, so collapsing the first hides a grandchild
    // as well.
    family[1].parent = id(1);
    family[2].parent = id(2);
    PageParagraph collapsed = family[0];
    collapsed.collapsed = true;
    auto folded = run(family, top(0, 1, {collapsed}), 0, 1);
    ASSERT_TRUE(folded);
    EXPECT_EQ(span_of(*folded), Span(0, 5));
    collapsed.collapsed = false;
    // Now the stored outline is the collapsed one and the edit opens it.
    family[0].collapsed = true;
    auto unfolded = run(family, top(0, 1, {collapsed}), 0, 1);
    ASSERT_TRUE(unfolded);
    EXPECT_EQ(span_of(*unfolded), Span(0, 5));

    // Deleting a collapsed paragraph shows its children again.
    auto gone_parent = run(family, top(0, 1, {}), 0, 1);
    ASSERT_TRUE(gone_parent);
    EXPECT_EQ(span_of(*gone_parent), Span(0, 5));

    // An edit that ends where the old text ended moves nothing.
    auto same = run(ps, plain, 1, 2);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->moved.empty());
    EXPECT_EQ(same->height, old.height);

    // Deleting the range moves the blocks below up by its height.
    auto gone = run(ps, top(1, 3, {}), 1, 3);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->layout.blocks.empty());
    ASSERT_EQ(gone->moved.size(), 2u);
    // The height of blocks 1 and 2 together. Block 3 started at the old bottom of block 2, so it
    // now starts at the bottom of block 0.
    const double removed = old.blocks[2].bottom - old.blocks[0].bottom;
    EXPECT_NEAR(gone->moved[0].top, old.blocks[2].bottom - removed, 1e-4);
    EXPECT_NEAR(gone->moved[1].bottom, old.blocks[4].bottom - removed, 1e-4);
    EXPECT_NEAR(gone->height, old.blocks[4].bottom - removed, 1e-4);

    // Refused widths and levels.
    for (const float bad : {0.0F, -1.0F, INF, NaN}) {
        const auto refused = old.relayout(ps, plain, 1, 2, {}, bad, false, counting);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error().kind, Kind::InvalidWidth) << bad;
    }
    PageParagraph flat = ps[1];
    // Levels count from 1.
    flat.level = 0;
    const auto level = old.relayout(ps, top(1, 2, {flat}), 1, 2, {}, width, false, counting);
    ASSERT_FALSE(level.has_value());
    EXPECT_EQ(level.error().kind, Kind::InvalidIndentation);
}

TEST_F(Relayouts, CommitKeepsIndicesAndMovesBlocks) {
    std::string lines = "Longer";
    // Gives 156 characters, which wrap at 300 points and so push down what follows.
    for (int k = 0; k < 30; ++k) lines += " text";

    // Two paragraphs replaced by three shift every later paragraph index and cell range by one.
    const std::vector<PageParagraph> tabled = {
        text(1, "One"), text(2, "Two"), text(3, "Three"),
        holding(10, table(11, {80, 80}, {{cell(12, {text(13, "a")}), cell(14, {text(15, "b")})}})),
        text(4, "Four")};
    const auto before = full(tabled);
    ASSERT_TRUE(before.has_value());
    OutlineLayout after;
    ASSERT_TRUE(
        run(tabled, top(1, 3, {text(20, "x"), text(21, "y"), text(22, "z")}), 1, 3, &after));
    // The table moves from block 3 to block 4, and its first paragraph from 3 to 4. Paragraphs
    // inside cells are counted too, so "Four" goes from 5 to 6.
    EXPECT_EQ(after.blocks[4].first_paragraph, before->blocks[3].first_paragraph + 1);
    EXPECT_EQ(after.blocks[5].first_paragraph, before->blocks[4].first_paragraph + 1);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(after.tables[0].cells[c].first_paragraph,
                  before->tables[0].cells[c].first_paragraph + 1);
        EXPECT_EQ(after.tables[0].cells[c].end_paragraph,
                  before->tables[0].cells[c].end_paragraph + 1);
    }

    // A hidden block below takes the new bottom and pending space and stays hidden.
    auto family = std::vector<PageParagraph>{text(1, "Above"), text(2, "Head"), text(3, "Child"),
                                             text(4, "After")};
    family[1].collapsed = true;
    family[2].parent = id(2);
    auto hidden = run(family, top(0, 1, {text(1, lines)}), 0, 1, &after);
    ASSERT_TRUE(hidden);
    // The range covers block 0 alone, so moved[0] is the head, moved[1] its hidden child and
    // moved[2] the paragraph after.
    ASSERT_EQ(hidden->moved.size(), 3u);
    EXPECT_EQ(hidden->moved[1].top, 0.0F);
    EXPECT_FALSE(after.blocks[2].visible);
    EXPECT_EQ(after.blocks[2].bottom, hidden->moved[1].bottom);
    EXPECT_EQ(after.blocks[2].pending_space, hidden->moved[1].pending_space);
    // Ending where the collapsed head ends means that the hidden child takes up no room.
    EXPECT_EQ(after.blocks[2].bottom, after.blocks[1].bottom);
    // Lines added to the collapsed paragraph itself: the hidden block repeats its new height.
    PageParagraph longer = text(2, lines);
    longer.collapsed = true;
    auto repeated = run(family, top(1, 2, {longer}), 1, 2, &after);
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->moved.size(), 2u);
    EXPECT_EQ(after.blocks[2].height, after.blocks[1].height);

    // A file box: icon 6 below the top, caption 10.5 below the icon, bottom 9 below the
    // caption's last line, its icons centred on the block.
    onestore::page::Attachment file;
    file.id = id(300);
    file.filename = "C:\\docs\\Report.pdf";
    onestore::document::Tag task;
    task.status = 4;
    task.shape = 3;
    file.tags = {task};
    auto holder = object_paragraph(30, file);
    holder.format = face({"Carlito", "Calibri"});
    onestore::page::Unsupported unknown;
    unknown.id = id(40);
    const std::vector<PageParagraph> objects = {text(1, "Above"), holder,
                                                object_paragraph(41, unknown)};
    auto moved = run(objects, top(0, 1, {text(1, lines)}), 0, 1, &after);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->moved.size(), 2u);
    // Taken from the Relayout, while the boxes below are read from the committed layout, so the
    // checks show that the commit carried the new top into them.
    const float t = moved->moved[0].top;
    // Objects are numbered apart from blocks: the file is object 0 although it is block 1.
    const auto& box = after.objects[0];
    const auto& caption = std::get<FileBox>(box.content).caption;
    EXPECT_EQ(box.rect[1], t + 6);
    EXPECT_EQ(caption.origin[1], box.rect[3] + 10.5F);
    const auto& last_line = caption.text_layout.lines.back();
    EXPECT_EQ(box.bottom, caption.origin[1] + (last_line.top + last_line.height) + 9);
    ASSERT_EQ(box.tags->tags.size(), 1u);
    // Puts the middle of the icon at the middle of the block. With a top of 40, a bottom of 100
    // and a size of 12 the icon starts at 64, and its centre is at 70.
    EXPECT_EQ(box.tags->tags[0].origin[1], (t + box.bottom - box.tags->tags[0].size) * 0.5F);
    // The placeholder's text 8 below its top.
    const auto& shown = after.objects[1];
    EXPECT_EQ(std::get<Placeholder>(shown.content).caption.origin[1], moved->moved[1].top + 8);
    EXPECT_EQ(shown.rect[1], moved->moved[1].top);
}

}  // namespace
}  // namespace canvas::outline

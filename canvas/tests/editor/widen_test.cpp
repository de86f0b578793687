// Selection rules of one outline: positions that may stand (surrogate halves, hidden and missing
// leaves), the select-all marker, and the widening ladder up to the whole page.

#include <gtest/gtest.h>

#include <vector>

#include "canvas/editor/widen.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::editor {

// Readable failures.
void PrintTo(const Widening& w, std::ostream* out) {
    // Only the kind and the two positions are printed. Affinities are left out, so two values that
    // differ in those alone read the same in a failure.
    const auto& [a, b] = w.selection.positions;
    *out << "Widening{" << static_cast<int>(w.kind) << ", " << a.paragraph << ":" << a.offset << "-"
         << b.paragraph << ":" << b.offset << "}";
}

namespace {

using namespace canvas::testing;
using document::TextPosition;
using onestore::page::Outline;
using W = Widening::Kind;

// The engine is a member, so it is built before SetUp runs and outlives the outlines that a test
// body keeps in its locals.
class Widen : public ::testing::Test {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();

    // A failed open is recorded as a test failure and an empty outline comes back, so the test
    // body runs on without reading a missing value.
    TextOutline open(std::vector<PageParagraph> paragraphs, bool title = false) {
        Outline outline;
        outline.id = id(777);
        outline.title = title;
        outline.paragraphs = std::move(paragraphs);
        outline.indents = std::vector<float>{18, 0, 27, 27};
        outline.layout.max_width = 400;
        auto opened = TextOutline::from_outline(engine, outline, {});
        EXPECT_TRUE(opened) << opened.error();
        return opened ? std::move(*opened) : TextOutline{};
    }
};

// The ends are kept in the order given, anchor then focus, and are not sorted. Both lean
// downstream, which the expected ladder steps rely on when they are compared.
Selection range(TextPosition a, TextPosition b) {
    return {{a, b}, {TextAffinity::Downstream, TextAffinity::Downstream}};
}

TEST_F(Widen, PositionsThatMayStand) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it. Offsets count UTF-16 units: a ends at 1, the pair at 3 and b at 4, so 2
    // falls inside the pair.
    auto a = para(1,
                  "a\xF0\x9F\x98\x80"
                  "b");  // a, one character of two units, b
    // Collapsing paragraph 0 is what keeps paragraph 1 from being laid out. The hidden one still
    // holds its index, so the empty paragraph is number 2.
    a.collapsed = true;
    const auto o = open({a, para(2, "hidden", 2, 1), para(3, "")});
    struct Case {
        TextPosition anchor, focus;
        bool valid;
    };
    // One bad end is enough to refuse the range, whether it is the anchor or the focus.
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}, true},  {{0, 1}, {0, 3}, true},
        {{0, 4}, {0, 4}, true},  {{0, 2}, {0, 2}, false},  // between the halves of the pair
        {{0, 0}, {0, 2}, false}, {{0, 2}, {0, 0}, false},
        {{0, 5}, {0, 5}, false}, {{2, 0}, {2, 0}, true},   // an empty leaf at 0
        {{2, 1}, {2, 1}, false}, {{1, 0}, {1, 0}, false},  // a leaf that is not laid out
        {{9, 0}, {0, 0}, false},
    };
    for (const auto& c : cases) {
        const auto checked = check_selection(o, range(c.anchor, c.focus));
        EXPECT_EQ(checked.has_value(), c.valid)
            << c.anchor.paragraph << ":" << c.anchor.offset << " " << c.focus.paragraph << ":"
            << c.focus.offset;
        if (!checked) {
            EXPECT_EQ(checked.error().kind, EditError::Kind::InvalidRange);
        }
    }
    // The range is half-open and the answer is the end of its last laid out leaf. So 0 to 2 steps
    // back over hidden leaf 1 to the end of leaf 0, and the empty range 2 to 2 has no answer.
    EXPECT_EQ(end_of_range(o, 0, 3), (TextPosition{2, 0}));
    EXPECT_EQ(end_of_range(o, 1, 2), std::nullopt);  // hidden only
    EXPECT_EQ(end_of_range(o, 0, 2), (TextPosition{0, 4}));
    EXPECT_EQ(end_of_range(o, 2, 2), std::nullopt);
}

TEST_F(Widen, TheMarkerHoldsWhileNothingChanged) {
    auto o = open({para(1, "one")});
    o.selection = o.whole();
    const Whole marker{o.id, o.selection, WholeKind::Outline};
    EXPECT_EQ(whole_kind(marker, o, false), WholeKind::Outline);
    EXPECT_EQ(whole_kind(std::nullopt, o, false), std::nullopt);
    EXPECT_EQ(whole_kind(marker, o, true), std::nullopt);  // a composition is open
    Whole elsewhere = marker;
    elsewhere.outline = id(778);
    EXPECT_EQ(whole_kind(elsewhere, o, false), std::nullopt);
    auto moved = o;
    // The positions stay equal here; a changed affinity alone is enough to drop the marker.
    moved.selection.affinities[1] = TextAffinity::Upstream;
    EXPECT_EQ(whole_kind(marker, moved, false), std::nullopt);
}

// Presses from a caret until the ladder leaves the outline.
std::vector<Widening> presses(TextOutline o, TextPosition caret) {
    // The outline was taken by value, so moving its selection from press to press leaves the
    // caller's outline alone.
    o.selection = Selection::at(caret);
    std::vector<Widening> out;
    // Ten presses bound the loop in case a step keeps returning a selection. The first step of
    // another kind is stored too, so a full ladder ends with Outline or Page.
    for (int guard = 0; guard < 10; ++guard) {
        const auto step = widen(o, std::nullopt);
        EXPECT_TRUE(step) << step.error();
        if (!step) break;
        out.push_back(*step);
        if (step->kind != W::Select) break;
        o.selection = step->selection;
    }
    return out;
}

TEST_F(Widen, LadderFromParagraphToPage) {
    // Leaves are numbered through the table: intro 0, parent 1, child 2, c0 3, c1 4, d 5, e 6, f
    // 7, outro 8. The first cell is thus 3 to 4, the first row 3 to 5 and the table 3 to 7.
    const auto o = open({para(1, "intro"), para(2, "parent"), para(3, "child", 2, 2),
                         table_node(10, {{{para(20, "c0"), para(21, "c1")}, {para(30, "d")}},
                                         {{para(40, "e")}, {para(50, "f")}}}),
                         para(4, "outro")});
    const auto select = [](TextPosition a, TextPosition b) {
        return Widening{W::Select, range(a, b)};
    };
    struct Case {
        const char* name;
        TextPosition caret;
        std::vector<Widening> steps;
    };
    const Widening outline{W::Outline, {}};
    const std::vector<Case> cases = {
        {"a paragraph with a child: up to the child's start, then its subtree",
         {1, 2},
         {select({1, 0}, {2, 0}), select({1, 0}, {2, 5}), outline}},
        {"the last paragraph of a container: up to its end",
         {8, 2},
         {select({8, 0}, {8, 5}), outline}},
        {"a paragraph followed by a sibling reaches the sibling's start",
         {0, 3},
         {select({0, 0}, {1, 0}), outline}},
        {"in a cell: paragraph, cell, row, table",
         {4, 1},
         {select({4, 0}, {4, 2}), select({3, 0}, {4, 2}), select({3, 0}, {5, 1}),
          select({3, 0}, {7, 1}), outline}},
    };
    for (const auto& c : cases) EXPECT_EQ(presses(o, c.caret), c.steps) << c.name;

    // The marker carries the ladder on: the outline, then the page, then nowhere.
    EXPECT_EQ(widen(o, WholeKind::Outline), (Widening{W::Page, {}}));
    EXPECT_EQ(widen(o, WholeKind::Page), Widening{});
    // A selection that already spans more than the paragraph skips its step.
    auto wide = o;
    // The paragraph step would end at {2, 0}, but this focus is already at {2, 1}, so the next
    // rung that holds the whole selection is the subtree.
    wide.selection = range({1, 3}, {2, 1});
    EXPECT_EQ(widen(wide, std::nullopt), select({1, 0}, {2, 5}));
    // A caret on a leaf that is not laid out cannot widen.
    auto lost = o;
    lost.selection = Selection::at({99, 0});
    EXPECT_EQ(widen(lost, std::nullopt).error().kind, EditError::Kind::InvalidRange);
}

// No step of kind Outline appears for a title: once its whole text is selected, the next press
// yields Page. With a single paragraph, the paragraph step already covers everything, so there is
// one selection and not two.
TEST_F(Widen, TheTitleGoesStraightToThePage) {
    const auto title = open({para(1, "First"), para(2, "Second")}, true);
    EXPECT_EQ(
        presses(title, {0, 2}),
        (std::vector<Widening>{Widening{W::Select, range({0, 0}, {1, 0})},
                               Widening{W::Select, range({0, 0}, {1, 6})}, Widening{W::Page, {}}}));
    const auto one = open({para(1, "Title")}, true);
    EXPECT_EQ(
        presses(one, {0, 0}),
        (std::vector<Widening>{Widening{W::Select, range({0, 0}, {0, 5})}, Widening{W::Page, {}}}));
}

}  // namespace
}  // namespace canvas::editor

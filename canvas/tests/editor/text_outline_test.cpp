// Text outlines: building from a document and from a stored outline, the width rule, what is
// written back, the whole-outline selection and the visible index of hidden leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
using document::TextDocument;
using EditKind = onestore::page::text::EditError::Kind;
using LayoutKind = layout::LayoutError::Kind;
using onestore::page::Outline;

// Runs an outline through its whole round trip with a real text engine: made new by create or
// opened by from_outline, laid out, then read back by snapshot. The fixture holds the engine and
// the definitions that each open call borrows, and its helpers build the input, so a test mostly
// states one change and the result. Refusals are compared as whole EditorError values, which pins
// the kind of error as well as the failure. The emptiness check at the end needs neither engine
// nor layout and runs outside the fixture.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

[[nodiscard]] EditorError edit_error(EditKind kind) {
    return EditorError::of(onestore::page::text::EditError{kind});
}
[[nodiscard]] EditorError layout_error(LayoutKind kind) {
    return EditorError::of(layout::LayoutError{kind});
}

class TextOutlines : public ::testing::Test {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    onestore::page::Definitions definitions;

    // A failed build is recorded by EXPECT, which lets the function go on, so an empty document is
    // returned instead of reading a value that is not there. ASSERT cannot be used here because it
    // returns void.
    TextDocument doc(std::vector<PageParagraph> nodes) {
        auto made = TextDocument::from_nodes(std::move(nodes));
        EXPECT_TRUE(made) << made.error();
        return made ? std::move(*made) : TextDocument{};
    }
    // Leaves the title flag and all widths and heights at their defaults, so a test sets just the
    // limit it is about. The indents are the same four that create gives a new outline.
    static Outline stored(std::vector<PageParagraph> paragraphs) {
        Outline out;
        out.id = id(777);
        out.paragraphs = std::move(paragraphs);
        out.indents = std::vector<float>{18, 0, 27, 27};
        return out;
    }
    [[nodiscard]] std::expected<TextOutline, EditorError> open(const Outline& outline) {
        return TextOutline::from_outline(engine, outline, definitions);
    }
};

// Tests compare line counts instead of widths, so this text must wrap differently at 120 and 468.
// Shortening it could make the counts equal and the width checks empty.
const std::string LONG_LINE =
    "Every line of this paragraph is long enough to wrap at any of the widths these tests lay "
    "it out at, so the number of lines tells the widths apart.";

TEST_F(TextOutlines, CreateSetsTheUsersWidthUnlessBlank) {
    const auto blank = TextOutline::create(engine, doc({para(1, "")}), 300, 10, 20);
    ASSERT_TRUE(blank);
    // One empty paragraph keeps the 300 as its maximum width but does not mark it as the user's
    // choice.
    EXPECT_EQ(blank->limits.width_set_by_user, false);
    EXPECT_EQ(*blank->limits.max_width, 300.0F);
    EXPECT_EQ(*blank->limits.x, 10.0F);
    EXPECT_EQ(blank->indents, (std::vector<float>{18, 0, 27, 27}));
    EXPECT_FALSE(blank->min_width);
    // Either a letter or a second paragraph is enough to count as filled: two empty paragraphs
    // give the flag just as "x" does.
    for (auto nodes : {std::vector{para(1, "x")}, std::vector{para(1, ""), para(2, "")}}) {
        const auto filled = TextOutline::create(engine, doc(nodes), 300, 0, 0);
        ASSERT_TRUE(filled);
        EXPECT_EQ(filled->limits.width_set_by_user, true);
        EXPECT_EQ(filled->layout.width, 300.0F);
    }
}

TEST_F(TextOutlines, CreateRefusals) {
    for (const auto& [x, y] : {std::pair{NaN, 0.0F}, std::pair{0.0F, INF}})
        EXPECT_EQ(TextOutline::create(engine, doc({para(1, "")}), 300, x, y).error(),
                  edit_error(EditKind::InvalidRange));
    // NaN is listed apart from zero and the negative width because a plain `width <= 0` test is
    // false for it and would let it through.
    for (const float width : {0.0F, -1.0F, NaN})
        EXPECT_EQ(TextOutline::create(engine, doc({para(1, "")}), width, 0, 0).error(),
                  layout_error(LayoutKind::InvalidWidth));
}

TEST_F(TextOutlines, TheStoredWidthRule) {
    // Counts the lines of the first paragraph at the width that opening chose by itself. A failed
    // open gives 0, so the comparison fails too and nothing is dereferenced.
    auto lines = [&](const Outline& outline) {
        const auto opened = open(outline);
        EXPECT_TRUE(opened) << opened.error();
        return opened ? opened->layout.paragraphs.front().text_layout.lines.size() : 0;
    };
    // The yardstick: the same outline laid out at a width given outright, without going through
    // from_outline.
    auto lines_at = [&](const Outline& outline, float width) {
        return outline::outline_layout(outline, engine, definitions, width)
            ->paragraphs.front()
            .text_layout.lines.size();
    };
    Outline title = stored({para(1, LONG_LINE)});
    title.title = true;
    EXPECT_EQ(lines(title), lines_at(title, 468));
    // A body outline without widths lays out at 468 too, as the page shows it.
    Outline body = stored({para(1, LONG_LINE)});
    EXPECT_EQ(lines(body), lines_at(body, 468));
    // With both widths stored, the reserved 120 decides the layout, not the larger maximum of 400.
    body.layout.max_width = 400.0F;
    body.layout.reserved_width = 120.0F;
    EXPECT_EQ(lines(body), lines_at(body, 120));
    // Keeps the comparisons above meaningful: if both widths gave the same number of lines, a
    // layout at the wrong one would pass unnoticed.
    EXPECT_NE(lines_at(body, 120), lines_at(body, 468));
}

TEST_F(TextOutlines, FromOutlineRefusals) {
    struct Case {
        const char* name;
        Outline outline;
        std::optional<EditorError> expected;
    };
    // Takes the outline by value, so each change lands on a copy and `plain` stays valid for the
    // next row.
    auto with = [](Outline o, auto change) {
        change(o);
        return o;
    };
    const Outline plain = stored({para(1, "x")});
    const Case cases[] = {
        {"a NaN x", with(plain, [](Outline& o) { o.layout.x = NaN; }),
         edit_error(EditKind::InvalidRange)},
        {"a minimum width of 0", with(plain, [](Outline& o) { o.min_width = 0.0F; }),
         layout_error(LayoutKind::InvalidWidth)},
        {"a title's maximum height of -1",
         with(plain,
              [](Outline& o) {
                  // The title flag is what makes the negative height an error; the next row stores
                  // the same -1 in a body outline and opens.
                  o.title = true;
                  o.layout.max_height = -1.0F;
              }),
         layout_error(LayoutKind::InvalidSpacing)},
        {"a body's maximum height of -1", with(plain, [](Outline& o) { o.layout.max_height = -1.0F; }),
         std::nullopt},
        {"pictures only", stored({picture_node(3, onestore::page::Size{10, 10})}),
         edit_error(EditKind::InvalidStructure)},
        {"no paragraphs", stored({}), edit_error(EditKind::InvalidRange)},
        {"unsupported entries",
         with(plain, [](Outline& o) { o.unsupported = {onestore::page::Unsupported{}}; }),
         layout_error(LayoutKind::UnsupportedContent)},
    };
    for (const auto& c : cases) {
        const auto opened = open(c.outline);
        if (c.expected) {
            // Must stop the test here, since reading error() from a result that holds a value is
            // undefined.
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error(), *c.expected) << c.name;
        } else {
            EXPECT_TRUE(opened) << c.name;
        }
    }
}

TEST_F(TextOutlines, SnapshotWritesTheOutlineBack) {
    Outline outline = stored({para(1, "a"), table_node(10, {{{para(20, "b")}}})});
    outline.min_width = 50.0F;
    outline.layout.max_width = 300.0F;
    outline.grouped = std::vector<ExGuid>{id(1)};
    const auto opened = open(outline);
    ASSERT_TRUE(opened) << opened.error();
    // Compares the whole outline, table, minimum width and group list included, so a field lost on
    // the way in or out shows up here.
    EXPECT_EQ(opened->snapshot(), outline);
    EXPECT_TRUE(opened->is_grouped());
}

// A collapsed, its hidden child, B: the layout holds A and B only.
std::vector<PageParagraph> collapsed_tree() {
    auto a = para(1, "A");
    a.collapsed = true;
    return {a, para(2, "hidden", 2, 1), para(3, "Bee")};
}

TEST_F(TextOutlines, HiddenLeaves) {
    const auto opened = open(stored(collapsed_tree()));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(opened->layout.paragraphs.size(), 2U);
    // Document leaves 0, 1, 2 map to layout entries 0, none, 1. Index 3 is past the last leaf and
    // also gives none, so the caller cannot tell hidden from out of range. source_index below goes
    // the other way, from layout entry 1 back to leaf 2.
    EXPECT_EQ(opened->visible_index(0), 0U);
    EXPECT_EQ(opened->visible_index(1), std::nullopt);
    EXPECT_EQ(opened->visible_index(2), 1U);
    EXPECT_EQ(opened->visible_index(3), std::nullopt);
    EXPECT_EQ(OutlineGeometry::source_index(opened->document, opened->layout.paragraphs, 1), 2U);

    // The last paragraphs are hidden: the whole text ends at the last visible one.
    auto tail = para(1, "Head");
    tail.collapsed = true;
    const auto hidden_tail = open(stored({para(5, "first"), tail, para(2, "gone", 2, 1)}));
    ASSERT_TRUE(hidden_tail);
    const auto whole = hidden_tail->whole();
    EXPECT_EQ(whole.positions[0], (TextPosition{0, 0}));
    // Leaf 1 is "Head", four units long. "gone" has four as well, so it is the leaf number that
    // shows the hidden paragraph was left out.
    EXPECT_EQ(whole.positions[1], (TextPosition{1, 4}));
}

TEST(TextOutlineEmpty, IsEmpty) {
    auto tagged = para(1, "");
    tagged.tags = std::vector<onestore::document::Tag>{onestore::document::Tag{}};
    auto collapsed = para(1, "");
    collapsed.collapsed = true;
    struct Case {
        const char* name;
        std::vector<PageParagraph> paragraphs;
        bool expected;
    };
    // Spaces count as empty but a tab does not, and a tag or a collapsed state makes a paragraph
    // without text count as content.
    const Case cases[] = {
        {"three spaces", {para(1, "   ")}, true},
        {"empty", {para(1, "")}, true},
        {"a letter", {para(1, "a")}, false},
        {"two empty paragraphs", {para(1, ""), para(2, "")}, false},
        {"a note tag", {tagged}, false},
        {"collapsed", {collapsed}, false},
        {"a tab", {para(1, "\t")}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOutline::is_empty(c.paragraphs), c.expected) << c.name;
}

}  // namespace
}  // namespace canvas::editor

// The edit builders and the flat tree: typing, Enter, replacing across paragraphs and tables,
// joins, indenting and outdenting, and the ranges around a leaf.

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::document {
namespace {

using namespace canvas::testing;
using Kind = EditError::Kind;
using onestore::page::text::Paragraph;
using TextRun = onestore::page::text::Run;

// A refused document is recorded as a failure here, yet the test goes on with an empty document,
// because a fatal ASSERT cannot be used in a function that returns a value. The error is streamed
// only when the expectation fails, so error() is not called on a document that was made.
TextDocument make(std::vector<PageParagraph> nodes) {
    auto doc = TextDocument::from_nodes(std::move(nodes));
    EXPECT_TRUE(doc.has_value()) << doc.error();
    return doc ? std::move(*doc) : TextDocument{};
}

// Only the text inside the text object changes, so the ids that para() gave stay. The paragraph
// must hold a text object, since the pointer from get_if is dereferenced directly.
PageParagraph with_text(PageParagraph p, Paragraph text) {
    p.content.get_if<onestore::page::TextObject>()->text = std::move(text);
    return p;
}

// Applies the edit to a copy and answers the copy.
TextDocument applied(const TextDocument& doc, DocumentEdit edit) {
    TextDocument out = doc;
    // apply() answers the inverse edit. It is wanted here only as the sign of success; the inverse
    // itself is tested with the edits.
    const auto inverse = out.apply(std::move(edit));
    EXPECT_TRUE(inverse) << inverse.error();
    return out;
}

TEST(DocumentBuilders, TypingACharacterKeepsTheParagraph) {
    const auto doc = make({para(1, "hello")});
    // A position is a leaf number and an offset in that leaf's text. Equal start and end make a
    // pure insertion, and the list holds one text for each line, so a single entry means no
    // paragraph break: "he" + "x" + "llo".
    const auto edit = doc.replace({0, 2}, {0, 2}, {rich("x")});
    ASSERT_TRUE(edit);
    // The edit speaks of node positions, not leaves, and its end is exclusive: 0 to 1 replaces the
    // one node in which the typing happened.
    EXPECT_EQ(edit->start, 0U);
    EXPECT_EQ(edit->end, 1U);
    ASSERT_EQ(edit->paragraphs.size(), 1U);
    // The id must survive typing, or children that name this paragraph as their parent would lose
    // it.
    EXPECT_EQ(edit->paragraphs[0].id, id(1));
    EXPECT_EQ(text_at(edit->paragraphs[0]), "hexllo");
}

TEST(DocumentBuilders, OffsetsCountUtf16Units) {
    // U+1F600 is two units, e + U+0301 two characters of one unit each.
    const auto doc = make({para(1, "\xF0\x9F\x98\x80" "e\xCC\x81z")});
    // Offset 1 falls between the two halves of the surrogate pair. It is refused rather than
    // rounded to a neighbouring character.
    EXPECT_EQ(doc.replace({0, 1}, {0, 1}, {rich("x")}).error().kind, Kind::InvalidRange);
    auto after_pair = doc.replace({0, 2}, {0, 2}, {rich("x")});
    ASSERT_TRUE(after_pair);
    EXPECT_EQ(text_at(after_pair->paragraphs[0]), "\xF0\x9F\x98\x80xe\xCC\x81z");
    // The pair takes units 0 and 1, e is unit 2 and the accent unit 3, so offset 4 stands after
    // the accent and before z.
    auto after_mark = doc.replace({0, 4}, {0, 4}, {rich("x")});
    ASSERT_TRUE(after_mark);
    EXPECT_EQ(text_at(after_mark->paragraphs[0]), "\xF0\x9F\x98\x80" "e\xCC\x81xz");
    // The text has 2 + 1 + 1 + 1 = 5 units, so 5 is the last valid offset and 6 lies past the end.
    EXPECT_EQ(doc.replace({0, 6}, {0, 6}, {rich("x")}).error().kind, Kind::InvalidRange);
    EXPECT_EQ(doc.replace({0, 2}, {0, 1}, {rich("x")}).error().kind, Kind::InvalidRange);
    // A replacement needs at least one line. Plain deletion is asked for with one empty text, as
    // other tests here do, not with an empty list.
    EXPECT_EQ(doc.replace({0, 0}, {0, 0}, {}).error().kind, Kind::InvalidRange);
}

TEST(DocumentBuilders, EnterInAParagraphWithChildren) {
    auto a = para(1, "abcd");
    // Both fields are set so that the test can tell which half of the divided paragraph gets them.
    a.collapsed = true;
    a.style = id(900);
    const auto doc = make({a, para(2, "child", 2, 1)});
    // Two empty lines stand for a single break: the first joins onto "ab" and the second goes
    // before "cd".
    const auto edit = doc.replace({0, 2}, {0, 2}, {rich(""), rich("")});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 3U);
    const auto& first = edit->paragraphs[0];
    const auto& second = edit->paragraphs[1];
    const auto& child = edit->paragraphs[2];
    EXPECT_EQ(first.id, id(1));
    EXPECT_EQ(text_at(first), "ab");
    // The child now follows the second half, so the collapsed state goes there with it and the
    // first half, left without children, is no longer collapsed.
    EXPECT_FALSE(first.collapsed);
    // The first half keeps the old id, so the second needs another: two paragraphs may not share
    // one.
    EXPECT_NE(second.id, id(1));
    EXPECT_EQ(text_at(second), "cd");
    EXPECT_EQ(second.level, 1U);
    EXPECT_EQ(second.style, id(900));
    EXPECT_TRUE(second.collapsed);
    EXPECT_EQ(child.parent, second.id);
    EXPECT_EQ(child.level, 2U);
    // The child's text is untouched, but its parent id changes, so the range has to take it in as
    // well: two nodes are replaced by three.
    EXPECT_EQ(edit->end, 2U);
    EXPECT_TRUE(doc.validate_edit(*edit));
}

// A "a1a2", B "bb", C "c1c2" under B, C1 under C.
std::vector<PageParagraph> abc() {
    return {para(1, "a1a2"), para(2, "bb"), para(3, "c1c2", 2, 2), para(4, "cc", 3, 3)};
}

TEST(DocumentBuilders, ReplacingFromAToC) {
    const auto doc = make(abc());
    // "a1" before the start, the new "x" and "c2" after the end become one paragraph. B and C go
    // away, although C1 lies outside the selected text.
    const auto edit = doc.replace({0, 2}, {2, 2}, {rich("x")});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    EXPECT_EQ(edit->paragraphs[0].id, id(1));
    EXPECT_EQ(text_at(edit->paragraphs[0]), "a1xc2");
    EXPECT_EQ(edit->paragraphs[1].id, id(4));
    // C1 named C as its parent. With C gone it passes to A, and its level drops from 3 to 2, one
    // below A.
    EXPECT_EQ(edit->paragraphs[1].parent, id(1));
    EXPECT_EQ(edit->paragraphs[1].level, 2U);
    EXPECT_EQ(edit->end, 4U);
    const auto after = applied(doc, *edit);
    EXPECT_EQ(after.nodes().size(), 2U);
}

TEST(DocumentBuilders, TwoLinesOverAToC) {
    const auto doc = make(abc());
    const auto edit = doc.replace({0, 2}, {2, 2}, {rich("x"), rich("y")});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 3U);
    const auto& second = edit->paragraphs[1];
    // With two lines the last one lands in the end paragraph, so C keeps its id and C1 can stay
    // beneath it.
    EXPECT_EQ(second.id, id(3));
    EXPECT_EQ(text_at(second), "yc2");
    // C's parent B was deleted, so C rises from level 2 to 1. C1 moves up by the same step, from 3
    // to 2.
    EXPECT_FALSE(second.parent);
    EXPECT_EQ(second.level, 1U);
    EXPECT_EQ(edit->paragraphs[2].parent, id(3));
    EXPECT_EQ(edit->paragraphs[2].level, 2U);
    EXPECT_TRUE(doc.validate_edit(*edit));
}

TEST(DocumentBuilders, ALinkIsNotDividedByAParagraphBreak) {
    onestore::document::Format link;
    link.hyperlink = true;
    const std::vector<TextRun> runs{{"ab", link}};
    const auto doc = make({with_text(para(1, ""), Paragraph::from_runs(runs))});
    // Offset 1 is between a and b, inside the link, so a break there would leave half a link in
    // each paragraph. The same offset takes a single line, and a break at offset 0 is accepted
    // because the link stays whole.
    EXPECT_EQ(doc.replace({0, 1}, {0, 1}, {rich("x"), rich("y")}).error().kind,
              Kind::UnsupportedContent);
    EXPECT_TRUE(doc.replace({0, 1}, {0, 1}, {rich("x")}));
    EXPECT_TRUE(doc.replace({0, 0}, {0, 0}, {rich("x"), rich("y")}));
}

TEST(DocumentBuilders, ObjectsAndEquationsDoNotMove) {
    // The bytes are U+FFFC, the object replacement character, one unit long. Offset 2 is therefore
    // just behind the object and offset 1 just before it.
    const Paragraph object = rich("a\xEF\xBF\xBC");
    EXPECT_EQ(moves_object(object, 2, rich("b"), 0), true);
    EXPECT_EQ(moves_object(rich("a"), 1, object, 0), true);
    EXPECT_EQ(moves_object(rich("a"), 1, rich("b"), 0), false);
    // A cut inside a surrogate pair is an error, not a false: the question has no answer at such
    // an offset.
    EXPECT_EQ(moves_object(rich("\xF0\x9F\x98\x80"), 1, rich("b"), 0).error().kind,
              Kind::InvalidRange);
    onestore::document::Format math;
    math.math = true;
    // The zone has four units: an opening character, x, y and a closing character. Offset 2 cuts
    // between x and y, while offset 4 is past the closing character and leaves the equation whole.
    const std::vector<TextRun> zone{{"\xEF\xB7\x90xy\xEF\xB7\xAF", math}};
    const auto equation = Paragraph::from_runs(zone);
    EXPECT_EQ(moves_object(equation, 2, equation, 2), true);
    EXPECT_EQ(moves_object(equation, 4, equation, 4), false);
}

TEST(DocumentBuilders, ALinkFieldStartsANewLink) {
    onestore::document::Format link;
    link.hyperlink = true;
    // Two links back to back: the second begins with its field character.
    const std::vector<TextRun> runs{{"ab\xEF\xB7\x9F" "cd", link}};
    // The two links share one run and one format, so only the field character at offset 2 tells
    // them apart. A cut at 1 divides "ab"; a cut at 2 falls exactly between the links; 9 is past
    // the five units.
    const auto text = Paragraph::from_runs(runs);
    EXPECT_EQ(divides_link(text, 1), true);
    EXPECT_EQ(divides_link(text, 2), false);
    EXPECT_EQ(divides_link(text, 0), false);
    EXPECT_EQ(divides_link(text, 9).error().kind, Kind::InvalidRange);
}

TEST(DocumentBuilders, CutAndAdoptRefusals) {
    // A cell that empties and held no text paragraph cannot keep one.
    const std::vector<PageParagraph> run{
        para(1, "a"), table_node(10, {{{picture_node(20, onestore::page::Size{5, 5})}}}),
        para(2, "b")};
    // The counter carries the leaf number through the walk and is advanced by cut(), so it is set
    // back to 0 before the next call.
    std::uint64_t counter = 0;
    // The range runs from the start of leaf 0 to the start of leaf 1. The picture takes no leaf
    // number, so "b" is leaf 1 and the whole table lies between the two ends.
    EXPECT_EQ(cut(run, counter, {0, 0, 1, 0}).error().kind, Kind::InvalidStructure);
    counter = 0;
    const auto kept = cut(std::span(run).first(1), counter, {0, 0, 0, 1});
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->emptied);
    EXPECT_EQ(counter, 1U);
    // Re-levelling past the 32-bit range is refused.
    const std::vector<PageParagraph> children{para(1, "a"), para(2, "b", 2, 1)};
    std::map<ExGuid, std::int64_t> deltas;
    // The child would have to sit one level below its adopter: 4294967295 + 1 does not fit in 32
    // bits.
    const std::map<ExGuid, Adopter> top{{id(1), Adopter{id(9), 4294967295U}}};
    EXPECT_EQ(adopt(children, 1, top, deltas).error().kind, Kind::InvalidStructure);
    // A change of level recorded for the parent is carried to its child: 2 - 5 = -3 is refused,
    // while the 2 + 1 = 3 below is accepted.
    deltas = {{id(1), -5}};
    EXPECT_EQ(adopt(children, 1, {}, deltas).error().kind, Kind::InvalidStructure);
    deltas = {{id(1), 1}};
    const auto shifted = adopt(children, 1, {}, deltas);
    ASSERT_TRUE(shifted);
    ASSERT_EQ(shifted->size(), 1U);
    EXPECT_EQ((*shifted)[0].level, 3U);
}

// P "pq", table of two rows (one cell each), Q "rs"
std::vector<PageParagraph> around_table() {
    // The nodes are 0, 1 and 2, but the leaves are 0 "pq", 1 "x0", 2 "x1" and 3 "rs". The tests
    // below give leaves to the builders and get node positions back.
    return {para(1, "pq"), table_node(10, {{{para(20, "x0")}}, {{para(21, "x1")}}}),
            para(2, "rs")};
}

TEST(DocumentBuilders, ARangeOverATable) {
    const auto doc = make(around_table());
    // The table lies wholly inside the range and is removed. The paragraphs at the two ends are
    // not merged across it: "p" takes the new text and "s" stays a paragraph of its own.
    const auto edit = doc.replace({0, 1}, {3, 1}, {rich("!")});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->start, 0U);
    EXPECT_EQ(edit->end, 3U);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    EXPECT_EQ(text_at(edit->paragraphs[0]), "p!");
    EXPECT_EQ(text_at(edit->paragraphs[1]), "s");
    EXPECT_TRUE(doc.validate_edit(*edit));
}

TEST(DocumentBuilders, ARangeIntoATablesSecondRow) {
    const auto doc = make(around_table());
    // The range ends inside the second row, so the table stays with both rows. The first cell
    // loses its text but must keep a paragraph, and the second loses only the "x" of "x1".
    const auto edit = doc.replace({0, 1}, {2, 1}, {rich("")});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    const auto* table = edit->paragraphs[1].content.table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows.size(), 2U);
    const auto& emptied = table->rows[0].cells[0].paragraphs;
    ASSERT_EQ(emptied.size(), 1U);
    EXPECT_EQ(emptied[0].id, id(20));
    EXPECT_EQ(text_at(emptied[0]), "");
    EXPECT_EQ(text_at(table->rows[1].cells[0].paragraphs[0]), "1");
    EXPECT_TRUE(doc.validate_edit(*edit));
}

// The store keeps a cell's paragraphs at the cell's own level: an emptied cell's one paragraph
// stands there, also when the text it was made from was a child (here under a picture).
TEST(DocumentBuilders, AnEmptiedCellKeepsItsParagraphsLevel) {
    auto picture = picture_node(20, onestore::page::Size{5, 5});
    // Level 2 is the cell's own level here, which puts the text below the picture at level 3.
    picture.level = 2;
    const auto doc = make({para(1, "pq"),
                           table_node(10, {{{picture, para(22, "x2", 3, 20)}},
                                           {{para(21, "y", 2), para(23, "x1", 3, 21)}}}),
                           para(2, "rs")});
    // The picture has no leaf, so leaf 1 is "x2", leaf 2 is "y" and leaf 3 is "x1". The range
    // empties the first cell and ends after the "x" of "x1".
    const auto edit = doc.replace({0, 1}, {3, 1}, {rich("")});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    const auto* table = edit->paragraphs[1].content.table();
    ASSERT_NE(table, nullptr);
    const auto& emptied = table->rows[0].cells[0].paragraphs;
    ASSERT_EQ(emptied.size(), 1U);
    EXPECT_EQ(emptied[0].id, id(22));
    EXPECT_EQ(emptied[0].level, 2U);
    // The parent was the picture, which went with the cut. Keeping its id would leave a parent
    // that is not in the cell.
    EXPECT_FALSE(emptied[0].parent);
    EXPECT_TRUE(doc.validate_edit(*edit));
}

TEST(DocumentBuilders, ACrossingRangeDoesNotStartInHiddenText) {
    onestore::document::Format hidden;
    hidden.hidden = true;
    const std::vector<TextRun> runs{{"p", {}}, {"hid", hidden}};
    auto nodes = around_table();
    nodes[0] = with_text(para(1, ""), Paragraph::from_runs(runs));
    const auto doc = make(nodes);
    // The text is "phid" with units 1 to 3 hidden. Offset 2 is within the hidden run and is
    // refused; offset 4 is at its end and is accepted.
    EXPECT_EQ(doc.replace({0, 2}, {3, 1}, {rich("")}).error().kind, Kind::InvalidRange);
    EXPECT_TRUE(doc.replace({0, 4}, {3, 1}, {rich("")}));
}

TEST(DocumentBuilders, Joins) {
    auto empty = para(1, "");
    auto second = para(2, "tail");
    second.style = id(901);
    const auto onto_empty = make({empty, second});
    // The answer has two layers: an error for a request that cannot be right, and an empty
    // optional when the two paragraphs are valid but do not join.
    auto joined = onto_empty.join(0, 1, {});
    ASSERT_TRUE(joined && *joined);
    ASSERT_EQ((*joined)->paragraphs.size(), 1U);
    EXPECT_EQ((*joined)->paragraphs[0].id, id(1));
    EXPECT_EQ(text_at((*joined)->paragraphs[0]), "tail");
    // An empty first paragraph keeps its id but takes the style of the text that moves into it.
    EXPECT_EQ((*joined)->paragraphs[0].style, id(901));
    EXPECT_TRUE(onto_empty.validate_edit(**joined));

    auto collapsed = para(1, "head");
    collapsed.collapsed = true;
    const auto past_children = make({collapsed, para(3, "hidden", 2, 1), para(2, "next")});
    // Leaf 1 is the hidden child, so the join names leaves 0 and 2. The child then follows the
    // merged paragraph, still under the same id.
    joined = past_children.join(0, 2, {});
    ASSERT_TRUE(joined && *joined);
    ASSERT_EQ((*joined)->paragraphs.size(), 2U);
    EXPECT_EQ(text_at((*joined)->paragraphs[0]), "headnext");
    EXPECT_EQ((*joined)->paragraphs[1].id, id(3));
    EXPECT_TRUE(past_children.validate_edit(**joined));

    const auto object_end = make({para(1, "a\xEF\xBF\xBC"), para(2, "b")});
    joined = object_end.join(0, 1, {});
    // An object at the end of the first text prevents the join without being an error. The same
    // holds below for a top-level paragraph and one in a cell, while a leaf that does not exist is
    // an error.
    ASSERT_TRUE(joined);
    EXPECT_FALSE(*joined);

    const auto across = make(around_table());
    joined = across.join(0, 1, {});
    ASSERT_TRUE(joined);
    EXPECT_FALSE(*joined);
    EXPECT_EQ(across.join(0, 9, {}).error().kind, Kind::InvalidRange);
}

TEST(DocumentBuilders, JoinedTextKeepsItsOwnLook) {
    onestore::document::Format style;
    style.bold = true;
    const auto doc = make({para(1, "a"), para(2, "b")});
    const auto joined = doc.join(0, 1, style);
    ASSERT_TRUE(joined && *joined);
    const auto& text = (*joined)->paragraphs[0].content.get_if<onestore::page::TextObject>()->text;
    ASSERT_EQ(text.spans.size(), 2U);
    // The span that came from "b" says outright that it is not bold, so the bold format given to
    // the join does not show through.
    EXPECT_EQ(text.spans[1].format->bold, false);
}

TEST(DocumentBuilders, JoinAdoptsTheSecondsChildren) {
    const auto doc = make({para(1, "a"), para(2, "b"), para(3, "c", 2, 2)});
    const auto joined = doc.join(0, 1, {});
    ASSERT_TRUE(joined && *joined);
    ASSERT_EQ((*joined)->paragraphs.size(), 2U);
    EXPECT_EQ((*joined)->paragraphs[1].parent, id(1));
    // The child's level stays 2, but its parent changes from 2 to 1, so it has to be part of the
    // replaced range.
    EXPECT_EQ((*joined)->end, 3U);
    EXPECT_TRUE(doc.validate_edit(**joined));
}

// ---- the flat tree ----

TEST(DocumentTreeShape, Outdenting) {
    const std::vector<PageParagraph> level_one{para(1, "a"), para(2, "b")};
    // Paragraphs at level 1 have nowhere further out to go, so no edit is made at all.
    EXPECT_FALSE(indent(level_one, std::nullopt, 0, 2, true));
    // A with children A1, B, C: B outdents, C becomes its child.
    const std::vector<PageParagraph> tree{para(1, "A"), para(2, "A1", 2, 1), para(3, "B", 2, 1),
                                          para(4, "C", 2, 1)};
    const auto edit = indent(tree, std::nullopt, 2, 3, true);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->start, 2U);
    // Only B was asked for, but C comes after it in A's list. Once B stands at level 1, C can no
    // longer belong to A without jumping over B, so the range grows to take C in.
    EXPECT_EQ(edit->end, 4U);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    EXPECT_FALSE(edit->paragraphs[0].parent);
    EXPECT_EQ(edit->paragraphs[0].level, 1U);
    EXPECT_EQ(edit->paragraphs[1].parent, id(3));
    EXPECT_EQ(edit->paragraphs[1].level, 2U);
    EXPECT_TRUE(make(tree).validate_edit(*edit));
}

TEST(DocumentTreeShape, Indenting) {
    const std::vector<PageParagraph> first_child{para(1, "A"), para(2, "A1", 2, 1)};
    auto edit = indent(first_child, std::nullopt, 1, 2, false);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->paragraphs[0].parent, id(1));
    // A1 has no previous sibling to go under. It keeps its parent and only its level grows, so a
    // child may stand more than one level below its parent.
    EXPECT_EQ(edit->paragraphs[0].level, 3U);

    const std::vector<PageParagraph> wxy{para(1, "W"), para(2, "X"), para(3, "Y")};
    edit = indent(wxy, std::nullopt, 1, 3, false);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->paragraphs.size(), 2U);
    // X and Y are moved together, so both go under W. Y does not become a child of X, although X
    // is its previous sibling.
    for (const auto& p : edit->paragraphs) {
        EXPECT_EQ(p.parent, id(1));
        EXPECT_EQ(p.level, 2U);
    }
    EXPECT_TRUE(make(wxy).validate_edit(*edit));

    const std::vector<PageParagraph> subtree{para(1, "W"), para(2, "X"), para(3, "X1", 2, 2)};
    edit = indent(subtree, std::nullopt, 1, 2, false);
    ASSERT_TRUE(edit);
    // X1 was not in the requested range, but it moves along with X: its level goes from 2 to 3 and
    // its parent stays the same.
    EXPECT_EQ(edit->end, 3U);
    EXPECT_EQ(edit->paragraphs[1].level, 3U);
    EXPECT_EQ(edit->paragraphs[1].parent, id(2));
}

TEST(DocumentTreeShape, SubtreesAndSiblings) {
    const std::vector<PageParagraph> tree{para(1, "A"), para(2, "A1", 2, 1), para(3, "B")};
    // The end is exclusive: A's subtree is nodes 0 and 1. A node without children ends at the next
    // position, even when that is past the last node.
    EXPECT_EQ(subtree_end(tree, 0), 2U);
    EXPECT_EQ(subtree_end(tree, 2), 3U);
    EXPECT_EQ(previous_sibling(tree, 2), 0U);
    EXPECT_EQ(previous_sibling(tree, 0), std::nullopt);
    // Q is deeper than B but not A's child: B has no previous sibling.
    const std::vector<PageParagraph> stray{para(1, "A"), para(2, "Q", 2), para(3, "B")};
    EXPECT_EQ(previous_sibling(stray, 2), std::nullopt);
    // The set names nodes the backward search may pass over. With Q in it the search gets as far
    // as A at position 0.
    const std::set<ExGuid> through{id(2)};
    EXPECT_EQ(previous_sibling(stray, 2, &through), 0U);
}

TEST(DocumentTreeShape, Enclosing) {
    std::vector<LeafRange> ranges;
    const std::vector<PageParagraph> plain{para(1, "a"), para(2, "b")};
    enclosing(plain, 0, 1, ranges);
    // A leaf without children or a table around it adds nothing, so the same vector can be used
    // again below.
    EXPECT_TRUE(ranges.empty());
    // Leaves: 0 "a", then the cell's P (1) and its child (2), the second cell (3), "z" (4).
    const std::vector<PageParagraph> nodes{
        para(1, "a"),
        table_node(10, {{{para(20, "P"), para(21, "child", 2, 20)}, {para(22, "c")}}}),
        para(2, "z")};
    enclosing(nodes, 0, 1, ranges);
    // The ends are exclusive and the ranges go from the inside out: P with its child and then the
    // cell both cover leaves 1 and 2, the row and then the table both cover 1 to 3. Equal ranges
    // are kept, not merged.
    EXPECT_EQ(ranges, (std::vector<LeafRange>{{1, 3}, {1, 3}, {1, 4}, {1, 4}}));
}

}  // namespace
}  // namespace canvas::document

// Split and join: a text paragraph cut in two and two paragraphs merged, with lists, styles and
// children carried over, and the joins the model refuses because they have no result.

#include <gtest/gtest.h>

#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

// Four UTF-8 bytes holding one scalar, which UTF-16 stores as two units. After a leading "a",
// position 2 lands inside it by either count, which is what the split case at 2 relies on.
const std::string GRIN = "\xF0\x9F\x98\x80";

// List `n`, numbered from `n` on; its copy for a split's new half goes on numbering instead.
page::Definition list_definition(std::uint32_t n, bool restarts = true) {
    // The number goes into the format text too, "(1)" or "(2)", so two definitions made here
    // differ even when neither restarts.
    document::Kind::List list;
    list.format = "(" + std::to_string(n) + ")";
    // With `restarts` false the field keeps its default. A copy that wrongly kept the restart
    // would compare unequal to the expected one.
    if (restarts) list.restart = n;
    return page::Definition{document::Kind{list}, page::SharedFormat{}};
}

// Each row splits one paragraph that carries a style, tags, lists, media and a child, then checks
// which of these move to the new paragraph and which stay. Positions 0 and 6 of "abcdef" are both
// valid and leave one side empty; 7 is refused.
TEST(OpModelSplit, TheRestOfTheTextGoesToANewParagraphRightAfter) {
    const struct {
        std::string text;
        std::uint32_t at;
        // What the operation is expected to answer: empty when it succeeds, otherwise the refusal
        // shown to the user.
        std::string sentence;
        std::string left, right;
    } cases[] = {
        {"abcdef", 3, "", "abc", "def"},
        {"abcdef", 0, "", "", "abcdef"},
        {"abcdef", 6, "", "abcdef", ""},
        {"abcdef", 7, "Choose a position within the paragraph and at most 251 list levels",
         "abcdef", ""},
        {"a" + GRIN, 2, "Choose a position between Unicode scalars", "a" + GRIN, ""},
    };
    for (const auto& c : cases) {
        auto p = text_paragraph(2, c.text, std::nullopt, 3);
        // Style, both kinds of tags, lists and media all get values of their own, so a field that
        // is dropped or copied by mistake shows up in the checks below.
        p.style = id(50);
        p.tags = {onestore::testing::sample_tag(1)};
        p.lists = {id(60), id(61)};
        std::get<page::TextObject>(p.content.value).tags = {onestore::testing::sample_tag(2)};
        p.media.time_ms = 5U;
        p.media.recordings = {revisions::Guid{1}};
        Page page = page_of({outline(1, {p, text_paragraph(3, "child", 2, 4)})});
        // Only list 60 gets a definition; 61 stays a bare reference. The split must still give the
        // new paragraph both list identities.
        page.definitions.emplace(id(60), list_definition(1));

        // Two lists on the paragraph and two new identities: the one defined is carried over.
        EXPECT_EQ(applied(page, PageOp::Split{text_id(2), c.at, id(7), id(8), {id(70), id(71)}}),
                  c.sentence)
            << c.text << " at " << c.at;
        const auto& list = paragraphs_of(page, 0);
        // Checked for refused rows as well: there `left` holds the full text, since a refusal must
        // leave the paragraph uncut.
        EXPECT_EQ(list[0].content.get<page::TextObject>().text.text, c.left);
        // A refused split adds no paragraph and no definition, so nothing below applies to it.
        if (!c.sentence.empty()) continue;
        ASSERT_TRUE(page.definitions.contains(id(70)));
        // The copy under the new identity loses its restart, so the new half continues the count
        // instead of starting again at 1. The source definition keeps its restart.
        EXPECT_EQ(page.definitions.at(id(70)), list_definition(1, false));
        EXPECT_EQ(page.definitions.at(id(60)), list_definition(1));
        // The left half, the new paragraph and the child, in that order.
        ASSERT_EQ(list.size(), 3U);
        const auto& added = list[1];
        EXPECT_EQ(added.id, id(7));
        EXPECT_EQ(added.level, 3U);
        EXPECT_EQ(added.style, id(50));
        EXPECT_EQ(added.tags.vector(), p.tags.vector());
        EXPECT_EQ(added.lists, (page::InlineVector<ExGuid, 1>{id(70), id(71)}));
        // The recording position belongs to the old paragraph alone; the new one starts with an
        // empty index.
        EXPECT_EQ(added.media, page::MediaIndex{});
        const auto& right = added.content.get<page::TextObject>();
        EXPECT_EQ(right.id, id(8));
        EXPECT_EQ(right.text.text, c.right);
        // Paragraph tags are copied to the new half, but tags on the text object are not: they
        // stay with the left text.
        EXPECT_TRUE(right.tags.empty());
        // The old paragraph keeps its own; its child now hangs under the new one.
        EXPECT_EQ(list[0].media.time_ms, 5U);
        EXPECT_FALSE(list[0].content.get<page::TextObject>().tags.empty());
        EXPECT_EQ(list[2].parent, id(7));
        EXPECT_EQ(list[2].level, 4U);
    }

    // One identity for two lists: the new paragraph could not name its second list.
    {
        // Position 1 is valid in "ab", so the refusal can only come from the number of list
        // identities. It shares its sentence with a position out of range.
        auto p = text_paragraph(2, "ab");
        p.lists = {id(60), id(61)};
        Page page = page_of({outline(1, {p})});
        EXPECT_EQ(applied(page, PageOp::Split{text_id(2), 1, id(7), id(8), {id(70)}}),
                  "Choose a position within the paragraph and at most 251 list levels");
    }

    // Three new identities: three lists, the third without a definition.
    auto p = text_paragraph(2, "ab");
    p.lists = {id(60), id(61)};
    Page page = page_of({outline(1, {p})});
    page.definitions.emplace(id(60), list_definition(1));
    page.definitions.emplace(id(61), list_definition(2));
    ASSERT_EQ(applied(page, PageOp::Split{text_id(2), 1, id(7), id(8), {id(70), id(71), id(72)}}),
              "");
    // Surplus identities are kept rather than refused: 70 and 71 pair with lists 60 and 61 in
    // order, and 72 has no source to copy a definition from.
    EXPECT_EQ(paragraph(page.objects, id(7))->lists.size(), 3U);
    EXPECT_EQ(page.definitions.at(id(71)), list_definition(2, false));
    EXPECT_FALSE(page.definitions.contains(id(72)));
    // Split is addressed by the text object's identity. The paragraph's own identity, `id(2)`,
    // does not find it.
    EXPECT_EQ(applied(page, PageOp::Split{id(2), 0, id(9), id(10), {}}), "Text is not on the page");
}

TEST(OpModelJoin, TheRightTextJoinsTheLeftWithTheLeftsLayout) {
    document::Format left_first;
    left_first.alignment = 2;
    left_first.space_after = 4.0F;
    document::Format italic;
    italic.italic = true;
    // The right text brings an alignment of its own, so the test shows the left layout replacing a
    // value and not just filling a gap.
    italic.alignment = 0;
    auto left = text_paragraph(2, plain("Left", left_first));
    auto right = text_paragraph(3, rich({{" right", italic}, {"!", bold()}}));
    Page page = page_of({outline(1, {left, right})});
    ASSERT_EQ(applied(page, PageOp::Join{text_id(2), text_id(3)}), "");
    const auto& list = paragraphs_of(page, 0);
    ASSERT_EQ(list.size(), 1U);
    const auto& text = list[0].content.get<page::TextObject>();
    EXPECT_EQ(text.id, text_id(2));
    EXPECT_EQ(text.text.text, "Left right!");
    // Paragraph layout sits on the spans, so each one, including those that came from the right,
    // must carry the left's alignment and spacing.
    for (const auto& span : text.text.spans) {
        EXPECT_EQ(span.format->alignment, 2);
        EXPECT_EQ(span.format->space_after, 4.0F);
    }
}

// With no text on the left, only the left paragraph's identity survives. Style, media and the text
// object, identity included, come from the right.
TEST(OpModelJoin, AnEmptyLeftTakesTheRightTextObjectWhole) {
    auto left = text_paragraph(2, "");
    left.style = id(50);
    auto right = text_paragraph(3, rich({{"x", bold()}, {"y", {}}}));
    right.style = id(51);
    right.media.time_ms = 9U;
    right.media.recordings = {revisions::Guid{2}};
    // Kept as the expected value: the joined text must equal it span for span, with no layout from
    // the empty left mixed in.
    const auto right_text = std::get<page::TextObject>(right.content.value).text;
    Page page = page_of({outline(1, {left, right})});
    ASSERT_EQ(applied(page, PageOp::Join{text_id(2), text_id(3)}), "");
    const auto& joined = paragraphs_of(page, 0).at(0);
    EXPECT_EQ(joined.id, id(2));
    EXPECT_EQ(joined.style, id(51));
    EXPECT_EQ(joined.media.time_ms, 9U);
    EXPECT_EQ(joined.content.get<page::TextObject>().id, text_id(3));
    EXPECT_EQ(joined.content.get<page::TextObject>().text, right_text);
}

// The joined paragraph keeps the left style, which would turn the right text bold and coloured.
// Where the right had a different style or none, its span must state bold and colour explicitly to
// cancel that.
TEST(OpModelJoin, AnotherStyleOnTheLeftIsSetOffInTheRightText) {
    document::Format style;
    style.bold = true;
    style.color = 0x0000FFU;
    const struct {
        const char* what;
        std::optional<std::uint32_t> right_style;
        std::optional<bool> bold;
        std::optional<std::uint32_t> colour;
    } cases[] = {
        {"no style on the right", std::nullopt, false, 0xFF000000U},
        {"the same style on both", 50, std::nullopt, std::nullopt},
        {"another style", 51, false, 0xFF000000U},
    };
    for (const auto& c : cases) {
        auto left = text_paragraph(2, "L");
        left.style = id(50);
        auto right = text_paragraph(3, "R");
        if (c.right_style) right.style = id(*c.right_style);
        Page page = page_of({outline(1, {left, right})});
        // Only style 50 is defined. Style 51 in the last row has no definition, and its expected
        // values match those of having no style.
        page.definitions.emplace(
            id(50), page::Definition{document::Kind::Style{}, page::SharedFormat{style}});
        ASSERT_EQ(applied(page, PageOp::Join{text_id(2), text_id(3)}), "") << c.what;
        const auto& text = paragraphs_of(page, 0).at(0).content.get<page::TextObject>().text;
        // This tests whether `bold` holds a value, not whether it is true: an explicit false still
        // means a second span. With the same style on both sides nothing needs setting off, and
        // "L" and "R" merge into one span.
        ASSERT_EQ(text.spans.size(), c.bold ? 2U : 1U) << c.what;
        EXPECT_EQ(text.spans.back().format->bold, c.bold) << c.what;
        EXPECT_EQ(text.spans.back().format->color, c.colour) << c.what;
    }
}

TEST(OpModelJoin, TheRightParagraphsChildrenAreReHung) {
    // Same level: R's children become A's at unchanged levels.
    {
        Page page = page_of({outline(
            1, {text_paragraph(2, "L"), text_paragraph(3, "R"), text_paragraph(4, "c", 3, 2)})});
        ASSERT_EQ(applied(page, PageOp::Join{text_id(2), text_id(3)}), "");
        const auto& list = paragraphs_of(page, 0);
        ASSERT_EQ(list.size(), 2U);
        EXPECT_EQ(list[1].parent, id(2));
        EXPECT_EQ(list[1].level, 2U);
    }
    // The left paragraph deeper in a sibling's subtree: the anchor is that sibling.
    {
        // L is at level 2 under S, and R is at level 1. Climbing from L to R's level reaches S, so
        // c goes under S and stays at level 2; under L it would have to sink to 3.
        Page page = page_of({outline(1, {text_paragraph(2, "S"), text_paragraph(5, "L", 2, 2),
                                         text_paragraph(3, "R"), text_paragraph(4, "c", 3, 2)})});
        ASSERT_EQ(applied(page, PageOp::Join{text_id(5), text_id(3)}), "");
        const auto& list = paragraphs_of(page, 0);
        ASSERT_EQ(list.size(), 3U);
        EXPECT_EQ(list[2].parent, id(2));
        EXPECT_EQ(list[2].level, 2U);
    }
    // The root R at level 1 with a child at level 2, the left a root A at level 3: A and each
    // earlier root at level 3 go to level 2 with their subtrees, back to the first root at
    // another level, and R's child becomes a root at level 2.
    {
        Page page = page_of(
            {outline(1, {text_paragraph(6, "other", std::nullopt, 1),
                         text_paragraph(7, "earlier", std::nullopt, 3),
                         text_paragraph(8, "under", 7, 4), text_paragraph(2, "A", std::nullopt, 3),
                         text_paragraph(3, "R", std::nullopt, 1), text_paragraph(4, "c", 3, 2)})});
        ASSERT_EQ(applied(page, PageOp::Join{text_id(2), text_id(3)}), "");
        const auto& list = paragraphs_of(page, 0);
        // Levels 1, 3, 4, 3, 1, 2 lose R and become 1, 2, 3, 2, 2. "earlier" and A rise from 3 to
        // 2, "under" follows its parent from 4 to 3, and "other" at level 1 ends the run
        // untouched.
        EXPECT_EQ(levels(list), (std::vector<std::uint32_t>{1, 2, 3, 2, 2}));
        // A is a root with no ancestor at R's level, so there is no anchor for c to hang from.
        EXPECT_FALSE(list[4].parent.has_value());
        EXPECT_EQ(list[4].id, id(4));
    }
}

// A refused join must leave the page equal to its copy, so every check has to come before the
// first edit. Order is judged within one outline's list, and an unknown text is reported as such
// on either side.
TEST(OpModelJoin, JoinsWithoutAResultAreRefusedBeforeAnyChange) {
    const auto make = [] {
        auto page = page_of({outline(1, {text_paragraph(2, "a"), text_paragraph(3, "b", 2, 2),
                                         text_paragraph(4, "c")}),
                             outline(5, {text_paragraph(6, "d")})});
        page.title = "t";
        return page;
    };
    const struct {
        const char* what;
        std::uint32_t left, right;
        const char* sentence;
    } cases[] = {
        {"reversed", 4, 2, "Join a paragraph onto an earlier paragraph of its list"},
        {"onto itself", 2, 2, "Join a paragraph onto an earlier paragraph of its list"},
        {"from inside its subtree", 3, 2, "Join a paragraph onto an earlier paragraph of its list"},
        {"across outlines", 2, 6, "Join a paragraph onto an earlier paragraph of its list"},
        {"unknown right", 2, 99, "Text is not on the page"},
        {"unknown left", 99, 2, "Text is not on the page"},
    };
    for (const auto& c : cases) {
        // A fresh page for each row, so that one case cannot affect the next.
        Page page = make();
        const Page before = page;
        EXPECT_EQ(applied(page, PageOp::Join{text_id(c.left), text_id(c.right)}), c.sentence)
            << c.what;
        EXPECT_EQ(page, before) << c.what;
    }

    // A parent that names no earlier paragraph would leave the anchor walk nowhere to go.
    Page broken = page_of({outline(
        1, {text_paragraph(2, "a", 9, 2), text_paragraph(3, "b"), text_paragraph(9, "late")})});
    const Page before = broken;
    EXPECT_EQ(applied(broken, PageOp::Join{text_id(2), text_id(3)}),
              "This outline has duplicate objects or broken paragraph links");
    EXPECT_EQ(broken, before);
    // A cycle of parents too.
    Page cycle = page_of({outline(
        1, {text_paragraph(2, "a", 4, 2), text_paragraph(4, "b", 2, 2), text_paragraph(3, "c")})});
    EXPECT_EQ(applied(cycle, PageOp::Join{text_id(4), text_id(3)}),
              "This outline has duplicate objects or broken paragraph links");
}

}  // namespace
}  // namespace onestore::op::model

// Paragraph formatting, and paragraph styles given, taken away and moved.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "onestore/op/model/styles.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

TEST(OpModelParagraph, ParagraphFormattingReachesEverySpan) {
    // The first span has its own language and the second has none, so both outcomes of the
    // operation's language can be seen in one paragraph.
    document::Format english;
    english.language = 1033U;
    const auto make = [&] {
        return page_of({outline(1, {text_paragraph(2, rich({{"a", english}, {"b", bold()}})),
                                    table_paragraph(3, {})})});
    };
    Page page = make();
    // After the identity come alignment, direction, space before, space after, line spacing and
    // language. The three spacings are chosen to round up, round down and stay.
    PageOp::Paragraph op{id(2), 1, true, 3.3F, 0.7F, 14.4F, 1036U};
    ASSERT_EQ(applied(page, op), "");
    const auto& spans = text_of(page, 2).spans;
    // The spans stay apart after the change because their bold and language still differ.
    ASSERT_EQ(spans.size(), 2U);
    for (const auto& span : spans) {
        EXPECT_EQ(span.format->alignment, 1);
        EXPECT_EQ(span.format->rtl, true);
        // 3.3 rounds to the next larger float, 0.7 to the next smaller, 14.4 stays.
        EXPECT_EQ(*span.format->space_before, std::nextafter(3.3F, 4.0F));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*span.format->space_after), 0x3F333332U);
        EXPECT_EQ(*span.format->line_spacing, 14.4F);
    }
    // A span's own language stays; one without takes the operation's.
    EXPECT_EQ(spans[0].format->language, 1033U);
    EXPECT_EQ(spans[1].format->language, 1036U);

    // Nothing set leaves the formats, merging equal neighbours.
    page::text::Paragraph twice;
    // Built by hand to have two neighbours with equal formats. A span's number is where it ends in
    // the text, so 1 and 2 cover one letter each.
    twice.text = "ab";
    twice.spans.push_back(page::text::Span{1, bold()});
    twice.spans.push_back(page::text::Span{2, bold()});
    Page merged = page_of({outline(1, {text_paragraph(2, twice)})});
    ASSERT_EQ(applied(merged, PageOp::Paragraph{id(2), {}, {}, {}, {}, {}, {}}), "");
    EXPECT_EQ(text_of(merged, 2), rich({{"ab", bold()}}));

    Page other = make();
    // Paragraph 3 is on the page but holds a table, so it gets another refusal than the unknown 9.
    EXPECT_EQ(applied(other, PageOp::Paragraph{id(3), 1, {}, {}, {}, {}, {}}),
              "Select a paragraph holding text");
    EXPECT_EQ(applied(other, PageOp::Paragraph{id(9), 1, {}, {}, {}, {}, {}}),
              "Paragraph is not on the page");
}

TEST(OpModelStyles, DefineKeepsTheIdentityOnThePageOrReusesAnEqualDefinition) {
    Page page;
    const auto heading = style("Heading", with_size(16.0F));
    page.definitions.emplace(id(20), heading);
    // The equal definition with the lower identity is added second, so the 10 expected below comes
    // from comparing identities and not from the order of adding.
    page.definitions.emplace(id(10), heading);
    // The page's own definition stays under a proposed identity it already has.
    EXPECT_EQ(define(page, id(20), style("Other", {})), id(20));
    EXPECT_EQ(page.definitions.at(id(20)), heading);
    // An equal definition elsewhere: the lowest identity.
    EXPECT_EQ(define(page, id(30), heading), id(10));
    EXPECT_FALSE(page.definitions.contains(id(30)));
    EXPECT_EQ(define(page, id(30), style("New", {})), id(30));
    EXPECT_TRUE(page.definitions.contains(id(30)));
}

TEST(OpModelStyles, AStyleGivesOnlyWhatTheSpansLeaveUnset) {
    auto p = text_paragraph(2, rich({{"a", with_size(20.0F)}, {"b", {}}}));
    Page page = page_of({outline(1, {p})});
    // The style's values are written into the spans themselves: b has no size and gets 14, while a
    // keeps its own 20.
    ASSERT_EQ(applied(page, PageOp::Style{id(2), id(50), style("Big", with_size(14.0F))}), "");
    EXPECT_EQ(paragraph(page.objects, id(2))->style, id(50));
    const auto& spans = text_of(page, 2).spans;
    EXPECT_EQ(spans[0].format->font_size, 20.0F);
    EXPECT_EQ(spans[1].format->font_size, 14.0F);

    // The proposed identity already holds another definition: that one stays and is used.
    Page kept = page_of({outline(1, {text_paragraph(2, "x")})});
    kept.definitions.emplace(id(50), style("Old", with_size(9.0F)));
    ASSERT_EQ(applied(kept, PageOp::Style{id(2), id(50), style("Big", with_size(14.0F))}), "");
    EXPECT_EQ(kept.definitions.at(id(50)), style("Old", with_size(9.0F)));
    // The text follows the definition the page kept, 9, and not the 14 the operation brought. A
    // restyle differs in this.
    EXPECT_EQ(text_of(kept, 2).spans[0].format->font_size, 9.0F);
    EXPECT_EQ(applied(kept, PageOp::Style{id(9), id(50), style("Big", {})}),
              "Paragraph is not on the page");
}

TEST(OpModelStyles, RestyledSpansFollowTheNewStyleWhereTheyFollowedTheOld) {
    document::Format bold_true = bold();
    document::Format bold_false;
    bold_false.bold = false;
    document::Format italic;
    italic.italic = true;
    const auto text = rich({{"a", bold_true}, {"b", {}}, {"c", bold_false}, {"d", italic}});
    // The arguments are the text, the old style's format and the new one's. A value equal to the
    // old style's counts as given by it and is replaced by the new style's, here by nothing; a
    // value that differs, like the false of c, is the span's own and stays.
    const auto result = restyled(text, bold_true, {});
    std::vector<document::Format> formats;
    for (const auto& span : result.spans) formats.push_back(*span.format);
    // a and b end unset and merge; c keeps false; d keeps its italic.
    EXPECT_EQ(formats, (std::vector<document::Format>{{}, bold_false, italic}));
    EXPECT_EQ(result.text, "abcd");

    // Empty spans of two formats leave one span, of the last.
    page::text::Paragraph empty;
    // Both spans end at 0 and cover no text. One still has to remain, since it carries the format
    // of the empty paragraph.
    empty.spans.push_back(page::text::Span{0, bold_true});
    empty.spans.push_back(page::text::Span{0, italic});
    const auto one = restyled(empty, {}, {});
    ASSERT_EQ(one.spans.size(), 1U);
    EXPECT_EQ(*one.spans[0].format, italic);
}

TEST(OpModelStyles, UnstyleTakesAwayWhatTheStyleGave) {
    // The two sizes are told apart by value alone: 14 equals the style's and is taken away, 20
    // does not and stays. A size of 14 set by hand would go as well.
    auto p = text_paragraph(2, rich({{"a", with_size(14.0F)}, {"b", with_size(20.0F)}}));
    p.style = id(50);
    Page page = page_of({outline(1, {p, text_paragraph(3, "plain")})});
    page.definitions.emplace(id(50), style("Big", with_size(14.0F)));
    ASSERT_EQ(applied(page, PageOp::Unstyle{id(2)}), "");
    EXPECT_FALSE(paragraph(page.objects, id(2))->style.has_value());
    EXPECT_FALSE(text_of(page, 2).spans[0].format->font_size.has_value());
    EXPECT_EQ(text_of(page, 2).spans[1].format->font_size, 20.0F);
    // Nothing to take: success, no change.
    const Page before = page;
    EXPECT_EQ(applied(page, PageOp::Unstyle{id(3)}), "");
    EXPECT_EQ(page, before);
    // A style whose definition is missing: refused, the style already gone.
    paragraphs_of(page, 0)[1].style = id(51);
    EXPECT_EQ(applied(page, PageOp::Unstyle{id(3)}), "The page has no such paragraph style");
    EXPECT_FALSE(paragraph(page.objects, id(3))->style.has_value());
    EXPECT_EQ(applied(page, PageOp::Unstyle{id(9)}), "Paragraph is not on the page");
}

TEST(OpModelStyles, RestyleMovesEveryParagraphOfTheStyle) {
    const auto styled = [](std::uint32_t n) {
        auto p = text_paragraph(n, "x");
        p.style = id(50);
        return p;
    };
    // The styled paragraphs lie in the title, directly in an outline, and in a table within a
    // table's cell, so the search has to reach all three depths.
    auto inner = table_paragraph(20, {row(21, {cell(22, {styled(23)})})});
    Page page =
        page_of({title(1, {outline_of(2, {styled(3)})}),
                 outline(4, {styled(5), table_paragraph(6, {row(7, {cell(8, {inner})})})})});
    page.definitions.emplace(id(50), style("Body", with_size(11.0F)));
    document::Format spaced = with_size(12.0F);
    spaced.space_before = 0.7F;
    // The style to leave comes first, then the one to take and its definition. The spans have no
    // size of their own and so take the new 12.
    ASSERT_EQ(applied(page, PageOp::Restyle{id(50), id(60), style("Body", spaced)}), "");
    for (std::uint32_t n : {3U, 5U, 23U}) {
        EXPECT_EQ(paragraph(page.objects, id(n))->style, id(60)) << n;
        EXPECT_EQ(text_of(page, n).spans[0].format->font_size, 12.0F) << n;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*text_of(page, n).spans[0].format->space_before),
                  0x3F333332U);
    }
    // The old definition goes with its last paragraph.
    EXPECT_FALSE(page.definitions.contains(id(50)));

    // An existing `into` stays, and the paragraphs still take the operation's format.
    Page existing = page_of({outline(4, {styled(5)})});
    existing.definitions.emplace(id(50), style("Body", with_size(11.0F)));
    existing.definitions.emplace(id(60), style("Kept", with_size(8.0F)));
    ASSERT_EQ(applied(existing, PageOp::Restyle{id(50), id(60), style("Body", with_size(12.0F))}),
              "");
    // The kept definition says 8 while the text gets 12, so after this the paragraph's format and
    // the definition it names differ.
    EXPECT_EQ(existing.definitions.at(id(60)), style("Kept", with_size(8.0F)));
    EXPECT_EQ(text_of(existing, 5).spans[0].format->font_size, 12.0F);
    // The first restyle moved the last paragraph of 50 and removed its definition, so the same
    // style can no longer be found.
    EXPECT_EQ(applied(existing, PageOp::Restyle{id(50), id(61), style("Body", {})}),
              "The page has no such paragraph style");
}

TEST(OpModelStyles, NewDefinitionsAreKeptAsTheStoreKeepsThem) {
    // Font sizes in whole half points (halves away from zero), spacings as half-inch floats.
    document::Format format = with_size(11.25F);
    format.space_before = 0.7F;
    Page page = page_of({outline(1, {text_paragraph(2, "x")})});
    ASSERT_EQ(applied(page, PageOp::Style{id(2), id(50), style("Big", format)}), "");
    // This refers into the page's definitions. The restyle below removes 50 with its last
    // paragraph, so `kept` must not be read after it; the later checks look up 51 afresh.
    const auto& kept = *page.definitions.at(id(50)).format;
    EXPECT_EQ(kept.font_size, 11.5F);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*kept.space_before), 0x3F333332U);
    // The text gets the rounded size too. The restyle needs that: it replaces 11.5 because it
    // equals the old definition's size, and an unrounded value on either side would stay as the
    // span's own.
    EXPECT_EQ(text_of(page, 2).spans[0].format->font_size, 11.5F);

    // 10.2 points are 20.4 half points, which round to 20, that is 10 points.
    ASSERT_EQ(applied(page, PageOp::Restyle{id(50), id(51), style("Big", with_size(10.2F))}), "");
    EXPECT_EQ(page.definitions.at(id(51)).format->font_size, 10.0F);
    EXPECT_EQ(text_of(page, 2).spans[0].format->font_size, 10.0F);
}

}  // namespace
}  // namespace onestore::op::model

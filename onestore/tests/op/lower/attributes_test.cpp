// The paragraph attribute stages: styles, lists, note tags, links into recordings and paragraph
// formatting, and the stored values of paragraph fields.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "onestore/op/lower/attributes.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// NaN compares false with every bound, so a range check that only looks for values too low or too
// high would let it through.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The language is set along with the alignment because it is a paragraph field too: two formats
// made here differ in alignment alone.
document::Format aligned(std::uint8_t alignment) {
    document::Format f;
    f.alignment = alignment;
    f.language = model::DEFAULT_LANGUAGE;
    return f;
}

// A field is reported when the wanted text has one value for it throughout and the current text
// does not already have that value throughout. In the centred case the spans go from 1 and 0 to 1
// and 1, so alignment 1 is reported; wanted alignments of 1 and 2 report nothing.
TEST(OpLowerAttributes, ParagraphFieldsAreThoseTheWantedTextHoldsThroughout) {
    document::Format spaced = aligned(0);
    spaced.space_before = 6.0F;
    document::Format english;
    english.language = model::DEFAULT_LANGUAGE;
    // Starts from left alignment with the default language and then replaces the language, so 1036
    // is the one difference the language case can report.
    document::Format french = aligned(0);
    french.language = 1036U;
    const struct {
        const char* name;
        page::text::Paragraph current;
        page::text::Paragraph wanted;
        ParagraphFields fields;
    } cases[] = {
        {"unchanged", plain("ab", aligned(1)), plain("ab", aligned(1)), {}},
        // All centred, one current span left: alignment only.
        {"centred", rich({{"a", aligned(1)}, {"b", aligned(0)}}),
         rich({{"a", aligned(1)}, {"b", aligned(1)}}), ParagraphFields{1, {}, {}, {}, {}, {}}},
        // Mixed alignments are no paragraph field.
        {"mixed", plain("ab", aligned(0)), rich({{"a", aligned(1)}, {"b", aligned(2)}}), {}},
        {"spacing", plain("ab", aligned(0)), plain("ab", spaced),
         ParagraphFields{{}, {}, 6.0F, {}, {}, {}}},
        // Absent alignment counts as left.
        {"absent is left", plain("ab", english), plain("ab", aligned(0)), {}},
        {"language", plain("ab", aligned(0)), plain("ab", french),
         ParagraphFields{{}, {}, {}, {}, {}, 1036U}},
    };
    for (const auto& c : cases) {
        // The current side is passed as bare spans, while the wanted side is a whole paragraph.
        const auto fields = paragraph_fields(
            std::span<const page::text::Span>(c.current.spans.begin(), c.current.spans.end()),
            c.wanted);
        ASSERT_TRUE(fields) << c.name;
        EXPECT_EQ(*fields, c.fields) << c.name;
    }
}

TEST(OpLowerAttributes, FieldValuesAreStoredInUnitsOf36PointsWithinTheDocumentRange) {
    // Unset fields produce no entry: four of the six are set here, so four values come back, in
    // field order.
    const auto values = ParagraphFields{2, true, 36.0F, {}, {}, 1033U}.values();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 4U);
    EXPECT_EQ((*values)[0],
              (std::pair<std::uint32_t, std::vector<std::uint8_t>>{0x0C003477U, {2}}));
    // A boolean has no payload, since the identifier itself carries it: true gives 0x88003476 and
    // false gives 0x08003476, which differ only in the top bit.
    EXPECT_EQ((*values)[1].first, 0x88003476U);
    EXPECT_TRUE((*values)[1].second.empty());
    // 36 points is 1.0: 0x3F800000, little-endian.
    EXPECT_EQ((*values)[2], (std::pair<std::uint32_t, std::vector<std::uint8_t>>{
                                0x1400342EU, {0x00, 0x00, 0x80, 0x3F}}));
    // 1033 is 0x0409, stored as four bytes with the lowest first: 09 04 00 00.
    EXPECT_EQ((*values)[3], (std::pair<std::uint32_t, std::vector<std::uint8_t>>{
                                0x14001C3BU, {0x09, 0x04, 0x00, 0x00}}));
    const ParagraphFields left_to_right{{}, false, {}, {}, {}, {}};
    // False is a set value, not an absent one, so it still yields an entry.
    EXPECT_EQ(left_to_right.values()->front().first, 0x08003476U);

    const std::string range = "Paragraph spacing is outside the document range";
    // An empty sentence means the fields are accepted. The upper limit for spacing is tested from
    // both sides: 1,000,000 points pass and 1,000,100 do not. Negative, NaN and infinite spacing
    // get the same refusal as too large a value.
    const struct {
        ParagraphFields fields;
        std::string sentence;
    } cases[] = {
        {ParagraphFields{3, {}, {}, {}, {}, {}},
         "Paragraph alignment must be left, center or right"},
        {ParagraphFields{{}, {}, 1'000'000.0F, {}, {}, {}}, ""},
        {ParagraphFields{{}, {}, {}, 1'000'100.0F, {}, {}}, range},
        {ParagraphFields{{}, {}, {}, {}, -1.0F, {}}, range},
        {ParagraphFields{{}, {}, NaN, {}, {}, {}}, range},
        {ParagraphFields{{}, {}, std::numeric_limits<float>::infinity(), {}, {}, {}}, range},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto result = cases[i].fields.values();
        EXPECT_EQ(result ? std::string{} : std::string{result.error().message()}, cases[i].sentence)
            << i;
    }
}

// Paragraphs 11 and 12 in outline 10, with the style 30, the list 31 and the tag 32 defined;
// 12 leaves its alignment unset, as a paragraph read from a file often does.
Page attributed_page() {
    document::Format english;
    english.language = model::DEFAULT_LANGUAGE;
    auto page = page_of({outline(10, {text_paragraph(11, plain("one", aligned(0))),
                                      text_paragraph(12, plain("two", english))})});
    // Definitions are keyed by identity, and paragraphs refer to them by that key. No paragraph
    // uses one yet, so each test adds the references it needs.
    page.definitions.emplace(id(30), onestore::testing::sample_style_definition("Heading 1"));
    page.definitions.emplace(id(31), onestore::testing::sample_list_definition());
    page.definitions.emplace(id(32), onestore::testing::sample_tag_definition());
    // Gives the page its automatic title before any edit. Some operations renew that title, and a
    // base without it would then differ from the edited page by more than the edit.
    model::retitle(page, std::nullopt);
    return page;
}

// Index 0 is paragraph 11 and index 1 is paragraph 12. The result refers into the page, so writing
// through it edits that page.
PageParagraph& at(Page& page, std::size_t i) {
    return paragraphs_of(page, 0).at(i);
}

// Leaves `extra_set` at its default, so two tags made for one definition are equal.
document::Tag tag_of(std::uint32_t definition) {
    document::Tag tag;
    tag.definition = id(definition);
    tag.action_type = std::uint16_t{1};
    return tag;
}

// A round trip: the listed operations are applied to a copy of the base page, and lowering the
// difference must give the same list back. The lists are compared in order, so each case also
// fixes the order in which the stages emit, such as style before paragraph formatting.
TEST(OpLowerAttributes, ChangedAttributesBecomeOneOperationEach) {
    const Page base = attributed_page();
    const auto& definitions = base.definitions;
    page::MediaIndex media;
    media.recordings = {revisions::Guid{}};
    media.time_ms = 1500U;
    // The edits as the editor makes them, each the operations it lowers to.
    const struct {
        const char* name;
        std::vector<PageOp> ops;
    } cases[] = {
        {"style", {PageOp{PageOp::Style{id(11), id(30), definitions.at(id(30))}}}},
        {"list", {PageOp{PageOp::List{id(12), {{id(31), definitions.at(id(31))}}}}}},
        {"paragraph tag",
         {PageOp{PageOp::Tags{id(11), {tag_of(32)}, {{id(32), definitions.at(id(32))}}}}}},
        // The paragraph's tags first, then its text object's.
        {"both tags",
         {PageOp{PageOp::Tags{id(11), {tag_of(32)}, {{id(32), definitions.at(id(32))}}}},
          PageOp{PageOp::Tags{text_id(11), {tag_of(32)}, {{id(32), definitions.at(id(32))}}}}}},
        {"recording", {PageOp{PageOp::Media{id(12), media}}}},
        {"centred", {PageOp{PageOp::Paragraph{id(12), std::uint8_t{1}, {}, {}, {}, {}, {}}}}},
        // Values set to what an unset one reads as: the page model and the file keep them set.
        {"set left", {PageOp{PageOp::Paragraph{id(12), std::uint8_t{0}, {}, {}, {}, {}, {}}}}},
        {"set left to right", {PageOp{PageOp::Paragraph{id(12), {}, false, {}, {}, {}, {}}}}},
        {"set without space after",
         {PageOp{PageOp::Paragraph{id(12), {}, {}, {}, 0.0F, {}, {}}}}},
        {"set left and spaced",
         {PageOp{PageOp::Paragraph{id(12), std::uint8_t{0}, {}, 6.0F, {}, {}, {}}}}},
        {"spaced and styled",
         {PageOp{PageOp::Style{id(12), id(30), definitions.at(id(30))}},
          PageOp{PageOp::Paragraph{id(12), {}, {}, 6.0F, {}, {}, {}}}}},
    };
    for (const auto& c : cases) {
        Page after = base;
        // Each case starts from a fresh copy and applies its operations in turn; one the model
        // refuses ends the test here, before lowering is compared.
        for (const auto& op : c.ops) ASSERT_TRUE(model::apply(after, op)) << c.name;
        EXPECT_EQ(testing::lowered(base, after, c.name), c.ops) << c.name;
    }
}

// Runs the list stage alone on a `Lowering`, so the operations seen are the ones that stage adds.
TEST(OpLowerAttributes, AListInUseElsewhereIsSentUnderAFreshIdentity) {
    Page before = attributed_page();
    // Paragraph 11 already holds list 31 in both pages, so when paragraph 12 gains it the identity
    // is taken.
    at(before, 0).lists.push_back(id(31));
    Page after = before;
    at(after, 1).lists.push_back(id(31));
    const auto before_view = View::make(before, false).value();
    const auto after_view = View::make(after, false).value();
    Lowering lowering{before, {}, {}};
    ASSERT_TRUE(lowering.lists(after.definitions, after_view));
    ASSERT_EQ(lowering.ops.size(), 1U);
    const auto& list = std::get<PageOp::List>(lowering.ops[0].value);
    EXPECT_EQ(list.paragraph, id(12));
    ASSERT_EQ(list.lists.size(), 1U);
    // Only the identity is new; the definition sent with it is still the one stored under 31.
    EXPECT_NE(list.lists[0].first, id(31));
    EXPECT_TRUE(list.lists[0].second == after.definitions.at(id(31)));

    // Its own list, with a changed format, goes under its own identity.
    Page reformatted = before;
    // Paragraph 11 still names list 31 and is its only user. The definition's format is all that
    // changes, and that alone must yield an operation.
    reformatted.definitions.at(id(31)).format = page::SharedFormat{bold()};
    Lowering again{before, {}, {}};
    ASSERT_TRUE(again.lists(reformatted.definitions, View::make(reformatted, false).value()));
    ASSERT_EQ(again.ops.size(), 1U);
    EXPECT_EQ(std::get<PageOp::List>(again.ops[0].value).lists.at(0).first, id(31));
}

// A reference to an identity the page does not define must stop the lowering with a sentence. The
// page defines 30, 31 and 32, so 99 and 98 are missing.
TEST(OpLowerAttributes, AttributesOperationsCannotCarryAreRefused) {
    const struct {
        const char* name;
        std::function<void(Page&)> edit;
        const char* sentence;
    } cases[] = {
        {"missing style", [](Page& p) { at(p, 0).style = id(99); },
         "A paragraph references a missing style definition"},
        {"missing list", [](Page& p) { at(p, 0).lists.push_back(id(98)); },
         "A paragraph references a missing list definition"},
    };
    for (const auto& c : cases) {
        const Page before = attributed_page();
        Page after = before;
        c.edit(after);
        const auto ops = lower_page(before, after);
        // Success is turned into an empty string, so a lowering that wrongly went through fails
        // the comparison instead of reading an error that is not there.
        EXPECT_EQ(ops ? std::string{} : ops.error().to_string(), c.sentence) << c.name;
    }
    // Tags differing only in where their unread properties lie are equal.
    Page before = attributed_page();
    // Both pages give paragraph 11 a tag for definition 32, and `extra_set` is the only
    // difference: its default before, 7 after.
    at(before, 0).tags = {tag_of(32)};
    Page after = before;
    auto moved = tag_of(32);
    moved.extra_set = 7;
    at(after, 0).tags = {moved};
    const auto after_view = View::make(after, false).value();
    Lowering lowering{before, {}, {}};
    // The stage must succeed and add nothing. An operation here would mean that a mere shift in
    // storage position counts as an edit of the tag.
    ASSERT_TRUE(lowering.tags(after.definitions, after_view));
    EXPECT_TRUE(lowering.ops.empty());
}

}  // namespace
}  // namespace onestore::op::lower

// Paragraph styles through the operation writer: the plan of the style's copies to clear, the
// stored values of a style definition, Style, Unstyle and Restyle as stored and as the page model
// has them, and refusals, also those after a first clear, changing nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "onestore/edit/editable.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t TRUE_BIT = 0x80000000;

const ExGuid STYLE_P = testing::exguid_of(80);
const ExGuid FRESH = testing::exguid_of(81);
const ExGuid OTHER = testing::exguid_of(82);
const ExGuid MISSING = testing::exguid_of(99);
// Off the page, and after T1 in identity order.
const ExGuid LATE_LOOSE = testing::exguid_of(69);

page::Definition style(const char* name, const std::function<void(document::Format&)>& set = {}) {
    document::Format format;
    if (set) set(format);
    return page::Definition{document::Kind{document::Kind::Style{std::string(name), {}}}, format};
}
const page::Definition HEADING = style("h1", [](document::Format& f) {
    f.italic = true;
    f.font_size = 11.25F;
});
const page::Definition PLAIN = style("p", [](document::Format& f) {
    f.bold = true;
    f.font = std::string("Cambria");
});
// What STYLE_P of `styled` reads as.
const page::Definition READ_P = style("p", [](document::Format& f) {
    f.bold = true;
    f.font = std::string("Calibri");
    f.alignment = std::uint8_t{1};
});

// The style "p" (bold, Calibri, centred) is T1's and T2's paragraph style. T1 repeats the
// alignment and keeps a space before of its own; its runs [0, 3) and [3, 5) repeat the bold and
// the font, [5, 11) only the font beside a bold of its own. The runs name their language, which
// the store gives every run format it makes anew.
void styled(Objects& objects) {
    const std::vector<doc::Prop> copies{doc::boolean(property::BOLD, true),
                                        doc::text(property::FONT, "Calibri")};
    for (const ExGuid& run : {STYLE_A, STYLE_B, STYLE_C}) {
        set_prop(objects, run, doc::u32(property::LANGUAGE_ID, 1033));
    }
    objects.emplace(STYLE_P,
                    doc::Object{STYLE_P,
                                STYLE_NODE,
                                {doc::text(STYLE_NAME, "p"), doc::boolean(property::BOLD, true),
                                 doc::text(property::FONT, "Calibri"),
                                 doc::u8(property::PARAGRAPH_ALIGNMENT, 1)}});
    for (const ExGuid& run : {STYLE_A, STYLE_C}) {
        for (const auto& copy : copies) set_prop(objects, run, copy);
    }
    set_prop(objects, STYLE_B, doc::boolean(property::BOLD, false));
    set_prop(objects, STYLE_B, doc::text(property::FONT, "Calibri"));
    set_prop(objects, T1, run_ends({3, 5}));
    set_prop(objects, T1, doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_C, STYLE_B}));
    set_prop(objects, T1, doc::u8(property::PARAGRAPH_ALIGNMENT, 1));
    set_prop(objects, T1, f32(property::PARAGRAPH_SPACE_BEFORE, 0.25F));
    for (const ExGuid& text : {T1, T2})
        set_prop(objects, text, doc::refs(property::PARAGRAPH_STYLE, {STYLE_P}));
}

// T3 also names "p", with a run repeating its bold, but holds run data objects.
void with_run_data(Objects& objects) {
    styled(objects);
    set_prop(objects, T3, doc::refs(property::PARAGRAPH_STYLE, {STYLE_P}));
    set_prop(objects, T3, doc::refs(RUN_FORMATTING, {STYLE_A}));
    set_prop(objects, T3, doc::refs(property::TEXT_RUN_DATA_OBJECT, {}));
}

// A text off the page names "p" too, with a run repeating its bold: its clear is refused.
void with_loose_text(Objects& objects) {
    styled(objects);
    set_prop(objects, MANIFEST, doc::refs(CONTENTS, {PAGE, LATE_LOOSE}));
    objects.insert_or_assign(
        LATE_LOOSE,
        doc::Object{LATE_LOOSE,
                    RICH_TEXT_NODE,
                    {doc::text(TEXT_UNICODE, "Loose"), doc::refs(RUN_FORMATTING, {STYLE_A}),
                     doc::refs(property::PARAGRAPH_STYLE, {STYLE_P})}});
}

TEST(OpApplyStyles, ThePlanFindsTheStyleCopiesOnTextsAndRuns) {
    using P = TextProperty;
    const RestylePlan whole{{{T1, 0, 5, {P::Bold, P::Font}}, {T1, 5, 11, {P::Font}}},
                            {{T1, {property::PARAGRAPH_ALIGNMENT}}}};
    const struct {
        const char* name;
        std::function<void(Objects&)> change;
        ExGuid style;
        std::optional<ExGuid> text;
        RestylePlan plan;
    } cases[] = {
        {"every text", styled, STYLE_P, std::nullopt, whole},
        {"one text", styled, STYLE_P, T1, whole},
        {"a text without copies", styled, STYLE_P, T2, {}},
        {"a style no text names", styled, STYLE_A, std::nullopt, {}},
        {"a text with run data objects is left alone", with_run_data, STYLE_P, std::nullopt, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        auto plan = restyle_plan(*o.view, c.style, c.text);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_EQ(*plan, c.plan);
    }
    // A style whose object holds no property data of its own.
    Opened o(page_section(styled));
    EXPECT_EQ(restyle_plan(*o.view, MISSING, std::nullopt).error(),
              store::Error(store::EditKind::StyleHoldsNoProperties, 0));
}

TEST(OpApplyStyles, StyleValuesAsStored) {
    const auto f32 = [](float value) { return edit::f32_value(value); };
    const auto u32 = [](std::uint32_t value) { return edit::u32_value(value); };
    document::Format format;
    format.bold = true;
    format.italic = false;
    format.font = std::string("Cambria");
    format.font_size = 11.25F;
    format.color = 0x00112233U;
    format.language = 1033U;
    format.alignment = std::uint8_t{2};
    format.space_before = 18.0F;
    format.space_after = 9.0F;
    format.line_spacing = 36.0F;
    const page::Definition full{
        document::Kind{document::Kind::Style{std::string("h1"), std::string("p")}}, format};
    const create::PropertyList expected{
        {0x1C00348A, create::string("p")},
        {property::BOLD | TRUE_BIT, {}},
        {property::ITALIC, {}},
        {property::FONT, create::string("Cambria")},
        {0x10001C0B, {23, 0}},
        {0x14001C0C, u32(0x00112233)},
        {0x14001C3B, u32(1033)},
        {STYLE_NAME, create::string("h1")},
        {property::PARAGRAPH_ALIGNMENT, {2}},
        {property::PARAGRAPH_SPACE_BEFORE, f32(0.5F)},
        {0x1400342F, f32(0.25F)},
        {0x14003430, f32(1.0F)},
    };
    auto values = style_object_values(full);
    ASSERT_TRUE(values.has_value()) << values.error();
    EXPECT_EQ(*values, expected);
    EXPECT_TRUE(create::properties(*values).has_value());

    // Half points, halves away from zero, held to 16 bits.
    const std::pair<float, std::uint16_t> sizes[] = {
        {11.25F, 23}, {11.0F, 22}, {10.75F, 22}, {-3.0F, 0}, {40000.0F, 65535}};
    for (const auto& [points, half] : sizes) {
        document::Format sized;
        sized.font_size = points;
        const auto list = content::style_values(sized);
        ASSERT_EQ(list.size(), 1U);
        EXPECT_EQ(list.front().value,
                  (Bytes{static_cast<std::uint8_t>(half), static_cast<std::uint8_t>(half >> 8)}))
            << points;
    }
    const page::Definition list{document::Kind{document::Kind::List{}}, {}};
    EXPECT_EQ(style_object_values(list).error(),
              store::Error(store::EditKind::ParagraphStyleMustBeStyleDefinition, 0));
}

TEST(OpApplyStyles, ChangingAStyleClearsItsCopiesFirst) {
    Opened o(page_section(styled));
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Style{P1, FRESH, HEADING}})).has_value());
    const auto& view = view_of(*o.section);
    const auto* text = view.document.elements.at(T1).kind.get<Kind::RichText>();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->paragraph_style.has_value());
    EXPECT_EQ(*text->paragraph_style, FRESH);
    EXPECT_FALSE(stored_property(*o.section, T1, property::PARAGRAPH_ALIGNMENT).has_value());
    EXPECT_TRUE(stored_property(*o.section, T1, property::PARAGRAPH_SPACE_BEFORE).has_value());
    // Bold and font went where they repeated the style; the bold of the run's own stays.
    ASSERT_EQ(text->runs.size(), 3U);
    for (const auto& run : text->runs) {
        SCOPED_TRACE(run.start);
        const ExGuid format = *run.format;
        EXPECT_FALSE(stored_property(*o.section, format, property::FONT).has_value());
        if (run.start < 5) {
            EXPECT_FALSE(stored_property(*o.section, format, property::BOLD).has_value());
        } else {
            EXPECT_EQ(stored_property(*o.section, format, property::BOLD),
                      std::pair(property::BOLD, Bytes{}));
        }
    }
    // The new style object holds the definition; the old one is as it was.
    EXPECT_EQ(stored_property(*o.section, FRESH, property::ITALIC),
              std::pair(property::ITALIC | TRUE_BIT, Bytes{}));
    EXPECT_EQ(stored_property(*o.section, FRESH, 0x10001C0B), std::pair(0x10001C0BU, Bytes{23, 0}));
    EXPECT_EQ(stored_property(*o.section, STYLE_P, property::BOLD),
              std::pair(property::BOLD | TRUE_BIT, Bytes{}));
    EXPECT_EQ(stored_property(*o.section, STYLE_P, property::PARAGRAPH_ALIGNMENT),
              std::pair(property::PARAGRAPH_ALIGNMENT, Bytes{1}));
}

TEST(OpApplyStyles, StylesAgreeWithThePageModel) {
    const auto image = page_section(styled);
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        {"from one style to a new one", {PageOp::Style{P1, FRESH, HEADING}}, {}},
        {"a paragraph without a style", {PageOp::Style{P3, FRESH, HEADING}}, {}},
        {"the style it has", {PageOp::Style{P2, STYLE_P, PLAIN}}, {}},
        {"unstyled", {PageOp::Unstyle{P1}}, {}},
        {"restyled on every paragraph", {PageOp::Restyle{STYLE_P, FRESH, PLAIN}}, {}},
        {"restyled into a style object already so defined",
         {PageOp::Style{P3, FRESH, PLAIN}, PageOp::Restyle{STYLE_P, FRESH, PLAIN}},
         {}},
        // The store keeps one object of equal definitions: the restyled paragraphs name the
        // other paragraph's style, and later operations naming the new identity find nothing.
        {"restyled into a definition another style object on the page has",
         {PageOp::Style{P3, OTHER, PLAIN}, PageOp::Restyle{STYLE_P, FRESH, PLAIN}},
         {}},
        // STYLE_P reads as READ_P, stored in another order than the writer's: a new identity
        // of that definition names STYLE_P, as the page model has it, not an object of its own.
        {"a new style defined as one the page names", {PageOp::Style{P3, FRESH, READ_P}}, {}},
        {"restyled into a definition a style the page names has",
         {PageOp::Style{P3, OTHER, PLAIN}, PageOp::Restyle{OTHER, FRESH, READ_P}},
         {}},
        {"restyled into the definition it has", {PageOp::Restyle{STYLE_P, FRESH, READ_P}}, {}},
        {"a later style naming the new identity of a folded restyle",
         {PageOp::Style{P3, OTHER, PLAIN}, PageOp::Restyle{STYLE_P, FRESH, PLAIN},
          PageOp::Style{P1, FRESH, PLAIN}},
         {}},
        {"a later restyle of the new identity of a folded restyle",
         {PageOp::Style{P3, OTHER, PLAIN}, PageOp::Restyle{STYLE_P, FRESH, PLAIN},
          PageOp::Restyle{FRESH, MISSING, PLAIN}},
         OpError::target_unavailable(FRESH)},

        {"a style on a missing paragraph",
         {PageOp::Style{MISSING, FRESH, HEADING}},
         OpError::target_unavailable(MISSING)},
        {"a style identity that is no style",
         {PageOp::Style{P1, P2, HEADING}},
         OpError::duplicate_identity(P2)},
        {"a nil style identity",
         {PageOp::Style{P1, ExGuid{}, HEADING}},
         OpError::duplicate_identity(ExGuid{})},
        {"a definition that is no style, refused after the runs were cleared",
         {PageOp::Style{P1, FRESH, page::Definition{document::Kind{document::Kind::List{}}, {}}}},
         OpError::unsupported("A paragraph style must be a style definition")},
        {"a new style that is no style definition",
         {PageOp::Style{P3, FRESH, page::Definition{document::Kind{document::Kind::List{}}, {}}}},
         OpError::unsupported("A paragraph style must be a style definition")},
        {"a restyle into a style object defined otherwise",
         {PageOp::Restyle{STYLE_P, STYLE_A, PLAIN}},
         OpError::duplicate_identity(STYLE_A)},
        {"a restyle into the nil identity",
         {PageOp::Restyle{STYLE_P, ExGuid{}, PLAIN}},
         OpError::duplicate_identity(ExGuid{})},
        {"a restyle that renames",
         {PageOp::Restyle{STYLE_P, FRESH, HEADING}},
         OpError::unsupported("A restyled paragraph style keeps its name")},
        {"a restyle of a paragraph",
         {PageOp::Restyle{P1, FRESH, PLAIN}},
         OpError::unsupported("Restyle a paragraph style")},
        {"a restyle into no style definition",
         {PageOp::Restyle{STYLE_P, FRESH,
                          page::Definition{document::Kind{document::Kind::List{}}, {}}}},
         OpError::unsupported("Restyle a paragraph style")},
        {"a refused operation after a style change that cleared runs",
         {PageOp::Style{P1, FRESH, HEADING}, PageOp::Text{MISSING, {0, 0}, "x"}},
         OpError::target_unavailable(MISSING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, c.refusal);
    }
}

TEST(OpApplyStyles, UnstyleAndRestyleAsStored) {
    {
        // Nothing to take away: nothing written.
        const auto image = page_section();
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Unstyle{P2}})).has_value());
        expect_untouched(*o.section, image);
    }
    {
        Opened o(page_section(styled));
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Unstyle{P1}})).has_value());
        EXPECT_FALSE(stored_property(*o.section, T1, property::PARAGRAPH_STYLE).has_value());
        EXPECT_FALSE(stored_property(*o.section, T1, property::PARAGRAPH_ALIGNMENT).has_value());
        EXPECT_TRUE(stored_property(*o.section, T2, property::PARAGRAPH_STYLE).has_value());
    }
    {
        // A text holding run data objects moves to the new style with its runs as they were.
        Opened o(page_section(with_run_data));
        const auto before = view_of(*o.section).document.elements.at(T3);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Restyle{STYLE_P, OTHER, PLAIN}}))
                        .has_value());
        const auto& elements = view_of(*o.section).document.elements;
        for (const ExGuid& text : {T1, T2, T3}) {
            const auto* rich = elements.at(text).kind.get<Kind::RichText>();
            ASSERT_TRUE(rich->paragraph_style.has_value());
            EXPECT_EQ(*rich->paragraph_style, OTHER);
        }
        EXPECT_EQ(elements.at(T3).kind.get<Kind::RichText>()->runs,
                  before.kind.get<Kind::RichText>()->runs);
        EXPECT_EQ(stored_property(*o.section, STYLE_A, property::BOLD),
                  std::pair(property::BOLD | TRUE_BIT, Bytes{}));
        EXPECT_EQ(stored_property(*o.section, OTHER, property::FONT),
                  std::pair(property::FONT, create::string("Cambria")));
    }
    {
        // The second text's clear is refused after the first one's was applied: all goes back.
        const auto image = page_section(with_loose_text);
        Opened o(image);
        auto plan = restyle_plan(*o.view, STYLE_P, std::nullopt);
        ASSERT_TRUE(plan.has_value());
        ASSERT_EQ(plan->runs.front().text, T1);
        ASSERT_EQ(plan->runs.back().text, LATE_LOOSE);
        const auto applied =
            apply(*o.section, "Ann", edit_of({PageOp::Restyle{STYLE_P, OTHER, PLAIN}}));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(),
                  OpError::unsupported("Select content on an active editable page"));
        expect_untouched(*o.section, image);
    }
}

}  // namespace
}  // namespace onestore::op::apply

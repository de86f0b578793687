// The format in effect at a UTF-16 offset, the attributes between two formats, the format edits
// between two rich texts, and the formatting and equation stages of the page lowering.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// U+1F600, two UTF-16 code units.
const std::string GRIN = "\xF0\x9F\x98\x80";

TEST(OpLowerFormat, TheFormatInEffectIsThatOfTheCharacterAtTheOffset) {
    const auto text = rich({{GRIN, bold()}, {"cd", {}}});
    const struct {
        std::uint32_t offset;
        const char* sentence;
        bool bold;
    } cases[] = {
        {0, "", true},
        {1, "Text range is outside the paragraph or splits a surrogate pair", false},
        // A span that ends at the offset lies before it.
        {2, "", false},
        {4, "", false},
        {5, "Text range is outside the paragraph or splits a surrogate pair", false},
    };
    for (const auto& c : cases) {
        const auto format = format_in(text, c.offset);
        EXPECT_EQ(format ? std::string{} : std::string{format.error().message()}, c.sentence)
            << c.offset;
        if (format) {
            EXPECT_EQ(format->bold == true, c.bold) << c.offset;
        }
    }
    EXPECT_EQ(format_in(plain(""), 0)->bold, std::nullopt);
    EXPECT_EQ(format_in(text, 1).error().offset, 0U);
}

using A = formatting::TextAttribute;
using P = TextProperty;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::string sentence(const store::Error& error) {
    return std::string{error.message()};
}

TEST(OpLowerFormat, AttributesSetWhatTheAfterFormatHasAndClearWhatItLacks) {
    document::Format none;
    document::Format italic_font;
    italic_font.italic = true;
    italic_font.font = std::string{"Calibri"};
    document::Format colours;
    colours.color = 0xFF000000U;
    colours.highlight = 0x00332211U;
    document::Format language;
    language.language = 1033U;
    document::Format other_language;
    other_language.language = 1036U;
    document::Format sized = with_size(11);
    document::Format nan_size = with_size(NaN);
    document::Format font_other;
    font_other.italic = true;
    font_other.font = std::string{"Cambria"};
    const auto no_set = std::vector<A>{};
    const auto no_clear = std::vector<P>{};
    const struct {
        const char* name;
        document::Format before;
        document::Format after;
        std::vector<A> set;
        std::vector<P> clear;
    } cases[] = {
        {"nothing", none, none, no_set, no_clear},
        {"bold set", none, bold(), {A{A::Bold{true}}}, no_clear},
        {"bold cleared", bold(), none, no_set, {P::Bold}},
        // Rows keep the field order: italic before font.
        {"italic and font",
         none,
         italic_font,
         {A{A::Italic{true}}, A{A::Font{"Calibri"}}},
         no_clear},
        {"font renamed", italic_font, font_other, {A{A::Font{"Cambria"}}}, no_clear},
        {"both cleared", italic_font, none, no_set, {P::Italic, P::Font}},
        // The automatic colour carries no channels; others their low three bytes, low first.
        {"colours",
         none,
         colours,
         {A{A::Color{std::nullopt}}, A{A::Highlight{formatting::Channels{0x11, 0x22, 0x33}}}},
         no_clear},
        {"size", sized, with_size(12), {A{A::FontSize{12}}}, no_clear},
        // A NaN size is never equal, so it is set again.
        {"NaN size", nan_size, nan_size, {A{A::FontSize{NaN}}}, no_clear},
        {"language set", none, language, {A{A::Language{1033}}}, no_clear},
        {"language changed", language, other_language, {A{A::Language{1036}}}, no_clear},
    };
    for (const auto& c : cases) {
        const auto change = attributes(c.before, c.after, false);
        ASSERT_TRUE(change) << c.name << ": " << sentence(change.error());
        // NaN sizes compare unequal: compare by name and count there.
        if (std::string{c.name} == "NaN size") {
            ASSERT_EQ(change->set.size(), 1U);
            EXPECT_EQ(change->set[0].name(), "FontSize");
            continue;
        }
        EXPECT_EQ(change->set, c.set) << c.name;
        EXPECT_EQ(change->clear, c.clear) << c.name;
    }
}

TEST(OpLowerFormat, WhatFormatEditsCannotExpressIsRefused) {
    document::Format language;
    language.language = 1033U;
    // A lost language cannot be cleared, but a text new to the page may lose it.
    EXPECT_EQ(sentence(attributes(language, {}, false).error()),
              "Inherited character formatting cannot be restored");
    EXPECT_TRUE(attributes(language, {}, true));
    EXPECT_TRUE(attributes(language, {}, true)->set.empty());

    const std::string fields =
        "Fields and paragraph spacing cannot be edited through the page model";
    document::Format centred;
    centred.alignment = std::uint8_t{1};
    document::Format left;
    left.alignment = std::uint8_t{0};
    document::Format spaced;
    spaced.space_before = 6.0F;
    document::Format zero_spacing;
    zero_spacing.space_before = 0.0F;
    document::Format nan_spacing;
    nan_spacing.line_spacing = NaN;
    document::Format rtl;
    rtl.rtl = true;
    document::Format embedded;
    embedded.embedded_object = true;
    const struct {
        document::Format before;
        document::Format after;
        bool refused;
    } cases[] = {
        {{}, centred, true},
        {{}, spaced, true},
        {{}, rtl, true},
        {{}, embedded, true},
        {nan_spacing, nan_spacing, true},
        // Absent counts as the first alignment and as no spacing.
        {{}, left, false},
        {zero_spacing, {}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto change = attributes(cases[i].before, cases[i].after, false);
        EXPECT_EQ(change ? std::string{} : sentence(change.error()),
                  cases[i].refused ? fields : std::string{})
            << i;
    }
}

TEST(OpLowerFormat, FormatEditsMergeNeighboursThatChangeAlike) {
    document::Format calibri;
    calibri.font = std::string{"Calibri"};
    document::Format cambria;
    cambria.font = std::string{"Cambria"};
    document::Format bold_calibri = calibri;
    bold_calibri.bold = true;
    document::Format bold_cambria = cambria;
    bold_cambria.bold = true;
    const auto set_bold = FormatChange{{A{A::Bold{true}}}, {}};
    const struct {
        const char* name;
        page::text::Paragraph before;
        page::text::Paragraph after;
        std::vector<FormatEdit> edits;
    } cases[] = {
        {"unchanged",
         rich({{"ab", calibri}, {"cd", cambria}}),
         rich({{"ab", calibri}, {"cd", cambria}}),
         {}},
        // Bold over three spans of different fonts is one edit.
        {"bold over three spans",
         rich({{"ab", calibri}, {"cd", cambria}, {"ef", with_size(9)}}),
         rich({{"ab", bold_calibri},
               {"cd", bold_cambria},
               {"ef",
                [] {
                    auto f = with_size(9);
                    f.bold = true;
                    return f;
                }()}}),
         {FormatEdit{Range{0, 6}, set_bold}}},
        {"bold in the middle",
         plain("abcdef"),
         rich({{"ab", {}}, {"cd", bold()}, {"ef", {}}}),
         {FormatEdit{Range{2, 4}, set_bold}}},
        // Ranges count UTF-16 units: the face is two.
        {"after a character above U+FFFF",
         plain(GRIN + "ab"),
         rich({{GRIN, {}}, {"ab", bold()}}),
         {FormatEdit{Range{2, 4}, set_bold}}},
        {"two different edits",
         rich({{"ab", calibri}, {"cd", bold()}}),
         plain("abcd"),
         {FormatEdit{Range{0, 2}, FormatChange{{}, {P::Font}}},
          FormatEdit{Range{2, 4}, FormatChange{{}, {P::Bold}}}}},
        // An empty text changes the format typing there takes, over the empty range.
        {"caret format", plain(""), plain("", bold()), {FormatEdit{Range{0, 0}, set_bold}}},
        {"empty unchanged", plain("", bold()), plain("", bold()), {}},
    };
    for (const auto& c : cases) {
        const auto edits = format_edits(c.before, c.after, false);
        ASSERT_TRUE(edits) << c.name << ": " << sentence(edits.error());
        EXPECT_EQ(*edits, c.edits) << c.name;
    }
    // A span ending inside a character splits it.
    auto broken = plain(GRIN + "a");
    broken.spans[0].end = 2;
    broken.spans.push_back(
        page::text::Span{GRIN.size() + 1, page::SharedFormat{document::Format{}}});
    EXPECT_EQ(sentence(format_edits(broken, plain(GRIN + "a"), false).error()),
              "Text range is outside the paragraph or splits a surrogate pair");
}

// Stored text always names its language; a format operation gives one to text that lacks it.
document::Format english(document::Format format = {}) {
    format.language = model::DEFAULT_LANGUAGE;
    return format;
}

// With the automatic title a stored page has, which some operations renew.
Page one_text(page::text::Paragraph text) {
    Page page = page_of({outline(1, {text_paragraph(2, std::move(text))})});
    model::retitle(page, std::nullopt);
    return page;
}

using testing::lowered;

TEST(OpLowerFormat, CharacterFormattingBecomesFormatOperations) {
    const Page before = one_text(plain("abcdef", english()));
    Page after = before;
    ASSERT_EQ(applied(after, PageOp::Format{text_id(2), {1, 3}, {A{A::Bold{true}}}, {}}), "");
    ASSERT_EQ(applied(after, PageOp::Format{text_id(2), {3, 5}, {A{A::FontSize{20}}}, {}}), "");
    const std::vector<PageOp> expected{
        PageOp{PageOp::Format{text_id(2), {1, 3}, {A{A::Bold{true}}}, {}}},
        PageOp{PageOp::Format{text_id(2), {3, 5}, {A{A::FontSize{20}}}, {}}},
    };
    EXPECT_EQ(lowered(before, after), expected);

    // Typed text takes the format where it goes; then the new format is the formatting stage's.
    Page typed = before;
    ASSERT_EQ(applied(typed, PageOp::Text{text_id(2), {6, 6}, "gh"}), "");
    ASSERT_EQ(applied(typed, PageOp::Format{text_id(2), {6, 8}, {A{A::Italic{true}}}, {}}), "");
    const std::vector<PageOp> typed_ops{
        PageOp{PageOp::Text{text_id(2), {6, 6}, "gh"}},
        PageOp{PageOp::Format{text_id(2), {6, 8}, {A{A::Italic{true}}}, {}}},
    };
    EXPECT_EQ(lowered(before, typed), typed_ops);
}

TEST(OpLowerFormat, EquationsAreWrittenWhole) {
    document::Format math;
    math.math = true;
    const Page before = one_text(rich({{"x = ", english()},
                                       {"\xEF\xB7\x90"
                                        "ab",
                                        english(math)}}));
    // A format change touching the equation writes the whole paragraph again.
    Page after = before;
    ASSERT_EQ(applied(after, PageOp::Format{text_id(2), {3, 6}, {A{A::Bold{true}}}, {}}), "");
    const auto ops = lowered(before, after);
    ASSERT_EQ(ops.size(), 1U);
    EXPECT_EQ(ops[0].name(), "Equation");
    // Any change of an equation paragraph, typing outside the equation included, is one
    // equation operation.
    Page typed = before;
    ASSERT_EQ(applied(typed, PageOp::Text{text_id(2), {0, 0}, "y"}), "");
    const auto typed_ops = lowered(before, typed);
    ASSERT_EQ(typed_ops.size(), 1U);
    EXPECT_EQ(typed_ops[0].name(), "Equation");
    // Unchanged: nothing.
    EXPECT_TRUE(lowered(before, before).empty());
}

}  // namespace
}  // namespace onestore::op::lower

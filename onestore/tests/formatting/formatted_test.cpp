#include "onestore/formatting/formatted.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::formatting {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;

const ExGuid MISSING = testing::exguid_of(90);

std::vector<TextAttribute> bold(bool value = true) {
    return {TextAttribute{TextAttribute::Bold{value}}};
}

// The resolved bold of each run of `id`.
std::vector<std::optional<bool>> bold_runs(const Opened& o, const ExGuid& id) {
    auto runs = o.view->document.text_runs(id);
    EXPECT_TRUE(runs.has_value());
    std::vector<std::optional<bool>> out;
    for (const auto& run : runs.value_or(std::vector<document::ResolvedTextRun>{})) {
        out.push_back(run.format.bold);
    }
    return out;
}

struct Refusal {
    std::string name;
    std::function<void(Objects&)> change;
    ExGuid target;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<TextAttribute> set;
    std::vector<op::TextProperty> clear;
    ErrorKind kind;
};

TEST(Formatted, Refusals) {
    const create::EditTime clock(EDIT_FILETIME);
    const auto size = [](float points) {
        return std::vector<TextAttribute>{TextAttribute{TextAttribute::FontSize{points}}};
    };
    const auto font = [](std::string name) {
        return std::vector<TextAttribute>{TextAttribute{TextAttribute::Font{std::move(name)}}};
    };
    using A = TextAttribute;
    const std::vector<Refusal> cases{
        {"end before start", {}, T1, 3, 2, bold(), {}, EditKind::SelectRangeAndAttribute},
        {"nothing to change", {}, T1, 0, 2, {}, {}, EditKind::SelectRangeAndAttribute},
        {"empty font", {}, T1, 0, 2, font(""), {}, EditKind::FontNameNonemptyWithoutNul},
        {"font with NUL",
         {},
         T1,
         0,
         2,
         font(std::string("A\0B", 3)),
         {},
         EditKind::FontNameNonemptyWithoutNul},
        {"size below 6", {}, T1, 0, 2, size(5.5f), {}, EditKind::FontSizeOutOfRange},
        {"size above 130", {}, T1, 0, 2, size(130.5f), {}, EditKind::FontSizeOutOfRange},
        {"quarter points", {}, T1, 0, 2, size(10.25f), {}, EditKind::FontSizeOutOfRange},
        {"NaN size",
         {},
         T1,
         0,
         2,
         size(std::numeric_limits<float>::quiet_NaN()),
         {},
         EditKind::FontSizeOutOfRange},
        {"math", {}, T1, 0, 2, {A{A::Math{true}}}, {}, EditKind::EquationsThroughPageModel},
        {"bold twice",
         {},
         T1,
         0,
         2,
         {A{A::Bold{true}}, A{A::Bold{false}}},
         {},
         EditKind::AttributeSpecifiedTwice},
        {"superscript and subscript",
         {},
         T1,
         0,
         2,
         {A{A::Superscript{true}}, A{A::Subscript{true}}},
         {},
         EditKind::SuperscriptAndSubscript},
        {"not on the page",
         {},
         MISSING,
         0,
         2,
         bold(),
         {},
         EditKind::SelectContentOnAnEditablePage},
        {"a paragraph", {}, P1, 0, 2, bold(), {}, ModelKind::SelectARichTextObject},
        {"the generated date", {}, DATE, 0, 2, bold(), {}, EditKind::TitleFieldsCannotBeFormatted},
        {"past the text", {}, T1, 0, 12, bold(), {}, EditKind::FormatRangeSplitsASurrogatePair},
        {"inside a surrogate pair",
         [](Objects& o) { set_prop(o, T2, doc::text(TEXT_UNICODE, "a\U0001F600b")); },
         T2,
         0,
         2,
         bold(),
         {},
         EditKind::FormatRangeSplitsASurrogatePair},
        {"an empty range", {}, T1, 2, 2, bold(), {}, EditKind::SelectCharactersOrInsertionStyle},
        {"an embedded object",
         [](Objects& o) { set_prop(o, T2, doc::text(TEXT_UNICODE, "a\uFFFCb")); },
         T2,
         0,
         3,
         bold(),
         {},
         EditKind::FormatRangeHoldsFieldOrEmbeddedData},
        {"a split of runs whose objects stand for no object character",
         [](Objects& o) { set_prop(o, T1, doc::refs(RUN_DATA_OBJECT, {STYLE_C})); },
         T1,
         1,
         3,
         bold(),
         {},
         EditKind::TextObjectHasRunObjects},
        {"a split of a run that holds data",
         [](Objects& o) {
             set_prop(o, T1, doc::sets(RUN_DATA, {{doc::u32(property::MATH_KIND, 1)}, {}}));
         },
         T1,
         1,
         3,
         bold(),
         {},
         EditKind::FormatBoundariesSplitRunData},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        auto changes = formatted(*o.view, c.target, c.start, c.end, c.set, c.clear, false);
        ASSERT_FALSE(changes.has_value());
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }
}

TEST(Formatted, BoldOverTwoRunsSplitsThemAtTheRangeEnds) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    auto changes = formatted(*o.view, T1, 3, 8, bold(), {}, false);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    // The text, two new styles, and the paragraph, outline and page above it.
    EXPECT_EQ(changes->size(), 6u);
    o.apply(std::move(*changes));
    EXPECT_EQ(o.runs(T1), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                              {0, 3}, {3, 5}, {5, 8}, {8, 11}}));
    const auto formats = o.formats(T1);
    ASSERT_EQ(formats.size(), 4u);
    EXPECT_EQ(formats[0], STYLE_A);
    EXPECT_EQ(formats[3], STYLE_B);
    EXPECT_NE(formats[1], STYLE_A);
    EXPECT_NE(formats[2], STYLE_B);
    EXPECT_EQ(bold_runs(o, T1),
              (std::vector<std::optional<bool>>{std::nullopt, true, true, std::nullopt}));
    // The new styles keep what their runs' styles held.
    EXPECT_EQ(o.element(*formats[1]).kind.get<Kind::Style>()->name.value_or(""), "a");
    for (const ExGuid& id : {T1, P1, OUTLINE, PAGE}) {
        EXPECT_EQ(*o.element(id).modified, edit_time()) << id;
    }
    EXPECT_EQ(*o.element(P2).modified, OLD_TIME);

    // The same change again finds the text formatted so; clearing it reuses nothing new.
    auto again = formatted(*o.view, T1, 3, 8, bold(), {}, false);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_TRUE(again->empty());
    auto cleared = formatted(*o.view, T1, 3, 8, {}, std::vector{op::TextProperty::Bold}, false);
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    o.apply(std::move(*cleared));
    EXPECT_EQ(bold_runs(o, T1), (std::vector<std::optional<bool>>(4, std::nullopt)));
}

TEST(Formatted, UnstyledTextGetsStylesWithItsLanguage) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    const std::vector<TextAttribute> superscript{TextAttribute{TextAttribute::Superscript{true}}};
    auto changes = formatted(*o.view, T2, 0, 3, superscript, {}, false);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    o.apply(std::move(*changes));
    EXPECT_EQ(o.runs(T2), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {3, 6}}));
    auto runs = o.view->document.text_runs(T2);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].format.superscript, std::optional<bool>(true));
    EXPECT_EQ((*runs)[0].format.subscript, std::optional<bool>(false));
    EXPECT_EQ((*runs)[1].format.superscript, std::nullopt);
    for (const auto& run : *runs) EXPECT_EQ(*run.format.language, 1033u);

    // An empty paragraph takes the style its next text starts with.
    Opened empty(
        page_section([](Objects& objects) { set_prop(objects, T2, doc::text(TEXT_UNICODE, "")); }));
    ASSERT_NE(empty.view, nullptr);
    auto style = formatted(*empty.view, T2, 0, 0, bold(), {}, false);
    ASSERT_TRUE(style.has_value()) << style.error();
    EXPECT_TRUE(style->contains(T2));
    empty.apply(std::move(*style));
    EXPECT_EQ(empty.formats(T2).size(), 1u);
}

TEST(Formatted, EmbeddedObjectsTakeFormattingWhenAllowed) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section(
        [](Objects& objects) { set_prop(objects, T2, doc::text(TEXT_UNICODE, "a\uFFFCb")); }));
    ASSERT_NE(o.view, nullptr);
    auto changes = formatted(*o.view, T2, 0, 3, {}, std::vector{op::TextProperty::Hyperlink}, true);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    EXPECT_TRUE(changes->contains(T2));
}

// "ab" then an object character with its data and object: formatting keeps each run's data and
// the object, and a split of a run without data gives each piece an empty set of its own.
TEST(Formatted, RunDataAndObjectsStayWithTheirRuns) {
    const create::EditTime clock(EDIT_FILETIME);
    const auto text = [](Objects& o) {
        set_prop(o, T2, doc::text(TEXT_UNICODE, "ab\uFFFC"));
        set_prop(o, T2, run_ends({2}));
        set_prop(o, T2, doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_B}));
        set_prop(o, T2, doc::sets(RUN_DATA, {{}, {doc::u32(property::MATH_KIND, 7)}}));
        set_prop(o, T2, doc::refs(RUN_DATA_OBJECT, {STYLE_C}));
    };
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        // The data of each run: the kind it holds, or none.
        std::vector<std::optional<std::uint32_t>> data;
    };
    const std::vector<Case> cases{
        {0, 3, {{0, 2}, {2, 3}}, {std::nullopt, 7}},
        {2, 3, {{0, 2}, {2, 3}}, {std::nullopt, 7}},
        {1, 3, {{0, 1}, {1, 2}, {2, 3}}, {std::nullopt, std::nullopt, 7}},
        {0, 1, {{0, 1}, {1, 2}, {2, 3}}, {std::nullopt, std::nullopt, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        Opened o(page_section(text));
        ASSERT_NE(o.view, nullptr);
        auto changes = formatted(*o.view, T2, c.start, c.end, bold(), {}, true);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(o.runs(T2), c.runs);
        const auto& element = o.element(T2);
        const auto* rich = element.kind.get<Kind::RichText>();
        ASSERT_NE(rich, nullptr);
        std::vector<std::optional<std::uint32_t>> data;
        for (const auto& run : rich->runs) {
            ASSERT_TRUE(run.extra_set.has_value());
            std::optional<std::uint32_t> kind;
            for (const auto& field : element.extra[static_cast<std::size_t>(*run.extra_set)]) {
                const auto* bytes = std::get_if<document::Field::Bytes>(&field.value);
                if (field.id == property::MATH_KIND && bytes != nullptr &&
                    bytes->bytes.size() == 4) {
                    kind = bytes->bytes[0];
                }
            }
            data.push_back(kind);
        }
        EXPECT_EQ(data, c.data);
        bool object_kept = false;
        for (const auto& field : element.extra.front()) {
            const auto* objects = std::get_if<document::Field::Objects>(&field.value);
            if (field.id == RUN_DATA_OBJECT && objects != nullptr) {
                object_kept = objects->ids.size() == 1 && objects->ids.front() == STYLE_C;
            }
        }
        EXPECT_TRUE(object_kept);
        std::vector<std::optional<bool>> expected(c.runs.size(), std::nullopt);
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            if (c.runs[i].first >= c.start && c.runs[i].second <= c.end) expected[i] = true;
        }
        EXPECT_EQ(bold_runs(o, T2), expected);
    }
}

}  // namespace
}  // namespace onestore::formatting

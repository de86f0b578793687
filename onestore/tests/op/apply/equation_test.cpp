// Equations through the operation writer: the stored text, run ends, shared style objects, run
// data and math language of an equation, read back as the page model says; refusals, checked
// before anything is written, leaving the section as it was; equations in new paragraphs.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using Bytes = std::vector<std::uint8_t>;
using document::Format;
using document::MathObject;
using page::text::Paragraph;
using page::text::Span;

// Each marker takes three bytes in UTF-8 but one unit in UTF-16. Span ends in the page model count
// bytes while stored run ends count units, so a run holding only START ends at 3 in the model and
// at 1 in the store.
const std::string START = "\xEF\xB7\x90";
const std::string END = "\xEF\xB7\xAF";
const ExGuid MISSING = testing::exguid_of(99);

// Takes the format by value and returns the changed copy, so one base format can serve several
// variants.
Format with(Format format, const std::function<void(Format&)>& change) {
    change(format);
    return format;
}

// Copies the object out, so that two formats compare by the content of their equation objects and
// a missing one compares as nullopt.
std::optional<MathObject> object_of(const Format& format) {
    if (!format.math_object) return std::nullopt;
    return *format.math_object;
}

const MathObject FRACTION{5, 2, std::nullopt, {U'/'}};

// The style objects of the live revision that the image did not hold.
std::set<ExGuid> new_styles(section::Section& section, const std::vector<std::uint8_t>& image) {
    // Opens the original image afresh as the baseline, so a style that was already there and is
    // merely reused is not counted as new.
    Opened before(image);
    std::set<ExGuid> out;
    for (const auto& [id, object] : view_of(section).revision.objects) {
        if (object.jcid == STYLE_NODE && !before.view->revision.objects.contains(id)) {
            out.insert(id);
        }
    }
    return out;
}

// Every case replaces the text of T1 in a fresh copy of one image. The stored properties are
// checked first, then the runs as read back, so an error that writing and reading share would
// still show in the raw bytes.
TEST(OpApplyEquations, EquationsAreStoredAsTheirRuns) {
    const auto image = page_section();
    const Format bold = with(math(), [](Format& f) { f.bold = true; });
    const Format german = with(math(), [](Format& f) { f.language = 1031; });
    const Format plain_text;
    const struct {
        const char* name;
        Paragraph equation;
        // Run ends as little-endian 32-bit numbers in UTF-16 units, without the end of the last
        // run, which is the end of the text. START, "ab" and END give ends 1, 3 and 4, stored as 1
        // and 3; a single run stores nothing.
        Bytes run_index;
        // Counts new style objects, not runs. Equation objects are kept apart from styles, so a
        // run with FRACTION and one without share a style, while bold or another language needs
        // its own.
        std::size_t styles;
        // True only when every run is math. A single plain run, such as "y=" before the symbol,
        // makes the paragraph ordinary text that contains math.
        bool math_language;
        // The language each run's style carries, in run order.
        std::vector<std::uint32_t> languages;
        // The equation objects each run reads back with.
        std::vector<std::optional<MathObject>> objects;
    } cases[] = {
        {"two runs sharing one style: one run end",
         spans({{START, math(FRACTION)}, {"1" + END, math()}}),
         {1, 0, 0, 0},
         1,
         true,
         {0x409, 0x409},
         {FRACTION, std::nullopt}},
        {"one run: no run end", spans({{"x", math()}}), {}, 1, true, {0x409}, {std::nullopt}},
        {"distinct formats get their own styles",
         spans({{START, math(FRACTION)}, {"ab", bold}, {END, math()}}),
         {1, 0, 0, 0, 3, 0, 0, 0},
         2,
         true,
         {0x409, 0x409, 0x409},
         {FRACTION, std::nullopt, std::nullopt}},
        {"a run's own language is kept",
         spans({{"a", german}, {"b", math()}}),
         {1, 0, 0, 0},
         2,
         true,
         {1031, 0x409},
         {std::nullopt, std::nullopt}},
        {"one plain-text run: no math language",
         spans({{"y=", plain_text}, {"\xF0\x9D\x91\xA5", math()}}),
         {2, 0, 0, 0},
         2,
         false,
         {0x409, 0x409},
         {std::nullopt, std::nullopt}},
        {"four symbols keep the first three",
         spans({{START + "x" + END, math(MathObject{7, 1, 3, {U'[', U']', U'|', U'!'}})}}),
         {},
         1,
         true,
         {0x409},
         {MathObject{7, 1, 3, {U'[', U']', U'|'}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PageOp::Value> ops{PageOp::Equation{T1, c.equation}};
        // The model keeps every symbol; the store only three.
        if (c.objects.back() == object_of(*c.equation.spans.back().format)) {
            // Skipped when the last run's object changes on its way through the store, as with
            // four symbols cut to three, since the model and the file then differ by design.
            expect_as_modelled(image, ops, std::nullopt);
        }
        Opened o(image);
        const auto applied = apply(*o.section, "Ann", edit_of(ops));
        ASSERT_TRUE(applied.has_value()) << applied.error();
        const auto run_index = stored_property(*o.section, T1, RUN_INDEX);
        ASSERT_TRUE(run_index.has_value());
        // An equation of one run still has the property, with no bytes in it, which is why its
        // presence is asserted first.
        EXPECT_EQ(run_index->second, c.run_index);
        EXPECT_EQ(new_styles(*o.section, image).size(), c.styles);
        EXPECT_EQ(stored_property(*o.section, T1, property::RICH_EDIT_TEXT_LANG_ID).has_value(),
                  c.math_language);
        if (c.math_language) {
            EXPECT_EQ(stored_property(*o.section, T1, property::RICH_EDIT_TEXT_LANG_ID)->second,
                      (Bytes{0x7F, 0}));
            // The two alignments go together with the math language: all three are written for a
            // paragraph that is wholly math, and none of them otherwise.
            EXPECT_EQ(stored_u32(*o.section, T1, property::LAYOUT_ALIGNMENT_IN_PARENT), 1U);
            EXPECT_EQ(stored_u32(*o.section, T1, property::LAYOUT_ALIGNMENT_SELF), 1U);
        } else {
            EXPECT_FALSE(
                stored_property(*o.section, T1, property::LAYOUT_ALIGNMENT_IN_PARENT).has_value());
            EXPECT_FALSE(
                stored_property(*o.section, T1, property::LAYOUT_ALIGNMENT_SELF).has_value());
        }
        EXPECT_EQ(stored_u32(*o.section, T1, LAST_MODIFIED_TIME), AT_TIME32);
        const auto runs = view_of(*o.section).document.text_runs(T1);
        ASSERT_TRUE(runs.has_value()) << runs.error();
        // The count must match before the loop, which indexes the expected languages and objects
        // by run. It also shows that runs sharing a style are not merged.
        ASSERT_EQ(runs->size(), c.languages.size());
        for (std::size_t i = 0; i < runs->size(); ++i) {
            // Most cases name no language, and their runs read back with 0x409. Only the run that
            // names 1031 keeps another value.
            EXPECT_EQ((*runs)[i].format.language, c.languages[i]) << i;
            EXPECT_EQ(object_of((*runs)[i].format), c.objects[i]) << i;
        }
        // The text comes back unchanged, markers included, because the equation's structure is
        // part of the text itself.
        EXPECT_EQ(o.text(T1), c.equation.text);
    }
}

// Both equations are applied to the same open section, so the second must clear what the first one
// stored.
TEST(OpApplyEquations, RunDataGoesWithTheLastEquationObject) {
    const auto image = page_section();
    Opened o(image);
    // An equation and then plain runs over the same text: the run data goes.
    ASSERT_TRUE(apply(*o.section, "Ann",
                      edit_of({PageOp::Equation{
                          T1, spans({{START, math(FRACTION)}, {"1" + END, math()}})}}))
                    .has_value());
    // Without this check the later absence would prove nothing, as the run data might never have
    // been written.
    EXPECT_TRUE(stored_property(*o.section, T1, RUN_DATA).has_value());
    // These runs are still math but carry no equation object, so it is the missing object, not the
    // missing math format, that removes the run data.
    const Paragraph plain = spans({{"x", math()}, {"y", math()}});
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Equation{T1, plain}})).has_value());
    EXPECT_FALSE(stored_property(*o.section, T1, RUN_DATA).has_value());
    const auto runs = view_of(*o.section).document.text_runs(T1);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    for (const auto& run : *runs) EXPECT_FALSE(run.format.math_object.has_value());
}

TEST(OpApplyEquations, RefusalsComeFirstAndChangeNothing) {
    // T1 read-only: the gate of every change of content.
    const auto locked = page_section(
        [](Objects& objects) { set_prop(objects, T1, doc::boolean(IS_READ_ONLY, true)); });
    // The same page without the lock, so the other cases are refused for their own reason and not
    // for being read-only.
    const auto image = page_section();
    const auto refused = [](store::Kind kind) {
        return OpError::unsupported(store::sentence(kind));
    };
    // 0x1D44E lies above 0xFFFF and would need two UTF-16 units, whereas a symbol is stored as
    // one. This paragraph is also sent to a missing text, where the missing target must be
    // reported before the symbol.
    const Paragraph wide_symbol = spans({{START + END, math(MathObject{1, 1, {}, {0x1D44E}})}});
    Paragraph embedded = spans({{"a\xEF\xBF\xBC", math()}});
    // Inside the object character, after it: only the U+FFFC is reported.
    embedded.spans.front().end = 2;
    Paragraph beyond = spans({{"ab", math()}});
    // The text is two bytes long, so an end of 3 lies one past it.
    beyond.spans.front().end = 3;
    Paragraph inside = spans({{"\xC3\xA9", math()}});
    // The character takes two bytes, so an end of 1 would split it. Ends must fall on character
    // boundaries as well as within the text.
    inside.spans.front().end = 1;
    Paragraph falling = spans({{"ab", math()}, {"c", math()}});
    // The ends are now 2, 3 and 1. Each lies on a boundary inside the text, so only their order is
    // wrong.
    falling.spans.push_back(Span{1, math()});
    const struct {
        const char* name;
        // A reference to one of the two images above, so the cases share them without copying.
        const std::vector<std::uint8_t>& image;
        PageOp::Equation op;
        OpError refusal;
    } cases[] = {
        {"an embedded object",
         image,
         {T1, embedded},
         refused(store::EditKind::EquationsHoldNoEmbeddedObjects)},
        {"a run ending beyond the text",
         image,
         {T1, beyond},
         refused(store::EditKind::TextRangeIsOutsideTheParagraph)},
        {"a run ending inside a character",
         image,
         {T1, inside},
         refused(store::EditKind::TextRangeIsOutsideTheParagraph)},
        {"run ends falling back",
         image,
         {T1, falling},
         refused(store::EditKind::TextRangeIsOutsideTheParagraph)},
        {"a symbol beyond 16 bits",
         image,
         {T1, wide_symbol},
         refused(store::EditKind::MathSymbolsAreSingleUtf16Units)},
        {"a surrogate as a symbol",
         image,
         {T1, spans({{START + END, math(MathObject{1, 1, {}, {0xD835}})}})},
         refused(store::EditKind::MathSymbolsAreSingleUtf16Units)},
        {"a text that is not there",
         image,
         {MISSING, wide_symbol},
         OpError::target_unavailable(MISSING)},
        {"a paragraph rather than its text",
         image,
         {P1, spans({{"x", math()}})},
         refused(store::ModelKind::SelectARichTextObject)},
        {"a read-only text",
         locked,
         {T1, spans({{"x", math()}})},
         refused(store::EditKind::PageContentIsReadOnly)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the expected refusal checks that the operation is turned down with exactly this
        // error. The object character case relies on that: its run end is also wrong, yet the
        // embedded object is what must be named.
        expect_as_modelled(c.image, {c.op}, c.refusal);
    }
}

// Calls equation_changes directly, below the checks that normally refuse an edit first, to reach
// errors from the store itself.
TEST(OpApplyEquations, TheStoreServicesRefuseThroughTheChanges) {
    Opened o(page_section());
    const auto& objects = o.view->revision.objects;
    const Paragraph equation = spans({{"x", math()}});
    auto missing = equation_changes(objects, MISSING, equation);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, store::WriteKind::ObjectLacksEditableProperties);
    // A source that returns false stands for a system without random data. New styles need fresh
    // identities, so the failure must come back as an error rather than as changes with a bad id.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    auto unlucky = equation_changes(objects, T1, equation, broken);
    ASSERT_FALSE(unlucky.has_value());
    EXPECT_EQ(unlucky.error().kind, store::FormatKind::SystemRandomSourceFailed);
    // The changes are the text and its one new style, whose values are the run's format.
    auto made = equation_changes(objects, T1,
                                 spans({{"x", with(math(), [](Format& f) { f.bold = true; })}}));
    ASSERT_TRUE(made.has_value()) << made.error();
    // One entry is the changed text and the other its style. More would mean unrelated objects
    // were rewritten.
    ASSERT_EQ(made->size(), 2U);
    for (const auto& [id, object] : *made) {
        // The new style's id is random, so it can only be recognised as the entry that is not T1.
        if (id == T1) continue;
        EXPECT_EQ(object.jcid, STYLE_NODE);
        auto sets = properties::PropertySets::parse(object.data);
        ASSERT_TRUE(sets.has_value());
        ASSERT_NE(edit::own_property(*sets, property::BOLD), nullptr);
        // A true Boolean is stored in the top bit of the property id, so the id found is BOLD with
        // that bit set. The lookup itself takes the plain id.
        EXPECT_EQ(edit::own_property(*sets, property::BOLD)->id, property::BOLD | 0x80000000U);
        ASSERT_NE(edit::own_property(*sets, 0x08003401), nullptr);
        ASSERT_NE(edit::own_property(*sets, property::LANGUAGE_ID), nullptr);
    }
}

TEST(OpApplyEquations, NewParagraphsHoldingEquations) {
    // Child levels as OneNote writes them, so that a paragraph right under the outline reads at
    // level 2.
    const auto image = page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
    });
    // The caller chooses the ids of the new paragraph and its text, which is what lets the checks
    // below find them.
    const ExGuid NEW = testing::exguid_of(90);
    const ExGuid NEW_TEXT = testing::exguid_of(91);
    // The store styles every run with a language: runs that name none take the typed one, in the
    // page model as in the file.
    const Format english = with(math(), [](Format& f) { f.language = 1033; });
    const Paragraph equation =
        spans({{START, with(english, [](Format& f) { f.math_object = FRACTION; })},
               {"1" + END, english}});
    // The first run names 1031 and the second names none, so only the second may take the typed
    // language. Filling in every run alike would lose the first one's own.
    const Paragraph unnamed = spans({{START, with(math(), [](Format& f) {
                                          f.math_object = FRACTION;
                                          f.language = 1031;
                                      })},
                                     {"1" + END, math()}});
    // Both equations are compared with the model. The stored properties are then checked for the
    // first one alone, in a section opened anew.
    for (const auto* text : {&equation, &unnamed}) {
        expect_as_modelled(
            image,
            {PageOp::Insert{OUTLINE, P2, {text_paragraph(NEW, NEW_TEXT, 2, std::nullopt, *text)}}},
            std::nullopt);
    }
    const std::vector<PageOp::Value> ops{
        PageOp::Insert{OUTLINE, P2, {text_paragraph(NEW, NEW_TEXT, 2, std::nullopt, equation)}}};
    Opened o(image);
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of(ops)).has_value());
    EXPECT_EQ(o.text(NEW_TEXT), equation.text);
    // A new paragraph gets the same math language mark as an existing text whose content is
    // replaced by an equation.
    EXPECT_EQ(stored_property(*o.section, NEW_TEXT, property::RICH_EDIT_TEXT_LANG_ID)->second,
              (Bytes{0x7F, 0}));
    const auto runs = view_of(*o.section).document.text_runs(NEW_TEXT);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    ASSERT_EQ(runs->size(), 2U);
    // The equation object belongs to the run holding START, so it must read back on the first of
    // the two runs.
    EXPECT_EQ(object_of(runs->front().format), FRACTION);
}

}  // namespace
}  // namespace onestore::op::apply

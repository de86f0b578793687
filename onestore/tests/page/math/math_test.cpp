/*
 * Checks both directions between equation text and a tree of math elements: Math::parse reads
 * marked text with its run data into a Sequence, and Math::paragraph writes a Sequence as marked
 * text with styled spans. The parse tests feed hand-made paragraphs, built from pieces of text
 * that each carry optional run data, and compare the tree or the error. The writing tests compare
 * exact text and spans, or parse the result again and compare trees. Style and clone are tested
 * last, each against a value that would show a missed or shared field.
 */
#include "onestore/page/math/math.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "onestore/tests/support/math_builder.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::page::math {
namespace {

using document::Format;
using document::MathObject;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using text::Paragraph;
using text::Span;

// The three markers in UTF-8.
const std::string START = "\xEF\xB7\x90";
const std::string SEPARATOR = "\xEF\xB7\xAE";
const std::string END = "\xEF\xB7\xAF";

using testing::math::num;
using testing::math::obj;
using testing::math::sym;
using testing::math::txt;
using testing::math::var;

// The symbols come before the argument count here because they are given more often, while
// MathObject takes them last. With only the number given, the result is the bare run data that
// content and separators carry.
MathObject data(std::uint32_t k, std::vector<char32_t> symbols = {},
                std::optional<std::uint32_t> arguments = std::nullopt,
                std::optional<std::uint8_t> columns = std::nullopt) {
    return MathObject{k, arguments, columns, std::move(symbols)};
}

// A paragraph made span by span: (text, run data or none).
Paragraph spans(std::vector<std::pair<std::string, std::optional<MathObject>>> pieces) {
    Paragraph paragraph;
    for (auto& [piece, object] : pieces) {
        paragraph.text += piece;
        Format format;
        format.math_object = std::move(object);
        // The text is appended first, so each end is the byte offset just past its piece: "ab"
        // then "c" gives ends 2 and 3.
        paragraph.spans.push_back(Span{paragraph.text.size(), std::move(format)});
    }
    // With no pieces the loop adds nothing, and one default span keeps the list from being empty.
    if (paragraph.spans.empty()) paragraph.spans.push_back(Span{});
    return paragraph;
}

// One span covers the whole text and has no run data, so a start marker in it has nothing to
// describe its object.
Paragraph plain(std::string text) {
    return spans({{std::move(text), std::nullopt}});
}

// Neighbouring letters join into one text and neighbouring digits into one number, and a change
// between the two ends the element: "a1b22" gives four. Symbols, variables and white space stay
// one element per character, so four kinds of white space give four spaces.
TEST(MathParse, ElementsComeInTextOrder) {
    // Italic h is U+210E because Unicode leaves its place in the mathematical italic letters
    // empty, so it needs a mapping apart from the other Latin letters. Greek is not mapped back:
    // plain and italic alpha stay two different variables.
    const struct {
        const char* name;
        std::string text;
        Sequence expected;
    } cases[] = {
        {"empty", "", {}},
        {"italic x, plus, one", "\U0001D465+1", {var(U'x'), sym(U'+'), num("1")}},
        {"letters then digits", "sin2", {txt("sin"), num("2")}},
        {"digits then letters", "2ab", {num("2"), txt("ab")}},
        {"mixed runs", "a1b22", {txt("a"), num("1"), txt("b"), num("22")}},
        {"white space reads as a space",
         "\t\n\u00A0 ",
         {sym(U' '), sym(U' '), sym(U' '), sym(U' ')}},
        {"italic Latin maps back", "\U0001D434\u210E", {var(U'A'), var(U'h')}},
        {"italic Greek stays italic", "\U0001D6FC", {var(0x1D6FC)}},
        {"plain Greek is a variable", "\u03B1", {var(0x03B1)}},
        {"operators and brackets", "(=)", {sym(U'('), sym(U'='), sym(U')')}},
        {"an astral symbol", "\U0001F600", {sym(0x1F600)}},
    };
    for (const auto& c : cases) {
        const auto parsed = Math::parse(plain(c.text));
        // The assertion must come before the dereference below, since a failed parse holds no
        // value to read.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.name << ": " << debug(*parsed);
    }
}

TEST(MathParse, ObjectsTakeTheRunDataOfTheirStart) {
    // The start's own run names the object; the runs after it say something else.
    const auto parsed = Math::parse(spans({
        {"x" + START, data(OUTSIDE_KIND)},
        {START, data(kind::FRACTION, {U'/'}, 2)},
        {"1" + SEPARATOR, data(99, {U'?'}, 5, 7)},
        {"2" + END + END, data(kind::SUPERSCRIPT, {}, 1)},
    }));
    // The first start's run says OUTSIDE_KIND with no symbols: that is still run data.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Both ends lie in the last run, and each closes the innermost open object: the first closes
    // the fraction with arguments 1 and 2, the second closes the outer object, whose single
    // argument is that fraction. The 5 arguments and 7 columns on the separator's run leave no
    // trace.
    const Sequence expected{
        txt("x"),
        obj(OUTSIDE_KIND, {}, {{obj(kind::FRACTION, {U'/'}, {{num("1")}, {num("2")}})}}),
    };
    EXPECT_EQ(*parsed, expected) << debug(*parsed);
}

// Markers must balance, and every start needs run data. In the case with two ends the first closes
// the object properly, so only the second is refused. In the last case no span covers the start at
// all, which must give the same error as a span without run data.
TEST(MathParse, RefusesUnbalancedOrUndescribedObjects) {
    const struct {
        const char* name;
        Paragraph paragraph;
        ErrorKind error;
    } cases[] = {
        {"start without run data", plain("a" + START + "1" + END),
         ModelKind::EquationObjectHasNoRunData},
        {"lone separator", plain("a" + SEPARATOR), ModelKind::EquationArgumentSeparatorHasNoObject},
        {"lone end", plain(END), ModelKind::EquationObjectEndsBeforeItStarts},
        {"end after a closed object", spans({{START + END + END, data(16)}}),
         ModelKind::EquationObjectEndsBeforeItStarts},
        {"start never ends", spans({{START + "1" + SEPARATOR + "2", data(16)}}),
         ModelKind::EquationObjectNeverEnds},
        {"a paragraph whose spans fall short", Paragraph{START, {}},
         ModelKind::EquationObjectHasNoRunData},
    };
    for (const auto& c : cases) {
        const auto parsed = Math::parse(c.paragraph);
        ASSERT_FALSE(parsed.has_value()) << c.name << ": " << debug(*parsed);
        // The inner parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ(parsed.error(), (Error{c.error, 0})) << c.name;
    }
}

// A chain of superscripts, `levels` objects deep.
Sequence nested(std::size_t levels) {
    Sequence sequence{var(U'x')};
    for (std::size_t i = 0; i < levels; ++i) {
        // The right side is built whole, taking the old sequence as its first argument, before the
        // assignment replaces it. Two levels thus give x squared, squared again.
        sequence = {obj(kind::SUPERSCRIPT, {U'^'}, {std::move(sequence), {num("2")}})};
    }
    return sequence;
}

TEST(MathParse, BoundsTheNestingOfObjects) {
    const Sequence deepest = nested(MAX_DEPTH);
    EXPECT_EQ(depth(deepest), MAX_DEPTH);
    const auto parsed = Math::parse(Math::paragraph(deepest, {}));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, deepest);

    // The writer sets no bound of its own, so it can produce the text one level too deep that the
    // parser has to refuse.
    const auto deeper = Math::parse(Math::paragraph(nested(MAX_DEPTH + 1), {}));
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error(), (Error{ModelKind::EquationsAreNestedTooDeeply, 0}));

    // Far past the bound it is refused as soon as the bound is crossed.
    std::string starts;
    // No end follows these starts, so getting the nesting error instead of EquationObjectNeverEnds
    // shows that depth is checked while reading. One span covers them all, so none fails for lack
    // of run data.
    for (int i = 0; i < 200000; ++i) starts += START;
    const auto hostile = Math::parse(spans({{starts, data(kind::BOX, {0x25A1}, 1)}}));
    ASSERT_FALSE(hostile.has_value());
    EXPECT_EQ(hostile.error(), (Error{ModelKind::EquationsAreNestedTooDeeply, 0}));
}

TEST(MathParagraph, FractionMarkersRideOnTheirArgumentsRuns) {
    const Sequence fraction{obj(kind::FRACTION, {U'/'}, {{num("1")}, {num("2")}})};
    const Paragraph paragraph = Math::paragraph(fraction, {});
    EXPECT_EQ(paragraph.text, START + "1" + SEPARATOR + "2" + END);
    const Format equation = style({});
    const auto at = [&](MathObject object) {
        Format format = equation;
        format.math_object = std::move(object);
        return format;
    };
    // Ends count bytes, and a marker takes three: the start alone ends at 3, "1" with the
    // separator at 7, "2" with the end at 11. Only the start's run has the symbol and the count 2;
    // the run with the end has count 1.
    const std::vector<Span> expected{
        {3, at(data(kind::FRACTION, {U'/'}, 2))},
        {7, at(data(kind::FRACTION))},
        {11, at(data(kind::FRACTION, {}, 1))},
    };
    EXPECT_EQ(paragraph.spans, expected) << paragraph;
    const auto parsed = Math::parse(paragraph);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, fraction);
}

TEST(MathParagraph, FunctionNamesAreUprightAndVariablesItalic) {
    const Paragraph paragraph = Math::paragraph({txt("sin"), var(U'x')}, {});
    EXPECT_EQ(paragraph.text, "sin\U0001D465");
    // Font and run data are the same for both pieces, but italic differs, so they need two spans.
    ASSERT_EQ(paragraph.spans.size(), 2u) << paragraph;
    for (const Span& span : paragraph.spans) {
        EXPECT_EQ(span.format->font, "Cambria Math");
        EXPECT_EQ(span.format->math_object, data(OUTSIDE_KIND));
    }
    EXPECT_EQ(paragraph.spans[0].end, 3u);
    EXPECT_EQ(paragraph.spans[0].format->italic, false);
    EXPECT_EQ(paragraph.spans[1].format->italic, true);
}

TEST(MathParagraph, AnEmptyEquationIsAnEmptyParagraphInNoFormat) {
    Format base;
    // Bold is set so that a base format leaking into the empty paragraph would show in the
    // comparison.
    base.bold = true;
    const Paragraph paragraph = Math::paragraph({}, base);
    EXPECT_EQ(paragraph, (Paragraph{"", {Span{0, Format{}}}}));
}

// Plain alpha is written as italic alpha and read back as italic alpha, so the first round trip
// changes the tree. The text is stable from then on, which is why the last check compares
// paragraphs and not trees.
TEST(MathParagraph, ItalicGreekReadsBackAsItselfAndWritesUnchanged) {
    const Paragraph alpha = Math::paragraph({var(0x03B1)}, {});
    EXPECT_EQ(alpha.text, "\U0001D6FC");
    const auto parsed = Math::parse(alpha);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, Sequence{var(0x1D6FC)});
    EXPECT_EQ(Math::paragraph(*parsed, {}), alpha);
}

TEST(MathParagraph, MarkersAfterUprightTextOrNothingTakeRunsOfTheirOwn) {
    std::vector<math::Run> runs;
    write_sequence({obj(kind::SUBSCRIPT, {U'_'}, {{txt("lim")}, {}})}, false, 0, runs);
    // The separator cannot join "lim", which is upright, and the empty second argument gives the
    // end no content to ride on. In the fraction test above, by contrast, "1" and its separator
    // share a run.
    const std::vector<math::Run> expected{
        {START, data(kind::SUBSCRIPT, {U'_'}, 2), false, false},
        {"lim", data(kind::SUBSCRIPT), true, true},
        {SEPARATOR, data(kind::SUBSCRIPT), false, false},
        {END, data(kind::SUBSCRIPT, {}, 1), false, false},
    };
    EXPECT_EQ(runs, expected);

    // Inside an object, content takes the object's kind; outside, OUTSIDE_KIND.
    runs.clear();
    write_sequence({var(U'a'), sym(U'+')}, true, 42, runs);
    EXPECT_EQ(runs, (std::vector<math::Run>{{"\U0001D44E+", data(42), false, true}}));
}

TEST(MathParagraph, WrittenTreesReadBack) {
    // Only trees in the form the parser yields can come back equal, so beta is given as the italic
    // U+1D6FD and each object has at least one argument. Empty arguments must survive in first,
    // middle and last place.
    const Sequence trees[] = {
        {var(U'x'), sym(U'='), num("12"), sym(U' '), txt("cos"), var(0x1D6FD)},
        {obj(kind::RADICAL, {0x221A}, {{}, {var(U'x'), sym(U'+'), num("1")}})},
        {obj(kind::MATRIX, {0x25A0}, {{num("1")}, {num("2")}, {num("3")}, {}}, 2)},
        {obj(kind::NARY, {0x2211},
             {{var(U'i'), sym(U'='), num("1")},
              {var(U'n')},
              {obj(kind::FRACTION, {U'/'}, {{txt("ln")}, {var(U'i')}})}})},
        // A kind of no known meaning, with any number of arguments and more than one symbol.
        {obj(99, {U'a', U'b', U'c'}, {{}, {txt("sin")}, {}}, 255), obj(7, {}, {{}})},
    };
    for (const Sequence& tree : trees) {
        Format base;
        base.font_size = 11.0f;
        const auto parsed = Math::parse(Math::paragraph(tree, base));
        ASSERT_TRUE(parsed.has_value()) << debug(tree) << ": " << parsed.error();
        EXPECT_EQ(*parsed, tree);
    }
}

TEST(MathParagraph, AnObjectWithoutArgumentsStillEnds) {
    // Written literally it would open an object that never closes.
    const Paragraph paragraph = Math::paragraph({obj(kind::BOX, {0x25A1}, {}), var(U'y')}, {});
    EXPECT_EQ(paragraph.text, START + END + "\U0001D466");
    const auto parsed = Math::parse(paragraph);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Nothing between start and end reads as one empty argument, so an object written with no
    // arguments comes back with one.
    EXPECT_EQ(*parsed, (Sequence{obj(kind::BOX, {0x25A1}, {{}}), var(U'y')}));
}

TEST(MathStyle, SetsTheEquationFieldsAndKeepsTheRest) {
    // The fields that style must overwrite are first given other values, so that a missed one
    // shows. Bold, size, colour and run data must pass through.
    Format base;
    base.bold = true;
    base.font_size = 14.0f;
    base.font = "Calibri";
    base.italic = false;
    base.hidden = true;
    base.hyperlink = true;
    base.hyperlink_label = true;
    base.language = 1033;
    base.color = 0xFF0000u;
    base.math_object = data(5);
    Format expected = base;
    expected.font = "Cambria Math";
    expected.italic = true;
    expected.hidden = false;
    expected.hyperlink = false;
    // The label ends up absent, which is not the same as false.
    expected.hyperlink_label.reset();
    expected.math = true;
    expected.embedded_object = true;
    expected.language = 0x1007F;
    EXPECT_EQ(style(base), expected);
}

TEST(MathClone, CopiesEveryArgument) {
    const Math original = obj(kind::FRACTION, {U'/'}, {{txt("sin")}, {num("2")}});
    Math copy = original.clone();
    EXPECT_EQ(copy, original);
    // A clone that shared its arguments or symbols would still compare equal above; only changing
    // the copy and looking at the original tells them apart.
    std::get<Object>(copy.value).arguments[0][0] = txt("cos");
    std::get<Object>(copy.value).symbols.push_back(U'!');
    EXPECT_EQ(std::get<Text>(std::get<Object>(original.value).arguments[0][0].value).text, "sin");
    EXPECT_EQ(std::get<Object>(original.value).symbols, std::vector<char32_t>{U'/'});
}

}  // namespace
}  // namespace onestore::page::math

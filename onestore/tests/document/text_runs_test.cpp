/*
 * Checks how a revision resolves its rich text: runs measured in UTF-16 units become views of
 * UTF-8 text, each with a merged format, an optional equation object and an optional hyperlink
 * target. The tests build a revision by hand, with no file behind it, and put one text element in
 * it beside a fixed set of styles. Resolved runs point into that element's text, so a test that
 * reads their text has to keep the revision alive. The last test covers a separate walk that goes
 * down from start elements and records the parents of what it meets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::document {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::exguid_of;

// The helper that builds a revision adds the text, the three hyperlink styles and the element that
// is no style. The paragraph and run styles are added only by the inheritance test, and ABSENT
// must stay out of every revision, since the tests for missing elements depend on it.
const ExGuid TEXT = exguid_of(1);
const ExGuid PARAGRAPH_STYLE = exguid_of(2);
const ExGuid RUN_STYLE = exguid_of(3);
const ExGuid NOT_A_STYLE = exguid_of(4);
const ExGuid ABSENT = exguid_of(5);
// Styles of the three parts of a hyperlink.
const ExGuid FIELD_CODE = exguid_of(6);
const ExGuid LABEL = exguid_of(7);
const ExGuid LINK_TEXT = exguid_of(8);

// "\xF0\x9F\x98\x80" is U+1F600, two UTF-16 code units.
const std::string GRINNING = "\xF0\x9F\x98\x80";

Element style(Format format) {
    Element element;
    element.kind = Kind::Style{};
    element.format = std::move(format);
    return element;
}

// The element starts without a paragraph style; a test that needs one sets it afterwards. The runs
// are stored as given, even when they do not fit the text, so that resolving them is what finds
// the fault.
Element rich_text(std::string text, std::vector<TextRun> runs) {
    Element element;
    element.kind = Kind::RichText{std::move(text), std::move(runs), std::nullopt, false};
    return element;
}

// start and end are UTF-16 offsets into the whole text, with end exclusive. extra_set is an index
// into the element's extra field lists.
TextRun run(std::uint32_t start, std::uint32_t end, std::optional<ExGuid> format = std::nullopt,
            std::optional<std::uint64_t> extra_set = std::nullopt) {
    return TextRun{start, end, format, extra_set};
}

// The three link styles differ only in their flags: hyperlink with hidden marks the field code,
// hyperlink with hyperlink_label a label, and hyperlink alone the link text. A caller may add more
// styles under other ids, but emplace keeps what is already there, so reusing one of these ids
// would change nothing.
Revision with(Element text) {
    Revision revision;
    revision.elements.emplace(TEXT, std::move(text));
    Format hyperlink_code;
    hyperlink_code.hyperlink = true;
    hyperlink_code.hidden = true;
    revision.elements.emplace(FIELD_CODE, style(hyperlink_code));
    Format label;
    label.hyperlink = true;
    label.hyperlink_label = true;
    revision.elements.emplace(LABEL, style(label));
    Format link;
    link.hyperlink = true;
    revision.elements.emplace(LINK_TEXT, style(link));
    Element other;
    other.kind = Kind::Title{};
    revision.elements.emplace(NOT_A_STYLE, std::move(other));
    return revision;
}

std::vector<std::string> texts(const std::vector<ResolvedTextRun>& runs) {
    std::vector<std::string> out;
    for (const auto& r : runs) out.emplace_back(r.text);
    return out;
}

TEST(TextRuns, RunsPartitionTheTextInUtf16Units) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<TextRun> runs;
        // Holds either the texts of the resolved runs or the kind of error expected, and the loop
        // picks its checks by which one is present.
        std::variant<std::vector<std::string>, ErrorKind> expected;
    };
    // Four UTF-16 units in six bytes: "a" is unit 0, the emoji is units 1 and 2 in four bytes, and
    // "b" is unit 3. A boundary at 1 or 3 falls between characters, while one at 2 falls inside
    // the pair.
    const std::string mixed = "a" + GRINNING + "b";
    // Three faults are told apart. Runs that do not start at 0, leave a gap or end before they
    // start do not partition the text. Runs that join up but stop early, at 3 of 4 units, do not
    // cover it. A run that ends at 9 on a text of 4 units exceeds it. An empty run is allowed, and
    // so is an empty list when the text is empty too.
    const Case cases[] = {
        {"a pair takes two units and four bytes",
         mixed,
         {run(0, 1), run(1, 3), run(3, 4)},
         std::vector<std::string>{"a", GRINNING, "b"}},
        {"a boundary inside a pair",
         mixed,
         {run(0, 2), run(2, 4)},
         ModelKind::TextRunBoundarySplitsASurrogatePair},
        {"three-byte characters take one unit",
         "\xE2\x82\xAC\xC3\xA9x",
         {run(0, 1), run(1, 2), run(2, 3)},
         std::vector<std::string>{"\xE2\x82\xAC", "\xC3\xA9", "x"}},
        {"empty runs",
         "abcd",
         {run(0, 2), run(2, 2), run(2, 4)},
         std::vector<std::string>{"ab", "", "cd"}},
        {"a gap", "abcd", {run(0, 2), run(3, 4)}, ModelKind::TextRunsDoNotPartitionTheText},
        {"the first run after 0", "abcd", {run(1, 4)}, ModelKind::TextRunsDoNotPartitionTheText},
        {"an end before the start",
         "abcd",
         {run(0, 3), run(3, 2)},
         ModelKind::TextRunsDoNotPartitionTheText},
        {"runs short of the end",
         "abcd",
         {run(0, 2), run(2, 3)},
         ModelKind::TextRunsDoNotCoverTheText},
        {"a run past the end", "abcd", {run(0, 9)}, ModelKind::TextRunExceedsText},
        {"no runs on empty text", "", {}, std::vector<std::string>{}},
        {"no runs on some text", "abc", {}, ModelKind::TextRunsDoNotCoverTheText},
    };
    for (const auto& c : cases) {
        const Revision revision = with(rich_text(c.text, c.runs));
        const auto runs = revision.text_runs(TEXT);
        if (const auto* kind = std::get_if<ErrorKind>(&c.expected)) {
            ASSERT_FALSE(runs.has_value()) << c.name;
            EXPECT_EQ(runs.error(), (Error{*kind, 0})) << c.name << ": " << runs.error();
            continue;
        }
        ASSERT_TRUE(runs.has_value()) << c.name << ": " << runs.error();
        EXPECT_EQ(texts(*runs), std::get<std::vector<std::string>>(c.expected)) << c.name;
        // Views of the element's own text, not copies.
        const auto& stored = revision.elements.at(TEXT).kind.get<Kind::RichText>()->text;
        for (const auto& r : *runs) {
            // An empty run is let through, as its pointer is not required to lie in the text.
            EXPECT_TRUE(r.text.empty() ||
                        (r.text.data() >= stored.data() &&
                         r.text.data() + r.text.size() <= stored.data() + stored.size()))
                << c.name;
        }
    }
}

// A missing element and an element of the wrong kind are separate errors, so a caller can tell a
// broken reference from a reference to the wrong thing.
TEST(TextRuns, RefusesWhatIsNotRichText) {
    const Revision revision = with(rich_text("ab", {run(0, 2)}));
    const auto missing = revision.text_runs(ABSENT);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), (Error{ModelKind::MissingTextObject, 0}));
    const auto title = revision.text_runs(NOT_A_STYLE);
    ASSERT_FALSE(title.has_value());
    EXPECT_EQ(title.error(), (Error{ModelKind::ExpectedARichTextObject, 0}));
}

// Each property is settled by itself, from the nearest level that sets it: run style, then the
// text element's own format, then the paragraph style. In the first run the font and the size 20
// come from the run style, bold false from the element and italic from the paragraph style. The
// second run has no style, so its size is the element's 11 and its font the paragraph style's.
TEST(TextRuns, FormatsInheritFromRunStyleParagraphAndParagraphStyle) {
    Element text = rich_text("abcd", {run(0, 2, RUN_STYLE), run(2, 4)});
    text.format.edit().bold = false;
    text.format.edit().font_size = 11.0f;
    text.kind.get<Kind::RichText>()->paragraph_style = PARAGRAPH_STYLE;
    Revision revision = with(std::move(text));
    Format paragraph_style;
    paragraph_style.bold = true;
    paragraph_style.italic = true;
    paragraph_style.font = "Paragraph";
    revision.elements.emplace(PARAGRAPH_STYLE, style(paragraph_style));
    Format run_style;
    run_style.font = "Run";
    run_style.font_size = 20.0f;
    revision.elements.emplace(RUN_STYLE, style(run_style));

    const auto runs = revision.text_runs(TEXT);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    ASSERT_EQ(runs->size(), 2u);

    Format paragraph;
    paragraph.bold = false;  // the element's own false wins over the style's true
    paragraph.italic = true;
    paragraph.font = "Paragraph";
    paragraph.font_size = 11.0f;
    Format styled = paragraph;
    styled.font = "Run";
    styled.font_size = 20.0f;
    EXPECT_EQ((*runs)[0].format, styled) << (*runs)[0].format;
    EXPECT_EQ((*runs)[1].format, paragraph) << (*runs)[1].format;
}

// The same two errors are expected whether the bad reference sits on the paragraph or on a run:
// one for an id that is not in the revision, one for an element that is not a style.
TEST(TextRuns, StylesMustBeStyleElementsOfTheRevision) {
    struct Case {
        const char* name;
        std::optional<ExGuid> paragraph_style;
        std::optional<ExGuid> run_format;
        ErrorKind expected;
    };
    const Case cases[] = {
        {"paragraph style absent", ABSENT, std::nullopt, ModelKind::MissingTextStyle},
        {"paragraph style of another kind", NOT_A_STYLE, std::nullopt,
         ModelKind::TextFormattingDoesNotReferenceAStyle},
        {"run format absent", std::nullopt, ABSENT, ModelKind::MissingTextStyle},
        {"run format of another kind", std::nullopt, NOT_A_STYLE,
         ModelKind::TextFormattingDoesNotReferenceAStyle},
    };
    for (const auto& c : cases) {
        Element text = rich_text("ab", {run(0, 2, c.run_format)});
        text.kind.get<Kind::RichText>()->paragraph_style = c.paragraph_style;
        // The revision is a temporary that is gone after this statement, so only the error may be
        // read from the result.
        const auto runs = with(std::move(text)).text_runs(TEXT);
        ASSERT_FALSE(runs.has_value()) << c.name;
        EXPECT_EQ(runs.error(), (Error{c.expected, 0})) << c.name;
    }
}

// Fields of a run's data set.
Field bytes_field(std::uint32_t id, const std::vector<std::uint8_t>& stored) {
    return Field{id, Field::Bytes{std::span<const std::uint8_t>(stored)}};
}

TEST(TextRuns, EquationObjectsComeFromTheRunData) {
    // Storage for the field views; it outlives every revision below.
    const std::vector<std::uint8_t> kind4{7, 0, 0, 0};
    // Two bytes where the field needs four. In the case of a set beyond the lists it has a second
    // use: if the set were read after all, the wrong length would turn the expected empty result
    // into an error.
    const std::vector<std::uint8_t> kind2{7, 0};
    const std::vector<std::uint8_t> args4{2, 0, 0, 0};
    const std::vector<std::uint8_t> args3{2, 0, 0};
    // Only the first byte counts, so the expected column count is 3 and the 9 is ignored.
    const std::vector<std::uint8_t> columns{3, 9};
    const std::vector<std::uint8_t> none{};
    const std::vector<std::uint8_t> symbol_a{0x61, 0x00};
    // Symbols are little-endian UTF-16 units: 0x11, 0x22 reads as U+2211.
    const std::vector<std::uint8_t> symbol_sum{0x11, 0x22};
    // Reads as 0xD800, a lone high surrogate, which is no character on its own.
    const std::vector<std::uint8_t> surrogate{0x00, 0xD8};
    const std::vector<std::uint8_t> one_byte{0x61};

    struct Case {
        const char* name;
        std::vector<Field> fields;
        std::uint64_t extra_set = 1;
        std::variant<std::optional<MathObject>, ErrorKind> expected;
    };
    // The case with every field lists them out of order: the symbol field ending in 55 comes
    // before the one ending in 53, yet the result has 'a' first, so symbols are ordered by field
    // id and not by position. The absent symbol field between them leaves no hole. Without a
    // usable kind field the run gets no object at all, and that is not an error.
    const Case cases[] = {
        {"kind only", {bytes_field(0x1400344F, kind4)}, 1, MathObject{7, {}, {}, {}}},
        {"every field, symbols 1 and 3 in order",
         {bytes_field(0x10003455, symbol_sum), bytes_field(0x0C003451, columns),
          bytes_field(0x14003450, args4), bytes_field(0x10003453, symbol_a),
          bytes_field(0x1400344F, kind4)},
         1,
         MathObject{7, 2, 3, {U'a', U'\u2211'}}},
        {"empty column count",
         {bytes_field(0x1400344F, kind4), bytes_field(0x0C003451, none)},
         1,
         MathObject{7, {}, {}, {}}},
        {"no kind: no object", {bytes_field(0x10003453, symbol_a)}, 1, std::optional<MathObject>{}},
        {"a kind that is no bytes field",
         {Field{0x1400344F, Field::Flag{}}},
         1,
         std::optional<MathObject>{}},
        {"a set beyond the extra lists",
         {bytes_field(0x1400344F, kind2)},
         2,
         std::optional<MathObject>{}},
        {"kind of 2 bytes",
         {bytes_field(0x1400344F, kind2)},
         1,
         ModelKind::MathObjectTypeHasAnInvalidLength},
        {"argument count of 3 bytes",
         {bytes_field(0x1400344F, kind4), bytes_field(0x14003450, args3)},
         1,
         ModelKind::MathArgumentCountHasAnInvalidLength},
        {"a surrogate symbol",
         {bytes_field(0x1400344F, kind4), bytes_field(0x10003454, surrogate)},
         1,
         ModelKind::MathSymbolIsNotACharacter},
        {"a one-byte symbol",
         {bytes_field(0x1400344F, kind4), bytes_field(0x10003455, one_byte)},
         1,
         ModelKind::MathSymbolIsNotACharacter},
    };
    for (const auto& c : cases) {
        Element text = rich_text("ab", {run(0, 1, std::nullopt, c.extra_set), run(1, 2)});
        // List 0 is empty and list 1 holds the case's fields. An extra_set of 1 therefore reaches
        // them, and 2 is one past the end.
        text.extra = {{}, c.fields};
        // The revision does not outlive this statement, so the run texts must not be read below;
        // the checks use only the formats.
        const auto runs = with(std::move(text)).text_runs(TEXT);
        if (const auto* kind = std::get_if<ErrorKind>(&c.expected)) {
            ASSERT_FALSE(runs.has_value()) << c.name;
            EXPECT_EQ(runs.error(), (Error{*kind, 0})) << c.name;
            continue;
        }
        ASSERT_TRUE(runs.has_value()) << c.name << ": " << runs.error();
        EXPECT_EQ((*runs)[0].format.math_object, std::get<std::optional<MathObject>>(c.expected))
            << c.name;
        // The second run names no extra set, so the first run's object must not carry over to it.
        EXPECT_FALSE((*runs)[1].format.math_object.has_value()) << c.name;
    }
}

// One run per piece of text, each with its style.
struct Piece {
    std::string text;
    std::optional<ExGuid> style;
};

// Joins the pieces into one text and gives each its own run. The revision is handed out through
// keep because the resolved texts and targets are views into it; the caller must keep it,
// unchanged, for as long as it reads the runs.
[[nodiscard]] std::expected<std::vector<ResolvedTextRun>, Error> runs_of(
    const std::vector<Piece>& pieces, Revision& keep) {
    std::string text;
    std::vector<TextRun> runs;
    std::uint32_t at = 0;
    for (const auto& piece : pieces) {
        text += piece.text;
        // ASCII apart from the field character, which takes one unit and three bytes.
        std::uint32_t units = 0;
        // Counts the bytes that are not UTF-8 continuation bytes, which is the number of
        // characters. That equals the number of UTF-16 units only while no character needs a
        // surrogate pair, so an emoji in a piece would make its run one unit short.
        for (const char ch : piece.text) units += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        runs.push_back(run(at, at + units, piece.style));
        at += units;
    }
    keep = with(rich_text(text, runs));
    return keep.text_runs(TEXT);
}

// Copies the targets out and keeps an empty target apart from none, a difference that the cases
// below rely on.
std::vector<std::optional<std::string>> targets(const std::vector<ResolvedTextRun>& runs) {
    std::vector<std::optional<std::string>> out;
    for (const auto& r : runs) {
        out.push_back(r.target ? std::optional<std::string>(*r.target) : std::nullopt);
    }
    return out;
}

TEST(TextRuns, HyperlinkTargetsComeFromTheFieldCode) {
    const std::string prefix(HYPERLINK_FIELD_PREFIX);
    // 14 bytes are the three of the field character and the eleven of HYPERLINK, a space and the
    // opening quote. In UTF-16 units the prefix is therefore 12 long.
    ASSERT_EQ(prefix.size(), 14u);
    using Targets = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        Targets expected;
    };
    // In the first case the field code gets no target itself. Both labels take abc from it, and
    // the link text between them is its own target without ending the field. The plain run does
    // end it, so the label after it has none. The closing quote must follow the prefix: the prefix
    // alone already ends in a quote, and that one does not count. A field code that yields no
    // target also clears the one before it.
    const Case cases[] = {
        {"a label, link text, a second label, then plain text and a label",
         {{prefix + "abc\"", FIELD_CODE},
          {"Label", LABEL},
          {"http://x", LINK_TEXT},
          {"More", LABEL},
          {"plain", std::nullopt},
          {"Late", LABEL}},
         Targets{std::nullopt, "abc", "http://x", "abc", std::nullopt, std::nullopt}},
        {"a field code without its closing quote",
         {{prefix + "abc", FIELD_CODE}, {"Label", LABEL}},
         Targets{std::nullopt, std::nullopt}},
        {"a field code of the prefix alone",
         {{prefix, FIELD_CODE}, {"Label", LABEL}},
         Targets{std::nullopt, std::nullopt}},
        {"an empty target",
         {{prefix + "\"", FIELD_CODE}, {"Label", LABEL}},
         Targets{std::nullopt, ""}},
        {"a field code without the prefix",
         {{"HYPERLINK \"abc\"", FIELD_CODE}, {"Label", LABEL}},
         Targets{std::nullopt, std::nullopt}},
        {"a second field code without a target replaces the first",
         {{prefix + "abc\"", FIELD_CODE}, {prefix + "abc", FIELD_CODE}, {"Label", LABEL}},
         Targets{std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        Revision revision;
        const auto runs = runs_of(c.pieces, revision);
        ASSERT_TRUE(runs.has_value()) << c.name << ": " << runs.error();
        EXPECT_EQ(targets(*runs), c.expected) << c.name;
        const auto& stored = revision.elements.at(TEXT).kind.get<Kind::RichText>()->text;
        for (const auto& r : *runs) {
            if (!r.target || r.target->empty()) continue;
            EXPECT_TRUE(r.target->data() >= stored.data() &&
                        r.target->data() + r.target->size() <= stored.data() + stored.size())
                << c.name << ": a target is a view of the element's text";
        }
    }
}

// The kind is arbitrary, since the walk is tested on the three id lists alone.
Element node(std::vector<ExGuid> children, std::vector<ExGuid> contents = {},
             std::vector<ExGuid> structure = {}) {
    Element element;
    element.kind = Kind::Outline{};
    element.children = std::move(children);
    element.contents = std::move(contents);
    element.structure = std::move(structure);
    return element;
}

TEST(Parents, ListEveryParentInTheOrderMet) {
    const ExGuid A = exguid_of(20), B = exguid_of(21), C = exguid_of(22), D = exguid_of(23);
    struct Case {
        const char* name;
        std::vector<std::pair<ExGuid, Element>> elements;
        std::vector<ExGuid> starts;
        std::variant<ParentMap, ErrorKind> expected;
    };
    // A parent is recorded once for each listing, so a child listed twice by A has A twice.
    // Expansion happens once for each element, which is what ends a cycle: A leads to B, B lists A
    // and becomes its parent, and A is not opened again. In the case with two parents, A pushes B
    // and then C; C is taken first, so D has C before B. A start element gets no entry unless
    // something lists it.
    const Case cases[] = {
        {"children, contents and structure",
         {{A, node({B}, {C}, {D})}, {B, node({})}, {C, node({})}, {D, node({})}},
         {A},
         ParentMap{{B, {A}}, {C, {A}}, {D, {A}}}},
        {"a child listed twice", {{A, node({B, B})}, {B, node({})}}, {A}, ParentMap{{B, {A, A}}}},
        {"a child of two parents, expanded once",
         {{A, node({B, C})}, {B, node({D})}, {C, node({D})}, {D, node({})}},
         {A},
         // The stack takes C before B.
         ParentMap{{B, {A}}, {C, {A}}, {D, {C, B}}}},
        {"a cycle ends", {{A, node({B})}, {B, node({A})}}, {A}, ParentMap{{A, {B}}, {B, {A}}}},
        {"no start ids", {{A, node({B})}, {B, node({})}}, {}, ParentMap{}},
        {"a start id that is no element",
         {{A, node({})}},
         {B},
         ModelKind::PageContentIsUnavailable},
        {"a listed child that is no element",
         {{A, node({}, {B})}},
         {A},
         ModelKind::PageContentIsUnavailable},
    };
    for (const auto& c : cases) {
        Revision revision;
        for (const auto& [id, element] : c.elements) revision.elements.emplace(id, element);
        const auto parents = revision.parents(c.starts);
        if (const auto* kind = std::get_if<ErrorKind>(&c.expected)) {
            ASSERT_FALSE(parents.has_value()) << c.name;
            // An id that leads to no element fails the whole walk, whether it was a start or a
            // listed child; no partial map is returned.
            EXPECT_EQ(parents.error(), (Error{*kind, 0})) << c.name;
            continue;
        }
        ASSERT_TRUE(parents.has_value()) << c.name << ": " << parents.error();
        EXPECT_EQ(*parents, std::get<ParentMap>(c.expected)) << c.name;
    }
}

}  // namespace
}  // namespace onestore::document

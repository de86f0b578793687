/*
 * Builds small in-memory revisions, an outline whose paragraphs each hold one rich text, and reads
 * them with `read_paragraphs`. `revision_of` turns `Stored` descriptions into elements under fixed
 * ids, and `expected_text` works out the reference result from that same revision, so a check
 * shows that two paths agree and holds no literal result. The first test runs a table of single
 * texts, refusals included. The second reads six paragraphs in one call, so that anything wrongly
 * carried from one paragraph to the next shows up as a difference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/paragraphs.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"

// The page reader resolves rich text in one pass of its own; what it makes must be what the run
// resolver's runs, layered over the handed-down format and joined by `Paragraph::from_runs`, make,
// and it must refuse what the run resolver refuses, with its error.

namespace onestore::page {
namespace {

using document::Element;
using document::Format;
using document::Kind;
using document::TextRun;
using store::Error;
using testing::doc::ElementRevision;

// The first argument is the same for every id here, so `n` alone tells two elements apart and must
// not be used twice.
ExGuid id(std::uint32_t n) {
    return testing::exguid_of(41, n);
}

const ExGuid OUTLINE = id(1);
const ExGuid BOLD = id(2);
const ExGuid BOLD_TOO = id(3);
// Also used as a paragraph style, so a run can name the same style that already lies under it.
const ExGuid ITALIC = id(4);
const ExGuid NAN_STYLE = id(5);
const ExGuid NOTHING = id(6);
// This id is in the revision but belongs to a list, so looking it up succeeds and the refusal has
// to come from its kind.
const ExGuid NOT_A_STYLE = id(7);
// `revision_of` never adds an element for this id.
const ExGuid ABSENT = id(8);

// Paragraphs take the even numbers from 100 and texts the odd ones from 101: paragraph 2 is 104
// and its text 105. The two series cannot meet each other or the fixed ids 1 to 8.
ExGuid paragraph_id(std::size_t n) {
    return id(100 + 2 * static_cast<std::uint32_t>(n));
}
ExGuid text_id(std::size_t n) {
    return id(101 + 2 * static_cast<std::uint32_t>(n));
}

// `start` and `end` count UTF-16 units, with `end` one past the last unit. Nothing is checked
// here, so that a case can describe reversed or overlong runs.
TextRun run(std::uint32_t start, std::uint32_t end, std::optional<ExGuid> style = std::nullopt,
            std::optional<std::uint64_t> extra_set = std::nullopt) {
    return TextRun{start, end, style, extra_set};
}

// One rich text: its stored text, runs, paragraph style and own format.
struct Stored {
    // UTF-8 bytes, not necessarily well formed.
    std::string text;
    std::vector<TextRun> runs;
    std::optional<ExGuid> paragraph_style;
    Format format;
    // Property sets after the element's own, for runs that point at data.
    std::size_t extra_sets = 0;
};

Stored stored(std::string text, std::vector<TextRun> runs,
              std::optional<ExGuid> paragraph_style = std::nullopt, Format format = {},
              std::size_t extra_sets = 0) {
    return Stored{std::move(text), std::move(runs), paragraph_style, std::move(format), extra_sets};
}

// An outline of one paragraph per stored text, each paragraph with `paragraph_format`, beside
// the styles the texts name.
ElementRevision revision_of(const std::vector<Stored>& texts, const Format& outline_format,
                            const std::vector<Format>& paragraph_formats) {
    ElementRevision b;
    std::vector<ExGuid> paragraphs;
    for (std::size_t n = 0; n < texts.size(); ++n) paragraphs.push_back(paragraph_id(n));
    // The outline lists its paragraphs by id before they are added further down.
    b.outline(OUTLINE, paragraphs).format = outline_format;
    b.add(BOLD, Kind::Style{}).format.edit().bold = true;
    // The same format as `BOLD` under another id: joining neighbouring runs must go by the format
    // and not by the style's id.
    b.add(BOLD_TOO, Kind::Style{}).format.edit().bold = true;
    b.add(ITALIC, Kind::Style{}).format.edit().italic = true;
    b.add(NAN_STYLE, Kind::Style{}).format.edit().space_before = std::numeric_limits<float>::quiet_NaN();
    b.add(NOTHING, Kind::Style{});
    b.add(NOT_A_STYLE, Kind::List{});
    for (std::size_t n = 0; n < texts.size(); ++n) {
        // Formats are handed out in rotation, so with three of them paragraph 3 gets the first
        // again. The list must not be empty, or the remainder divides by zero.
        b.paragraph(paragraph_id(n), {text_id(n)}).format =
            paragraph_formats[n % paragraph_formats.size()];
        Element& element = b.add(text_id(n), Kind::RichText{});
        auto& rich = *element.kind.get<Kind::RichText>();
        rich.text = texts[n].text;
        rich.runs = texts[n].runs;
        rich.paragraph_style = texts[n].paragraph_style;
        element.format = texts[n].format;
        // Entry 0 is the element's own set. With `extra_sets` 1 the size is 2, so a run's
        // `extra_set` of 1 finds an empty set; with 0 the size is 1 and an `extra_set` of 5 points
        // outside.
        element.extra.resize(1 + texts[n].extra_sets);
    }
    return b;
}

// What the text of rich text `text` under `handed` is, by the run resolver.
[[nodiscard]] std::expected<text::Paragraph, Error> expected_text(
    const document::Revision& revision, const ExGuid& text, const Format& handed) {
    // A refusal by the run resolver leaves the function here and becomes the error the page reader
    // must match.
    ASSIGN_OR_RETURN(auto runs, revision.text_runs(text));
    // Without runs there is no resolved format to take over, so the layers are built by hand: the
    // text's own format first, then its paragraph style, then what was handed down. An earlier
    // layer wins over a later one.
    if (runs.empty()) {
        const Element& element = revision.elements.at(text);
        Format base = *element.format;
        if (const auto& style = element.kind.get<Kind::RichText>()->paragraph_style) {
            // This lookup has no refusal of its own; a paragraph style that is missing must have
            // been refused by `text_runs` above.
            base = base.inherit(*revision.elements.at(*style).format);
        }
        return text::Paragraph::create("", base.inherit(handed));
    }
    std::vector<text::Run> pieces;
    for (const auto& resolved : runs) {
        // The handed-down format goes in before the runs are joined, so `from_runs` compares
        // complete formats.
        pieces.push_back(text::Run{std::string(resolved.text), resolved.format.inherit(handed)});
    }
    return text::Paragraph::from_runs(std::move(pieces));
}

struct Case {
    const char* name;
    Stored stored;
};

// The table does not mark which cases are refused; `expected_text` decides that for each one. A
// failed ASSERT ends the whole test, so the cases after it do not run.
TEST(ReadRichText, MakesWhatTheRunResolverMakes) {
    Format underline;
    underline.underline = true;
    Format red;
    red.color = 0xFF;
    // "aé€😀b": characters of one, two, three and four bytes; the last takes two UTF-16 units.
    const std::string mixed =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
        "b";
    const std::string long_ascii = "abcdefghijklmnopqrstuvwxyz";
    // Run bounds are in UTF-16 units while the text is stored as bytes. `mixed` has 1+2+3+4+1 = 11
    // bytes but 1+1+1+2+1 = 6 units, so a run over all of it is (0, 6), the emoji is units 3 to 5,
    // and a bound at 4 falls inside it.
    const std::vector<Case> cases = {
        {"no runs, no text", stored("", {})},
        {"no runs in a paragraph style and a format", stored("", {}, ITALIC, red)},
        {"one plain run", stored("plain", {run(0, 5)})},
        {"one styled run", stored("bold", {run(0, 4, BOLD)})},
        {"runs cut a long text at seven, eight and nine",
         stored(long_ascii, {run(0, 7, BOLD), run(7, 8), run(8, 9, ITALIC), run(9, 26, BOLD)})},
        {"runs end on every character of mixed widths",
         stored(mixed,
                {run(0, 1, BOLD), run(1, 2), run(2, 3, BOLD), run(3, 5, ITALIC), run(5, 6, BOLD)})},
        {"one run over mixed widths", stored(mixed, {run(0, 6, ITALIC)})},
        {"stray continuation bytes count one unit each", stored("\x80\x80"
                                                                "ab",
                                                                {run(0, 2), run(2, 4, BOLD)})},
        {"a lead byte cut short at the end", stored("ab\xF0", {run(0, 2), run(2, 4, BOLD)})},
        {"one style twice joins", stored("abcd", {run(0, 2, BOLD), run(2, 4, BOLD)})},
        {"two styles of one format join", stored("abcd", {run(0, 2, BOLD), run(2, 4, BOLD_TOO)})},
        {"a style setting nothing joins the plain run",
         stored("abcd", {run(0, 2), run(2, 4, NOTHING)})},
        {"a format holding NaN joins nothing, not even itself",
         stored("abcdef", {run(0, 2, NAN_STYLE), run(2, 4, NAN_STYLE), run(4, 6)})},
        {"empty runs first, between and last",
         stored("abcd", {run(0, 0, ITALIC), run(0, 2, BOLD), run(2, 2, ITALIC), run(2, 4),
                         run(4, 4, BOLD)})},
        {"only empty runs: the last format wins", stored("", {run(0, 0, BOLD), run(0, 0, ITALIC)})},
        {"runs over the text's paragraph style and format",
         stored("abcd", {run(0, 2, BOLD), run(2, 4)}, ITALIC, underline)},
        {"data outside the element's sets", stored("abcd", {run(0, 2, BOLD, 5), run(2, 4)})},
        {"data in an empty set",
         stored("abcd", {run(0, 2, BOLD, 1), run(2, 4, std::nullopt, 1)}, {}, {}, 1)},
        {"a gap between runs", stored("abcd", {run(0, 1), run(2, 4)})},
        {"a run ending before it starts", stored("abcd", {run(0, 2), run(2, 1)})},
        {"a run past the text", stored("abcd", {run(0, 5)})},
        {"a boundary inside a surrogate pair", stored(mixed, {run(0, 4), run(4, 6)})},
        {"runs short of the text", stored("abcd", {run(0, 3)})},
        {"text without runs", stored("abcd", {})},
        {"a run style that is not there", stored("abcd", {run(0, 4, ABSENT)})},
        {"a run style that is no style", stored("abcd", {run(0, 4, NOT_A_STYLE)})},
        {"a paragraph style that is no style", stored("abcd", {run(0, 4)}, NOT_A_STYLE)},
        {"a paragraph style that is not there, without runs", stored("", {}, ABSENT)},
    };
    Format outline_format;
    outline_format.font = std::string("a font name longer than the inline buffer");
    // Set to false rather than left unset, so a bold style has to override a value and not just
    // fill a gap.
    outline_format.bold = false;
    Format paragraph_format;
    // Set at the paragraph level only, so a reader that skipped this layer would lose it.
    paragraph_format.strike = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementRevision b = revision_of({c.stored}, outline_format, {paragraph_format});
        const document::Revision& revision = b.revision();
        const Element& outline = revision.elements.at(OUTLINE);
        // Fresh for each case, so one case cannot affect the next.
        Definitions definitions;
        Visited visited;
        // The reader gets the outline's format alone and must layer the paragraph's format over it
        // itself; the reference below is given the two already combined.
        const auto got =
            read_paragraphs(revision, outline, *outline.format, definitions, visited, 0);
        const auto want =
            expected_text(revision, text_id(0), paragraph_format.inherit(outline_format));
        // Where the reference refuses, there is no text to compare: the reader must refuse with an
        // equal error.
        if (!want) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), want.error());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        ASSERT_EQ(got->paragraphs.size(), 1u);
        const auto& text = std::get<TextObject>(got->paragraphs[0].content.value).text;
        // Compared as text: a format holding NaN equals no format, not even itself.
        EXPECT_EQ(text.debug(), want->debug());
    }
}

TEST(ReadRichText, EachParagraphLayersTheSameStylesOverItsOwnFormat) {
    // Paragraphs in a row name the same styles over different formats, then return to one met
    // before: what a style gives depends on the format under it.
    Format not_bold;
    not_bold.bold = false;
    Format italic;
    italic.italic = true;
    Format color;
    color.color = 0x00FF00;
    // The first run puts bold over the italic paragraph style, the second puts italic over italic.
    const Stored text = stored("abcd", {run(0, 2, BOLD), run(2, 4, ITALIC)}, ITALIC);
    const Stored plain = stored("ef", {run(0, 2)}, BOLD);
    // With the formats in rotation, texts 0 and 1 differ in format only, while 0 and 3 are the
    // same text over the same format with others read in between.
    const std::vector<Stored> texts = {text, text, plain, text, plain, text};
    const std::vector<Format> formats = {not_bold, italic, color};
    // The outline sets nothing, so each paragraph's own format is all that is handed down, and the
    // reference below needs no further layer.
    const ElementRevision b = revision_of(texts, Format{}, formats);
    const document::Revision& revision = b.revision();
    const Element& outline = revision.elements.at(OUTLINE);
    // One set of definitions serves all six paragraphs, which is what lets a result kept for one
    // format reach a paragraph with another.
    Definitions definitions;
    Visited visited;
    const auto got = read_paragraphs(revision, outline, *outline.format, definitions, visited, 0);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->paragraphs.size(), texts.size());
    for (std::size_t n = 0; n < texts.size(); ++n) {
        SCOPED_TRACE(n);
        const auto want = expected_text(revision, text_id(n), formats[n % formats.size()]);
        ASSERT_TRUE(want.has_value()) << want.error();
        EXPECT_EQ(std::get<TextObject>(got->paragraphs[n].content.value).text.debug(),
                  want->debug());
    }
}

}  // namespace
}  // namespace onestore::page

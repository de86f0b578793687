/*
 * Tests the editing of formatted paragraphs, whose text is UTF-8 and whose spans end at byte
 * offsets, while callers give positions in UTF-16 units. Small helpers build paragraphs either
 * through from_runs, which brings them to normal form, or span by span, so that an expected value
 * states its exact spans. The tests go from offset conversion through lookup, slicing and building
 * to apply, where each edit returns the replacement that undoes it. Projection then drops hidden
 * text and maps offsets both ways. Bad offsets come back as errors, whereas spans that do not fit
 * their text stop the program.
 */
#include "onestore/page/text/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace onestore::page::text {
namespace {

using document::Format;
using Kind = EditError::Kind;

Format named(const char* font) {
    Format f;
    f.font = font;
    return f;
}

// The three formats differ only in font, so spans of the same letter may merge and spans of
// different letters must stay apart.
const Format A = named("A");
const Format B = named("B");
const Format C = named("C");

// The format is taken by value, so the shared constants A, B and C keep their own setting.
Format hidden(Format f) {
    f.hidden = true;
    return f;
}

// Needed for a paragraph that is all hidden: its projection is empty but still has a format, the
// first span's with hidden set to false.
Format shown(Format f) {
    f.hidden = false;
    return f;
}

// Equal neighbours are merged and empty runs dropped here, so a test that needs an irregular list
// of spans has to use raw instead.
Paragraph paragraph(std::vector<Run> runs) {
    return Paragraph::from_runs(std::move(runs));
}

// Built span by span, as a stored form may be: empty spans and equal neighbours allowed.
Paragraph raw(std::string text, std::vector<Span> spans) {
    // A span stores only its end, in bytes from the start of the text; it begins where the one
    // before ends. Over "abcd", {{2, A}, {4, B}} gives A to "ab" and B to "cd". Nothing is checked
    // at this point, which lets the death tests build broken paragraphs.
    return Paragraph{std::move(text), std::move(spans)};
}

// One byte, four bytes (U+1F600), one byte.
const std::string SMILE =
    "a\xF0\x9F\x98\x80"
    "b";

TEST(EditErrorTest, MessagesAndNames) {
    struct Case {
        Kind kind;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {Kind::InvalidRange, "InvalidRange",
         "Text range is outside the paragraph or splits a surrogate pair"},
        {Kind::TextTooLong, "TextTooLong", "Text exceeds the UTF-16 offset range"},
        {Kind::InvalidStructure, "InvalidStructure",
         "This outline has duplicate objects or broken paragraph links"},
        {Kind::UnsupportedContent, "UnsupportedContent",
         "This paragraph contains content the text editor cannot edit"},
        {Kind::Identity, "Identity", "System random source failed"},
    };
    for (const auto& c : cases) {
        const EditError error{c.kind};
        EXPECT_EQ(error.debug(), c.name);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_NE(EditError{Kind::InvalidRange}, EditError{Kind::TextTooLong});
}

// A character of one to three bytes counts as one unit and one of four bytes as two, a surrogate
// pair. The last case has 2 + 4 + 3 = 9 bytes but 1 + 2 + 1 = 4 units.
TEST(Utf16LengthTest, CountsUnitsOverBytes) {
    struct Case {
        std::string text;
        std::uint64_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},          // é
        {"\xE2\x82\xAC", 1},      // €
        {"\xF0\x9F\x98\x80", 2},  // above U+FFFF
        {SMILE, 4},
        {"\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

// The offset counts UTF-16 units and the result counts bytes. In SMILE, offset 3 passes "a" (one
// unit, one byte) and the wide character (two units, four bytes), giving byte 5. The offset equal
// to the length is valid and gives the end of the text.
TEST(OffsetTest, ByteOffsetWalksCharacters) {
    struct Case {
        std::string text;
        std::uint32_t offset;
        std::optional<std::size_t> bytes;  // nothing: InvalidRange
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, std::nullopt},
        {SMILE, 0, 0},
        {SMILE, 1, 1},
        {SMILE, 2, std::nullopt},  // between the two units of U+1F600
        {SMILE, 3, 5},
        {SMILE, 4, 6},
        {SMILE, 5, std::nullopt},
        {"\xC3\xA9x", 1, 2},
        {"\xE2\x82\xAC", 1, 3},
    };
    for (const auto& c : cases) {
        const auto got = Paragraph::byte_offset(c.text, c.offset);
        if (c.bytes) {
            ASSERT_TRUE(got.has_value()) << c.text << " @" << c.offset;
            EXPECT_EQ(*got, *c.bytes) << c.text << " @" << c.offset;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text << " @" << c.offset;
            EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        }
    }
}

// Bytes 2 to 4 fall inside the four-byte character, which starts at byte 1, and 7 is past the six
// bytes of the text. The value 1 << 40 must be refused at full width: cut to 32 bits it would
// become 0, a valid offset.
TEST(OffsetTest, Utf16OffsetRefusesContinuationBytesAndOverruns) {
    struct Case {
        std::uint64_t bytes;
        std::optional<std::uint32_t> units;
    };
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, std::nullopt}, {3, std::nullopt},          {4, std::nullopt},
        {5, 3}, {6, 4}, {7, std::nullopt}, {1ull << 40, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = Paragraph::utf16_offset(SMILE, c.bytes);
        if (c.units) {
            ASSERT_TRUE(got.has_value()) << c.bytes;
            EXPECT_EQ(*got, *c.units) << c.bytes;
        } else {
            ASSERT_FALSE(got.has_value()) << c.bytes;
            EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        }
    }
}

TEST(OffsetTest, ConversionsAreInverseOnEveryBoundary) {
    const std::string text = "x\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\xF0\x9F\x98\x81y";
    for (std::uint32_t units = 0; units <= utf16_length(text); ++units) {
        const auto bytes = Paragraph::byte_offset(text, units);
        // Offsets 3 and 6 split the two surrogate pairs and have no byte offset. The other offsets
        // from 0 to 8 must come back unchanged.
        if (!bytes) continue;
        const auto back = Paragraph::utf16_offset(text, *bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, units);
    }
}

TEST(ParagraphTest, CreateGivesOneSpanOverTheText) {
    const auto p = Paragraph::create("hello", A);
    EXPECT_EQ(p, raw("hello", {{5, A}}));

    // An empty paragraph still has one span, ending at 0, so its format can be read and survives
    // an empty slice.
    const auto empty = Paragraph::create("", B);
    EXPECT_EQ(empty, raw("", {{0, B}}));
    ASSERT_TRUE(empty.format_at(0).has_value());
    EXPECT_EQ(empty.format_at(0)->get(), B);
    EXPECT_EQ(empty.slice(0, 0), empty);
}

// The tests below rely on this: a result equal to a raw paragraph has the same text and the same
// span ends and formats, not merely the same look.
TEST(ParagraphTest, EqualityComparesTextAndEverySpan) {
    EXPECT_EQ(raw("ab", {{1, A}, {2, B}}), raw("ab", {{1, A}, {2, B}}));
    EXPECT_NE(raw("ab", {{1, A}, {2, B}}), raw("ab", {{1, A}, {2, A}}));
    EXPECT_NE(raw("ab", {{1, A}, {2, B}}), raw("ab", {{2, B}}));
    EXPECT_NE(raw("ab", {{2, A}}), raw("ac", {{2, A}}));
}

// The format is that of the first span whose end is at or past the offset. Offset 2 therefore
// takes A, which ends there, and 3 takes B; offset 0 has nothing before it and takes the first
// span. The end of the text is valid, but 5 is not.
TEST(FormatAtTest, BoundariesTakeTheFormatBefore) {
    const auto p = paragraph({{"ab", A}, {"cd", B}});
    struct Case {
        std::uint32_t offset;
        std::optional<Format> format;
    };
    const Case cases[] = {
        {0, A}, {1, A}, {2, A}, {3, B}, {4, B}, {5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = p.format_at(c.offset);
        if (c.format) {
            ASSERT_TRUE(got.has_value()) << c.offset;
            EXPECT_EQ(got->get(), *c.format) << c.offset;
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        }
    }
    // A view into the paragraph, not a copy.
    EXPECT_EQ(&p.format_at(3)->get(), &*p.spans[1].format);
}

TEST(FormatAtTest, BisectionAgreesWithAWalkOverManySpans) {
    // Spans of one to three letters, with empty spans between some of them.
    std::vector<Span> spans;
    std::string text;
    // The text is plain ASCII, so unit offsets can be compared directly with the byte ends of the
    // spans. Each empty span shares its end with the span before it, giving a search several equal
    // ends to choose between.
    for (int i = 0; i < 60; ++i) {
        text.append(static_cast<std::size_t>(i % 3 + 1), 'x');
        spans.push_back(Span{text.size(), named(std::to_string(i).c_str())});
        if (i % 7 == 0) spans.push_back(Span{text.size(), named("empty")});
    }
    const auto p = raw(text, spans);
    for (std::uint32_t offset = 0; offset <= text.size(); ++offset) {
        // The plain walk defines the right answer: the first span that ends at or past the offset.
        // At a shared end this is the earlier span, not the empty one after it, so a bisection
        // that stops at just any equal end fails.
        const Span* expected = nullptr;
        for (const auto& span : spans) {
            if (span.end >= offset) {
                expected = &span;
                break;
            }
        }
        ASSERT_NE(expected, nullptr);
        const auto got = p.format_at(offset);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->get(), expected->format) << offset;
    }
}

TEST(FormatAtTest, SurrogateMiddleIsRefused) {
    const auto p = Paragraph::create(SMILE, A);
    EXPECT_EQ(p.format_at(2).error().kind, Kind::InvalidRange);
    EXPECT_EQ(p.format_at(3)->get(), A);
}

TEST(SliceTest, Ranges) {
    const auto p = paragraph({{"ab", A}, {"cd", B}});
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        std::optional<Paragraph> result;
    };
    // Ends are clipped to the range and counted from its start. For 1 to 3, A's end 2 becomes 1
    // and B's end 4 is cut to 3 and becomes 2. An empty range keeps one empty span, with the
    // format that format_at gives for that offset.
    const Case cases[] = {
        {"reversed", 3, 1, std::nullopt},
        {"beyond the end", 0, 5, std::nullopt},
        {"empty at a boundary takes the format before", 2, 2, raw("", {{0, A}})},
        {"empty at the start", 0, 0, raw("", {{0, A}})},
        {"empty at the end", 4, 4, raw("", {{0, B}})},
        {"across the seam", 1, 3, raw("bc", {{1, A}, {2, B}})},
        {"touching spans are left out", 2, 4, raw("cd", {{2, B}})},
        {"whole", 0, 4, p},
    };
    for (const auto& c : cases) {
        const auto got = p.slice(c.start, c.end);
        if (c.result) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, *c.result) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().kind, Kind::InvalidRange) << c.name;
        }
    }
}

TEST(SliceTest, EmptySpansInsideAreKeptAndAtTheEdgesDropped) {
    // Slicing does not bring spans to normal form. For 1 to 2, A and the empty C at 1 end where
    // the range starts, and the empty C at 2 starts where it ends, so only B is left. For 0 to 3
    // both empty spans lie inside and stay.
    const auto p = raw("abcd", {{1, A}, {1, C}, {2, B}, {2, C}, {4, A}});
    EXPECT_EQ(p.slice(0, 4), raw("abcd", {{1, A}, {1, C}, {2, B}, {2, C}, {4, A}}));
    EXPECT_EQ(p.slice(1, 2), raw("b", {{1, B}}));
    EXPECT_EQ(p.slice(0, 3), raw("abc", {{1, A}, {1, C}, {2, B}, {2, C}, {3, A}}));
}

// Both ends are checked: the first range ends between the surrogates and the second starts there.
// The range 1 to 3 takes the whole character.
TEST(SliceTest, SurrogateHalvesAreRefused) {
    const auto p = Paragraph::create(SMILE, A);
    EXPECT_EQ(p.slice(0, 2).error().kind, Kind::InvalidRange);
    EXPECT_EQ(p.slice(2, 4).error().kind, Kind::InvalidRange);
    EXPECT_EQ(p.slice(1, 3), Paragraph::create("\xF0\x9F\x98\x80", A));
}

TEST(FromRunsTest, NormalForm) {
    struct Case {
        const char* name;
        std::vector<text::Run> runs;
        Paragraph result;
    };
    // An empty run counts only when the whole text is empty, and then the last one gives the
    // format. Between two runs of A, an empty B disappears and lets them merge. Span ends are in
    // bytes even where the text is wide: two for the first character, then 2 + 4 = 6.
    const std::vector<Case> cases = {
        {"equal formats merge", {{"a", A}, {"b", A}}, raw("ab", {{2, A}})},
        {"different formats stay apart", {{"a", A}, {"b", B}}, raw("ab", {{1, A}, {2, B}})},
        {"an empty first run gives way", {{"", A}, {"x", B}}, raw("x", {{1, B}})},
        {"an empty first run of the same format", {{"", A}, {"x", A}}, raw("x", {{1, A}})},
        {"an empty run between equal formats", {{"x", A}, {"", B}, {"y", A}}, raw("xy", {{2, A}})},
        {"an empty last run is dropped", {{"x", A}, {"", B}}, raw("x", {{1, A}})},
        {"the latest empty run wins", {{"", A}, {"", B}}, raw("", {{0, B}})},
        {"no runs", {}, raw("", {{0, Format{}}})},
        {"a seam inside a character sequence",
         {{"\xC3\xA9", A}, {"\xF0\x9F\x98\x80", B}},
         raw("\xC3\xA9\xF0\x9F\x98\x80", {{2, A}, {6, B}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Paragraph::from_runs(std::span<const text::Run>{c.runs}), c.result) << c.name;
        // The overload that takes the runs by move may empty them, so it gets a copy and the table
        // entry stays whole. Both overloads must give the same paragraph.
        auto moved = c.runs;
        EXPECT_EQ(Paragraph::from_runs(std::move(moved)), c.result) << c.name;
    }
}

TEST(ApplyTest, ReplacesARangeAndReturnsItsInverse) {
    auto p = Paragraph::create("abc", A);
    // The inverse holds the text that was removed and the range that the new text now fills.
    // Applying it gives back "abc" and returns the replacement that puts X in again, so undo and
    // redo use the same call.
    const auto inverse = p.apply({Paragraph::create("X", A), 1, 2});
    ASSERT_TRUE(inverse.has_value());
    EXPECT_EQ(p, raw("aXc", {{3, A}}));
    EXPECT_EQ(*inverse, (TextReplacement{Paragraph::create("b", A), 1, 2}));

    const auto again = p.apply(*inverse);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(p, Paragraph::create("abc", A));
    EXPECT_EQ(*again, (TextReplacement{Paragraph::create("X", A), 1, 2}));
}

TEST(ApplyTest, EditsRoundTripThroughTheirInverse) {
    // In units the spans end at 2, 4 and 6, in bytes at 2, 6 and 8. The ranges below are in units
    // and the expected span ends in bytes.
    const auto original = paragraph({{"ab", A}, {"\xF0\x9F\x98\x80", B}, {"cd", C}});
    struct Case {
        const char* name;
        TextReplacement replacement;
        Paragraph result;
    };
    // Deleting 1 to 5 removes "b", the wide character and "c"; the format of the empty replacement
    // is lost because other text remains. Inserting z with format B at 2 joins the B span, whose
    // byte end goes from 6 to 7. Some literals are split after \x80 because a hex escape would
    // otherwise take in the letters c and d that follow.
    const std::vector<Case> cases = {
        {"insert at the start",
         {Paragraph::create("z", C), 0, 0},
         raw("zab\xF0\x9F\x98\x80"
             "cd",
             {{1, C}, {3, A}, {7, B}, {9, C}})},
        {"insert of an equal format merges",
         {Paragraph::create("z", B), 2, 2},
         raw("abz\xF0\x9F\x98\x80"
             "cd",
             {{2, A}, {7, B}, {9, C}})},
        {"delete across spans", {Paragraph::create("", A), 1, 5}, raw("ad", {{1, A}, {2, C}})},
        {"delete the wide character",
         {Paragraph::create("", A), 2, 4},
         raw("abcd", {{2, A}, {4, C}})},
        {"replace with several spans",
         {paragraph({{"1", C}, {"2", A}}), 4, 5},
         raw("ab\xF0\x9F\x98\x80"
             "12d",
             {{2, A}, {6, B}, {7, C}, {8, A}, {9, C}})},
        {"append at the end",
         {Paragraph::create("!", C), 6, 6},
         raw("ab\xF0\x9F\x98\x80"
             "cd!",
             {{2, A}, {6, B}, {9, C}})},
    };
    for (const auto& c : cases) {
        auto p = original;
        const auto inverse = p.apply(c.replacement);
        ASSERT_TRUE(inverse.has_value()) << c.name;
        EXPECT_EQ(p, c.result) << c.name;
        EXPECT_EQ(inverse->start, c.replacement.start) << c.name;
        // The inverse covers the inserted text as measured in UTF-16 units. After a pure deletion
        // that length is 0, so undoing it is an insertion at the start offset.
        EXPECT_EQ(inverse->end, c.replacement.start + utf16_length(c.replacement.paragraph.text))
            << c.name;
        ASSERT_TRUE(p.apply(*inverse).has_value()) << c.name;
        EXPECT_EQ(p, original) << c.name;
    }
}

// What the rebuilding operations promise: no empty span but the one of an empty paragraph, no
// equal neighbours, spans covering the text.
void expect_normal_form(const Paragraph& p) {
    // A fatal failure here leaves only this helper, not the calling test, but it keeps the code
    // below from indexing an empty list.
    ASSERT_FALSE(p.spans.empty()) << p;
    if (p.text.empty()) {
        EXPECT_EQ(p.spans.size(), 1u) << p;
        EXPECT_EQ(p.spans[0].end, 0u) << p;
        return;
    }
    // Holds the end of the span before. Requiring each end to be greater rules out empty spans,
    // and the comparison after the loop shows that the last span reaches the end of the text.
    std::uint64_t from = 0;
    for (std::size_t i = 0; i < p.spans.size(); ++i) {
        EXPECT_GT(p.spans[i].end, from) << p;
        // A span end must fall between characters; the conversion refuses a byte offset inside
        // one.
        EXPECT_TRUE(Paragraph::utf16_offset(p.text, p.spans[i].end).has_value()) << p;
        if (i > 0) {
            EXPECT_NE(p.spans[i].format, p.spans[i - 1].format) << p;
        }
        from = p.spans[i].end;
    }
    EXPECT_EQ(from, p.text.size()) << p;
}

TEST(ApplyTest, ManyEditsKeepNormalFormAndUndo) {
    // A fixed seed repeats the same edits on each run, so a reported step can be reached again.
    std::mt19937 random(20261216);
    const std::string pieces[] = {"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "xy", "\v", ""};
    const Format formats[] = {A, B, C};
    // The count must not be 0, as it is the divisor. The callers below pass fixed sizes or the
    // list of boundaries, which holds at least offset 0.
    const auto pick = [&random](std::size_t count) {
        return static_cast<std::size_t>(random() % count);
    };
    const auto some_paragraph = [&] {
        std::vector<text::Run> runs;
        for (std::size_t i = pick(4); i > 0; --i) {
            runs.push_back({pieces[pick(std::size(pieces))], formats[pick(std::size(formats))]});
        }
        // With no runs, from_runs would give the default format; this gives the empty paragraph
        // one of the three test formats instead.
        if (runs.empty()) return Paragraph::create("", formats[pick(std::size(formats))]);
        return Paragraph::from_runs(std::move(runs));
    };

    auto p = some_paragraph();
    for (int step = 0; step < 400; ++step) {
        // Offsets inside a surrogate pair are left out, so each range drawn from this list is
        // valid and apply has to succeed. Equal start and end are allowed and make the edit an
        // insertion.
        std::vector<std::uint32_t> boundaries;
        for (std::uint32_t at = 0; at <= utf16_length(p.text); ++at) {
            if (Paragraph::byte_offset(p.text, at)) boundaries.push_back(at);
        }
        auto start = boundaries[pick(boundaries.size())];
        auto end = boundaries[pick(boundaries.size())];
        if (end < start) std::swap(start, end);

        const auto before = p;
        const auto inverse = p.apply({some_paragraph(), start, end});
        ASSERT_TRUE(inverse.has_value()) << before << " " << start << ".." << end;
        expect_normal_form(p);

        // The undo runs on a copy, so the edits go on building on p. Exact equality can be asked
        // for because p was in normal form before the edit too.
        auto undone = p;
        ASSERT_TRUE(undone.apply(*inverse).has_value());
        EXPECT_EQ(undone, before) << "step " << step;
        // Keep texts short so that every range stays likely.
        if (utf16_length(p.text) > 40) p = some_paragraph();
    }
}

// With no text left, the empty span of the replacement is the only source of a format, so C stays.
// The inverse carries both old spans and covers 0 to 0, since nothing was inserted.
TEST(ApplyTest, DeletingEverythingKeepsTheReplacementsFormat) {
    auto p = paragraph({{"ab", A}, {"cd", B}});
    const auto inverse = p.apply({Paragraph::create("", C), 0, 4});
    ASSERT_TRUE(inverse.has_value());
    EXPECT_EQ(p, raw("", {{0, C}}));
    EXPECT_EQ(inverse->paragraph, paragraph({{"ab", A}, {"cd", B}}));
    EXPECT_EQ(inverse->end, 0u);
}

// The empty A span gives way to the typed text instead of staying in front of it. The inverse
// keeps that empty span, so undoing the typing also brings back format A.
TEST(ApplyTest, TypingIntoAnEmptyParagraph) {
    auto p = Paragraph::create("", A);
    const auto inverse = p.apply({Paragraph::create("hi", B), 0, 0});
    ASSERT_TRUE(inverse.has_value());
    EXPECT_EQ(p, raw("hi", {{2, B}}));
    EXPECT_EQ(*inverse, (TextReplacement{Paragraph::create("", A), 0, 2}));
}

TEST(ApplyTest, FailuresLeaveTheParagraphUnchanged) {
    const auto original = Paragraph::create(SMILE, A);
    // The text is four units long. In turn the ranges are reversed, end past the text, start
    // inside the surrogate pair, and lie wholly outside although empty. The range has to be
    // checked before text or spans change, or an error would leave half an edit.
    const TextReplacement bad[] = {
        {Paragraph::create("x", B), 3, 1},
        {Paragraph::create("x", B), 0, 5},
        {Paragraph::create("x", B), 2, 3},
        {Paragraph::create("x", B), 5, 5},
    };
    for (const auto& replacement : bad) {
        auto p = original;
        const auto got = p.apply(replacement);
        ASSERT_FALSE(got.has_value()) << replacement;
        EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        EXPECT_EQ(p, original);
    }
}

TEST(AppendTest, MergesEqualFormatsAtTheSeam) {
    auto p = paragraph({{"ab", A}, {"cd", B}});
    const auto inverse = p.append(Paragraph::create("ef", B));
    ASSERT_TRUE(inverse.has_value());
    EXPECT_EQ(p, raw("abcdef", {{2, A}, {6, B}}));
    // Appending acts as a replacement at 4 to 4. The text removed is empty but carries B, the
    // format just before that offset, and the inverse range 4 to 6 covers the appended "ef".
    EXPECT_EQ(*inverse, (TextReplacement{raw("", {{0, B}}), 4, 6}));

    ASSERT_TRUE(p.append(Paragraph::create("g", A)).has_value());
    EXPECT_EQ(p, raw("abcdefg", {{2, A}, {6, B}, {7, A}}));
}

TEST(ProjectTest, HiddenTextIsLeftOut) {
    const auto p = paragraph({{"a", A}, {"HID", hidden(A)}, {"b", A}});
    const auto projection = p.project();
    ASSERT_TRUE(projection.has_value());
    EXPECT_EQ(projection->visible, raw("ab", {{2, A}}));
    // Each mapped span gives the visible start and end and the source start, in units. The second
    // "b" is visible at 1 to 2 and sits at 4 in the source. The map keeps two entries although the
    // visible text has merged into one A span, because the hidden text breaks the source there.
    EXPECT_EQ(projection->spans, (std::vector<ProjectedSpan>{{0, 1, 0}, {1, 2, 4}}));
    EXPECT_EQ(projection->source_length, 5u);

    struct SourceCase {
        std::uint32_t visible;
        bool after;
        std::optional<std::uint32_t> source;
    };
    // Visible offset 1 stands for both sides of the hidden text: after picks 4, behind it, and
    // otherwise the answer is 1, in front of it. At 0 and 2 nothing is hidden, so the flag makes
    // no difference.
    const SourceCase to_source[] = {
        {0, true, 0},  {0, false, 0},           {1, true, 4}, {1, false, 1}, {2, true, 5},
        {2, false, 5}, {3, true, std::nullopt},
    };
    for (const auto& c : to_source) {
        const auto got = projection->source_offset(c.visible, c.after);
        if (c.source) {
            ASSERT_TRUE(got.has_value()) << c.visible << " " << c.after;
            EXPECT_EQ(*got, *c.source) << c.visible << " " << c.after;
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        }
    }

    struct VisibleCase {
        std::uint32_t source;
        std::optional<std::uint32_t> visible;
    };
    // Source offsets 1 to 4, from one edge of the hidden text to the other, all fall on visible
    // offset 1. The source length 5 is a valid offset and 6 is not.
    const VisibleCase to_visible[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, std::nullopt},
    };
    for (const auto& c : to_visible) {
        const auto got = projection->visible_offset(c.source);
        if (c.visible) {
            ASSERT_TRUE(got.has_value()) << c.source;
            EXPECT_EQ(*got, *c.visible) << c.source;
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, Kind::InvalidRange);
        }
    }
}

TEST(ProjectTest, Shapes) {
    struct Case {
        const char* name;
        Paragraph paragraph;
        Paragraph visible;
        std::vector<ProjectedSpan> spans;
        std::uint32_t source_length;
    };
    // Mapped spans follow runs of visible source, not formats: A and B side by side share one
    // entry, while the visible paragraph keeps both spans. A vertical tab and the line feed shown
    // for it are one unit each, so offsets stay in step. The leading wide character takes two
    // units, which puts "x" at source 2. Empty spans, hidden or not, break nothing.
    const std::vector<Case> cases = {
        {"all hidden",
         paragraph({{"xy", hidden(B)}, {"z", hidden(C)}}),
         raw("", {{0, shown(B)}}),
         {},
         3},
        {"vertical tab shown as line feed",
         paragraph({{"a\vb", A}}),
         raw("a\nb", {{3, A}}),
         {{0, 3, 0}},
         3},
        {"neighbouring visible spans are one mapped span",
         paragraph({{"ab", A}, {"cd", B}}),
         raw("abcd", {{2, A}, {4, B}}),
         {{0, 4, 0}},
         4},
        {"leading hidden text",
         paragraph({{"\xF0\x9F\x98\x80", hidden(A)}, {"x", A}}),
         raw("x", {{1, A}}),
         {{0, 1, 2}},
         3},
        {"empty spans map nothing",
         raw("ab", {{1, A}, {1, B}, {1, hidden(C)}, {2, A}}),
         raw("ab", {{2, A}}),
         {{0, 2, 0}},
         2},
        {"empty paragraph", Paragraph::create("", A), raw("", {{0, A}}), {}, 0},
    };
    for (const auto& c : cases) {
        const auto got = c.paragraph.project();
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->visible, c.visible) << c.name;
        EXPECT_EQ(got->spans, c.spans) << c.name;
        EXPECT_EQ(got->source_length, c.source_length) << c.name;
    }
}

// There are no mapped spans to search here, so the one visible offset has to stand for the whole
// source: its end, 3, with after set and its start, 0, without.
TEST(ProjectTest, AllHiddenMapsEverythingToTheEdges) {
    const auto projection = paragraph({{"xyz", hidden(A)}}).project();
    ASSERT_TRUE(projection.has_value());
    EXPECT_EQ(projection->source_offset(0, true), 3u);
    EXPECT_EQ(projection->source_offset(0, false), 0u);
    EXPECT_EQ(projection->visible_offset(2), 0u);
    EXPECT_EQ(projection->visible_offset(3), 0u);
}

// The hidden "h" moves the source one unit ahead of the visible text. The wide character covers
// visible 1 to 3 and source 2 to 4, so its middle is 2 on one side and 3 on the other, and each is
// refused in its own direction.
TEST(ProjectTest, OffsetsInsideAWideCharacterAreRefused) {
    const auto projection = paragraph({{"h", hidden(A)}, {SMILE, A}}).project();
    ASSERT_TRUE(projection.has_value());
    EXPECT_EQ(projection->source_offset(2, true).error().kind, Kind::InvalidRange);
    EXPECT_EQ(projection->source_offset(3, true), 4u);
    EXPECT_EQ(projection->visible_offset(3).error().kind, Kind::InvalidRange);
    EXPECT_EQ(projection->visible_offset(4), 3u);
}

TEST(DebugTest, NamesTypesAndFields) {
    // The quote and the line feed must come out escaped. The format's part of the expected text is
    // taken from its own debug(), so a new field in Format does not break this test.
    const auto p = raw("a\"\n", {{3, Format{}}});
    EXPECT_EQ(p.debug(), "Paragraph { text: \"a\\\"\\n\", spans: [Span { end: 3, format: " +
                             Format{}.debug() + " }] }");
    EXPECT_EQ((ProjectedSpan{1, 2, 3}).debug(),
              "ProjectedSpan { visible_start: 1, visible_end: 2, source_start: 3 }");
    EXPECT_EQ((TextReplacement{Paragraph::create("", Format{}), 4, 5}).debug(),
              "TextReplacement { paragraph: Paragraph { text: \"\", spans: [Span { end: 0, "
              "format: " +
                  Format{}.debug() + " }] }, start: 4, end: 5 }");
}

// Each statement runs in a child process that must die with a message matching the pattern. Unlike
// a bad offset, which returns an EditError, spans that do not fit their text break a precondition
// of the paragraph itself.
TEST(TextDeathTest, BrokenSpansStopTheProgram) {
    EXPECT_DEATH((void)raw("ab", {}).format_at(1), "cover its text");
    // The only span ends at 1, so no span ends at or past offset 2.
    EXPECT_DEATH((void)raw("ab", {{1, A}}).format_at(2), "cover its text");
    EXPECT_DEATH((void)raw("ab", {}).project(), "at least one span");
    EXPECT_DEATH((void)raw("ab", {{3, A}}).project(), "within its text");
    EXPECT_DEATH((void)raw("ab", {{2, A}, {1, B}}).project(), "never decrease");
    // Byte 2 lies inside the four-byte character that fills bytes 1 to 4, so a span may not end
    // there even though the ends rise and reach the end of the text.
    EXPECT_DEATH((void)raw(SMILE, {{2, A}, {6, B}}).project(), "character boundaries");
    // The paragraph being edited is sound here; the replacement is not, as its span covers one
    // byte of three. Apply has to check the incoming spans as well as the range.
    const auto apply_uncovered = [] {
        auto p = Paragraph::create("ab", A);
        (void)p.apply(TextReplacement{raw("xyz", {{1, B}}), 0, 0});
    };
    EXPECT_DEATH(apply_uncovered(), "cover its text");
}

}  // namespace
}  // namespace onestore::page::text

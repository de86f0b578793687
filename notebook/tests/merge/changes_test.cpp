#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "notebook/merge/changes.hpp"
#include "notebook/tests/merge/built_pages.hpp"

namespace notebook::merge {

namespace {

using namespace testing;
namespace page = onestore::page;
using onestore::document::Format;
using Regions = std::vector<Region>;

page::text::Paragraph bold_middle(const std::string& before, const std::string& middle,
                                  const std::string& after) {
    Format bold;
    bold.bold = true;
    const std::vector<page::text::Run> runs{{before, {}}, {middle, bold}, {after, {}}};
    return page::text::Paragraph::from_runs(runs);
}

TEST(MergeChanges, UnitsCarryTheirSpansFormat) {
    const auto text = bold_middle("a", "\xC3\xA9\xF0\x9F\x98\x80", "z");
    const auto got = units(text);
    ASSERT_EQ(got.size(), 4U);
    EXPECT_EQ(got[0].character, U'a');
    EXPECT_EQ(got[1].character, U'\u00E9');
    EXPECT_EQ(got[2].character, U'\U0001F600');
    EXPECT_EQ(got[2].width(), 2U);
    EXPECT_EQ(got[1].width(), 1U);
    EXPECT_FALSE(got[0].format.bold.has_value());
    EXPECT_EQ(got[1].format.bold, true);
    EXPECT_EQ(got[2].format.bold, true);
    EXPECT_FALSE(got[3].format.bold.has_value());

    // Characters past the last span take the default format.
    page::text::Paragraph short_spans = bold_middle("", "ab", "");
    short_spans.text += "cd";
    const auto past = units(short_spans);
    ASSERT_EQ(past.size(), 4U);
    EXPECT_EQ(past[1].format.bold, true);
    EXPECT_EQ(past[2].format, Format{});
}

TEST(MergeChanges, Between) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        const char* name;
        page::text::Paragraph old;
        page::text::Paragraph new_;
        Regions expected;
    };
    for (const auto& c : std::vector<Case>{
             {"replacement", plain("abcdef"), plain("abXYef"), {{0, 2, 4}}},
             {"insertion", plain("abc"), plain("abXc"), {{1, 2, 2}}},
             {"deletion", plain("abc"), plain("ac"), {{-1, 1, 2}}},
             {"identical", plain("same"), plain("same"), {}},
             {"both empty", plain(""), plain(""), {}},
             {"from nothing", plain(""), plain("ab"), {{2, 0, 0}}},
             {"to nothing", plain("ab"), plain(""), {{-2, 0, 2}}},
             {"two places", plain("a-b-c"), plain("aXb-cY"), {{0, 1, 2}, {1, 5, 5}}},
             {"a wide character before shifts by two",
              plain(emoji + "abc"),
              plain(emoji + "aXc"),
              {{0, 3, 4}}},
             {"a wide character removed", plain("a" + emoji + "b"), plain("ab"), {{-2, 1, 3}}},
             {"a wide character for a narrow one",
              plain("abc"),
              plain("a" + emoji + "c"),
              {{1, 1, 2}}},
             {"formatting alone",
              plain("one two three"),
              bold_middle("one ", "two", " three"),
              {{0, 4, 7}}},
             // Of two equally long matchings the one that passes over the old character first.
             {"swapped", plain("ab"), plain("ba"), {{-1, 0, 1}, {1, 2, 2}}},
             // The suffix never reaches into the prefix: "aa" to "aaa" is one insertion at 2.
             {"repeated characters", plain("aa"), plain("aaa"), {{1, 2, 2}}},
         }) {
        EXPECT_EQ(Changes::between(c.old, c.new_).regions, c.expected) << c.name;
    }
}

// The middles are matched only up to 4,000,000 cells; past that they are one region.
TEST(MergeChanges, LongMiddlesBecomeOneRegion) {
    const auto text = [](char edge, std::size_t inner) {
        return plain("<" + std::string(1, edge) + std::string(inner, 'a') + std::string(1, edge) +
                     ">");
    };
    // 2,000 by 2,000: matched, the common run of a's kept.
    EXPECT_EQ(Changes::between(text('b', 1998), text('c', 1998)).regions,
              (Regions{{0, 1, 2}, {0, 2000, 2001}}));
    // 2,001 by 2,000 (4,002,000 cells): one region over both middles.
    EXPECT_EQ(Changes::between(text('b', 1999), text('c', 1998)).regions, (Regions{{-1, 1, 2002}}));
}

// The largest table the matching fills still gives regions, not one region over everything.
// Its speed is BM_ChangesBetweenLargestMatching's to measure.
TEST(MergeChanges, TheLargestMatchingTilesTheOldText) {
    std::string a, b;
    // First and last characters differ, so nothing is trimmed: 2,000 by 2,000.
    for (int i = 0; i < 2000; ++i) {
        a.push_back(static_cast<char>('a' + i % 7));
        b.push_back(static_cast<char>('b' + i % 5));
    }
    const Changes changes = Changes::between(plain(a), plain(b));
    // The regions tile the old text in order and account for the length difference.
    std::int64_t delta = 0;
    std::uint32_t last = 0;
    for (const auto& region : changes.regions) {
        EXPECT_LE(last, region.start);
        EXPECT_LE(region.start, region.end);
        last = region.end;
        delta += region.delta;
    }
    EXPECT_EQ(delta, 0);
    EXPECT_GT(changes.regions.size(), 1U);
}

TEST(MergeChanges, Map) {
    using Range = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const Changes inserted{{{1, 2, 2}}};
    const Changes deleted{{{-1, 1, 2}}};
    const Changes replaced{{{0, 7, 9}}};
    const Changes grown{{{10, 0, 0}}};
    const Changes shrunk{{{-5, 0, 5}}};
    const Changes none;
    struct Case {
        const char* name;
        const Changes& changes;
        std::uint32_t start;
        std::uint32_t end;
        Range expected;
    };
    const std::uint32_t top = 4'294'967'295U;
    for (const auto& c : std::vector<Case>{
             {"caret at an insertion", inserted, 2, 2, std::nullopt},
             {"range before an insertion", inserted, 0, 2, std::pair{0U, 2U}},
             {"range after an insertion", inserted, 2, 3, std::pair{3U, 4U}},
             {"caret before a deletion", deleted, 0, 0, std::pair{0U, 0U}},
             {"caret after a deletion", deleted, 3, 3, std::pair{2U, 2U}},
             {"caret at a deletion's end", deleted, 2, 2, std::nullopt},
             {"caret at a deletion's start", deleted, 1, 1, std::nullopt},
             {"range touching the start", replaced, 5, 7, std::pair{5U, 7U}},
             {"range touching the end", replaced, 9, 10, std::pair{9U, 10U}},
             {"range overlapping", replaced, 8, 10, std::nullopt},
             {"range around", replaced, 6, 10, std::nullopt},
             {"range inside", replaced, 7, 8, std::nullopt},
             {"no changes", none, 3, 4, std::pair{3U, 4U}},
             {"past the 32-bit offsets", grown, top - 5, top, std::nullopt},
             {"moved back", shrunk, 10, 12, std::pair{5U, 7U}},
         }) {
        EXPECT_EQ(c.changes.map(c.start, c.end), c.expected) << c.name;
    }
}

TEST(MergeChanges, Split) {
    Changes changes{{{1, 2, 2}, {0, 7, 9}}};
    EXPECT_EQ(changes.split(5).regions, (Regions{{0, 2, 4}}));
    EXPECT_EQ(changes.regions, (Regions{{1, 2, 2}}));

    // A region ending at the cut stays; one starting there moves on.
    Changes edges{{{2, 3, 5}, {-1, 5, 6}}};
    EXPECT_EQ(edges.split(5).regions, (Regions{{-1, 0, 1}}));
    EXPECT_EQ(edges.regions, (Regions{{2, 3, 5}}));

    Changes none;
    EXPECT_TRUE(none.split(0).regions.empty());
}

// A text edit carried through the change set lands where the same edit made on the new text
// lands: the sense the rebase relies on.
TEST(MergeChanges, MappedRangesHoldTheSameCharacters) {
    const std::string old = "The quick brown fox jumps over the lazy dog";
    const std::string now = "The slow brown fox leaps over the lazy cat";
    const Changes changes = Changes::between(plain(old), plain(now));
    for (const auto& word : {"The ", "brown fox", "over the lazy"}) {
        const auto at = static_cast<std::uint32_t>(old.find(word));
        const auto mapped =
            changes.map(at, at + static_cast<std::uint32_t>(std::string(word).size()));
        ASSERT_TRUE(mapped.has_value()) << word;
        EXPECT_EQ(now.substr(mapped->first, mapped->second - mapped->first), word);
    }
    for (const auto& word : {"quick", "jumps", "dog"}) {
        const auto at = static_cast<std::uint32_t>(old.find(word));
        EXPECT_FALSE(changes.map(at, at + 1).has_value()) << word;
    }
}

}  // namespace
}  // namespace notebook::merge

namespace notebook::merge {
namespace {

// One UTF-16 code unit of a text with the character and format it belongs to.
struct CodeUnit {
    char32_t character;
    std::uint32_t half;
    const onestore::document::Format* format;
    friend bool operator==(const CodeUnit& a, const CodeUnit& b) {
        return a.character == b.character && a.half == b.half && *a.format == *b.format;
    }
};

std::vector<CodeUnit> code_units(const std::vector<Unit>& text) {
    std::vector<CodeUnit> out;
    for (const auto& unit : text) {
        for (std::uint32_t half = 0; half < unit.width(); ++half) {
            out.push_back(CodeUnit{unit.character, half, &unit.format});
        }
    }
    return out;
}

// Whatever lies outside the regions is the same in both texts, shifted by the deltas before it,
// and every region changes something.
void expect_regions_explain(const page::text::Paragraph& old, const page::text::Paragraph& now,
                            const Changes& changes) {
    const auto old_units = units(old);
    const auto new_units = units(now);
    const auto a = code_units(old_units);
    const auto b = code_units(new_units);
    std::size_t old_at = 0;
    std::size_t new_at = 0;
    const auto same_run = [&](std::size_t length) {
        ASSERT_LE(old_at + length, a.size());
        ASSERT_LE(new_at + length, b.size());
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_TRUE(a[old_at + i] == b[new_at + i]) << "at old offset " << old_at + i;
        }
    };
    for (const auto& region : changes.regions) {
        ASSERT_LE(old_at, region.start);
        ASSERT_LE(region.start, region.end);
        ASSERT_FALSE(region.start == region.end && region.delta == 0) << region;
        ASSERT_NO_FATAL_FAILURE(same_run(region.start - old_at));
        new_at += region.start - old_at;
        const std::int64_t replacement =
            static_cast<std::int64_t>(region.end - region.start) + region.delta;
        ASSERT_GE(replacement, 0) << region;
        new_at += static_cast<std::size_t>(replacement);
        old_at = region.end;
    }
    ASSERT_EQ(a.size() - old_at, b.size() - new_at);
    ASSERT_NO_FATAL_FAILURE(same_run(a.size() - old_at));
}

// Neighbouring paragraphs of real pages as the old and the new text: real words, formats and
// characters outside the Basic Multilingual Plane, edited beyond recognition.
TEST(MergeChanges, RealTextsAreExplainedByTheirRegions) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t pairs = 0;
    for (const char* name : {"long-text.one", "pictures-and-ink.one", "tables.one"}) {
        for (const auto& [space, p] : real_pages(name)) {
            std::vector<const page::text::Paragraph*> texts;
            for (const auto& object : p.objects) {
                const auto* o = std::get_if<page::Outline>(&object.value);
                if (o == nullptr) continue;
                for (const auto& each : o->paragraphs) {
                    if (const auto* text = each.content.get_if<page::TextObject>()) {
                        texts.push_back(&text->text);
                    }
                }
            }
            for (std::size_t i = 1; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(name) + " " + space.to_string() + " paragraph " +
                             std::to_string(i));
                ++pairs;
                ASSERT_NO_FATAL_FAILURE(expect_regions_explain(
                    *texts[i - 1], *texts[i], Changes::between(*texts[i - 1], *texts[i])));
                ASSERT_TRUE(Changes::between(*texts[i], *texts[i]).regions.empty());
            }
        }
    }
    EXPECT_GT(pairs, 1000U);
}

}  // namespace
}  // namespace notebook::merge

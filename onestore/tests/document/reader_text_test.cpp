/*
 * Checks how the element reader turns stored properties into rich text, lists, paragraphs, styles
 * and tag definitions. Tables of cases pair a property list, and the object ids it refers to, with
 * either the expected element or the expected error. Each case builds a fresh Objects, reads one
 * object through it and inspects the result. Besides the decoded kind, the tests look at the
 * element's extra, the sets of properties the reader did not consume. Set 0 belongs to the object
 * itself and later sets to its nested property sets, so their order matters to whatever stores an
 * index into them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/tests/document/reader_fixture.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document::reader_test {
namespace {

namespace property = store::property;

using store::Error;

namespace object_kind = store::object_kind;

// Packs the boundaries one after another as 32-bit values, so {1, 2} becomes 8 bytes. An empty
// list still yields the property, with no bytes in it, which is a different input from leaving the
// property out.
Prop run_index(const std::vector<std::uint32_t>& boundaries) {
    PropertyBytes bytes;
    for (const auto b : boundaries) append_u32(bytes, b);
    return pbytes(property::TEXT_RUN_INDEX, bytes);
}

// Builds expected runs that carry offsets only, with format and data left empty, for cases that
// store neither. Offsets count UTF-16 units, not bytes of the UTF-8 text: U+1F600 alone spans {0,
// 2} although its text is four bytes long.
std::vector<TextRun> spans(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    std::vector<TextRun> runs;
    for (const auto& [start, end] : ranges) runs.push_back(TextRun{start, end, {}, {}});
    return runs;
}

// Gives null both when the read was refused and when the element is of another kind, so one null
// check covers both. The pointer looks into the element and must not outlive it.
const Kind::RichText* rich(const std::expected<Element, Error>& element) {
    return element ? element->kind.get<Kind::RichText>() : nullptr;
}

struct RunCase {
    const char* name;
    std::vector<Prop> props;
    // The text and its runs, or the refusal.
    std::string text;
    std::vector<TextRun> runs;
    // When set, only the error is compared, and the text and runs of the case are ignored.
    std::optional<store::Kind> error;
};

TEST(RichTextReader, CutsTheTextIntoRunsAtTheStoredBoundaries) {
    // One stored byte, which becomes two bytes of UTF-8 but still counts as one unit, hence the
    // run {0, 1}.
    const std::vector<std::uint8_t> e_acute{0xE9};
    // Three bytes cannot be divided into 4-byte boundaries, so an index of this size is refused
    // for its length.
    const std::vector<std::uint8_t> three(3);
    // The high surrogate is the last unit, with no low surrogate to follow it. The units go in as
    // raw bytes.
    const std::vector<std::uint8_t> lone_high = utf16(u"a\xD800");
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // N boundaries cut the text into N + 1 runs, the last ending at the end of the text. With "ab"
    // and {1, 2} the runs are 0-1, 1-2 and an empty 2-2, so a boundary may equal the length but
    // not pass it. In "a", U+1F600, "b" the pair fills units 1 and 2: boundaries 1 and 3 lie
    // around it, while 2 falls between its halves and is refused.
    const RunCase cases[] = {
        {"no index", {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc")}, "abc", spans({{0, 3}}), {}},
        {"empty index",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), run_index({})},
         "abc",
         spans({{0, 3}}),
         {}},
        {"two boundaries",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"ab"), run_index({1, 2})},
         "ab",
         spans({{0, 1}, {1, 2}, {2, 2}}),
         {}},
        {"equal boundaries give empty runs",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"ab"), run_index({1, 1})},
         "ab",
         spans({{0, 1}, {1, 1}, {1, 2}}),
         {}},
        {"no text", {}, "", spans({{0, 0}}), {}},
        {"no text, boundary 0", {run_index({0})}, "", spans({{0, 0}, {0, 0}}), {}},
        {"extended ASCII",
         {pbytes(property::TEXT_EXTENDED_ASCII, e_acute)},
         "\xC3\xA9",
         spans({{0, 1}}),
         {}},
        {"Unicode text wins over extended ASCII",
         {pbytes(property::TEXT_EXTENDED_ASCII, e_acute),
          ptext(property::RICH_EDIT_TEXT_UNICODE, u"xy")},
         "xy",
         spans({{0, 2}}),
         {}},
        {"boundaries around a pair",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"\U0001F600"), run_index({0, 2})},
         grin,
         spans({{0, 0}, {0, 2}, {2, 2}}),
         {}},
        {"boundaries between characters",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"a\U0001F600b"), run_index({1, 3})},
         "a" + grin + "b",
         spans({{0, 1}, {1, 3}, {3, 4}}),
         {}},
        {"boundary inside a pair",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"\U0001F600"), run_index({1})},
         "",
         {},
         store::ModelKind::TextRunBoundarySplitsASurrogatePair},
        {"boundary inside a later pair",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"a\U0001F600b"), run_index({1, 2})},
         "",
         {},
         store::ModelKind::TextRunBoundarySplitsASurrogatePair},
        {"decreasing boundaries",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), run_index({2, 1})},
         "",
         {},
         store::ModelKind::TextRunIndicesExceedTextOrAreOutOfOrder},
        {"boundary past the text",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), run_index({5})},
         "",
         {},
         store::ModelKind::TextRunIndicesExceedTextOrAreOutOfOrder},
        {"index of 3 bytes",
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), pbytes(property::TEXT_RUN_INDEX, three)},
         "",
         {},
         store::ModelKind::TextRunIndexHasAnInvalidLength},
        {"unpaired surrogate",
         {pbytes(property::RICH_EDIT_TEXT_UNICODE, lone_high)},
         "",
         {},
         store::ModelKind::InvalidUtf16DocumentString},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(object_kind::RICH_TEXT, {}, c.props);
        if (c.error) {
            ASSERT_FALSE(element.has_value()) << c.name;
            // The second member of the error is pinned too: it must be 0 for these objects.
            EXPECT_EQ(element.error(), (Error{*c.error, 0})) << c.name;
            continue;
        }
        const auto* text = rich(element);
        // Ends the whole test on failure, because the lines below dereference the pointer.
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(text->text, c.text) << c.name;
        EXPECT_EQ(text->runs, c.runs) << c.name;
        EXPECT_FALSE(text->boilerplate) << c.name;
        // Both texts are consumed, whichever counts.
        EXPECT_EQ(element->extra, Remainder{{}}) << c.name;
    }
}

// Formats and data sets are matched to runs by position. The boundaries {1, 2} give three runs of
// "abc", so three of each are supplied.
TEST(RichTextReader, PairsRunsWithFormatsAndData) {
    // Three note tags fill sets 1 to 3, so the run data lands in sets 4 to 6.
    std::vector<std::vector<Prop>> tags(3, std::vector<Prop>{p16(0x10003470, 0)});
    // The middle set is empty on purpose: it must still take up a place, or the third run would
    // point at the wrong set.
    const std::vector<std::vector<Prop>> data{{p32(0x14009999, 1)}, {}, {pflag(0x08009998, true)}};
    Objects made;
    // The reference properties hold no ids themselves but draw them from the object list in
    // property order. The three formats take (1, 1) to (1, 3) and the paragraph style takes the
    // next, (2, 0), so reordering either list changes what each property refers to.
    auto element = made.read(
        object_kind::RICH_TEXT, objects_only({cid(1, 1), cid(1, 2), cid(1, 3), cid(2, 0)}),
        {psets(0x40003489, tags), ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"),
         run_index({1, 2}), prefs(property::TEXT_RUN_FORMATTING, 3),
         psets(property::TEXT_RUN_DATA, data), pref(property::PARAGRAPH_STYLE)});
    const auto* text = rich(element);
    ASSERT_NE(text, nullptr) << (element ? "not rich text" : element.error().to_string());
    // The last number of each run is an index into the element's extra: set 0 is the object's own,
    // the three tags take 1 to 3, and run i finds its data at 4 + i.
    EXPECT_EQ(text->runs, (std::vector<TextRun>{
                              {0, 1, ex(1, 1), 4}, {1, 2, ex(1, 2), 5}, {2, 3, ex(1, 3), 6}}));
    EXPECT_EQ(text->paragraph_style, ex(2, 0));
    // The data sets stay where they are, for the runs to find.
    ASSERT_EQ(element->extra.size(), 7u);
    EXPECT_TRUE(element->extra[0].empty());
    ASSERT_EQ(element->extra[4].size(), 1u);
    EXPECT_EQ(element->extra[4][0].id, 0x14009999u);
    EXPECT_TRUE(element->extra[5].empty());
    ASSERT_EQ(element->extra[6].size(), 1u);
    // A flag keeps its value in the top bit of its id, so 0x08009998 stored as true reads back as
    // 0x88009998.
    EXPECT_EQ(element->extra[6][0].id, 0x88009998u);
}

TEST(RichTextReader, RefusesFormatsAndDataThatDoNotMatchTheRuns) {
    struct Case {
        const char* name;
        Streams streams;
        std::vector<Prop> props;
        store::Kind error;
    };
    // A property that is present must have exactly one entry per run. Data with zero sets is
    // therefore refused even for a single run, while leaving the property out is accepted, as the
    // run-cutting cases show. Cases with two faults fix which of them is reported.
    const Case cases[] = {
        {"two formats for three runs",
         objects_only({cid(1, 0), cid(1, 1)}),
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), run_index({1, 2}),
          prefs(property::TEXT_RUN_FORMATTING, 2)},
         store::ModelKind::TextRunIndicesAndFormatsDisagree},
        {"two data sets for three runs",
         {},
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), run_index({1, 2}),
          psets(property::TEXT_RUN_DATA, {{}, {}})},
         store::ModelKind::TextRunIndicesAndDataDisagree},
        {"no data sets for one run",
         {},
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"abc"), psets(property::TEXT_RUN_DATA, {})},
         store::ModelKind::TextRunIndicesAndDataDisagree},
        // The format count is checked before the data count.
        {"formats and data both wrong",
         objects_only({cid(1, 0), cid(1, 1)}),
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"a"), prefs(property::TEXT_RUN_FORMATTING, 2),
          psets(property::TEXT_RUN_DATA, {{}, {}, {}})},
         store::ModelKind::TextRunIndicesAndFormatsDisagree},
        // The boundaries are checked before the formats.
        {"boundaries and formats both wrong",
         objects_only({cid(1, 0), cid(1, 1)}),
         {ptext(property::RICH_EDIT_TEXT_UNICODE, u"a"), run_index({3}),
          prefs(property::TEXT_RUN_FORMATTING, 2)},
         store::ModelKind::TextRunIndicesExceedTextOrAreOutOfOrder},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(object_kind::RICH_TEXT, c.streams, c.props);
        ASSERT_FALSE(element.has_value()) << c.name;
        EXPECT_EQ(element.error(), (Error{c.error, 0})) << c.name;
    }
}

// The title-time and title-date marks also stay among the remaining properties, where the page
// reader tells a title's date text from its time text by them.
TEST(RichTextReader, BoilerplateIsAnyOfTheThreeMarks) {
    struct Case {
        // Empty means the property is not stored at all, which must read the same as a stored
        // false.
        std::optional<bool> title_time, boiler_text, title_date;
        bool boilerplate;
    };
    const Case cases[] = {
        {{}, {}, {}, false},  {{}, false, true, true}, {false, false, false, false},
        {true, {}, {}, true}, {{}, true, {}, true},    {{}, {}, false, false},
    };
    for (const auto& c : cases) {
        std::vector<Prop> props;
        if (c.title_time) props.push_back(pflag(0x08001C87, *c.title_time));
        if (c.boiler_text) props.push_back(pflag(0x08001C88, *c.boiler_text));
        if (c.title_date) props.push_back(pflag(0x08001CB5, *c.title_date));
        Objects made;
        auto element = made.read(object_kind::RICH_TEXT, {}, props);
        const auto* text = rich(element);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->boilerplate, c.boilerplate)
            << c.title_time.has_value() << c.boiler_text.has_value() << c.title_date.has_value();
        // The boiler_text mark is left out here because the reader consumes it, whether true or
        // false. The ids are listed in the order the properties were added, since the comparison
        // is ordered.
        std::vector<std::uint32_t> kept;
        // The expected id includes the flag's value: 0x08001C87 becomes 0x88001C87 when true and
        // stays unchanged when false.
        if (c.title_time) kept.push_back(0x08001C87 | (*c.title_time ? 0x80000000U : 0U));
        if (c.title_date) kept.push_back(0x08001CB5 | (*c.title_date ? 0x80000000U : 0U));
        // No nested sets are stored, so only the object's own set exists. This also guards the
        // access to set 0 below.
        ASSERT_EQ(element->extra.size(), 1U);
        std::vector<std::uint32_t> remaining;
        for (const auto& field : element->extra[0]) remaining.push_back(field.id);
        EXPECT_EQ(remaining, kept);
    }
}

// The format is a 2-byte count followed by that many UTF-16 units, low byte first, and the size
// must be exactly 2 + 2 * count. A count of 2 needs 6 bytes, so 4 bytes are refused; a count of 1
// needs 4, so 6 are refused as well.
TEST(ListReader, DecodesTheCountedListFormat) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stored;
        std::optional<std::string> format;  // none: refused
        // Matters only when format is empty. The surrogate cases override it, because their length
        // is right and only the units are bad.
        store::Kind error = store::ModelKind::ListFormatHasAnInvalidLength;
    };
    // Expected strings containing a zero are built with an explicit length, as a plain literal
    // would be cut at the zero. The pair's bytes form the units 0xD83D and 0xDE00, which together
    // are U+1F600.
    const Case cases[] = {
        {"count 0", {0, 0}, ""},
        {"one character", {1, 0, 'A', 0}, "A"},
        {"a zero unit is kept", {2, 0, 'A', 0, 0, 0}, std::string("A\0", 2)},
        {"only a zero unit", {1, 0, 0, 0}, std::string("\0", 1)},
        {"a pair", {2, 0, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"one byte", {0}, std::nullopt},
        {"three bytes", {0, 0, 0}, std::nullopt},
        {"count exceeds the bytes", {2, 0, 'A', 0}, std::nullopt},
        {"count short of the bytes", {1, 0, 'A', 0, 'B', 0}, std::nullopt},
        {"lone low surrogate",
         {1, 0, 0x00, 0xDC},
         std::nullopt,
         store::ModelKind::InvalidUtf16ListFormat},
        {"high surrogate before a zero",
         {2, 0, 0x00, 0xD8, 0, 0},
         std::nullopt,
         store::ModelKind::InvalidUtf16ListFormat},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(object_kind::NUMBER_LIST, {},
                                 {pbytes(property::NUMBER_LIST_FORMAT, c.stored)});
        if (!c.format) {
            ASSERT_FALSE(element.has_value()) << c.name;
            EXPECT_EQ(element.error(), (Error{c.error, 0})) << c.name;
            continue;
        }
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        const auto* list = element->kind.get<Kind::List>();
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->format, c.format) << c.name;
    }
}

struct OwnCase {
    const char* name;
    std::uint32_t jcid;
    Streams streams;
    std::vector<Prop> props;
    // Compared as a whole, so a field the case leaves at its default must also come out of the
    // reader that way.
    Kind expected;
};

TEST(TextKindReader, ReadsTheOwnPropertiesOfTextKinds) {
    // A count of 1 and the unit 0x2022, the bullet character, which the list case expects as the
    // UTF-8 bytes E2 80 A2.
    const std::vector<std::uint8_t> bullet_format{1, 0, 0x22, 0x20};
    // In the paragraph case the list of two references takes the first two ids and the style the
    // third. The empty paragraph shows that its properties are optional and leave a default value
    // when absent.
    const OwnCase cases[] = {
        {"paragraph",
         object_kind::OUTLINE_ELEMENT,
         objects_only({cid(1, 0), cid(2, 0), cid(3, 0)}),
         {prefs(0x24001C26, 2), pref(property::PARAGRAPH_STYLE), p8(0x0C001C11, 1)},
         Kind::Paragraph{{ex(1, 0), ex(2, 0)}, ex(3, 0), 1}},
        {"empty paragraph", object_kind::OUTLINE_ELEMENT, {}, {}, Kind::Paragraph{}},
        {"list",
         object_kind::NUMBER_LIST,
         {},
         {pbytes(property::NUMBER_LIST_FORMAT, bullet_format), ptext(0x1C001C52, u"Symbol"),
          p32(0x14001CB7, 3), p16(0x10001D0E, 7)},
         Kind::List{"Symbol", "\xE2\x80\xA2", 3, 7}},
        {"style",
         object_kind::PARAGRAPH_STYLE,
         {},
         {ptext(0x1C00345A, u"h1"), ptext(0x1C00348A, u"p")},
         Kind::Style{"h1", "p"}},
        {"tag definition",
         object_kind::TAG_DEFINITION,
         {},
         {ptext(0x1C003468, u"To Do"), p16(0x10003463, 2), p16(0x10003464, 3),
          p32(0x14003466, 0x112233), p32(0x14003465, 0x445566)},
         Kind::TagDefinition{"To Do", 2, 3, 0x112233, 0x445566}},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(c.jcid, c.streams, c.props);
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        EXPECT_EQ(element->kind, c.expected) << c.name << ": got " << element->kind.name();
        // One empty set means that the reader consumed each property the case stored and that no
        // nested set was added.
        EXPECT_EQ(element->extra, Remainder{{}}) << c.name;
    }
}

}  // namespace
}  // namespace onestore::document::reader_test

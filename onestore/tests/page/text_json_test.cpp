/*
 * Pins the exact JSON of three page values: a paragraph's text with its format spans, the media
 * index and the optional date field. Accepted input runs through expect_reads, refused input
 * through expect_refusals with the whole message and its column, and written values through
 * round_trip, which ties writers and readers together. RICH, MEDIA and DATE wrap the readers and
 * small lambdas wrap the writers, so the same helpers serve the three types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// The `auto&` parameter lets one lambda take both input forms: round_trip calls it on a finished
// JSON tree, and expect_reads gets the same lambda together with JSON text.
const auto RICH = [](auto& in) { return read_rich_text(in); };
const auto MEDIA = [](auto& in) { return read_media_index(in); };
const auto DATE = [](auto& in) { return read_date_field(in); };

// Ends are byte offsets into the UTF-8 text, and a span starts where the one before it ended, so
// the ends alone describe the spans. rich("Hi", {1, 2}) covers "H" and "i", both with the default
// format.
text::Paragraph rich(std::string text, std::vector<std::uint64_t> ends) {
    text::Paragraph p{std::move(text), {}};
    for (const auto end : ends) p.spans.push_back({end, {}});
    return p;
}

// The text goes in unescaped, so callers must pass text without quotes, backslashes or control
// characters. The ends are not checked, which lets the refusal cases build spans that break the
// rules.
std::string rich_json(const std::string& text, const std::vector<std::uint64_t>& ends) {
    std::string json = "{\"text\":\"" + text + "\",\"spans\":[";
    for (std::size_t i = 0; i < ends.size(); ++i) {
        // The first object gets no comma: ends {1, 2} give
        // {"end":1,"format":{}},{"end":2,"format":{}}.
        json += (i ? "," : "") + std::string("{\"end\":") + std::to_string(ends[i]) +
                ",\"format\":{}}";
    }
    return json + "]}";
}

// Writes into a vector, a capped sink and a tree, and reads every form back.
template <class T, class W, class R>
void round_trip(const T& value, W write, R read) {
    // The reference form: the capped writer has to produce the same bytes, and the reader has to
    // turn it back into value.
    const std::string text = compact([&](json::Writer& out) { write(out, value); });
    json::CappedSink sink;
    json::TextWriter capped(sink);
    write(capped, value);
    // A writer can end in an error, so its result is checked before the sink's bytes are compared.
    // A failed ASSERT leaves only round_trip; the calling test goes on.
    ASSERT_TRUE(capped.result().has_value());
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), text);
    expect_reads(text, value, read);
    const auto tree = json::write_tree([&](json::Writer& out) { write(out, value); });
    ASSERT_TRUE(tree.has_value());
    const auto back = read(*tree);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, value);
}

const auto WRITE_RICH = [](json::Writer& out, const text::Paragraph& p) { write_rich_text(out, p); };

TEST(RichTextJson, ReadsSpansThatPartitionTheText) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> ends;
    };
    // Equal neighbouring ends are allowed and make an empty span: {2, 2} ends with one and {0, 2}
    // starts with one. Empty text still has a span, ending at 0. The last text is one byte plus a
    // three-byte character, hence {1, 4}.
    for (const auto& c : std::vector<Case>{
             {"Hi", {2}},
             {"", {0}},
             {"\xC3\xA9", {2}},
             {"Hi", {2, 2}},
             {"Hi", {1, 2}},
             {"Hi", {0, 2}},
             {"a\xE2\x82\xAC", {1, 4}},
         }) {
        expect_reads(rich_json(c.text, c.ends), rich(c.text, c.ends), RICH);
        round_trip(rich(c.text, c.ends), WRITE_RICH, RICH);
    }
    const auto expected = rich("Hi", {2});
    // Field order is free, and unknown fields are skipped both beside the text and inside a span.
    // An array can stand for the object if its elements come in the order text, spans, and within
    // a span end, format.
    expect_reads("{\"spans\":[{\"end\":2,\"format\":{}}],\"text\":\"Hi\"}", expected, RICH);
    expect_reads("{\"text\":\"Hi\",\"note\":[1,{}],\"spans\":[{\"format\":{},\"end\":2}]}", expected,
                 RICH);
    expect_reads("[\"Hi\",[[2,{}]]]", expected, RICH);
    expect_reads("{\"text\":\"Hi\",\"spans\":[{\"end\":2,\"format\":{},\"x\":0}]}", expected, RICH);
}

TEST(RichTextJson, WritesTextThenSpansWithTheirFormats) {
    text::Paragraph p = rich("Hi", {2});
    p.spans[0].format.edit().bold = true;
    const std::string written = compact([&](json::Writer& out) { write_rich_text(out, p); });
    // Only the start and the end of the JSON are compared here. bold is expected first, and the
    // comma after it shows that the format writes more than the one field that was set.
    EXPECT_TRUE(written.starts_with("{\"text\":\"Hi\",\"spans\":[{\"end\":2,\"format\":{\"bold\":true,")) << written;
    // These four characters close the format, the span, the spans array and the object.
    EXPECT_EQ(written.substr(written.size() - 4), "}}]}");
    // The writer does not check the spans: a default Paragraph has none and is still written,
    // although the reader refuses this same JSON. A round trip of it would fail.
    EXPECT_EQ(compact([](json::Writer& out) { write_rich_text(out, text::Paragraph{}); }),
              "{\"text\":\"\",\"spans\":[]}");
    round_trip(p, WRITE_RICH, RICH);
}

// A bad end is reported where the rich text closes, not where the number stands, so the expected
// column is the length of the JSON. Columns count bytes: a two-byte character adds 2.
TEST(RichTextJson, TheCheckStandsAtTheRichTextsLastByte) {
    const std::string check = std::string(RICH_TEXT_CHECK) + " at line 1 column ";
    auto at_end = [&](const std::string& json) {
        return check + std::to_string(json.size());
    };
    std::vector<testing::Refusal> cases;
    for (const auto& json : {
             rich_json("Hi", {3}),                // past the end
             rich_json("Hi", {}),                 // no span
             rich_json("", {}),                   // no span for empty text
             rich_json("\xC3\xA9", {1}),          // inside "é"
             rich_json("Hi", {2, 1}),             // decreasing
             rich_json("Hi", {1}),                // short last span
             rich_json("Hi", {1, 1}),             // short last span of two
             rich_json("a\xE2\x82\xAC", {1, 3}),  // inside a three-byte character
             std::string("[\"Hi\",[[1,{}]]] "),
         }) {
        // The array case ends in a space that must not count. Its column is that of the last
        // bracket, one less than json.size(), while the reader still gets the space.
        std::string trimmed = json;
        while (trimmed.back() == ' ') trimmed.pop_back();
        cases.push_back({json, at_end(trimmed)});
    }
    expect_refusals(cases, RICH);
}

TEST(RichTextJson, RefusesWrongShapes) {
    // Columns start at 1. A missing field is noticed at the closing brace, column 12 for
    // {"spans":[]}, and a doubled key at its closing quote, column 19. A map in place of the spans
    // is reported at column 21, the colon before it. 18446744073709551616 is one above the largest
    // 64-bit value, so it is read as a floating point number and refused by type, while -1 is
    // refused by value.
    expect_refusals(
        {
            {"[\"Hi\"]", "invalid length 1, expected struct Stored with 2 elements at line 1 column 6"},
            {"[]", "invalid length 0, expected struct Stored with 2 elements at line 1 column 2"},
            {"[\"Hi\",[[2,{}]],1]", "trailing characters at line 1 column 16",
             "invalid length 3, expected fewer elements in array"},
            {"{\"text\":\"Hi\",\"text\":\"Hi\",\"spans\":[]}",
             "duplicate field `text` at line 1 column 19", "-"},
            {"{\"spans\":[]}", "missing field `text` at line 1 column 12"},
            {"{\"text\":\"Hi\"}", "missing field `spans` at line 1 column 13"},
            {"{}", "missing field `text` at line 1 column 2"},
            {"5", "invalid type: integer `5`, expected struct Stored at line 1 column 1"},
            {"null", "invalid type: null, expected struct Stored at line 1 column 4"},
            {"{\"text\":1,\"spans\":[]}",
             "invalid type: integer `1`, expected a string at line 1 column 9"},
            {"{\"text\":\"Hi\",\"spans\":{}}",
             "invalid type: map, expected a sequence at line 1 column 21"},
            {"{\"text\":\"Hi\",\"spans\":[5]}",
             "invalid type: integer `5`, expected struct Span at line 1 column 23"},
            {"{\"text\":\"Hi\",\"spans\":[[2]]}",
             "invalid length 1, expected struct Span with 2 elements at line 1 column 25"},
            {"{\"text\":\"Hi\",\"spans\":[[2,{},3]]}", "trailing characters at line 1 column 29",
             "invalid length 3, expected fewer elements in array"},
            {"{\"text\":\"Hi\",\"spans\":[{\"format\":{}}]}",
             "missing field `end` at line 1 column 35"},
            {"{\"text\":\"Hi\",\"spans\":[{\"end\":2}]}",
             "missing field `format` at line 1 column 31"},
            {"{\"text\":\"Hi\",\"spans\":[{\"end\":2,\"end\":2,\"format\":{}}]}",
             "duplicate field `end` at line 1 column 36", "-"},
            {"{\"text\":\"Hi\",\"spans\":[{\"end\":-1,\"format\":{}}]}",
             "invalid value: integer `-1`, expected u64 at line 1 column 31"},
            {"{\"text\":\"Hi\",\"spans\":[{\"end\":18446744073709551616,\"format\":{}}]}",
             "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 49"},
        },
        RICH);
}

TEST(MediaIndexJson, ReadsAndWrites) {
    const MediaIndex none;
    EXPECT_EQ(compact([&](json::Writer& out) { write_media_index(out, none); }),
              "{\"recordings\":[],\"time_ms\":null}");
    MediaIndex full;
    full.recordings.push_back({});
    full.recordings.back().fill(255);
    // The braces set three bytes and leave the other thirteen zero, as the expected JSON spells
    // out.
    full.recordings.push_back({1, 2, 3});
    // The largest 32-bit value; one more is refused in the next test.
    full.time_ms = 4294967295U;
    const std::string sixteen =
        "[255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255]";
    EXPECT_EQ(compact([&](json::Writer& out) { write_media_index(out, full); }),
              "{\"recordings\":[" + sixteen + ",[1,2,3,0,0,0,0,0,0,0,0,0,0,0,0,0]],\"time_ms\":4294967295}");
    const auto WRITE = [](json::Writer& out, const MediaIndex& m) { write_media_index(out, m); };
    round_trip(none, WRITE, MEDIA);
    round_trip(full, WRITE, MEDIA);
    // In the object form an absent time_ms reads the same as null. The array form is positional
    // and needs both elements: [[],null] is read, while [[]] is refused below.
    expect_reads("{\"recordings\":[]}", none, MEDIA);
    expect_reads("{\"recordings\":[],\"x\":1,\"time_ms\":null}", none, MEDIA);
    expect_reads("[[],null]", none, MEDIA);
    MediaIndex timed;
    timed.time_ms = 7;
    expect_reads("[[],7]", timed, MEDIA);
}

TEST(MediaIndexJson, RefusesWrongShapes) {
    const std::string fifteen = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    // Fifteen bytes are noticed at the inner closing bracket: 15 characters up to the outer
    // bracket plus 31 for the list give column 46. The number limits are tried one step outside,
    // 256 for a byte and 4294967296 for time_ms, and both are reported at the last digit.
    expect_refusals(
        {
            {"[[]]", "invalid length 1, expected struct MediaIndex with 2 elements at line 1 column 4"},
            {"[]", "invalid length 0, expected struct MediaIndex with 2 elements at line 1 column 2"},
            {"{\"time_ms\":1}", "missing field `recordings` at line 1 column 13"},
            {"{\"recordings\":[],\"recordings\":[]}",
             "duplicate field `recordings` at line 1 column 29", "-"},
            {"{\"recordings\":[" + fifteen + "]}",
             "invalid length 15, expected an array of length 16 at line 1 column 46"},
            {"{\"recordings\":[[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]]}",
             "invalid value: integer `256`, expected u8 at line 1 column 19"},
            {"{\"recordings\":[],\"time_ms\":4294967296}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
            {"\"x\"", "invalid type: string \"x\", expected struct MediaIndex at line 1 column 3"},
        },
        MEDIA);
}

TEST(DateFieldJson, ReadsAndWrites) {
    using Field = std::optional<DateField>;
    const auto WRITE = [](json::Writer& out, const Field& f) { write_date_field(out, f); };
    EXPECT_EQ(compact([&](json::Writer& out) { WRITE(out, std::nullopt); }), "null");
    EXPECT_EQ(compact([&](json::Writer& out) { WRITE(out, DateField::Date); }), "\"Date\"");
    EXPECT_EQ(compact([&](json::Writer& out) { WRITE(out, DateField::Time); }), "\"Time\"");
    for (const Field f : {Field{}, Field{DateField::Date}, Field{DateField::Time}}) {
        round_trip(f, WRITE, DATE);
    }
    expect_reads("null", Field{}, DATE);
    expect_reads("\"Time\"", Field{DateField::Time}, DATE);
    // A variant may also be spelled as a map with one key whose value is null. The writer uses the
    // bare string, so only these two lines cover the map form.
    expect_reads("{\"Date\":null}", Field{DateField::Date}, DATE);
    expect_reads("{\"Time\":null}", Field{DateField::Time}, DATE);
    // Variant names are case-sensitive, so "time" is unknown. The map form takes exactly one key:
    // {} is refused at its closing brace, and with two keys the text is refused at column 12, the
    // end of the first null. "nul" runs out of input, while "nulx" has a wrong letter at column 4.
    expect_refusals(
        {
            {"\"time\"", "unknown variant `time`, expected `Date` or `Time` at line 1 column 6"},
            {"{\"Time\":1}", "invalid type: integer `1`, expected unit at line 1 column 9"},
            {"nul", "EOF while parsing a value at line 1 column 3", "-"},
            {"nulx", "expected ident at line 1 column 4", "-"},
            {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
            {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
            {"{\"Date\":null,\"Time\":null}", "expected value at line 1 column 12",
             "invalid value: map, expected map with a single key"},
        },
        DATE);
}

}  // namespace
}  // namespace onestore::page

// Page creations, page edits, outline edits and text attributes in JSON: written compactly and
// identically into both text carriers, read back from text and bytes, unknown keys refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/json/identity.hpp"
#include "onestore/pages/edit_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::pages {
namespace {

using formatting::TextAttribute;
using outline::OutlineEdit;

// The readers are wrapped in lambdas because refuses and reads take the reader as a template
// argument and hand the same object to both json::read_text and json::read_bytes.
const auto CREATION = [](json::Reader& in) { return read_creation(in); };
const auto EDITS = [](json::Reader& in) { return read_page_edits(in); };
const auto OUTLINE = [](json::Reader& in) { return outline::read_outline_edit(in); };
const auto ATTRIBUTES = [](json::Reader& in) { return formatting::read_text_attributes(in); };

// The number after the comma is part of the identity, as much as the braced GUID. Expected texts
// are built from this string, so the writers must give back exactly this spelling, braces and
// upper-case digit included.
const std::string ID = "{0000000A-0000-0000-0000-000000000000},2";

ExGuid id() {
    return json::parse_identity(ID).value();
}

// Only the two outer bytes are set and the fourteen between them stay zero: guid(0, 255) is the
// value G0 spells and guid(1, 0) the value G1 spells. A codec that reversed the bytes would move
// the 255 to the front and fail the comparison.
Guid guid(std::uint8_t first, std::uint8_t last) {
    Guid g{};
    g.front() = first;
    g.back() = last;
    return g;
}

// In JSON a GUID is an array of sixteen decimal numbers, unlike an identity, which is a string. G0
// is 35 characters long and G1 33; the columns in the refusal cases depend on these lengths.
const std::string G0 = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255]";
const std::string G1 = "[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";

// Both text carriers give the same bytes; the text is returned.
template <class F>
std::string written(F write) {
    // The callable runs twice, once for each carrier, so it must produce the same output on each
    // call. The checks are EXPECT because ASSERT can only be used in a function that returns void.
    std::vector<std::uint8_t> vector;
    json::TextWriter a(vector);
    write(a);
    EXPECT_TRUE(a.result().has_value());
    json::CappedSink sink;
    json::TextWriter b(sink);
    write(b);
    EXPECT_TRUE(b.result().has_value());
    EXPECT_EQ(sink.bytes(), vector);
    return {vector.begin(), vector.end()};
}

// Text and bytes agree on every refusal; these records have no tree form.
template <class F>
void refuses(const std::vector<std::pair<std::string, std::string>>& cases, F read) {
    // Messages are compared whole, line and column included, so a reader that notices the same
    // mistake a character later fails here. A failed ASSERT leaves only this function: the
    // remaining cases of the call are skipped and the calling test goes on.
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto r = json::read_text(text, read);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), message);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        const auto b = json::read_bytes(bytes, read);
        ASSERT_FALSE(b.has_value());
        EXPECT_EQ(b.error(), r.error());
    }
}

// T is deduced from the expected value and compared with ==, so callers spell out the type where
// braces alone would not tell it, as for an empty list of edits.
template <class T, class F>
void reads(const std::string& text, const T& expected, F read) {
    SCOPED_TRACE(text);
    const auto r = json::read_text(text, read);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, expected);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto b = json::read_bytes(bytes, read);
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_EQ(*b, expected);
}

// The optional members stay empty. before and title then still appear, as null, while date, kept,
// title_font and title_color leave no key at all, which is the difference between six keys and
// ten.
PageCreation plain() {
    PageCreation c;
    c.guid = guid(0, 255);
    c.series_guid = guid(1, 0);
    c.author = "Ann";
    c.created = 7;
    return c;
}

TEST(PageCreationJson, WritesSixKeysOrTenAndReadsBoth) {
    const auto six = plain();
    const std::string six_text = "{\"guid\":" + G0 + ",\"series_guid\":" + G1 +
                                 ",\"before\":null,\"title\":null,\"author\":\"Ann\",\"created\":7}";
    EXPECT_EQ(written([&](json::Writer& o) { write_creation(o, six); }), six_text);
    reads(six_text, six, CREATION);

    auto ten = plain();
    ten.before = id();
    // An empty title is not the same as no title: it must come out as an empty string and read
    // back as a value, where the six-key record has null.
    ten.title = "";
    ten.date = std::pair<std::string, std::string>{"1 May", "09:00"};
    // The largest values the members hold: 18446744073709551615 is 2^64 - 1, which a reader going
    // through a double would round up to 2^64, and the colour below, 4294967295, is 2^32 - 1.
    ten.kept = std::pair{guid(1, 0), std::uint64_t{18446744073709551615U}};
    ten.title_font = "Calibri Light";
    ten.title_color = 4294967295U;
    // The optional keys follow created in a fixed order. kept is a pair and so an array, with its
    // GUID as a second array inside it.
    const std::string ten_text =
        "{\"guid\":" + G0 + ",\"series_guid\":" + G1 + ",\"before\":\"" + ID +
        "\",\"title\":\"\",\"author\":\"Ann\",\"created\":7,\"date\":[\"1 May\",\"09:00\"],"
        "\"kept\":[" + G1 + ",18446744073709551615],\"title_font\":\"Calibri Light\","
        "\"title_color\":4294967295}";
    EXPECT_EQ(written([&](json::Writer& o) { write_creation(o, ten); }), ten_text);
    reads(ten_text, ten, CREATION);

    // Nulls, any key order and the array form with its tail left off read the same.
    reads("{\"created\":7,\"author\":\"Ann\",\"title_color\":null,\"date\":null,\"series_guid\":" +
              G1 + ",\"guid\":" + G0 + "}",
          six, CREATION);
    // Elements stand in the order of the ten keys, so the two nulls hold the places of before and
    // title. Only the tail after created may be missing; an array of five elements is refused in
    // the next test.
    reads("[" + G0 + "," + G1 + ",null,null,\"Ann\",7]", six, CREATION);
    reads("[" + G0 + "," + G1 + ",null,null,\"Ann\",7,null,null,null,null]", six, CREATION);
}

TEST(PageCreationJson, RefusesByTheRules) {
    // Columns count from one. head is 91 characters long, so adding the 13 characters of
    // ,"created":1} puts the closing brace at column 104, and the missing author is reported
    // there, since absence is known only when the object ends. A repeated key is reported at its
    // own closing quote: 91 + 7 = 98.
    const std::string head = "{\"guid\":" + G0 + ",\"series_guid\":" + G1;
    // Too few array elements are an invalid length, found at the closing bracket, while an
    // eleventh element counts as trailing characters. 4294967296 is 2^32, one more than created
    // can hold.
    refuses(
        {
            {head + ",\"author\":\"A\",\"created\":1,\"note\":1}",
             "unknown field `note`, expected one of `guid`, `series_guid`, `before`, `title`, "
             "`author`, `created`, `date`, `kept`, `title_font`, `title_color` at line 1 column "
             "123"},
            {head + ",\"created\":1}", "missing field `author` at line 1 column 104"},
            {"{\"series_guid\":" + G1 + ",\"created\":1}",
             "missing field `guid` at line 1 column 61"},
            {head + ",\"guid\":" + G0 + "}", "duplicate field `guid` at line 1 column 98"},
            {"[" + G0 + "," + G1 + ",null,null,\"A\"]",
             "invalid length 5, expected struct PageCreation with 10 elements at line 1 column "
             "85"},
            {"[" + G0 + "," + G1 + ",null,null,\"A\",1,null,null,null,null,1]",
             "trailing characters at line 1 column 108"},
            {head + ",\"before\":\"page\",\"author\":\"A\",\"created\":1}",
             "Invalid extended GUID at byte 0x0 at line 1 column 107"},
            {head + ",\"author\":\"A\",\"created\":1,\"date\":[\"a\"]}",
             "invalid length 1, expected an array of length 2 at line 1 column 129"},
            {head + ",\"author\":\"A\",\"created\":1,\"kept\":[" + G0 + "]}",
             "invalid length 1, expected a tuple of size 2 at line 1 column 161"},
            {head + ",\"author\":\"A\",\"created\":4294967296}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 125"},
            {"\"x\"", "invalid type: string \"x\", expected struct PageCreation at line 1 column 3"},
            {"{\"guid\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\"series_guid\":" + G1 +
                 ",\"author\":\"A\",\"created\":1}",
             "invalid length 15, expected an array of length 16 at line 1 column 39"},
        },
        CREATION);
}

TEST(PageEditJson, WritesAndReadsEveryPosition) {
    // Keep has no content and is written as a bare string. Before is written as an object whose
    // value is the anchor page or null, so null there means no anchor and not a missing position.
    const std::vector<PageEdit> edits = {
        {guid(0, 255), id(), 2, {PagePosition::Keep{}}},
        {guid(1, 0), id(), 1, {PagePosition::Before{std::nullopt}}},
        {guid(1, 0), id(), 3, {PagePosition::Before{id()}}},
    };
    const std::string text = "[{\"guid\":" + G0 + ",\"space\":\"" + ID +
                             "\",\"level\":2,\"position\":\"Keep\"},{\"guid\":" + G1 +
                             ",\"space\":\"" + ID +
                             "\",\"level\":1,\"position\":{\"Before\":null}},{\"guid\":" + G1 +
                             ",\"space\":\"" + ID + "\",\"level\":3,\"position\":{\"Before\":\"" +
                             ID + "\"}}]";
    EXPECT_EQ(written([&](json::Writer& o) { write_page_edits(o, edits); }), text);
    reads(text, edits, EDITS);
    reads("[]", std::vector<PageEdit>{}, EDITS);
    // An edit in array form, with its position as an object holding null. Both spellings are read
    // but not written: the result equals the first edit, whose position the writer puts out as
    // "Keep".
    reads("[[" + G0 + ",\"" + ID + "\",2,{\"Keep\":null}]]", std::vector<PageEdit>{edits[0]},
          EDITS);
}

TEST(PageEditJson, RefusesByTheRules) {
    // head is 95 characters long and leaves both the object and the list open, so each case
    // supplies the rest. With ,"level":1} the object closes at column 106, where the missing
    // position is reported.
    const std::string head = "[{\"guid\":" + G0 + ",\"space\":\"" + ID + "\"";
    // Before as a bare string is refused even though its anchor is optional; the absent anchor has
    // to be written as null inside the object. Keep is the reverse and refuses a value such as 1.
    // A level of 1.0 is refused for its type, although the number itself would fit, and -1 for its
    // value.
    refuses(
        {
            {head + ",\"level\":1,\"position\":\"Before\"}]",
             "invalid type: unit variant, expected newtype variant at line 1 column 125"},
            {head + ",\"position\":\"Keep\"}]", "missing field `level` at line 1 column 114"},
            {head + ",\"level\":1,\"position\":\"Keep\",\"x\":1}]",
             "unknown field `x`, expected one of `guid`, `space`, `level`, `position` at line 1 "
             "column 127"},
            {head + ",\"level\":1,\"position\":\"Stay\"}]",
             "unknown variant `Stay`, expected `Keep` or `Before` at line 1 column 123"},
            {"[{\"guid\":" + G0 + ",\"space\":\"x\",\"level\":1,\"position\":\"Keep\"}]",
             "Invalid extended GUID at byte 0x0 at line 1 column 56"},
            {"[[" + G0 + ",\"" + ID + "\",1]]",
             "invalid length 3, expected struct PageEdit with 4 elements at line 1 column 83"},
            {"[7]", "invalid type: integer `7`, expected struct PageEdit at line 1 column 2"},
            {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
            {head + ",\"level\":1,\"position\":7}]", "expected value at line 1 column 118"},
            {head + ",\"level\":1}]", "missing field `position` at line 1 column 106"},
            {head + ",\"level\":1,\"position\":{\"Keep\":1}}]", "invalid type: integer `1`, expected unit at line 1 column 126"},
            {head + ",\"level\":-1,\"position\":\"Keep\"}]", "invalid value: integer `-1`, expected u32 at line 1 column 106"},
            {head + ",\"level\":1.0,\"position\":\"Keep\"}]", "invalid type: floating point `1.0`, expected u32 at line 1 column 107"},
        },
        EDITS);
    // Levels are checked when the edit is applied, not read.
    reads("[{\"position\":\"Keep\",\"level\":7,\"space\":\"" + ID + "\",\"guid\":" + G0 + "}]",
          std::vector<PageEdit>{{guid(0, 255), id(), 7, {PagePosition::Keep{}}}}, EDITS);
}

TEST(OutlineEditJson, WritesAndReadsEveryVariant) {
    // Coordinates are written with a fraction even when they are whole, so -2 becomes -2.0 and 120
    // becomes 120.0. Collapsed has a single value, which stands directly under its name without an
    // inner object.
    const std::vector<std::pair<OutlineEdit, std::string>> cases = {
        {{OutlineEdit::Position{1.5F, -2}}, "{\"Position\":{\"x\":1.5,\"y\":-2.0}}"},
        {{OutlineEdit::Width{120, true}}, "{\"Width\":{\"points\":120.0,\"user_set\":true}}"},
        {{OutlineEdit::Collapsed{true}}, "{\"Collapsed\":true}"},
    };
    for (const auto& [edit, text] : cases) {
        EXPECT_EQ(written([&](json::Writer& o) { outline::write_outline_edit(o, edit); }), text);
        reads(text, edit, OUTLINE);
    }
    // Reading accepts more than writing produces: 120 without a fraction is taken as a float, and
    // the keys may come in another order.
    reads("{\"Width\":{\"user_set\":true,\"points\":120}}", cases[1].first, OUTLINE);
    // Without keys the order decides: x comes first, then y.
    reads("{\"Position\":[1.5,-2]}", cases[0].first, OUTLINE);
    // A coordinate that is not finite is written as null, which does not read back.
    const OutlineEdit nan{OutlineEdit::Position{std::numeric_limits<float>::quiet_NaN(), 0}};
    // Only the writing is checked here. A round trip through reads could not pass in any case,
    // because NaN does not compare equal to itself.
    EXPECT_EQ(written([&](json::Writer& o) { outline::write_outline_edit(o, nan); }),
              "{\"Position\":{\"x\":null,\"y\":0.0}}");
}

TEST(OutlineEditJson, RefusesByTheRules) {
    // A bare variant name is refused with the form that variant needs: a newtype variant for
    // Collapsed, which holds one value, and a struct variant for Width, which has named fields.
    // When several fields are missing the first is named, so an empty Position reports x. Two
    // possible names are joined by "or", while three or more are introduced by "one of".
    refuses(
        {
            {"{\"Width\":{\"points\":120,\"user_set\":true,\"height\":1}}",
             "unknown field `height`, expected `points` or `user_set` at line 1 column 47"},
            {"{\"Width\":{\"user_set\":true}}", "missing field `points` at line 1 column 26"},
            {"{\"Position\":{}}", "missing field `x` at line 1 column 14"},
            {"{\"Position\":{\"x\":null,\"y\":0}}",
             "invalid type: null, expected f32 at line 1 column 21"},
            {"\"Collapsed\"",
             "invalid type: unit variant, expected newtype variant at line 1 column 11"},
            {"\"Width\"", "invalid type: unit variant, expected struct variant at line 1 column 7"},
            {"\"Wide\"",
             "unknown variant `Wide`, expected one of `Position`, `Width`, `Collapsed` at line 1 "
             "column 6"},
            {"{\"Position\":[1]}",
             "invalid length 1, expected struct variant OutlineEdit::Position with 2 elements at "
             "line 1 column 15"},
            {"{\"Collapsed\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
            {"7", "expected value at line 1 column 1"},
            {"{\"Width\":{\"points\":400}}", "missing field `user_set` at line 1 column 23"},
            {"{\"Position\":{\"x\":1,\"y\":2,\"z\":3}}", "unknown field `z`, expected `x` or `y` at line 1 column 28"},
            {"{\"Collapsed\":null}", "invalid type: null, expected a boolean at line 1 column 17"},
        },
        OUTLINE);
    // The 36-point minimum belongs to applying the edit.
    reads("{\"Width\":[10,false]}", OutlineEdit{OutlineEdit::Width{10, false}}, OUTLINE);
    // y is given first and still receives 72, because named fields are matched by key and not by
    // place.
    reads("{\"Position\":{\"y\":72,\"x\":36}}", OutlineEdit{OutlineEdit::Position{36, 72}},
          OUTLINE);
}

TEST(TextAttributeJson, WritesAndReadsEveryVariant) {
    // One entry for each of the fifteen variants, in the order in which the refusal of Colour
    // lists them. A new variant needs an entry here, a piece of the text below and a name in that
    // message.
    const std::vector<TextAttribute> all = {
        {TextAttribute::Bold{true}},        {TextAttribute::Italic{false}},
        {TextAttribute::Underline{true}},   {TextAttribute::Strike{true}},
        {TextAttribute::Superscript{true}}, {TextAttribute::Subscript{false}},
        {TextAttribute::Font{"Segoe \"UI\""}}, {TextAttribute::FontSize{10.5F}},
        {TextAttribute::Color{std::nullopt}}, {TextAttribute::Highlight{formatting::Channels{0, 128, 255}}},
        {TextAttribute::Language{1033}},    {TextAttribute::Hidden{true}},
        {TextAttribute::Hyperlink{true}},   {TextAttribute::HyperlinkLabel{false}},
        {TextAttribute::Math{false}},
    };
    const std::string text =
        "[{\"Bold\":true},{\"Italic\":false},{\"Underline\":true},{\"Strike\":true},"
        "{\"Superscript\":true},{\"Subscript\":false},{\"Font\":\"Segoe \\\"UI\\\"\"},"
        "{\"FontSize\":10.5},{\"Color\":null},{\"Highlight\":[0,128,255]},{\"Language\":1033},"
        "{\"Hidden\":true},{\"Hyperlink\":true},{\"HyperlinkLabel\":false},{\"Math\":false}]";
    EXPECT_EQ(written([&](json::Writer& o) { formatting::write_text_attributes(o, all); }), text);
    reads(text, all, ATTRIBUTES);
    EXPECT_EQ(written([&](json::Writer& o) { formatting::write_text_attributes(o, {}); }), "[]");
    // Repeated attributes are kept in their order, neither merged nor refused, unlike a repeated
    // key inside one object.
    reads("[{\"Bold\":true},{\"Bold\":false}]",
          std::vector<TextAttribute>{{TextAttribute::Bold{true}}, {TextAttribute::Bold{false}}},
          ATTRIBUTES);
    // Infinity has no JSON number either and becomes null, which the cases below refuse as a size.
    const std::vector<TextAttribute> infinite = {
        {TextAttribute::FontSize{std::numeric_limits<float>::infinity()}}};
    EXPECT_EQ(written([&](json::Writer& o) { formatting::write_text_attributes(o, infinite); }),
              "[{\"FontSize\":null}]");
}

TEST(TextAttributeJson, RefusesByTheRules) {
    // Each list element is an object with one key, so a second key is refused right after the
    // first value, at column 13 where true ends. A fourth colour number counts as trailing
    // characters, while two numbers are an invalid length. A 7 in place of an attribute gives
    // "expected value", where a list of page edits names the integer type, because here a variant
    // is expected and there a struct.
    refuses(
        {
            {"[\"Bold\"]", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
            {"[{\"Colour\":null}]",
             "unknown variant `Colour`, expected one of `Bold`, `Italic`, `Underline`, `Strike`, "
             "`Superscript`, `Subscript`, `Font`, `FontSize`, `Color`, `Highlight`, `Language`, "
             "`Hidden`, `Hyperlink`, `HyperlinkLabel`, `Math` at line 1 column 10"},
            {"[{\"Color\":[1,2,3,4]}]", "trailing characters at line 1 column 18"},
            {"[{\"Color\":[1,2,256]}]",
             "invalid value: integer `256`, expected u8 at line 1 column 18"},
            {"[{\"Bold\":true,\"Italic\":true}]", "expected value at line 1 column 13"},
            {"[{\"FontSize\":null}]", "invalid type: null, expected f32 at line 1 column 17"},
            {"[7]", "expected value at line 1 column 2"},
            {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
            {"[{\"Color\":[255,0]}]", "invalid length 2, expected an array of length 3 at line 1 column 17"},
        },
        ATTRIBUTES);
    // Size and font-name rules belong to applying the edit.
    reads("[{\"FontSize\":200},{\"Font\":\"\"}]",
          std::vector<TextAttribute>{{TextAttribute::FontSize{200}}, {TextAttribute::Font{""}}},
          ATTRIBUTES);
}

}  // namespace
}  // namespace onestore::pages

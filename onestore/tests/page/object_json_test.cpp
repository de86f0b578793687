/*
 * Pins the JSON form of page objects and of the lists that hold them: the exact text written, the
 * looser forms accepted on reading, and the exact refusal messages. Small builders make an object
 * and the matching JSON text from the same number, so a test compares the two without parsing by
 * hand. The reader lambdas below are handed to shared helpers, which run them over the input forms
 * and compare the outcome. Refusal rows carry the message for text, with its line and column, and
 * where a parsed tree answers differently a second message without a position.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "onestore/document/format_json.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// Generic over the input, so one callable can serve text as well as a parsed tree. Each lambda
// fixes which type the shared helpers read.
const auto OBJECT = [](auto& in) { return PageObject::deserialize(in); };
const auto OBJECTS = [](auto& in) { return read_page_objects(in); };
const auto OUTLINE = [](auto& in) { return Outline::deserialize(in); };
const auto TITLE = [](auto& in) { return Title::deserialize(in); };

// Builds identities that differ only in their number: the GUID is constant and n is replaced after
// parsing. It has to stay in step with id_text, which spells the same identity.
ExGuid id(std::uint32_t n) {
    ExGuid g = json::parse_identity("{00000100-0000-0000-0000-000000000000},0").value();
    g.n = n;
    return g;
}
// The quotes are part of the result, so it can be dropped into JSON as a complete value.
std::string id_text(std::uint32_t n) {
    return "\"{00000100-0000-0000-0000-000000000000}," + std::to_string(n) + "\"";
}
// With its quotes this text is 42 characters long, and the columns in the refusal tests count on
// that. A change to the GUID's spelling or a number of two digits would shift them.
const std::string I = id_text(1);

std::string written(const PageObject& object) {
    return compact([&](json::Writer& out) { object.serialize(out); });
}

void round_trip(const std::vector<PageObject>& objects) {
    testing::expect_round_trip(
        objects, [](json::Writer& out, const std::vector<PageObject>& l) { write_page_objects(out, l); },
        OBJECTS);
}

// Everything but the identity keeps its default, which is what the empty outline text in the first
// test spells out.
Outline outline(std::uint32_t n) {
    Outline o;
    o.id = id(n);
    return o;
}

TEST(PageObjectJson, WritesEveryVariantUnderItsName) {
    // The layout text comes from the layout writer itself, so these checks fix where the layout
    // stands in an object and not what it contains.
    const std::string layout = compact([](json::Writer& out) { document::write_layout(out, {}); });
    const std::string empty_outline = "{\"id\":" + I + ",\"title\":false,\"min_width\":null,\"layout\":" +
                                      layout + ",\"indents\":[],\"paragraphs\":[],\"unsupported\":[]}";
    EXPECT_EQ(written({outline(1)}), "{\"Outline\":" + empty_outline + "}");
    // A title without a date writes null instead of leaving the key out. The next check fills date
    // and outlines to show an identity and a nested outline in the same places; the nested outline
    // carries no variant name of its own.
    EXPECT_EQ(written({Title{id(1), {}, {}, {}}}),
              "{\"Title\":{\"id\":" + I + ",\"date\":null,\"layout\":" + layout + ",\"outlines\":[]}}");
    EXPECT_EQ(written({Title{id(2), id(1), {}, {outline(1)}}}),
              "{\"Title\":{\"id\":" + id_text(2) + ",\"date\":" + I + ",\"layout\":" + layout +
                  ",\"outlines\":[" + empty_outline + "]}}");
    // For these four only the variant name and the leading id key are checked; the rest of their
    // text is left open.
    EXPECT_TRUE(written({Image{}}).starts_with("{\"Image\":{\"id\":"));
    EXPECT_TRUE(written({Attachment{}}).starts_with("{\"Attachment\":{\"id\":"));
    EXPECT_TRUE(written({ink::Ink{}}).starts_with("{\"Ink\":{\"id\":"));
    EXPECT_TRUE(written({Unsupported{}}).starts_with("{\"Unsupported\":{\"id\":"));

    Outline wide = outline(1);
    // An infinite minimum width is a legal value that is written as null. That differs from the
    // indents, where a non-finite number makes the whole write fail, as the end of this test
    // shows.
    wide.min_width = std::numeric_limits<float>::infinity();
    EXPECT_NE(written({wide}).find("\"min_width\":null"), std::string::npos);
    wide.min_width = 288.5F;
    wide.indents = {0, 36};
    wide.title = true;
    EXPECT_NE(written({wide}).find("\"title\":true,\"min_width\":288.5,\"layout\":" + layout +
                                   ",\"indents\":[0.0,36.0]"),
              std::string::npos);
    // Only an outline whose paragraphs a group held says so, after the rest.
    Outline grouped = outline(1);
    grouped.grouped = {id(2), id(3)};
    // Dropping the last character removes the outline's closing brace, so the grouped key can be
    // appended. The final "]}}" then closes the list, the outline and the object around it.
    EXPECT_EQ(written({grouped}),
              "{\"Outline\":" + empty_outline.substr(0, empty_outline.size() - 1) +
                  ",\"grouped\":[" + id_text(2) + "," + id_text(3) + "]}}");
    wide.indents = {std::nanf("")};
    const auto bad = json::write_text([&](json::Writer& out) { wide.serialize(out); });
    EXPECT_EQ(bad.error().kind, json::Kind::NonFiniteFloat);
}

TEST(PageObjectJson, EveryVariantRoundTripsThroughEveryCarrier) {
    Outline full = outline(1);
    full.min_width = 100;
    full.indents = {0, 18};
    PageParagraph p;
    p.id = id(5);
    TextObject t;
    t.id = id(6);
    t.text.text = "x";
    t.text.spans = {text::Span{1, {}}};
    p.content.value = t;
    // The vector takes a copy of the paragraph, so its identity and text must be filled in before
    // this point. The group list below names this same paragraph by id(5).
    full.paragraphs = {p};
    full.unsupported = {Unsupported{id(7), 3, {}}};
    full.grouped = {id(5)};
    Outline titled = outline(8);
    titled.title = true;
    Image image;
    image.id = id(9);
    ink::Ink drawing;
    drawing.id = id(10);
    // The list holds all six variants, and the full outline appears three times: alone, inside the
    // title and again at the end. Repeated identities therefore have to survive the trip, in
    // order.
    round_trip({{full}, {Title{id(11), id(8), {}, {titled, full}}}, {image}, {Attachment{}},
                {drawing}, {Unsupported{id(12), 1, {}}}, {full}});
    round_trip({});
}

TEST(PageObjectJson, ReadsDefaultsAndArrayForms) {
    const Outline plain = outline(1);
    // Leaves out min_width and grouped, the two outline keys that may be absent, and gives an
    // empty layout object, which reads as the default layout.
    const std::string keys = "\"id\":" + I + ",\"title\":false,\"layout\":{},\"indents\":[],\"paragraphs\":[],\"unsupported\":[]";
    expect_reads("{" + keys + "}", plain, OUTLINE);
    expect_reads("{" + keys + ",\"min_width\":null}", plain, OUTLINE);
    expect_reads("{\"extra\":[[{}]]," + keys + "}", plain, OUTLINE);
    // The array form takes the members in writing order. Seven elements are enough because
    // grouped, the eighth, may be missing; the last outline check below supplies it.
    expect_reads("[" + I + ",false,null,{},[],[],[]]", plain, OUTLINE);
    Outline narrow = plain;
    narrow.min_width = -3;
    // 1e39 is above the largest float, about 3.4e38, and reads as infinity instead of being
    // refused. The width -3 shows that integers and negative values are taken as well.
    narrow.indents = {0, std::numeric_limits<float>::infinity()};
    expect_reads("[" + I + ",false,-3,{},[0,1e39],[],[]]", narrow, OUTLINE);
    Outline grouped = plain;
    grouped.grouped = {id(2)};
    expect_reads("{" + keys + ",\"grouped\":[" + id_text(2) + "]}", grouped, OUTLINE);
    expect_reads("[" + I + ",false,null,{},[],[],[],[" + id_text(2) + "]]", grouped, OUTLINE);

    const Title title{id(1), {}, {}, {}};
    // By key the date may be absent and the keys may come in any order. In the array form below it
    // needs its null, since position alone tells the members apart.
    expect_reads("{\"id\":" + I + ",\"layout\":{},\"outlines\":[]}", title, TITLE);
    expect_reads("{\"date\":null,\"outlines\":[],\"layout\":{},\"id\":" + I + "}", title, TITLE);
    expect_reads("[" + I + ",null,{},[]]", title, TITLE);

    expect_reads("{\"Outline\":{" + keys + "}}", PageObject{plain}, OBJECT);
    // The variant name wraps either form of the data, here the array form, with spaces around the
    // name.
    expect_reads("{ \"Title\" : [" + I + ",null,{},[]] }", PageObject{title}, OBJECT);
    expect_reads("[]", std::vector<PageObject>{}, OBJECTS);
    // Shapes only: two outlines with one identity read as they are.
    expect_reads("[{\"Outline\":{" + keys + "}},{\"Outline\":{" + keys + "}}]",
                 std::vector<PageObject>{{plain}, {plain}}, OBJECTS);
}

TEST(PageObjectJson, RefusesWrongObjects) {
    const std::string keys = "\"id\":" + I + ",\"layout\":{},\"indents\":[],\"paragraphs\":[],\"unsupported\":[]";
    // A missing key is reported at the closing brace: the keys above take 105 characters, so with
    // both braces the first row ends at column 107. Six array elements are too few, because the
    // seventh, unsupported, is required. With nine, text stops at the ninth as trailing
    // characters, while a tree reports the whole length.
    expect_refusals(
        {
            {"{" + keys + "}", "missing field `title` at line 1 column 107"},
            {"{\"title\":true}", "missing field `id` at line 1 column 14"},
            {"[" + I + ",false,null,{},[],[]]",
             "invalid length 6, expected struct Outline with 8 elements at line 1 column 64"},
            {"[" + I + ",false,null,{},[],[],[],[],1]", "trailing characters at line 1 column 71",
             "invalid length 9, expected fewer elements in array"},
            {"[" + I + ",false,null,{},[],[],[],1]",
             "invalid type: integer `1`, expected a sequence at line 1 column 68"},
            {"{" + keys + ",\"title\":false,\"grouped\":[\"x\"]}",
             "Invalid extended GUID at byte 0x0 at line 1 column 135"},
            {"[" + I + ",false,null,{},null,[],[]]",
             "invalid type: null, expected a sequence at line 1 column 62"},
            {"[" + I + ",false,null,{},[null],[],[]]",
             "invalid type: null, expected f32 at line 1 column 63"},
            {"[" + I + ",0,null,{},[],[],[]]",
             "invalid type: integer `0`, expected a boolean at line 1 column 45"},
            {"5", "invalid type: integer `5`, expected struct Outline at line 1 column 1"},
        },
        OUTLINE);
    // A repeated key is refused right after its second name, at column 67, before its value is
    // read. The dash stands where a tree has no message to compare. Unlike an outline, a title has
    // no optional last element, so three elements fail.
    expect_refusals(
        {
            {"{\"id\":" + I + ",\"outlines\":[]}", "missing field `layout` at line 1 column 63"},
            {"{\"id\":" + I + ",\"layout\":{}}", "missing field `outlines` at line 1 column 61"},
            {"{\"date\":null,\"id\":" + I + ",\"date\":null,\"layout\":{},\"outlines\":[]}",
             "duplicate field `date` at line 1 column 67", "-"},
            {"[" + I + ",null,{}]", "invalid length 3, expected struct Title with 4 elements at line 1 column 52"},
            {"{\"id\":" + I + ",\"date\":\"today\",\"layout\":{},\"outlines\":[]}",
             "Invalid extended GUID at byte 0x0 at line 1 column 63"},
            {"\"t\"", "invalid type: string \"t\", expected struct Title at line 1 column 3"},
        },
        TITLE);
    // Variant names are case sensitive, and a bare name is refused because each variant carries
    // data. The object must hold exactly one key: with a second one, text complains at column 84,
    // the inner closing brace just before the comma. Rows that are not well-formed JSON have a
    // dash for the tree.
    expect_refusals(
        {
            {"\"Title\"", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
            {"\"title\"",
             "unknown variant `title`, expected one of `Outline`, `Title`, `Image`, `Attachment`, "
             "`Ink`, `Unsupported` at line 1 column 7"},
            {"{\"outline\":{}}",
             "unknown variant `outline`, expected one of `Outline`, `Title`, `Image`, `Attachment`, "
             "`Ink`, `Unsupported` at line 1 column 10"},
            {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
            {"{5:1}", "key must be a string at line 1 column 2", "-"},
            {"{\"Title\"", "EOF while parsing an object at line 1 column 8", "-"},
            {"{\"Title\" [" , "expected `:` at line 1 column 10", "-"},
            {"{\"Title\":{\"id\":" + I + ",\"layout\":{},\"outlines\":[]},\"Ink\":{}}",
             "expected value at line 1 column 84", "invalid value: map, expected map with a single key"},
            {"{\"Title\":{\"id\":" + I + ",\"layout\":{},\"outlines\":[]}", "EOF while parsing an object at line 1 column 84", "-"},
            {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
            {"7", "expected value at line 1 column 1", "invalid type: integer `7`, expected string or map"},
            {"", "EOF while parsing a value at line 1 column 0", "-"},
        },
        OBJECT);
    // An object in place of the list is refused at column 0, ahead of its brace, whereas the
    // number 5 in the outline rows is reported at column 1.
    expect_refusals({{"{}", "invalid type: map, expected a sequence at line 1 column 0"}}, OBJECTS);
}

}  // namespace
}  // namespace onestore::page

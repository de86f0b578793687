// The page record in JSON: its exact text, its tree, and the reading rules of its keys, rule lines
// and vertical rules over text, bytes and trees.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/json/identity.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

const auto PAGE = [](auto& in) { return Page::deserialize(in); };
// Yields an optional, because null is a valid reading that means no rule lines.
const auto RULES = [](auto& in) { return RuleLines::deserialize(in); };
const auto VERTICAL = [](auto& in) { return read_vertical_rule(in); };

// Holds all nine members in writing order, which is also the order the array form must follow.
// Absent values are written as null, and whole floats keep their fraction, as in 36.0.
const std::string EMPTY =
    "{\"title\":\"\",\"identity\":null,\"created\":null,\"margin_origin\":[36.0,14.4],"
    "\"rtl\":false,\"color\":null,\"rule_lines\":null,\"objects\":[],\"definitions\":{}}";

// Sets the margin origin explicitly so that the text above does not depend on the default a new
// page has.
Page empty() {
    Page page;
    page.margin_origin = {36.0F, 14.4F};
    return page;
}

// When the writer refuses, the result is a text starting with "refused: " instead of JSON, which
// the test of non-finite numbers relies on.
std::string text_of(const Page& page) {
    return compact([&](json::Writer& out) { page.serialize(out); });
}

TEST(PageJson, EmptyPageIsExactlyItsText) {
    EXPECT_EQ(text_of(empty()), EMPTY);
    expect_reads(EMPTY, empty(), PAGE);
    // What the page reader puts when a page has no margin origin of its own.
    Page defaulted;
    // The text is taken from the writer and not spelled out, so this checks only that a default
    // page reads back as itself.
    const auto text = text_of(defaulted);
    expect_reads(text, defaulted, PAGE);
}

TEST(PageJson, WritesIdentityRuleLinesAndDefinitionsInTheirForms) {
    Page page = empty();
    page.title = "Plan";
    // Sixteen byte values, written as a plain array of numbers; 255 at the end shows the top of
    // the byte range.
    page.identity = Guid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    // The largest 64-bit value, 2^64 - 1. A double cannot hold it exactly, so passing it through
    // floating point would change the digits.
    page.created = 18446744073709551615U;
    page.rtl = true;
    page.color = 4294967295U;
    page.rule_lines = RuleLines{0.5F, 12632256, MarginLine{16711680}};
    // Text order would put B first; stored bytes put A first; the same GUID orders by number.
    const auto a = json::parse_identity("{00000100-0000-0000-0000-000000000000},1").value();
    // The first GUID field is stored with its low byte first: 00000100 becomes 00 01 00 00 and
    // 00000001 becomes 01 00 00 00. The first bytes 0 and 1 decide, so both A identities come
    // before B.
    const auto a2 = json::parse_identity("{00000100-0000-0000-0000-000000000000},2").value();
    const auto b = json::parse_identity("{00000001-0000-0000-0000-000000000000},1").value();
    document::Format bold;
    bold.bold = true;
    // Inserted in the reverse of the expected order, so a container that merely kept insertion
    // order would fail the position checks below.
    page.definitions[b] = Definition{document::Kind::Style{"b", {}}, {}};
    page.definitions[a2] = Definition{document::Kind::Style{"a2", {}}, {}};
    page.definitions[a] = Definition{document::Kind::Style{"a", {}}, bold};
    const auto text = text_of(page);
    EXPECT_NE(text.find("\"title\":\"Plan\",\"identity\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],"
                        "\"created\":18446744073709551615,\"margin_origin\":[36.0,14.4],"
                        "\"rtl\":true,\"color\":4294967295,\"rule_lines\":{\"spacing\":0.5,"
                        "\"color\":12632256,\"vertical\":{\"Margin\":16711680}},\"objects\":[],"),
              std::string::npos)
        << text;
    // The page has no objects, so the first place where each identity occurs is its key among the
    // definitions.
    const auto at_a = text.find("{00000100-0000-0000-0000-000000000000},1");
    const auto at_a2 = text.find("{00000100-0000-0000-0000-000000000000},2");
    const auto at_b = text.find("{00000001-0000-0000-0000-000000000000},1");
    EXPECT_LT(at_a, at_a2);
    EXPECT_LT(at_a2, at_b);
    expect_reads(text, page, PAGE);

    // The two vertical forms differ in shape: a margin line is a bare color number under its name,
    // a grid an object with spacing and color.
    page.rule_lines->vertical = Grid{0.25F, 255};
    EXPECT_NE(text_of(page).find("\"vertical\":{\"Grid\":{\"spacing\":0.25,\"color\":255}}"),
              std::string::npos);
    expect_reads(text_of(page), page, PAGE);

    // The tree holds the same members under keys in byte order, and reads back.
    const auto tree = json::write_tree([&](json::Writer& out) { page.serialize(out); });
    ASSERT_TRUE(tree.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"color", "created", "definitions", "identity",
                                              "margin_origin", "objects", "rtl", "rule_lines",
                                              "title"}));
    // 36.0 must stay a floating point number in the tree; as an integer it would be written
    // without its fraction.
    EXPECT_TRUE((*tree)["margin_origin"][0].is_number_float());
    EXPECT_EQ(Page::deserialize(*tree).value(), page);
}

TEST(PageJson, NonFiniteMarginOrSpacingIsRefusedByEveryWriter) {
    Page page = empty();
    page.margin_origin.x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(json::write_tree([&](json::Writer& out) { page.serialize(out); }).has_value());
    EXPECT_TRUE(text_of(page).starts_with("refused: "));
    // Starts over from a clean page, since the infinite margin would otherwise cause the refusal
    // and hide whether the spacing is checked.
    page = empty();
    page.rule_lines = RuleLines{std::numeric_limits<float>::quiet_NaN(), 0, MarginLine{}};
    EXPECT_FALSE(json::write_tree([&](json::Writer& out) { page.serialize(out); }).has_value());
    // The outer spacing is now finite, so the refusal can come only from the spacing inside the
    // grid.
    page.rule_lines = RuleLines{1, 0, Grid{std::numeric_limits<float>::quiet_NaN(), 0}};
    EXPECT_FALSE(json::write_tree([&](json::Writer& out) { page.serialize(out); }).has_value());
}

TEST(PageJson, ReadsAnyOrderExtraMembersWhitespaceEscapesDefaultsAndArrays) {
    const std::string o = "\"objects\":[],\"definitions\":{}";
    // Only title, margin_origin, objects and definitions are given. The other five members fall
    // back to their defaults, and the unknown key is skipped together with its nested value.
    expect_reads("{" + o + ",\"margin_origin\":[1,2],\"x\":[{\"y\":null}],\"title\":\"t\"}",
                 [] {
                     Page p;
                     p.title = "t";
                     p.margin_origin = {1, 2};
                     return p;
                 }(),
                 PAGE);
    expect_reads(" {\n \"ti\\u0074le\" : \"\" , \"margin_origin\" : [ 36.0 , 14.4 ] ,\t\"objects\""
                 " : [ ] , \"definitions\" : { } } ",
                 empty(), PAGE);
    expect_reads("[\"\",null,null,[36.0,14.4],false,null,null,[],{}]", empty(), PAGE);
    // The margin in the text below is 1e39, beyond the largest float of about 3.4e38, and is read
    // as infinity, although the writers refuse that value.
    Page infinite;
    infinite.margin_origin = {std::numeric_limits<float>::infinity(), 0};
    expect_reads("{\"title\":\"\",\"margin_origin\":[1e39,0]," + o + "}", infinite, PAGE);
    // The same identity twice keeps the later definition.
    const std::string id = "\"{00000001-0000-0000-0000-000000000000},1\"";
    const auto r = testing::read_everywhere(
        "{\"title\":\"\",\"margin_origin\":[0,0],\"objects\":[],\"definitions\":{" + id +
            ":{\"kind\":{\"type\":\"Style\",\"name\":\"first\"},\"format\":{}}," + id +
            ":{\"kind\":{\"type\":\"Style\",\"name\":\"later\"},\"format\":{}}}}",
        PAGE);
    ASSERT_TRUE(r.text.has_value()) << r.text.error();
    // Two entries under one identity are not an error here, in contrast to a repeated member name
    // of the page, which is refused as a duplicate field.
    ASSERT_EQ(r.text->definitions.size(), 1U);
    EXPECT_EQ(std::get<document::Kind::Style>(r.text->definitions.begin()->second.kind.value).name,
              "later");
}

TEST(PageJson, RefusesByTheRules) {
    const std::string m = "\"margin_origin\":[0,0]";
    const std::string o = "\"objects\":[],\"definitions\":{}";
    // Leaves the closing brace off so that rows can append a member. It is 63 characters long,
    // which places the columns: the 0 in ,"rtl":0 follows 7 more characters and stands at column
    // 71.
    const std::string head = "{\"title\":\"\"," + m + "," + o;
    // In an array only rtl, color and rule_lines may be left out. Four elements reach
    // margin_origin, those three default, and objects at index 7 is the first one lacking, hence
    // length 7. With two elements created is lacking, so the length is 2, although by key created
    // may be absent. The Grid placed directly under rule_lines counts as an unknown key, which
    // leaves spacing missing.
    expect_refusals(
        {
            {"{" + m + "," + o + "}", "missing field `title` at line 1 column 53"},
            {"{\"title\":\"\",\"title\":\"\"}", "duplicate field `title` at line 1 column 19", "-"},
            {"{\"title\":\"\"," + o + "}", "missing field `margin_origin` at line 1 column 42"},
            {"{\"title\":\"\"," + m + ",\"definitions\":{}}",
             "missing field `objects` at line 1 column 51"},
            {"[\"\",null,null,[0,0]]",
             "invalid length 7, expected struct Page with 9 elements at line 1 column 20"},
            {"[\"\",null,null,[0,0],false,null,null,[]]",
             "invalid length 8, expected struct Page with 9 elements at line 1 column 39"},
            {"[\"\",null]", "invalid length 2, expected struct Page with 9 elements at line 1 column 9"},
            {"[\"\",null,null,[0,0],false,null,null,[],{},1]",
             "trailing characters at line 1 column 43",
             "invalid length 10, expected fewer elements in array"},
            {head + ",\"identity\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}",
             "invalid length 15, expected an array of length 16 at line 1 column 106"},
            {head + ",\"identity\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]}",
             "invalid value: integer `256`, expected u8 at line 1 column 109"},
            {"{\"title\":\"\",\"margin_origin\":[null,2.0]," + o + "}",
             "invalid type: null, expected f32 at line 1 column 33"},
            {head + ",\"color\":1.0}",
             "invalid type: floating point `1.0`, expected u32 at line 1 column 75"},
            {head + ",\"color\":4294967296}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 82"},
            {head + ",\"color\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 74"},
            {head + ",\"rtl\":0}", "invalid type: integer `0`, expected a boolean at line 1 column 71"},
            {head + ",\"rtl\":null}", "invalid type: null, expected a boolean at line 1 column 74"},
            {head + ",\"rule_lines\":{\"Grid\":{\"spacing\":0.5,\"color\":255}}}",
             "missing field `spacing` at line 1 column 113"},
            {"{\"title\":\"\"," + m + ",\"objects\":[],\"definitions\":[]}",
             "invalid type: sequence, expected a map at line 1 column 61"},
            {"{\"title\":\"\"," + m + ",\"objects\":[],\"definitions\":{\"x\":1}}",
             "Invalid extended GUID at byte 0x0 at line 1 column 65"},
            {"7", "invalid type: integer `7`, expected struct Page at line 1 column 1"},
        },
        PAGE);
}

// The record's value ranges at their ends, and which missing key is named first.
TEST(PageJson, RangeEndsAndTheFirstMissingKey) {
    const std::string m = "\"margin_origin\":[0,0]";
    const std::string o = "\"objects\":[],\"definitions\":{}";
    const std::string head = "{\"title\":\"\"," + m + "," + o;
    Page ends;
    ends.margin_origin = {0, 0};
    ends.created = 18446744073709551615ULL;
    ends.color = 4294967295U;
    expect_reads(head + ",\"created\":18446744073709551615,\"color\":4294967295}", ends, PAGE);
    // An integer literal is accepted for a float member, and the two coordinates differ so that a
    // swap would show.
    Page half;
    half.margin_origin = {1, 2.5F};
    expect_reads("{\"title\":\"\",\"margin_origin\":[1,2.5]," + o + "}", half, PAGE);
    // With several keys missing, the first in member order is named: title before objects, and
    // objects before definitions. Seventeen identity bytes fail in text at the seventeenth, column
    // 109, since reading stops after sixteen; a tree knows the full length and reports 17. A null
    // is no substitute for the margin origin.
    expect_refusals(
        {
            {"{" + m + ",\"definitions\":{}}", "missing field `title` at line 1 column 40"},
            {"{\"title\":\"\"," + m + "}", "missing field `objects` at line 1 column 34"},
            {head + ",\"identity\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}", "trailing characters at line 1 column 109",
             "invalid length 17, expected fewer elements in array"},
            {head + ",\"identity\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1]}", "invalid value: integer `-1`, expected u8 at line 1 column 108"},
            {head + ",\"created\":-1}", "invalid value: integer `-1`, expected u64 at line 1 column 76"},
            {head + ",\"created\":1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 77"},
            {"{\"title\":\"\",\"margin_origin\":[1]," + o + "}", "invalid length 1, expected an array of length 2 at line 1 column 31"},
            {"{\"title\":\"\",\"margin_origin\":[1,2,3]," + o + "}", "trailing characters at line 1 column 34",
             "invalid length 3, expected fewer elements in array"},
            {"{\"title\":\"\",\"margin_origin\":null," + o + "}", "invalid type: null, expected an array of length 2 at line 1 column 32"},
        },
        PAGE);
    // The margin line has no empty form: its color must be a number, and the refusal stands at the
    // end of the null, column 14.
    expect_refusals({{"{\"Margin\":null}", "invalid type: null, expected u32 at line 1 column 14"}}, VERTICAL);
}

TEST(RuleLinesJson, ReadsEitherFormAndRefusesByTheRules) {
    // The two colors differ, 7 outside and 255 in the grid, so mixing up the outer and the inner
    // one would be noticed.
    const RuleLines grid{0.5F, 7, Grid{0.5F, 255}};
    expect_reads("{\"spacing\":0.5,\"color\":7,\"vertical\":{\"Grid\":{\"spacing\":0.5,\"color\":255}},\"z\":1}",
                 std::optional(grid), RULES);
    // The outer array goes by position while the grid inside is still read by key, here in reverse
    // order.
    expect_reads("[0.5,7,{\"Grid\":{\"color\":255,\"spacing\":0.5}}]", std::optional(grid), RULES);
    expect_reads("null", std::optional<RuleLines>(), RULES);
    // A negative spacing is read as it stands; no range is checked for it.
    expect_reads("[-1,0,{\"Margin\":0}]", std::optional(RuleLines{-1, 0, MarginLine{0}}), RULES);
    // Rule lines as a whole may be null, but a vertical rule inside them may not. In text that
    // null is refused at its first letter, column 35, because a string or an object has to begin
    // there.
    expect_refusals(
        {
            {"{\"color\":1,\"vertical\":{\"Margin\":0}}", "missing field `spacing` at line 1 column 35"},
            {"{\"spacing\":1,\"color\":1}", "missing field `vertical` at line 1 column 23"},
            {"{\"spacing\":1,\"color\":1,\"vertical\":null}",
             "expected value at line 1 column 35", "invalid type: null, expected string or map"},
            {"[1,2]", "invalid length 2, expected struct RuleLines with 3 elements at line 1 column 5"},
        },
        RULES);
    // The names follow the rules of page objects: exact case, exactly one key, and data required.
    // Missing data is worded by shape, a struct variant for Grid and a newtype variant for Margin.
    // The one-element array gets two answers, since text counts its elements while a tree refuses
    // any array there.
    expect_refusals(
        {
            {"\"Grid\"", "invalid type: unit variant, expected struct variant at line 1 column 6"},
            {"\"Margin\"", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
            {"\"grid\"", "unknown variant `grid`, expected `Margin` or `Grid` at line 1 column 6"},
            {"{\"Grid\":{\"color\":255}}", "missing field `spacing` at line 1 column 21"},
            {"{\"Margin\":255,\"Grid\":{}}", "expected value at line 1 column 13",
             "invalid value: map, expected map with a single key"},
            {"{}", "expected value at line 1 column 2",
             "invalid value: map, expected map with a single key"},
            {"{\"Grid\":[0.5]}",
             "invalid length 1, expected struct variant VerticalRule::Grid with 2 elements at line "
             "1 column 13",
             "invalid type: sequence, expected struct variant"},
        },
        VERTICAL);
    // Only text takes the array form of the grid's data.
    const auto r = testing::read_everywhere("{\"Grid\":[0.5, 255]}", VERTICAL);
    ASSERT_TRUE(r.text.has_value()) << r.text.error();
    EXPECT_EQ(*r.text, VerticalRule(Grid{0.5F, 255}));
    // Two layers are checked: the outer value says that the input gave a tree at all, the inner
    // one is what reading that tree returned, which has to be the error.
    ASSERT_TRUE(r.tree.has_value());
    ASSERT_FALSE(r.tree->has_value());
    EXPECT_EQ(r.tree->error().to_string(), "invalid type: sequence, expected struct variant");
}

}  // namespace
}  // namespace onestore::page

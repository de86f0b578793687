/*
 * Checks that math objects, formats, tag lists and layouts are read from and written to JSON by
 * fixed rules. Each kind is read from an object with named keys or from an array that gives the
 * members by position, and bad input must fail with an exact message. Small callables hand the
 * readers to shared helpers that compare a result or a refusal. The writers are checked as compact
 * text and as a JSON tree, and values written either way are read back and compared with what went
 * in. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "onestore/document/format_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::document {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;
using testing::Refusal;

// The parameter is generic so that one callable can be given different input types. The readers
// are also called directly on a JSON tree further down, so they accept more than one kind of
// source.
const auto MATH = [](auto& in) { return read_math_object(in); };
const auto FORMAT = [](auto& in) { return read_format(in); };
const auto TAGS = [](auto& in) { return read_tags(in); };
const auto LAYOUT = [](auto& in) { return read_layout(in); };

// Builds an array of the given number of nulls, to test positional forms by length. A count of 2
// gives [null,null] and 0 gives []. For a count above zero the text is 5 * count + 1 characters
// long, which explains the error columns expected later: 22 nulls end at column 111.
std::string nulls(std::size_t count) {
    std::string text = "[";
    // The comma goes in front of every element but the first, so the array never ends in a
    // trailing comma, which JSON does not allow.
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "null" : ",null";
    return text + "]";
}

TEST(MathObjectJson, ReadsItsFormsAndValueRanges) {
    // A null is a successful read that yields no object, which is different from a failed read.
    expect_reads("null", std::optional<MathObject>{}, MATH);
    // Only kind and symbols have to be present. Left-out arguments and columns stay unset, and an
    // empty symbol list is valid.
    expect_reads("{\"kind\":7,\"symbols\":[]}", std::optional(MathObject{7, {}, {}, {}}), MATH);
    // By position the order is kind, arguments, columns, symbols. Optional members still need
    // their place, held by null.
    expect_reads("[7,null,null,[]]", std::optional(MathObject{7, {}, {}, {}}), MATH);
    // The largest values that fit, 4294967295 for kind and 255 for columns, must pass. Keys may
    // come in another order than the members, and the unknown key is skipped along with its nested
    // value.
    expect_reads("{\"kind\":4294967295,\"columns\":255,\"arguments\":2,\"symbols\":[\"a\"],"
                 "\"other\":{\"x\":[1]}}",
                 std::optional(MathObject{4294967295u, 2u, std::uint8_t{255}, {U'a'}}), MATH);
    // Past the plane of three-unit symbols, four of them, and one as an escaped surrogate pair.
    expect_reads("{\"kind\":1,\"symbols\":[\"\\ud83d\\ude00\",\"\xE2\x88\x91\",\"b\",\"c\"]}",
                 std::optional(MathObject{1, {}, {}, {U'\U0001F600', U'\u2211', U'b', U'c'}}),
                 MATH);
}

TEST(MathObjectJson, RefusesWhatItsRulesRefuse) {
    // Columns count from 1 and point at the last character read when the error is found: the 256
    // given for columns fills columns 21 to 23, so 23 is reported. A number out of range is an
    // invalid value, while 1.0 for an integer is an invalid type even though it is whole. A key
    // counts as seen even if its first value was null. Repeated keys and overlong arrays carry a
    // third string; for the arrays it is a message without a position.
    expect_refusals(
        {
            {"{\"arguments\":null,\"arguments\":2}",
             "duplicate field `arguments` at line 1 column 29", "-"},
            {"{\"symbols\":[]}", "missing field `kind` at line 1 column 14"},
            {"{\"kind\":1}", "missing field `symbols` at line 1 column 10"},
            {"{}", "missing field `kind` at line 1 column 2"},
            {"{\"kind\":1,\"columns\":256,\"symbols\":[]}",
             "invalid value: integer `256`, expected u8 at line 1 column 23"},
            {"{\"kind\":1,\"columns\":-1,\"symbols\":[]}",
             "invalid value: integer `-1`, expected u8 at line 1 column 22"},
            {"{\"kind\":4294967296,\"symbols\":[]}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
            {"{\"kind\":1.0,\"symbols\":[]}",
             "invalid type: floating point `1.0`, expected u32 at line 1 column 11"},
            {"{\"kind\":1,\"symbols\":[\"\"]}",
             "invalid value: string \"\", expected a character at line 1 column 23"},
            {"{\"kind\":1,\"symbols\":[\"ab\"]}",
             "invalid value: string \"ab\", expected a character at line 1 column 25"},
            {"{\"kind\":1,\"symbols\":[7]}",
             "invalid type: integer `7`, expected a character at line 1 column 22"},
            {"{\"kind\":1,\"symbols\":\"a\"}",
             "invalid type: string \"a\", expected a sequence at line 1 column 23"},
            {"[1,null,null]", "invalid length 3, expected struct MathObject with 4 elements at "
                              "line 1 column 13"},
            {"[1,null,null,[],5]", "trailing characters at line 1 column 17",
             "invalid length 5, expected fewer elements in array"},
            {"true", "invalid type: boolean `true`, expected struct MathObject at line 1 column 4"},
        },
        MATH);
}

TEST(MathObjectJson, WritesEveryMemberWithNulls) {
    EXPECT_EQ(compact([](json::Writer& out) { write_math_object(out, std::nullopt); }), "null");
    // One symbol lies outside the basic plane and the other is a quote. The first must come out as
    // its four raw UTF-8 bytes, the second with a backslash escape.
    const MathObject math{3, {}, std::uint8_t{2}, {U'\U0001F600', U'"'}};
    EXPECT_EQ(compact([&](json::Writer& out) { write_math_object(out, math); }),
              "{\"kind\":3,\"arguments\":null,\"columns\":2,\"symbols\":[\"\xF0\x9F\x98\x80\","
              "\"\\\"\"]}");
    // The same writer fills a tree instead of text. The assertions stop the test before an empty
    // result is dereferenced.
    const auto tree = json::write_tree([&](json::Writer& out) { write_math_object(out, math); });
    ASSERT_TRUE(tree.has_value());
    const auto back = read_math_object(*tree);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, std::optional(math));
}

TEST(FormatJson, ReadsEmptyNullAndReorderedForms) {
    expect_reads("{}", Format{}, FORMAT);
    // The positional form needs all 23 members, so 23 nulls equal an empty object. The refusal
    // test uses 22 and 24 to pin both sides of this limit.
    expect_reads(nulls(23), Format{}, FORMAT);
    std::string all_null = "{";
    // These are the 23 keys in the order in which the writer emits them. A new member has to be
    // added here, in the null counts and in the expected texts.
    for (const char* key :
         {"bold", "italic", "underline", "strike", "superscript", "subscript", "hidden",
          "hyperlink", "hyperlink_label", "math", "embedded_object", "font", "font_size", "color",
          "highlight", "language", "alignment", "rtl", "space_before", "space_after",
          "line_spacing", "list_spacing", "math_object"}) {
        // The text starts as a lone brace, so a size above 1 means a key is already there and a
        // comma is needed. The std::string wrapper is required because two C strings cannot be
        // joined with +.
        all_null += std::string(all_null.size() > 1 ? "," : "") + "\"" + key + "\":null";
    }
    expect_reads(all_null + "}", Format{}, FORMAT);

    Format f;
    f.bold = true;
    // An empty font name is a set value and must not be confused with an unset one.
    f.font = "";
    f.font_size = 11.0f;
    f.color = 4294967295u;
    f.alignment = 7;
    f.math_object = MathObject{1, {}, {}, {U'x'}};
    // The keys run against the member order, and the math object inside uses its positional form.
    // Bold with a capital is an unknown key, so its nested value is skipped and does not clash
    // with bold. The integer 11 is accepted for a float member.
    expect_reads("{\"math_object\":[1,null,null,[\"x\"]],\"alignment\":7,\"color\":4294967295,"
                 "\"font_size\":11,\"font\":\"\",\"Bold\":{\"a\":[{\"b\":[]}]},\"bold\":true}",
                 f, FORMAT);
    // Clears the members set above, so that only alignment is compared in the next case.
    f = {};
    f.alignment = 255;
    expect_reads("{\"alignment\":255}", f, FORMAT);
}

TEST(FormatJson, RefusesWhatItsRulesRefuse) {
    // Booleans are strict: neither 1 nor the string "true" will do. Unlike a math object, a format
    // may not be null. An error in the nested math object is reported at its own closing brace,
    // column 17. With 24 nulls the first 23 and their commas end at column 116, so the surplus
    // element is reported at 117.
    expect_refusals(
        {
            {"{\"bold\":null,\"bold\":true}", "duplicate field `bold` at line 1 column 19", "-"},
            {"{\"font_size\":\"11\"}",
             "invalid type: string \"11\", expected f32 at line 1 column 17"},
            {"{\"color\":4294967296}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
            {"{\"color\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
            {"{\"color\":255.0}",
             "invalid type: floating point `255.0`, expected u32 at line 1 column 14"},
            {"{\"alignment\":256}",
             "invalid value: integer `256`, expected u8 at line 1 column 16"},
            {"{\"bold\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
            {"{\"bold\":\"true\"}",
             "invalid type: string \"true\", expected a boolean at line 1 column 14"},
            {"{\"math_object\":{}}", "missing field `kind` at line 1 column 17"},
            {nulls(22),
             "invalid length 22, expected struct Format with 23 elements at line 1 column 111"},
            {nulls(24), "trailing characters at line 1 column 117",
             "invalid length 24, expected fewer elements in array"},
            {"[]", "invalid length 0, expected struct Format with 23 elements at line 1 column 2"},
            {"null", "invalid type: null, expected struct Format at line 1 column 4"},
        },
        FORMAT);
}

TEST(FormatJson, WritesEveryMemberInOrder) {
    // Unset members are written as null and not left out, so the text always shows all 23 keys.
    EXPECT_EQ(compact([](json::Writer& out) { write_format(out, Format{}); }),
              "{\"bold\":null,\"italic\":null,\"underline\":null,\"strike\":null,"
              "\"superscript\":null,\"subscript\":null,\"hidden\":null,\"hyperlink\":null,"
              "\"hyperlink_label\":null,\"math\":null,\"embedded_object\":null,\"font\":null,"
              "\"font_size\":null,\"color\":null,\"highlight\":null,\"language\":null,"
              "\"alignment\":null,\"rtl\":null,\"space_before\":null,\"space_after\":null,"
              "\"line_spacing\":null,\"list_spacing\":null,\"math_object\":null}");
    Format f;
    // These four values cover a whole number, a fraction with no exact binary form, an infinity
    // and a NaN.
    f.font_size = 11.0f;
    f.space_before = 0.1f;
    f.line_spacing = std::numeric_limits<float>::infinity();
    f.list_spacing = std::numeric_limits<float>::quiet_NaN();
    const auto text = compact([&](json::Writer& out) { write_format(out, f); });
    // A whole float keeps its fraction part, 11.0 and not 11. The value 0.1f is written as 0.1,
    // without the digits that widening it to double would show.
    EXPECT_NE(text.find("\"font_size\":11.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"space_before\":0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"line_spacing\":null,\"list_spacing\":null"), std::string::npos);
    // Read back from the text and from the tree: the same 32-bit values, non-finite ones unset.
    Format finite = f;
    // JSON has no infinity or NaN, so both were written as null and come back unset. The expected
    // value must drop them too, and a NaN would not even compare equal to itself.
    finite.line_spacing.reset();
    finite.list_spacing.reset();
    expect_reads(text, finite, FORMAT);
    const auto tree = json::write_tree([&](json::Writer& out) { write_format(out, f); });
    ASSERT_TRUE(tree.has_value());
    // The tree holds the float widened to double, about 0.10000000149, and not the double nearest
    // to 0.1. Narrowing it again gives back the same 32-bit value.
    EXPECT_EQ((*tree)["space_before"].get<double>(), static_cast<double>(0.1f));
    EXPECT_EQ(read_format(*tree).value(), finite);
}

TEST(TagJson, ReadsListsAndBothForms) {
    expect_reads("[]", std::vector<Tag>{}, TAGS);
    Tag minimal;
    // Status and extra_set are the only members a tag must have. The capitalised Status in the
    // input is skipped, so status stays 1 and does not become 5.
    minimal.status = 1;
    minimal.extra_set = 2;
    expect_reads("[{\"status\":1,\"extra_set\":2,\"Status\":5}]", std::vector{minimal}, TAGS);
    // In the positional form status is the fifth of 11 elements and extra_set the last.
    expect_reads("[[null,null,null,null,1,null,null,null,null,null,2]]", std::vector{minimal},
                 TAGS);
    Tag full;
    // The first three groups of the GUID are stored low byte first, the rest in reading order.
    // Bytes 33 22 11 00 are therefore written as 00112233, while 88 99 stays 8899. The number
    // after the GUID follows a comma in the same string.
    full.definition = ExGuid{{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA,
                              0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                             7};
    full.action_type = 65535;
    full.shape = 3;
    full.property_status = 4294967295u;
    full.status = 65535;
    full.created = 1;
    full.completed = 2;
    full.start = 3;
    full.due = 4;
    // This plain GUID is written as an array of 16 numbers in storage order, unlike the
    // definition, which becomes a string.
    full.task_id = Guid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    // The largest 64-bit value cannot be held exactly by a double, so it only survives if it is
    // read and written as an integer throughout.
    full.extra_set = 18446744073709551615ull;
    // Ten equal tags show that the list form keeps its count and that each element is read in
    // full.
    const std::vector<Tag> ten(10, full);
    const auto text = compact([&](json::Writer& out) { write_tags(out, ten); });
    expect_reads(text, ten, TAGS);
    EXPECT_EQ(compact([&](json::Writer& out) { write_tags(out, std::vector{minimal}); }),
              "[{\"definition\":null,\"action_type\":null,\"shape\":null,"
              "\"property_status\":null,\"status\":1,\"created\":null,\"completed\":null,"
              "\"start\":null,\"due\":null,\"task_id\":null,\"extra_set\":2}]");
    EXPECT_EQ(compact([&](json::Writer& out) { write_tag(out, full); }),
              "{\"definition\":\"{00112233-4455-6677-8899-AABBCCDDEEFF},7\",\"action_type\":65535,"
              "\"shape\":3,\"property_status\":4294967295,\"status\":65535,\"created\":1,"
              "\"completed\":2,\"start\":3,\"due\":4,\"task_id\":[0,1,2,3,4,5,6,7,8,9,10,11,12,"
              "13,14,255],\"extra_set\":18446744073709551615}");
    const auto tree = json::write_tree([&](json::Writer& out) { write_tags(out, ten); });
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(read_tags(*tree).value(), ten);
}

TEST(TagJson, RefusesWhatItsRulesRefuse) {
    // One element too few and one too many for the 16 bytes of task_id. The short array is refused
    // at its closing bracket, the long one at its 17th element.
    const std::string fifteen = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    const std::string seventeen = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    // Neither the list nor an element may be null, though optional members may. When both required
    // members are missing, status is named first. Key case matters, so a capitalised Status does
    // not satisfy the need for status. A definition that is no extended GUID fails with the GUID
    // parser's own message, followed by the position at the end of the string.
    expect_refusals(
        {
            {"null", "invalid type: null, expected a sequence at line 1 column 4"},
            {"[null]", "invalid type: null, expected struct Tag at line 1 column 5"},
            {"[{\"status\":1}]", "missing field `extra_set` at line 1 column 13"},
            {"[{}]", "missing field `status` at line 1 column 3"},
            {"[{\"Status\":1,\"extra_set\":0}]", "missing field `status` at line 1 column 27"},
            {"[{\"due\":null,\"due\":1,\"status\":1,\"extra_set\":0}]",
             "duplicate field `due` at line 1 column 18", "-"},
            {"[{\"status\":1,\"extra_set\":0,\"task_id\":" + fifteen + "}]",
             "invalid length 15, expected an array of length 16 at line 1 column 68"},
            {"[{\"status\":1,\"extra_set\":0,\"task_id\":" + seventeen + "}]",
             "trailing characters at line 1 column 71",
             "invalid length 17, expected fewer elements in array"},
            {"[{\"status\":1,\"extra_set\":0,\"task_id\":[256]}]",
             "invalid value: integer `256`, expected u8 at line 1 column 41"},
            {"[{\"status\":65536,\"extra_set\":0}]",
             "invalid value: integer `65536`, expected u16 at line 1 column 16"},
            {"[{\"status\":-1,\"extra_set\":0}]",
             "invalid value: integer `-1`, expected u16 at line 1 column 13"},
            {"[{\"status\":1.5,\"extra_set\":0}]",
             "invalid type: floating point `1.5`, expected u16 at line 1 column 14"},
            {"[{\"status\":1,\"extra_set\":-1}]",
             "invalid value: integer `-1`, expected u64 at line 1 column 27"},
            {"[{\"status\":1,\"extra_set\":0,\"definition\":\"x\"}]",
             "Invalid extended GUID at byte 0x0 at line 1 column 43"},
            {"[[null,null,null,null,1,null,null,null,null,null]]",
             "invalid length 10, expected struct Tag with 11 elements at line 1 column 49"},
            {"[[null,null,null,null,1,null,null,null,null,null,2,3]]",
             "trailing characters at line 1 column 52",
             "invalid length 12, expected fewer elements in array"},
        },
        TAGS);
}

TEST(LayoutJson, ReadsAndWritesItsForms) {
    expect_reads("{}", Layout{}, LAYOUT);
    Layout l;
    l.x = 10.0f;
    l.max_width = 0.1f;
    // The skipped X holds a string where x would need a number, which shows that values of unknown
    // keys are not checked against any member type.
    expect_reads("{\"x\":10,\"max_width\":0.1,\"X\":\"skipped\"}", l, LAYOUT);
    Layout a;
    a.x = 1.0f;
    a.y = 2.5f;
    a.width_set_by_user = true;
    // All six places must be filled. The fourth is the boolean, between max_width and max_height.
    expect_reads("[1,2.5,null,true,null,null]", a, LAYOUT);
    expect_reads("{\"width_set_by_user\":null}", Layout{}, LAYOUT);
    EXPECT_EQ(compact([](json::Writer& out) { write_layout(out, Layout{}); }),
              "{\"x\":null,\"y\":null,\"max_width\":null,\"width_set_by_user\":null,"
              "\"max_height\":null,\"reserved_width\":null}");
    EXPECT_EQ(compact([&](json::Writer& out) { write_layout(out, l); }),
              "{\"x\":10.0,\"y\":null,\"max_width\":0.1,\"width_set_by_user\":null,"
              "\"max_height\":null,\"reserved_width\":null}");
    // Infinities of either sign and NaN are written as null, so this layout reads back as an empty
    // one.
    Layout infinite;
    infinite.x = -std::numeric_limits<float>::infinity();
    infinite.y = std::numeric_limits<float>::quiet_NaN();
    expect_reads(compact([&](json::Writer& out) { write_layout(out, infinite); }), Layout{},
                 LAYOUT);
    const auto tree = json::write_tree([&](json::Writer& out) { write_layout(out, a); });
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(read_layout(*tree).value(), a);
    // Past the float range a length reads as infinite.
    Layout huge;
    // The largest float is about 3.4e38, so 1e39 overflows to infinity and is not refused. Writing
    // that value again would give null, so it does not survive a round trip through text.
    huge.x = std::numeric_limits<float>::infinity();
    expect_reads("{\"x\":1e39}", huge, LAYOUT);
}

TEST(LayoutJson, RefusesWhatItsRulesRefuse) {
    // Five elements are refused at the closing bracket, column 20, and seven at the start of the
    // surplus one, column 26. A number in quotes is not converted, and null does not stand for an
    // empty layout.
    expect_refusals(
        {
            {"{\"x\":\"10\"}", "invalid type: string \"10\", expected f32 at line 1 column 9"},
            {"{\"width_set_by_user\":1}",
             "invalid type: integer `1`, expected a boolean at line 1 column 22"},
            {"{\"x\":null,\"x\":1}", "duplicate field `x` at line 1 column 13", "-"},
            {"[1,2,null,true,null]",
             "invalid length 5, expected struct Layout with 6 elements at line 1 column 20"},
            {"[1,2,null,true,null,null,null]", "trailing characters at line 1 column 26",
             "invalid length 7, expected fewer elements in array"},
            {"null", "invalid type: null, expected struct Layout at line 1 column 4"},
        },
        LAYOUT);
}

}  // namespace
}  // namespace onestore::document

/*
 * Tests the JSON form of drawings, strokes and shapes, in both directions. Values are written with
 * the write functions and compared with exact text, then read back through text and through a
 * parsed tree, since both carriers must agree on the value. Reading is looser than writing: it
 * takes keys in any order, unknown keys, missing optional fields and positional arrays, and the
 * refusal tests fix where that tolerance ends and how the error is worded. The last test ties the
 * depth of nested groups to the nesting limit of the text writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// These take the input as auto because the same reader has to run over different input types, such
// as the text reader and the tree.
const auto INK = [](auto& in) { return read_ink(in); };
const auto STROKES = [](auto& in) { return read_strokes(in); };
const auto SHAPE = [](auto& in) { return read_ink_shape(in); };

const std::string ID = "\"{00000100-0000-0000-0000-000000000000},3\"";
// The same identity as ID, without the JSON quotes. ID goes into expected text and IDENTITY into
// expected values, so the two must be changed together.
const ExGuid IDENTITY = json::parse_identity("{00000100-0000-0000-0000-000000000000},3").value();

// Only the needed fields are set. Color, transparency, pen tip and raster operation stay unset and
// pressure stays empty, which is what the null and [] cases below rely on.
ink::InkStroke stroke() {
    ink::InkStroke s;
    s.id = IDENTITY;
    s.points = {{0, 0}, {1.5F, -2}};
    s.width = 2;
    s.height = 2;
    return s;
}

std::string written(const ink::Ink& ink) {
    return compact([&](json::Writer& out) { write_ink(out, ink); });
}

// Written into the vector, the capped sink and a tree, and read back from text, bytes and tree.
void round_trip(const ink::Ink& ink) {
    // The plain text is the yardstick: it must read back as the drawing, and the capped sink must
    // produce the same bytes.
    const std::string text = written(ink);
    expect_reads(text, ink, INK);
    json::CappedSink sink;
    json::TextWriter capped(sink);
    write_ink(capped, ink);
    // Checked before the bytes are looked at, since a writer that failed may have left only part
    // of the output in the sink.
    ASSERT_TRUE(capped.result().has_value());
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), text);
    const auto tree = json::write_tree([&](json::Writer& out) { write_ink(out, ink); });
    ASSERT_TRUE(tree.has_value());
    // Compares values, not text, so this leg shows that the tree carries the whole drawing without
    // going through text at all.
    const auto back = read_ink(*tree);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, ink);
}

TEST(InkJson, WritesEveryKeyInOrder) {
    ink::Ink empty;
    empty.id = IDENTITY;
    const std::string text = written(empty);
    // Only the two ends are compared. The keys inside layout are left open, so a change to the
    // layout's own fields does not break this test.
    EXPECT_TRUE(text.starts_with("{\"id\":" + ID + ",\"layout\":{")) << text;
    EXPECT_TRUE(text.ends_with("},\"strokes\":[],\"groups\":[],\"shape\":null}")) << text;

    // Whole floats keep a decimal part, as in 2.0, and unset optional fields are written as null,
    // not left out, so each stroke has the same nine keys in the same order.
    EXPECT_EQ(compact([](json::Writer& out) { write_strokes(out, std::vector{stroke()}); }),
              "[{\"id\":" + ID + ",\"points\":[[0.0,0.0],[1.5,-2.0]],\"width\":2.0,\"height\":2.0,"
              "\"color\":null,\"transparency\":null,\"pen_tip\":null,\"raster_operation\":null,"
              "\"pressure\":[]}]");
    // All the optional fields are set here. 0xFFFF appears as the decimal 65535, while the
    // pressures stay floats, so 1 becomes 1.0.
    ink::InkStroke highlighter = stroke();
    highlighter.color = 0xFFFF;
    highlighter.transparency = 127;
    highlighter.pen_tip = 1;
    highlighter.raster_operation = 9;
    highlighter.pressure = {0.5F, 1};
    const std::string h = compact([&](json::Writer& out) { write_strokes(out, std::vector{highlighter}); });
    EXPECT_NE(h.find("\"color\":65535,\"transparency\":127,\"pen_tip\":1,\"raster_operation\":9,"
                     "\"pressure\":[0.5,1.0]}"),
              std::string::npos)
        << h;

    const auto shape = [](const std::optional<ink::InkShape>& s) {
        return compact([&](json::Writer& out) { write_ink_shape(out, s); });
    };
    // A line whose ends are the same point is still written in full. The shape is an object with
    // one key, which names the alternative that is held.
    EXPECT_EQ(shape(ink::InkShape{ink::InkShape::Line{{1, 1}, {1, 1}}}), "{\"Line\":[[1.0,1.0],[1.0,1.0]]}");
    EXPECT_EQ(shape(ink::InkShape{ink::InkShape::Closed{{1, 0, 0, 1, 0, 0}, {}}}),
              "{\"Closed\":{\"transform\":[1.0,0.0,0.0,1.0,0.0,0.0],\"anchors\":[]}}");
    EXPECT_EQ(shape(std::nullopt), "null");
}

TEST(InkJson, RoundTripsThroughEveryCarrier) {
    ink::Ink ink;
    ink.id = IDENTITY;
    ink.layout.x = 10;
    ink.strokes = {stroke(), stroke()};
    // Five pressures for a stroke of two points: the counts need not match, and neither side trims
    // or pads the list.
    ink.strokes[1].pressure = {0.25F, 0.5F, 0.75F, 1, 0};
    // Zero is a color of its own and must come back as 0, not as unset.
    ink.strokes[1].color = 0;
    ink.shape = ink::InkShape{ink::InkShape::Closed{{1, 0, 0, 1, 72, 36}, {{0, 0}, {3, 4}}}};
    // Copied before ink.groups is filled, so inner has strokes and a shape but no groups. The
    // result is three levels deep: ink holds middle, which holds inner twice.
    ink::Ink inner = ink;
    inner.shape = ink::InkShape{ink::InkShape::Line{{0, 0}, {10, 5}}};
    ink::Ink middle;
    middle.groups = {inner, inner};
    ink.groups = {middle, ink::Ink{}};
    round_trip(ink);
}

TEST(InkJson, AFloatThatIsNotFiniteIsRefusedOnWriting) {
    // Readers take no null where a number must stand, so such a stroke is not queued.
    for (const float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        ink::Ink ink;
        ink.strokes = {stroke()};
        // The bad number sits in the last coordinate, after much of the drawing has been written,
        // and still the whole result is an error and not a cut-off text.
        ink.strokes[0].points[1].y = bad;
        const auto text = json::write_text([&](json::Writer& out) { write_ink(out, ink); });
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().kind, json::Kind::NonFiniteFloat);
    }
}

TEST(InkJson, ReadsDefaultsAndArrayForms) {
    ink::Ink plain;
    plain.id = IDENTITY;
    // Left without its closing brace so that each case can add its own last fields.
    const std::string drawing = "{\"id\":" + ID + ",\"layout\":{},\"strokes\":[],\"groups\":[]";
    // An empty layout object reads as the default layout, and a missing shape means the same as a
    // null one.
    expect_reads(drawing + "}", plain, INK);
    expect_reads(drawing + ",\"shape\":null}", plain, INK);
    // In the array form the position stands for the key: id, layout, strokes, groups, shape. Only
    // the last may be left off.
    expect_reads("[" + ID + ",{},[],[]]", plain, INK);
    expect_reads("[" + ID + ",{},[],[],null]", plain, INK);
    // Keys come in reverse order here and "version" is unknown; neither may disturb the reading,
    // in which the nested drawing ends up in groups.
    expect_reads("{\"version\":2,\"groups\":[" + drawing + "}],\"strokes\":[],\"layout\":{},\"id\":" + ID + "}",
                 [&] {
                     ink::Ink outer = plain;
                     outer.groups = {plain};
                     return outer;
                 }(),
                 INK);

    ink::InkStroke bare = stroke();
    bare.points = {{0, 0}, {2, 1}};
    // Holds the first four positions: id, points, width and height. The cases add color,
    // transparency and pen tip, and then optionally raster operation and pressure, so arrays of 7,
    // 8 and 9 elements are all accepted.
    const std::string head = ID + ",[[0,0],[2,1]],2,2";
    const std::vector<ink::InkStroke> one{bare};
    expect_reads("[{\"id\":" + ID + ",\"points\":[[0,0],[2,1]],\"width\":2,\"height\":2}]", one, STROKES);
    expect_reads("[[" + head + ",null,null,null]]", one, STROKES);
    expect_reads("[[" + head + ",null,null,null,null]]", one, STROKES);
    expect_reads("[[" + head + ",null,null,null,null,[]]]", one, STROKES);
    ink::InkStroke odd = bare;
    // 4294967295 and 255 are the largest values the color and transparency can hold. The refusal
    // test takes the next value up for each.
    odd.points = {{0, 0}, {2, 1}, {3, 3}};
    odd.pressure = {1, 2, 3, 4, 5};
    odd.color = 4294967295U;
    odd.transparency = 255;
    expect_reads("[{\"pressure\":[1,2,3,4,5],\"extra\":{\"a\":[]},\"color\":4294967295,\"transparency\":255,"
                 "\"points\":[[0,0],[2,1],[3,3]],\"height\":2,\"width\":2.0,\"id\":" + ID + "}]",
                 std::vector{odd}, STROKES);
    expect_reads("[]", std::vector<ink::InkStroke>{}, STROKES);
}

TEST(InkJson, RefusesWrongDrawingsAndStrokes) {
    const std::string drawing = "{\"id\":" + ID + ",\"layout\":{},\"strokes\":[]";
    // Columns count from 1 and show where reading stopped. In the first case the text before the
    // brace has 73 characters, so the missing groups are reported at the brace, column 74. The
    // array with three elements fails for the same reason: groups, unlike shape, is required. Some
    // cases also give the tree's message, which has no position to report.
    expect_refusals(
        {
            {drawing + "}", "missing field `groups` at line 1 column 74"},
            {drawing + ",\"groups\":[],\"shape\":null,\"shape\":null}",
             "duplicate field `shape` at line 1 column 106", "-"},
            {"[" + ID + ",{},[]]", "invalid length 3, expected struct Ink with 5 elements at line 1 column 50"},
            {"[" + ID + ",{},[],[],null,1]", "trailing characters at line 1 column 59",
             "invalid length 6, expected fewer elements in array"},
            {"[" + ID + ",{},[],[],null]]", "trailing characters at line 1 column 59", "-"},
            {"\"ink\"", "invalid type: string \"ink\", expected struct Ink at line 1 column 5"},
            {drawing + ",\"groups\":[5]}",
             "invalid type: integer `5`, expected struct Ink at line 1 column 85"},
        },
        INK);
    const std::string head = "[" + ID + ",[[0,0]],2,2";
    // Six elements are one too few, as the pen tip must be present in an array even when null,
    // though an object may omit it. 256 and 4294967296 are each one past the top of their type.
    // Negative numbers are refused as bad values, while 1.5 is refused as the wrong type.
    expect_refusals(
        {
            {"[" + head + ",null,null]]",
             "invalid length 6, expected struct InkStroke with 9 elements at line 1 column 67"},
            {"[" + head + ",null,null,null,null,[],1]]", "trailing characters at line 1 column 81",
             "invalid length 10, expected fewer elements in array"},
            {"[{\"id\":" + ID + ",\"points\":[],\"height\":1}]", "missing field `width` at line 1 column 73"},
            {"[{\"id\":" + ID + ",\"points\":[[0,0],[1]],\"width\":1,\"height\":1}]",
             "invalid length 1, expected an array of length 2 at line 1 column 69"},
            {"[{\"id\":" + ID + ",\"points\":[[0,0,0]],\"width\":1,\"height\":1}]",
             "trailing characters at line 1 column 66", "invalid length 3, expected fewer elements in array"},
            {"[" + head + ",null,256,null]]", "invalid value: integer `256`, expected u8 at line 1 column 65"},
            {"[" + head + ",null,null,-1]]", "invalid value: integer `-1`, expected u8 at line 1 column 69"},
            {"[" + head + ",-1,null,null]]", "invalid value: integer `-1`, expected u32 at line 1 column 59"},
            {"[" + head + ",1.5,null,null]]",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 60"},
            {"[" + head + ",4294967296,null,null]]",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 67"},
            // A width written as null (not finite) does not read back.
            {"[[" + ID + ",[],null,2,null,null,null]]", "invalid type: null, expected f32 at line 1 column 52"},
            {"[{\"id\":" + ID + ",\"points\":[],\"width\":1,\"height\":1,\"pressure\":[null]}]",
             "invalid type: null, expected f32 at line 1 column 99"},
            {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
            {"[7]", "invalid type: integer `7`, expected struct InkStroke at line 1 column 2"},
        },
        STROKES);
}

TEST(InkJson, ReadsAndRefusesShapes) {
    const ink::InkShape line{ink::InkShape::Line{{0, 0}, {10, 5}}};
    const ink::InkShape closed{ink::InkShape::Closed{{1, 0, 0, 1, 0, 0}, {}}};
    expect_reads("null", std::optional<ink::InkShape>{}, SHAPE);
    expect_reads("{\"Line\":[[0,0],[10,5]]}", std::optional{line}, SHAPE);
    expect_reads("{ \"Line\" : [ [0, 0] , [10, 5] ] }", std::optional{line}, SHAPE);
    // Unknown keys and any key order are accepted inside the variant's object too.
    expect_reads("{\"Closed\":{\"anchors\":[],\"version\":2,\"transform\":[1,0,0,1,0,0]}}",
                 std::optional{closed}, SHAPE);
    // The array form of named fields is text's alone.
    const std::string array_form = "{\"Closed\":[[1,0,0,1,0,0],[]]}";
    // The same input goes to both carriers because they differ on purpose here: text takes the
    // fields by position, while a tree insists on an object.
    const auto text = json::read_text(array_form, SHAPE);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, std::optional{closed});
    const auto tree = read_ink_shape(json::Tree::parse(array_form));
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().to_string(), "invalid type: sequence, expected struct variant");
    // The variant names are Line and Closed, so "Arrow" is unknown here although it is a valid
    // ShapeKind name. A bare string is refused even for a known variant, because both carry data.
    // An object must hold exactly one variant, so {} and an object with both keys fail.
    expect_refusals(
        {
            {"\"Line\"", "invalid type: unit variant, expected newtype variant at line 1 column 6"},
            {"\"Closed\"", "invalid type: unit variant, expected struct variant at line 1 column 8"},
            {"\"Circle\"", "unknown variant `Circle`, expected `Line` or `Closed` at line 1 column 8"},
            {"{\"Arrow\":[]}", "unknown variant `Arrow`, expected `Line` or `Closed` at line 1 column 8"},
            {"{\"Line\":[[0,0]]}", "invalid length 1, expected an array of length 2 at line 1 column 15"},
            {"{\"Line\":[[0,0],[1,1],[2,2]]}", "trailing characters at line 1 column 22",
             "invalid length 3, expected fewer elements in array"},
            {"{\"Closed\":{}}", "missing field `transform` at line 1 column 12"},
            {"{\"Closed\":{\"transform\":[1,0,0,1,0]}}",
             "invalid length 5, expected an array of length 6 at line 1 column 34"},
            {"{\"Closed\":[[1,0,0,1,0,0]]}",
             "invalid length 1, expected struct variant InkShape::Closed with 2 elements at line 1 "
             "column 25",
             "invalid type: sequence, expected struct variant"},
            {"{\"Closed\":5}",
             "invalid type: integer `5`, expected struct variant InkShape::Closed at line 1 column 11",
             "invalid type: integer `5`, expected struct variant"},
            {"{\"Line\":[[0,0],[1,1]],\"Closed\":[[1,0,0,1,0,0],[]]}", "expected value at line 1 column 21",
             "invalid value: map, expected map with a single key"},
            {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
            {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
        },
        SHAPE);
}

TEST(InkJson, EachGroupCostsTwoLevelsOfTextNesting) {
    // Groups nested to the writer's limit read back; one more is refused on writing, and a tree
    // holds any depth.
    const auto nested = [](std::size_t depth) {
        // Wraps from the inside out, so depth counts the groups around the innermost drawing, and
        // a depth of 0 gives a plain empty drawing.
        ink::Ink ink;
        for (std::size_t i = 0; i < depth; ++i) {
            ink::Ink outer;
            outer.groups.push_back(std::move(ink));
            ink = std::move(outer);
        }
        return ink;
    };
    // Found by trying rather than assumed: each pass writes a drawing one level deeper, and the
    // loop ends at the first refusal, leaving the last depth that worked.
    std::size_t deepest = 0;
    while (json::write_text([&](json::Writer& out) { write_ink(out, nested(deepest + 1)); })) ++deepest;
    // Each level adds the drawing's object and its "groups" array; the innermost drawing's layout
    // is one level more.
    EXPECT_EQ(deepest, 62U);
    // Also shows that the text reader accepts the deepest output the writer allows. With 62 groups
    // the nesting is 2 * 62 levels, plus one for the innermost drawing and one for its layout, 126
    // in all.
    round_trip(nested(deepest));
    // The loop stopped because this same write failed, so there is an error to look at.
    const auto refused = json::write_text([&](json::Writer& out) { write_ink(out, nested(deepest + 1)); });
    EXPECT_EQ(refused.error().kind, json::Kind::NestedTooDeeply);
    // 200 groups are far beyond what text takes, so this passes only while writing to and reading
    // from a tree has no such limit.
    const auto tree = json::write_tree([&](json::Writer& out) { write_ink(out, nested(200)); });
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(read_ink(*tree), nested(200));
}

}  // namespace
}  // namespace onestore::page

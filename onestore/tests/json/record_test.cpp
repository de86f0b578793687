/*
 * Checks that one table-driven record reader gives the same value, or the same error, from JSON
 * text, from the same JSON as bytes and from an already parsed tree. The field tables describe the
 * types; read_record drives the parse and calls back with a field's index, and the callback reads
 * that value into the matching member. write_sample emits the keys in table order, so the first
 * test can round-trip a value before it tries looser spellings. The second test pins the wording
 * and position of errors, and the last covers records that refuse unknown keys.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::json {
namespace {

// A record with every kind of key and an enumeration with every kind of variant.
struct Grid {
    // Members keep the order of GRID_FIELDS, since read_shape tells them apart by index alone.
    float spacing = 0;
    std::uint32_t color = 0;
    friend bool operator==(const Grid&, const Grid&) = default;
};
// Carries no data, yet needs its own equality because std::variant compares alternatives with ==.
struct Dot {
    friend bool operator==(const Dot&, const Dot&) = default;
};
using Shape = std::variant<Dot, float, Grid>;  // Dot, Circle(radius), Grid{spacing, color}

// Member order follows SAMPLE_FIELDS, whose indices the switch in read_sample uses.
struct Sample {
    std::uint32_t id = 0;          // required
    std::optional<ExGuid> parent;  // optional
    bool collapsed = false;        // defaulted
    std::vector<ExGuid> lists;     // defaulted
    float size = 0;                // required
    Shape shape;                   // required
    std::string title;             // required
    friend bool operator==(const Sample&, const Sample&) = default;
};

// Position in this table is the index handed to the read_record callback, and in the array form it
// is also the element's position. Moving an entry means moving the matching case in read_sample.
// An entry without a Presence is required: leaving it out gives `missing field`.
constexpr Field SAMPLE_FIELDS[] = {
    {"id"},
    {"parent", Presence::Optional},
    {"collapsed", Presence::Defaulted},
    {"lists", Presence::Defaulted},
    {"size"},
    {"shape"},
    {"title"},
};
constexpr Record SAMPLE{"Sample", SAMPLE_FIELDS};
constexpr Field GRID_FIELDS[] = {{"spacing"}, {"color"}};
// Messages about this record read `struct variant Shape::Grid`, where those about SAMPLE, which
// leaves both flags at their defaults, read `struct Sample`.
constexpr Record GRID{"Shape::Grid", GRID_FIELDS, false, true};
// Indices matter here: read_shape takes 1 as Circle and 0 as the variant without data. The order
// is also the one in which the `unknown variant` message lists the names. A variant with no Data
// kind may be spelt as a bare string or as a map holding null, so "Dot" and {"Dot":null} mean the
// same.
constexpr Variant SHAPE_VARIANTS[] = {{"Dot"}, {"Circle", Data::Newtype}, {"Grid", Data::Struct}};
constexpr Enumeration SHAPE{SHAPE_VARIANTS};

// Moves a successful read into a member, or turns a failed one into the void result that record
// callbacks return, leaving the member untouched. In appears in no parameter and cannot be
// deduced, so callers spell out both template arguments.
template <class T, class In>
[[nodiscard]] std::expected<void, Error> into(T& field, std::expected<T, Error> read) {
    if (!read) return std::unexpected(read.error());
    field = std::move(*read);
    return {};
}

// read_enum resolves the variant's name to an index, runs the callback for a variant that carries
// data, and returns the index. Circle and Grid fill shape inside the callback; Dot has nothing to
// read and is set from the returned index afterwards. For example, {"Circle":1.5} arrives as
// variant 1 with 1.5 as its data.
template <class In>
[[nodiscard]] std::expected<Shape, Error> read_shape(In& in) {
    Shape shape;
    auto index =
        read_enum(in, SHAPE, [&](std::size_t variant, auto& data) -> std::expected<void, Error> {
            // Any index but 1 is taken as Grid below, so this relies on the callback not being run
            // for Dot.
            if (variant == 1) {
                // A failed read leaves the lambda, not read_shape; the error comes back through
                // read_enum and is passed on below.
                ASSIGN_OR_RETURN(auto radius, read_f32(data));
                shape = radius;
                return {};
            }
            // Filled locally and assigned only once the whole record has been read, so a Grid
            // without its color never reaches shape.
            Grid grid;
            auto done =
                read_record(data, GRID, [&](std::size_t i, auto& v) -> std::expected<void, Error> {
                    if (i == 0) return into<float, decltype(v)>(grid.spacing, read_f32(v));
                    return into<std::uint32_t, decltype(v)>(grid.color,
                                                            read_integer<std::uint32_t>(v));
                });
            if (!done) return std::unexpected(done.error());
            shape = grid;
            return {};
        });
    if (!index) return std::unexpected(index.error());
    // A fresh Shape already holds Dot, its first alternative; setting it here keeps the result
    // right even if the alternatives are reordered.
    if (*index == 0) shape = Dot{};
    return shape;
}

// One template serves both kinds of input: a Reader for text and bytes, and a parsed tree. Keys
// outside SAMPLE_FIELDS do not reach the callback, and missing or repeated fields are reported by
// read_record itself, so the callback only has to read the value it is given.
template <class In>
[[nodiscard]] std::expected<Sample, Error> read_sample(In& in) {
    Sample s;
    auto done = read_record(in, SAMPLE, [&](std::size_t i, auto& v) -> std::expected<void, Error> {
        using V = decltype(v);
        // Cases follow SAMPLE_FIELDS by position; default stands for index 6, title, and gives
        // every path a return.
        switch (i) {
            case 0:
                return into<std::uint32_t, V>(s.id, read_integer<std::uint32_t>(v));
            case 1:
                // A null reads as an empty optional, the same result as an absent key. It still
                // counts as seen, so a second parent after a null one is a duplicate.
                return into<std::optional<ExGuid>, V>(s.parent, read_optional_identity(v));
            case 2:
                return into<bool, V>(s.collapsed, read_bool(v));
            case 3:
                return into<std::vector<ExGuid>, V>(s.lists, read_identity_list(v));
            case 4:
                return into<float, V>(s.size, read_f32(v));
            case 5:
                // An error inside the shape comes out unchanged: a Grid without color reports just
                // `missing field` with that name, not the path to it.
                return into<Shape, V>(s.shape, read_shape(v));
            default:
                return into<std::string, V>(s.title, read_string(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return s;
}

// Writes every member, even empty and default ones, so its output never leaves a key out; the
// hand-written inputs cover absence. Each key call must be followed by exactly one value.
void write_sample(Writer& out, const Sample& s) {
    out.begin_object();
    out.key("id");
    out.unsigned_integer(s.id);
    out.key("parent");
    write_optional_identity(out, s.parent);
    out.key("collapsed");
    out.boolean(s.collapsed);
    out.key("lists");
    write_identity_list(out, s.lists);
    out.key("size");
    out.f32(s.size);
    out.key("shape");
    // Dot goes out as a bare string and the other variants as a map with a single key, the two
    // forms read_enum accepts.
    if (std::holds_alternative<Dot>(s.shape)) {
        out.string("Dot");
    } else if (const float* radius = std::get_if<float>(&s.shape)) {
        out.begin_object();
        out.key("Circle");
        out.f32(*radius);
        out.end_object();
    } else {
        // Only Grid can be left here; std::get would throw if Shape gained an alternative that no
        // branch handles.
        const auto& grid = std::get<Grid>(s.shape);
        out.begin_object();
        out.key("Grid");
        // The inner object holds the variant's own fields, hence the two closing calls in a row.
        out.begin_object();
        out.key("spacing");
        out.f32(grid.spacing);
        out.key("color");
        out.unsigned_integer(grid.color);
        out.end_object();
        out.end_object();
    }
    out.key("title");
    out.string(s.title);
    out.end_object();
}

// Borrows the string's storage, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Text and bytes agree; the tree (parsed from the same text) gives the message without position.
struct Outcome {
    // text stands for the bytes result as well, since read_everywhere has already compared the
    // two.
    std::expected<Sample, Error> text, tree;
};

// Reads one input three ways. A difference between text and bytes is recorded here without ending
// the test, so callers need to check only text and tree.
Outcome read_everywhere(const std::string& json) {
    const auto reader = [](Reader& in) { return read_sample(in); };
    auto text = read_text(json, reader);
    const auto bytes = read_bytes(bytes_of(json), reader);
    EXPECT_EQ(text, bytes) << json;
    // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
    // The parser also merges repeated keys before read_sample sees them, so a tree cannot report a
    // duplicate.
    const auto tree = nlohmann::json::parse(json, nullptr, false);
    return {std::move(text), read_sample(tree)};
}

const char* const ID = "{00112233-4455-6677-8899-AABBCCDDEEFF},7";

// Values that would show a loss: 4000000000 does not fit a signed 32-bit integer, the list holds
// an all-default identity beside a real one, and the title needs a two-byte character, quotes and
// a newline to survive.
Sample full_sample() {
    Sample s;
    s.id = 4000000000u;
    s.parent = *ExGuid::from_str(ID);
    s.collapsed = true;
    s.lists = {*ExGuid::from_str(ID), ExGuid{}};
    s.size = 10.5f;
    s.shape = Grid{0.5f, 12632256};
    s.title = "Caf\xc3\xa9 \"1\"\n";
    return s;
}

TEST(JsonRecord, ReadsTheObjectAndArrayFormsFromEveryInput) {
    const Sample full = full_sample();
    const auto written = write_text([&](Writer& w) { write_sample(w, full); });
    ASSERT_TRUE(written.has_value());
    const std::string text(written->begin(), written->end());
    // Pinned byte for byte, because a round trip alone would miss a change that writer and reader
    // share.
    EXPECT_EQ(text,
              "{\"id\":4000000000,\"parent\":\"{00112233-4455-6677-8899-AABBCCDDEEFF},7\","
              "\"collapsed\":true,\"lists\":[\"{00112233-4455-6677-8899-AABBCCDDEEFF},7\","
              "\"{00000000-0000-0000-0000-000000000000},0\"],\"size\":10.5,"
              "\"shape\":{\"Grid\":{\"spacing\":0.5,\"color\":12632256}},"
              "\"title\":\"Café \\\"1\\\"\\n\"}");
    const auto tree = write_tree([&](Writer& w) { write_sample(w, full); });
    ASSERT_TRUE(tree.has_value());
    // An expected equals a plain value only when it holds one, so this also checks that the read
    // succeeded.
    EXPECT_EQ(read_sample(*tree), full);
    EXPECT_EQ(read_everywhere(text).text, full);

    // shape is left alone because a default Shape is a Dot; parent, collapsed and lists keep the
    // defaults that absent keys must produce.
    Sample minimal;
    minimal.id = 1;
    minimal.size = 2;
    minimal.title = "t";
    Sample circle = minimal;
    circle.shape = 1.5f;
    struct Accepted {
        std::string json;
        Sample expected;
    };
    // The size is spelt both 2 and 2.0, and both must give the same float. In the array form
    // position alone picks the field: in [1,null,false,[],2,"Dot","t"] the elements are indices 0
    // to 6.
    const Accepted cases[] = {
        // any order, extra members of any shape, whitespace everywhere, keys spelt with escapes
        {" { \"t\\u0069tle\" : \"t\" ,\"extra\":{\"a\":[1,{\"b\":null}]}, \"shape\" : \"Dot\" ,"
         "\"size\":2, \"id\" :1 } ",
         minimal},
        {"{\"id\":1,\"size\":2.0,\"shape\":{\"Dot\":null},\"title\":\"t\",\"parent\":null}",
         minimal},
        {"{\"id\":1,\"size\":2,\"shape\":{\"Circle\":1.5},\"title\":\"t\"}", circle},
        // array form: optional present (as null), defaulted given or left off only at the end
        {"[1,null,false,[],2,\"Dot\",\"t\"]", minimal},
        {"[4000000000,\"" + std::string(ID) + "\",true,[\"" + ID + "\",\"" +
             "{00000000-0000-0000-0000-000000000000},0\"],10.5,{\"Grid\":[0.5,12632256]},"
             "\"Caf\xc3\xa9 \\\"1\\\"\\n\"]",
         full},
    };
    for (const auto& c : cases) {
        const auto read = read_everywhere(c.json);
        // Guards the dereference that follows; a failure here ends the whole test, so later rows
        // are not tried.
        ASSERT_TRUE(read.text.has_value()) << c.json << ": " << read.text.error();
        EXPECT_EQ(*read.text, c.expected) << c.json;
        // A tree holds no struct variant as an array.
        if (c.json.find("{\"Grid\":[") == std::string::npos) {
            ASSERT_TRUE(read.tree.has_value()) << c.json << ": " << read.tree.error();
            EXPECT_EQ(*read.tree, c.expected) << c.json;
        }
    }
}

// A row has no tree message when its text is malformed JSON, or when it repeats a key, which a
// tree has already merged.
struct Refused {
    std::string json;
    const char* text;  // message and position, from text and bytes
    const char* tree;  // message from the tree, or nullptr where a tree cannot hold the input
};

// A column counts the bytes taken so far on the line. A wrong scalar is reported after it was
// read: in {"id":"7"} that is 6 bytes plus 3, column 9. A wrong sequence is reported before its
// bracket is taken, so {"title":[]} gives column 9, the colon.
TEST(JsonRecord, EveryErrorAtItsPosition) {
    // A std::string, because two literals cannot be joined with +. In the row that uses it, 10
    // bytes of opening, 42 of quoted identity, a comma and the digit make column 54.
    const std::string id = ID;
    // An array that ends early fails at the first field that may not be left off. [1] stops at
    // index 1, since an optional field must still be present as null. [1,null] passes over the two
    // defaulted fields and fails at size, index 4, hence `invalid length 4`. A repeated key is
    // reported after any blank behind it but before its colon: `{"id":1,"id" ` is 13 bytes.
    const Refused cases[] = {
        {"{\"id\":1,\"size\":1,\"shape\":\"Dot\"}", "missing field `title` at line 1 column 31",
         "missing field `title`"},
        {"{\"title\":\"t\"}", "missing field `id` at line 1 column 13", "missing field `id`"},
        {"{\"id\":1,\"id\" :2}", "duplicate field `id` at line 1 column 13", nullptr},
        {"{\"id\":null,\"id\":2}", "invalid type: null, expected u32 at line 1 column 10", nullptr},
        {"{\"parent\":null,\"parent\":null}", "duplicate field `parent` at line 1 column 23",
         nullptr},
        {"{\"shape\":\"Square\"}",
         "unknown variant `Square`, expected one of `Dot`, `Circle`, `Grid` at line 1 column 17",
         "unknown variant `Square`, expected one of `Dot`, `Circle`, `Grid`"},
        {"{\"shape\":{\"Square\":1}}",
         "unknown variant `Square`, expected one of `Dot`, `Circle`, `Grid` at line 1 column 18",
         "unknown variant `Square`, expected one of `Dot`, `Circle`, `Grid`"},
        {"{\"shape\":\"Circle\"}",
         "invalid type: unit variant, expected newtype variant at line 1 column 17",
         "invalid type: unit variant, expected newtype variant"},
        {"{\"shape\":\"Grid\"}",
         "invalid type: unit variant, expected struct variant at line 1 column 15",
         "invalid type: unit variant, expected struct variant"},
        {"{\"shape\":{\"Dot\":1}}", "invalid type: integer `1`, expected unit at line 1 column 17",
         "invalid type: integer `1`, expected unit"},
        {"{\"shape\":{\"Grid\":{\"spacing\":1}}}", "missing field `color` at line 1 column 30",
         "missing field `color`"},
        {"{\"shape\":{\"Grid\":[1]}}",
         "invalid length 1, expected struct variant Shape::Grid with 2 elements at line 1 column "
         "20",
         "invalid type: sequence, expected struct variant"},
        {"{\"shape\":{\"Grid\":7}}",
         "invalid type: integer `7`, expected struct variant Shape::Grid at line 1 column 18",
         "invalid type: integer `7`, expected struct variant"},
        {"{\"shape\":{\"Dot\":null,\"Circle\":1}}", "expected value at line 1 column 20",
         "invalid value: map, expected map with a single key"},
        {"{\"shape\":{}}", "expected value at line 1 column 11",
         "invalid value: map, expected map with a single key"},
        {"{\"shape\":{1:2}}", "key must be a string at line 1 column 11", nullptr},
        {"{\"shape\":7}", "expected value at line 1 column 10",
         "invalid type: integer `7`, expected string or map"},
        {"{\"shape\":{\"Dot\":null", "EOF while parsing an object at line 1 column 20", nullptr},
        {"{\"id\":\"7\"}", "invalid type: string \"7\", expected u32 at line 1 column 9",
         "invalid type: string \"7\", expected u32"},
        {"{\"id\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 8",
         "invalid value: integer `-1`, expected u32"},
        {"{\"id\":4294967296}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 16",
         "invalid value: integer `4294967296`, expected u32"},
        {"{\"id\":1.5}", "invalid type: floating point `1.5`, expected u32 at line 1 column 9",
         "invalid type: floating point `1.5`, expected u32"},
        {"{\"id\":1e0}", "invalid type: floating point `1.0`, expected u32 at line 1 column 9",
         "invalid type: floating point `1.0`, expected u32"},
        {"{\"size\":null}", "invalid type: null, expected f32 at line 1 column 12",
         "invalid type: null, expected f32"},
        {"{\"collapsed\":null}", "invalid type: null, expected a boolean at line 1 column 17",
         "invalid type: null, expected a boolean"},
        {"{\"lists\":null}", "invalid type: null, expected a sequence at line 1 column 13",
         "invalid type: null, expected a sequence"},
        {"{\"lists\":[\"" + id + "\",3]}",
         "invalid type: integer `3`, expected a string at line 1 column 54",
         "invalid type: integer `3`, expected a string"},
        {"{\"parent\":\"x\"}", "Invalid extended GUID at byte 0x0 at line 1 column 13",
         "Invalid extended GUID at byte 0x0"},
        {"{\"parent\":nul}", "expected ident at line 1 column 14", nullptr},
        {"{\"parent\":5}", "invalid type: integer `5`, expected a string at line 1 column 11",
         "invalid type: integer `5`, expected a string"},
        {"{\"title\":[]}", "invalid type: sequence, expected a string at line 1 column 9",
         "invalid type: sequence, expected a string"},
        {"[1]", "invalid length 1, expected struct Sample with 7 elements at line 1 column 3",
         "invalid length 1, expected struct Sample with 7 elements"},
        {"[1,null]", "invalid length 4, expected struct Sample with 7 elements at line 1 column 8",
         "invalid length 4, expected struct Sample with 7 elements"},
        {"[1,null,false,[],2,\"Dot\",\"t\",0]", "trailing characters at line 1 column 30",
         "invalid length 8, expected fewer elements in array"},
        {"[]", "invalid length 0, expected struct Sample with 7 elements at line 1 column 2",
         "invalid length 0, expected struct Sample with 7 elements"},
        {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1",
         "invalid type: integer `5`, expected struct Sample"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4",
         "invalid type: null, expected struct Sample"},
        {"\"Sample\"", "invalid type: string \"Sample\", expected struct Sample at line 1 column 8",
         "invalid type: string \"Sample\", expected struct Sample"},
        {"{\"id\":1,\"size\":2,\"shape\":\"Dot\",\"title\":\"t\"} x",
         "trailing characters at line 1 column 45", nullptr},
        {"{\n  \"id\": 1,\n  \"size\": 2\n}", "missing field `shape` at line 4 column 1",
         "missing field `shape`"},
    };
    for (const auto& c : cases) {
        const auto read = read_everywhere(c.json);
        ASSERT_FALSE(read.text.has_value()) << c.json;
        EXPECT_EQ(read.text.error().to_string(), c.text) << c.json;
        // The tree holds a discarded value or merged keys here, so its result says nothing about
        // this row.
        if (c.tree == nullptr) continue;
        ASSERT_FALSE(read.tree.has_value()) << c.json;
        EXPECT_EQ(read.tree.error().to_string(), c.tree) << c.json;
        // A parsed tree keeps no offsets, so its errors must not claim a position.
        EXPECT_FALSE(read.tree.error().position.has_value());
    }
}

// The third Record argument turns an unknown key from something skipped into an error.
TEST(JsonRecord, RefusedUnknownKeysListTheRecordsKeys) {
    static constexpr Field FIELDS[] = {{"a"}, {"b", Presence::Optional}, {"c", Presence::Optional}};
    const Record STRICT{"Edit", FIELDS, true};
    // Shares the first two entries, a and b, to reach the wording for two names, `a` or `b`; three
    // names are listed after `one of`.
    const Record PAIR{"Pair", std::span(FIELDS).first(2), true};
    const auto reader = [](const Record& record) {
        // Capturing the reference parameter by reference binds to the caller's Record, not to the
        // parameter, so the lambda stays usable after the outer call returns, as long as that
        // Record lives.
        return [&record](Reader& in) -> std::expected<int, Error> {
            RETURN_IF_ERROR(
                read_record(in, record, [](std::size_t, Reader& r) { return r.skip(); }));
            // The value carries nothing; the test looks only at the error.
            return 0;
        };
    };
    // Column 10 is the closing quote of "z": 7 bytes before the key, then 3 for it.
    const auto strict = read_text("{\"a\":1,\"z\":2}", reader(STRICT));
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().to_string(),
              "unknown field `z`, expected one of `a`, `b`, `c` at line 1 column 10");
    // Refused at the key's closing quote, byte 5, before the blank is passed, unlike a duplicate,
    // which is reported after it.
    const auto pair = read_text("{\"zz\" :2}", reader(PAIR));
    ASSERT_FALSE(pair.has_value());
    EXPECT_EQ(pair.error().to_string(),
              "unknown field `zz`, expected `a` or `b` at line 1 column 5");
    // This callback can return without touching the value, as a parsed tree has no read position;
    // the Reader's callback has to skip it to move on.
    const auto tree =
        read_record(nlohmann::json::parse("{\"a\":1,\"z\":2}"), STRICT,
                    [](std::size_t, const Tree&) -> std::expected<void, Error> { return {}; });
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().to_string(), "unknown field `z`, expected one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace onestore::json

/*
 * Pins the grammar of the JSON reader: which documents it accepts, what values they give, and the
 * message, line and column for those it refuses. The general grammar cases go through read_both,
 * which requires text and bytes to agree; the later tests call read_text with a callback that
 * reads one type or skips. Nesting is tried on both sides of its limit, and skipped values are
 * shown to be exempt from it. The number tests cover how a wrong kind is named in errors and how
 * values round to f32.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/json/read.hpp"

namespace onestore::json {
namespace {

// The span points into text and is good only while that string lives. The length is passed
// explicitly, so odd bytes such as 0xFF go through as they are.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads a whole document of any value as text and as bytes; both must say the same.
[[nodiscard]] std::expected<Tree, Error> read_both(const std::string& text) {
    // read_value takes a single value of any kind; anything but whitespace after it is then
    // refused as `trailing characters`.
    const auto from_text = read_text(text, [](Reader& in) { return read_value(in); });
    const auto from_bytes = read_bytes(bytes_of(text), [](Reader& in) { return read_value(in); });
    EXPECT_EQ(from_text, from_bytes) << text;
    return from_text;
}

// nested(2) gives [[]], so the count is the depth of the innermost, empty array.
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Owns its input because some rows are built at run time, such as 128 opening brackets.
struct SyntaxCase {
    std::string input;
    const char* error;  // message with its position
};

TEST(JsonSyntax, EveryFailureHasItsMessageAndPosition) {
    // UTF-8 is judged once the string closes, so a bad sequence is reported at the closing quote:
    // for `"ab`, one bad byte and the quote, column 5. A high surrogate needs a second escape
    // after it. If another character follows, that one is named (column 8 for the quote); if the
    // second escape is not a low surrogate, the error comes after it, at 1 + 6 + 6 = 13.
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"[trve]", "expected ident at line 1 column 4"},
        {"[?]", "expected value at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"ab\xc3\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xc3\xa9\\n\xe2\x82\"", "invalid unicode code point at line 1 column 8"},
        {"\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 3"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
         "column 0"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
        {std::string(64, '[') +
             [] {
                 std::string members;
                 // 64 objects inside 64 arrays show that both kinds count against one limit. The
                 // 128th level is refused at its brace: 64 brackets, 63 members of 5 bytes and the
                 // brace make column 380.
                 for (int i = 0; i < 64; ++i) members += "{\"a\":";
                 return members;
             }(),
         "recursion limit exceeded at line 1 column 380"},
    };
    for (const auto& c : cases) {
        const auto read = read_both(c.input);
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error().to_string(), c.error) << c.input;
    }
}

// The accepting side of the limits: values just inside them, or just past the point where the type
// of the result changes.
TEST(JsonSyntax, ReadsWhatTheLimitsAllow) {
    struct Accepted {
        std::string input;
        Tree value;
    };
    // 18446744073709551615 is the largest unsigned 64-bit value; one more becomes a double.
    // Numbers too small become zero and keep their sign, while numbers too large are errors.
    // 2e-324 is below half the smallest subnormal, about 4.9e-324, and so rounds to 0. -0 is read
    // as a float, since an integer has no negative zero. For a repeated key the last value stays.
    const Accepted cases[] = {
        {" \t\r\n[ 1 , -2 , 0.5 , true , false , null ] ",
         Tree::array({1u, -2, 0.5, true, false, nullptr})},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"",
         "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xf0\x9f\x98\x80\x7f"},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e-310", 1e-310},  // subnormal, not out of range
        {"2e-324", 0.0},
        {"-0", -0.0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775808", INT64_MIN},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"{\"a\":1,\"a\":2}", Tree::object({{"a", 2u}})},
    };
    for (const auto& c : cases) {
        const auto read = read_both(c.input);
        ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error();
        EXPECT_EQ(*read, c.value) << c.input;
        // 0.0 equals -0.0, so the comparison above would not notice a lost sign.
        if (c.value.is_number_float()) {
            EXPECT_EQ(std::signbit(read->get<double>()), std::signbit(c.value.get<double>()))
                << c.input;
        }
    }
    // 127 levels are the most allowed; the 128th is refused in the test above.
    EXPECT_TRUE(read_both(nested(127)).has_value());
}

TEST(JsonSyntax, NumbersFoundAreNamedByTheirKind) {
    struct NumberCase {
        const char* input;
        const char* error;
    };
    const NumberCase cases[] = {
        {"18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
        {"1.5e-7", "invalid type: floating point `0.00000015`, expected u64 at line 1 column 6"},
        {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"\"7\"", "invalid type: string \"7\", expected u64 at line 1 column 3"},
        {"[7]", "invalid type: sequence, expected u64 at line 1 column 0"},
        {" {}", "invalid type: map, expected u64 at line 1 column 1"},
        {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
        {"null", "invalid type: null, expected u64 at line 1 column 4"},
        {"\"tab\\there\\u0001\\u0000\"",
         "invalid type: string \"tab\\there\\u{1}\\0\", expected u64 at line 1 column 23"},
    };
    for (const auto& c : cases) {
        const auto read =
            read_text(c.input, [](Reader& in) { return read_integer<std::uint64_t>(in); });
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error().to_string(), c.error);
    }
    // A long string is cut, never inside a character.
    const std::string long_text = std::string(255, 'a') + "\xc3\xa9" + "tail";
    const auto read = read_text("\"" + long_text + "\"",
                                [](Reader& in) { return read_integer<std::uint8_t>(in); });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message,
              "invalid type: string \"" + std::string(255, 'a') + "…\", expected u8");
}

// An unknown key's value is checked but neither counted against the limit nor read recursively.
TEST(JsonSyntax, SkippedValuesAreUncountedAndIterative) {
    // The inputs below use only the key x, which is not listed, so read_record passes over its
    // value by itself and the callback is not run.
    constexpr Field FIELDS[] = {{"a", Presence::Optional}};
    const Record record{"Skip", FIELDS};
    const auto read_skip = [&](Reader& in) -> std::expected<int, Error> {
        RETURN_IF_ERROR(read_record(in, record, [](std::size_t, Reader& r) { return r.skip(); }));
        return 0;
    };
    // Far beyond the 127 levels allowed elsewhere, and deep enough that a call per level would be
    // likely to exhaust the stack.
    const std::size_t deep = 1'000'000;
    const std::string document = "{\"x\":" + std::string(deep, '[') + std::string(deep, ']') + "}";
    EXPECT_TRUE(read_text(document, read_skip).has_value());
    // Objects outside, then an array holding an object, so the skipper has to match both kinds of
    // bracket, and a surrogate pair to check on the way.
    const std::string objects = "{\"x\":" + [&] {
        std::string text;
        for (std::size_t i = 0; i < 200; ++i) text += "{\"k\":";
        text += "[1,{\"z\":\"\\ud83d\\ude00\"}]";
        return text + std::string(200, '}');
    }() + "}";
    EXPECT_TRUE(read_text(objects, read_skip).has_value());

    // Skipping keeps the full syntax check, with the usual messages and positions. The 300 extra
    // brackets end as a list cut short at byte 306, not as a recursion error, and 1e999 is still
    // out of range although nobody wants its value.
    const SyntaxCase cases[] = {
        {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
        {"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
        {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
        {"{\"x\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 12"},
        {"{\"x\":[" + std::string(300, '['), "EOF while parsing a list at line 1 column 306"},
        {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
        {"{\"x\":1e999}", "number out of range at line 1 column 10"},
    };
    for (const auto& c : cases) {
        const auto read = read_text(c.input, read_skip);
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error().to_string(), c.error) << c.input;
    }
}

TEST(JsonSyntax, FloatsNarrowToTheNearestF32) {
    struct FloatCase {
        const char* input;
        float value;
    };
    // 16777217 lies halfway between 16777216 and 16777218, and the tie goes to the even neighbour,
    // 16777216. 1e39 fits a double but not an f32, so it narrows to infinity without an error, and
    // 1e-50 narrows to zero.
    const FloatCase cases[] = {
        {"16777217", 16777216.0f},  // an integer rounds once, to even
        {"0.1", 0.1f},
        {"-2", -2.0f},
        {"1e39", std::numeric_limits<float>::infinity()},
        {"-1e300", -std::numeric_limits<float>::infinity()},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0f},
    };
    for (const auto& c : cases) {
        const auto read = read_text(c.input, [](Reader& in) { return read_f32(in); });
        ASSERT_TRUE(read.has_value()) << c.input;
        EXPECT_EQ(*read, c.value) << c.input;
        const auto tree = read_f32(nlohmann::json::parse(c.input, nullptr, false));
        // For values that narrow to infinity, only the text reader's result is checked.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(tree, c.value) << c.input;
        }
    }
    // A plain float does not take null as zero or NaN.
    const auto null = read_text("null", [](Reader& in) { return read_f32(in); });
    ASSERT_FALSE(null.has_value());
    EXPECT_EQ(null.error().to_string(), "invalid type: null, expected f32 at line 1 column 4");
}

}  // namespace
}  // namespace onestore::json

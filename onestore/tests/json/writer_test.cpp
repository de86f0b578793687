/*
 * Pins what the JSON writer puts out and what it refuses: float and string spelling, compact and
 * pretty layout, trees, nesting depth and a size cap. A document is a callback that drives a
 * Writer, so the same calls can go to different targets and the results be compared with each
 * other or read back. Writer calls return no status here; a refusal is remembered, and the caller
 * learns of it at the end from result() or from write_text and write_tree. Float text is checked
 * by reading it back bit for bit and against the standard library's shortest digits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "onestore/json/numbers.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::json {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// format_f32 returns the number of characters it wrote, and the string is built from that length,
// not from a terminator.
std::string f32_text(float value) {
    char text[F32_TEXT_CAPACITY];
    return {text, format_f32(value, text)};
}

TEST(JsonWriter, FloatsInTheirShortestLayout) {
    struct FloatCase {
        float value;
        const char* text;
    };
    // Decimal exponents from -6 to 12 are written out in full, others in scientific form: 0.000001
    // stays plain and 1e-7 does not, 1e12 is spelt out and 1e+13 is not. Digits stop once they
    // identify the float and zeros fill the rest, so 1e12f is not shown as its exact value,
    // 999999995904. The plain form keeps at least one digit after the point.
    const FloatCase cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {11.0f, "11.0"},
        {10.5f, "10.5"},
        {14.4f, "14.4"},
        {36.0f, "36.0"},
        {-2.25f, "-2.25"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1.2345679e14f, "1.2345679e+14"},
        {0.000001f, "0.000001"},
        {0.0000015f, "0.0000015"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {0.1f, "0.1"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-std::numeric_limits<float>::min(), "-1.1754944e-38"},
    };
    for (const auto& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, RandomFloatsReadBackBitEqual) {
    // The fixed seed makes each run test the same floats.
    std::mt19937 random(26);
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        // Drawing bit patterns instead of values spreads the samples over all exponents,
        // subnormals and both signs included.
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // NaN and the infinities have no JSON spelling.
        if (!std::isfinite(value)) continue;
        char buffer[F32_TEXT_CAPACITY];
        const std::string_view written(buffer, format_f32(value, buffer));
        Reader in(written);
        const auto read = read_f32(in);
        ASSERT_TRUE(read.has_value()) << written;
        // Compared as bits because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*read), std::bit_cast<std::uint32_t>(value))
            << written;
    }
}

// The library's shortest scientific digits of `value`, laid out by the writer's rule: the text a
// float must get, found apart from the writer's own digit search.
std::string library_layout(float value) {
    std::string out = std::signbit(value) ? "-" : "";
    // The sign is already in out, so negative zero gives -0.0. Returning here keeps zero out of
    // the digit handling.
    if (value == 0) return out + "0.0";
    char text[48];
    // Without a precision, to_chars gives the fewest digits that read back to the same float. The
    // sign was dealt with above, hence fabs.
    const auto done =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const std::string_view written(text, static_cast<std::size_t>(done.ptr - text));
    const auto e = written.find('e');
    // Collects the digits without the point: 10.5 comes as 1.05e+01, which leaves "105" here and 1
    // as the exponent.
    std::string digits;
    for (const char c : written.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    const char* from = text + e + 1;
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    std::from_chars(*from == '+' ? from + 1 : from, done.ptr, exponent);
    const auto count = static_cast<int>(digits.size());
    // The exponent is that of the first digit. 1.2345679e14 has exponent 14 and goes scientific; a
    // single digit gets no point, as in 1e+13.
    if (exponent < -6 || exponent > 12) {
        out += digits.substr(0, 1);
        if (count > 1) out += "." + digits.substr(1);
        return out + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    }
    // For 0.0000015 the digits are "15" and the exponent -6, so five zeros stand between the point
    // and the digits.
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The number of digits before the point. 10.5 has exponent 1, so two of its three digits go in
    // front.
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (count > exponent + 1) return out + digits.substr(0, whole) + "." + digits.substr(whole);
    // Too few digits to reach the point: 1e12 has one digit and needs 13 places, so 12 zeros are
    // added before the final ".0".
    return out + digits + std::string(whole - digits.size(), '0') + ".0";
}

// Floats take a digit search of their own; it must give the library's shortest digits, the
// nearest of them to the value, exactly. Checked on a stride through every bit pattern, and on
// the places where such searches slip: each power of two (its lower neighbour is nearer) with
// the floats beside it, each power of ten with its neighbours, the subnormals' edge, the range
// ends and the layout's switch points. (The whole float range was compared once off line.)
TEST(JsonWriter, FloatsGetTheLibrarysShortestDigits) {
    std::vector<std::uint32_t> patterns;
    // 0x7F800000 is the pattern of positive infinity, so the loop stays within finite,
    // non-negative floats. The odd stride keeps the low bits changing from one sample to the next,
    // and gives some 520,000 samples.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 4093) {
        patterns.push_back(static_cast<std::uint32_t>(bits));
    }
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        // The exponent field starts at bit 23, so this is the pattern with an empty fraction: a
        // power of two, or zero for exponent 0.
        const std::uint32_t power = exponent << 23;
        for (std::uint32_t near : {power - 1, power, power + 1, power + 2}) {
            // For exponent 0, power - 1 wraps to 0xFFFFFFFF, which this test drops.
            if (near < 0x7F800000u) patterns.push_back(near);
        }
    }
    for (int ten = -45; ten <= 38; ++ten) {
        const float power = std::strtof(("1e" + std::to_string(ten)).c_str(), nullptr);
        const auto bits = std::bit_cast<std::uint32_t>(power);
        for (std::uint32_t near = bits - 2; near <= bits + 2; ++near) patterns.push_back(near);
    }
    for (const float edge : {1e-6f, 9.9999997e-7f, 1e12f, 9.9999996e11f, 1e10f, 9.999999e9f,
                             1e-34f, 1.0000001e-34f, 0.1f, 0.3f, 2.5f, 16777216.0f, 16777217.0f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(), std::numeric_limits<float>::max()}) {
        patterns.push_back(std::bit_cast<std::uint32_t>(edge));
    }
    for (const std::uint32_t bits : patterns) {
        // The collected patterns have the sign bit clear, so each is tried as it is and negated.
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const auto value = std::bit_cast<float>(bits | sign);
            ASSERT_EQ(f32_text(value), library_layout(value)) << std::hex << (bits | sign);
        }
    }
}

TEST(JsonWriter, StringsEscapeOnlyQuotesReverseSolidusAndControls) {
    const auto out = write_text(
        [](Writer& w) { w.string("\"\\\t\n\x01\x7f\xc3\xa9\xf0\x9f\x98\x80/\b\f\r\x1f"); });
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(text_of(*out),
              "\"\\\"\\\\\\t\\n\\u0001\x7f\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\\r\\u001f\"");
}

// Keys come as b, a, c: text keeps that order, while a tree sorts them. The signed call is used
// for both -5 and 5, since the tree must store the second as unsigned. An empty optional and a NaN
// both become null through optional_f32, where f32 would refuse the NaN. The empty object and
// array stay on one line even in pretty style.
void sample_document(Writer& w) {
    w.begin_object();
    w.key("b");
    w.begin_array();
    w.unsigned_integer(0);
    w.signed_integer(-5);
    w.signed_integer(5);
    w.f32(0.5f);
    w.optional_f32(std::nullopt);
    w.optional_f32(std::numeric_limits<float>::quiet_NaN());
    w.boolean(true);
    w.null();
    w.end_array();
    w.key("a");
    w.begin_object();
    w.end_object();
    w.key("c");
    w.begin_array();
    w.end_array();
    w.end_object();
}

TEST(JsonWriter, CompactPrettyAndTreeHoldTheSameDocument) {
    const auto compact = write_text(sample_document);
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(text_of(*compact), "{\"b\":[0,-5,5,0.5,null,null,true,null],\"a\":{},\"c\":[]}");

    const auto pretty = write_text(sample_document, Style::Pretty);
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(text_of(*pretty),
              "{\n  \"b\": [\n    0,\n    -5,\n    5,\n    0.5,\n    null,\n    null,\n    true,\n"
              "    null\n  ],\n  \"a\": {},\n  \"c\": []\n}");
    // The temporary text lives until this statement ends, and the resulting tree owns its strings,
    // so nothing is left pointing into it.
    const auto again = read_text(text_of(*pretty), [](Reader& in) { return read_value(in); });
    ASSERT_TRUE(again.has_value());

    const auto tree = write_tree(sample_document);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(*tree, *again);
    // Keys in byte order, non-negative integers unsigned, floats exact.
    EXPECT_EQ(tree->begin().key(), "a");
    // Trees compare integers by value whatever their signedness, so the equality above would not
    // notice a 5 stored as signed.
    EXPECT_TRUE((*tree)["b"][2].is_number_unsigned());
    EXPECT_TRUE((*tree)["b"][1].is_number_integer());
    EXPECT_EQ((*tree)["b"][3].get<double>(), 0.5);
    // A key written again replaces its value in a tree.
    const auto replaced = write_tree([](Writer& w) {
        w.begin_object();
        w.key("k");
        w.unsigned_integer(1);
        w.key("k");
        w.unsigned_integer(2);
        w.end_object();
    });
    EXPECT_EQ(*replaced, Tree::object({{"k", 2u}}));
    // Byte order: the lead byte of "é" (0xC3) sorts after "z".
    const auto ordered = write_tree([](Writer& w) {
        w.begin_object();
        w.key("\xc3\xa9");
        w.null();
        w.key("z");
        w.null();
        w.key("Z");
        w.null();
        w.end_object();
    });
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "z", "\xc3\xa9"}));
}

TEST(JsonWriter, SecretBufferHoldsTheSameTextThroughEveryGrowth) {
    // Long enough to reallocate the buffer many times over.
    const auto document = [](Writer& w) {
        w.begin_array();
        // The counter makes each entry different, so a piece lost or repeated while the buffer
        // grows would show.
        for (int i = 0; i < 2000; ++i) {
            w.begin_object();
            w.key("text");
            w.string("secret paragraph " + std::to_string(i));
            w.key("n");
            w.signed_integer(-i);
            w.end_object();
        }
        w.end_array();
    };
    for (const Style style : {Style::Compact, Style::Pretty}) {
        std::vector<std::uint8_t> plain;
        TextWriter plain_writer(plain, style);
        document(plain_writer);
        ASSERT_TRUE(plain_writer.result().has_value());

        TextWriter::Secret secret;
        TextWriter secret_writer(secret, style);
        document(secret_writer);
        ASSERT_TRUE(secret_writer.result().has_value());
        // The two buffers have different types, so they are compared byte by byte; the form with
        // four iterators also fails on different lengths.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), secret.begin(), secret.end()));
    }
    // A refusal is kept the same way.
    TextWriter::Secret refused;
    TextWriter writer(refused);
    writer.begin_array();
    writer.f32(std::numeric_limits<float>::quiet_NaN());
    writer.end_array();
    EXPECT_FALSE(writer.result().has_value());
    // Only the opening bracket is there: the refused float wrote nothing, and neither did the
    // end_array after it.
    EXPECT_EQ(std::string(refused.begin(), refused.end()), "[");
}

TEST(JsonWriter, RefusesWhatCouldNotBeReadBack) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        const auto write = [&](Writer& w) {
            w.begin_array();
            w.f32(bad);
            w.end_array();
        };
        const auto text = write_text(write);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().kind, Kind::NonFiniteFloat);
        const auto tree = write_tree(write);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error().kind, Kind::NonFiniteFloat);
    }
    // levels is captured by value because the returned callback outlives the call to nest.
    const auto nest = [](int levels) {
        return [levels](Writer& w) {
            for (int i = 0; i < levels; ++i) w.begin_array();
            for (int i = 0; i < levels; ++i) w.end_array();
        };
    };
    // The writer's depth limit equals the reader's, so the deepest document it will write can
    // still be read.
    const auto deepest = write_text(nest(127));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_TRUE(
        read_text(text_of(*deepest), [](Reader& in) { return read_value(in); }).has_value());
    std::vector<std::uint8_t> out;
    // Used directly instead of through write_text, so that the buffer can be looked at after the
    // refusal.
    TextWriter too_deep(out);
    // The 128th begin_array is refused, and the 128 closing calls that follow add nothing.
    nest(128)(too_deep);
    ASSERT_FALSE(too_deep.result().has_value());
    EXPECT_EQ(too_deep.result().error().kind, Kind::NestedTooDeeply);
    EXPECT_EQ(out.size(), 127u);  // what came before the refusal stays
}

TEST(JsonWriter, CappedSinkTakesAnExactFitAndRefusesOneByteMore) {
    // The text is ["abcdef",12345]: brackets 2, string 8, comma 1 and digits 5, so 16 bytes.
    const auto document = [](Writer& w) {
        w.begin_array();
        w.string("abcdef");
        w.unsigned_integer(12345);
        w.end_array();
    };
    const auto full = write_text(document);
    ASSERT_TRUE(full.has_value());

    CappedSink exact(full->size());
    TextWriter fits(exact);
    document(fits);
    ASSERT_TRUE(fits.result().has_value());
    EXPECT_EQ(exact.bytes(), *full);

    // With 15 bytes, everything but the closing bracket fits.
    CappedSink short_by_one(full->size() - 1);
    TextWriter refused(short_by_one);
    document(refused);
    ASSERT_FALSE(refused.result().has_value());
    EXPECT_EQ(refused.result().error().to_string(), "file too large");
    // The refused append (the closing bracket) added nothing.
    EXPECT_EQ(short_by_one.bytes(), std::vector<std::uint8_t>(full->begin(), full->end() - 1));

    CappedSink sink(4);
    const std::uint8_t three[] = {1, 2, 3};
    EXPECT_TRUE(sink.append(three).has_value());
    // An append is taken whole or not at all: three more bytes would make 6 against a limit of 4,
    // so not even the one that fits is stored.
    EXPECT_FALSE(sink.append(three).has_value());
    EXPECT_EQ(sink.bytes().size(), 3u);
    // The sink itself does not stay refused: after the failed append, a byte that fits is still
    // taken. It is the writer that remembers a refusal.
    EXPECT_TRUE(sink.push(4).has_value());
    EXPECT_FALSE(sink.push(5).has_value());
    EXPECT_EQ(sink.bytes().size(), 4u);
    // The default limit is 268435456 bytes, 256 MiB.
    EXPECT_EQ(CappedSink().limit(), 0x10000000u);
}

}  // namespace
}  // namespace onestore::json

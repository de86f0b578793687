/*
 * Checks the two steps that turn stored bytes into signed packet values: reading one
 * variable-length number from a cursor, and splitting its sign from its magnitude. The first test
 * runs each byte string through multi_byte with a fresh cursor and compares the value and the
 * bytes left over, or the malformed-packet error. The second gives plain integers to signed_value,
 * so a mistake in the byte decoder can't disturb it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "onestore/page/ink/ink.hpp"

#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::page::ink {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct NumberCase {
    const char* name;
    Bytes bytes;
    // None: malformed.
    std::optional<std::uint64_t> value;
    // Bytes left after the number.
    std::size_t left = 0;
};

TEST(InkMultiByte, DecodesSevenBitsPerByteUpToTenBytes) {
    // Nine bytes carry 9·7 = 63 bits, which leaves room for just one more in a tenth. These
    // prefixes fill the lower 63 bits with zeros or with ones.
    const Bytes nine_80 = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    const Bytes nine_ff = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto with = [](Bytes bytes, std::initializer_list<std::uint8_t> tail) {
        bytes.insert(bytes.end(), tail);
        return bytes;
    };
    // In "low groups first", 0xAC gives 0x2C = 44 and 0x02 gives 2 << 7 = 256, together 300.
    const std::vector<NumberCase> cases = {
        {"empty", {}, std::nullopt},
        {"one byte", {0x05}, 5},
        {"zero", {0x00}, 0},
        {"largest single byte", {0x7F}, 127},
        {"two bytes", {0x80, 0x01}, 128},
        {"low groups first", {0xAC, 0x02}, 300},
        {"stops at a clear high bit", {0x05, 0x07, 0x09}, 5, 2},
        {"ends asking for another", {0x80}, std::nullopt},
        {"ends asking after several", {0xFF, 0xFF}, std::nullopt},
        {"nine bytes", with(Bytes(8, 0xFF), {0x7F}), (std::uint64_t{1} << 63) - 1},
        {"tenth byte gives the top bit", with(nine_80, {0x01}), std::uint64_t{1} << 63},
        {"all ten bytes", with(nine_ff, {0x01}), ~std::uint64_t{0}},
        {"tenth byte keeps only its low bit", with(nine_80, {0x7E}), 0},
        {"tenth byte 0x7F", with(nine_80, {0x7F}), std::uint64_t{1} << 63},
        {"tenth byte asks for an eleventh", with(nine_80, {0x81}), std::nullopt},
        {"tenth byte missing", nine_80, std::nullopt},
        {"after ten bytes the next number begins", with(nine_80, {0x00, 0x33}), 0, 1},
    };
    for (const NumberCase& c : cases) {
        bytes::Cursor cursor(c.bytes, 0);
        const auto value = multi_byte(cursor);
        if (!c.value) {
            ASSERT_FALSE(value.has_value()) << c.name << ": " << *value;
            EXPECT_EQ(value.error(),
                      (store::Error{store::ModelKind::InkStrokePacketIsMalformed, 0}))
                << c.name;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.name << ": " << value.error();
        EXPECT_EQ(*value, *c.value) << c.name;
        EXPECT_EQ(cursor.remaining(), c.left) << c.name;
    }
}

TEST(InkMultiByte, SignedValuesCarryTheSignInTheLowBit) {
    // 5 is magnitude 2 with the sign bit set, so -2, while 1 is a negative zero and reads as 0.
    // All ones has magnitude 2^63 - 1, so the lowest 64-bit integer can't be reached.
    const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
        {0, 0},
        {1, 0},
        {4, 2},
        {5, -2},
        {128, 64},
        {129, -64},
        {~std::uint64_t{0}, -std::numeric_limits<std::int64_t>::max()},
        {~std::uint64_t{0} - 1, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [number, value] : cases) {
        EXPECT_EQ(signed_value(number), value) << number;
    }
}

}  // namespace
}  // namespace onestore::page::ink

/*
 * Checks the digit helpers with tables of inputs placed around their limits: the largest 32-bit
 * value and the one after it, signs in wrong places, and the characters next to each hexadecimal
 * range.
 */
#include "base/text/digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base::text {
namespace {

TEST(Digits, DecimalNumbersAreDigitsWithAnOptionalPlusInThirtyTwoBits) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"0", 0u},
        {"+7", 7u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit is not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_u32(c.text), c.value) << '"' << c.text << '"';
}

TEST(Digits, HexadecimalDigitsOfEitherCase) {
    const std::string digits = "0123456789abcdefABCDEF";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Indices 16 to 21 are the upper-case letters, so 'A' at 16 must give 16 - 6 = 10.
        EXPECT_EQ(hex_digit(static_cast<unsigned char>(digits[i])), i < 16 ? int(i) : int(i) - 6);
    }
    // '/' and ':' enclose the decimal digits, '@' and 'G' the upper-case letters, '`' and 'g' the
    // lower-case ones.
    for (const unsigned char c :
         std::vector<unsigned char>{'g', 'G', '/', ':', '@', '`', ' ', 0x00, 0xFF}) {
        EXPECT_EQ(hex_digit(c), -1) << int(c);
    }
    EXPECT_EQ(hex(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(hex(std::vector<std::uint8_t>{0x00, 0x0F, 0xA5, 0xFF}), "000fa5ff");
}

}  // namespace
}  // namespace base::text

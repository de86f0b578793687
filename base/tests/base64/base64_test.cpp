/*
 * Checks the Base64 codec both ways: a table of fixed texts settles what the decoder accepts and
 * refuses, and a round trip over growing inputs ties the encoder to the decoder.
 */
#include "base/base64/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text/digits.hpp"

namespace base::base64 {
namespace {

TEST(Base64, DecodesOnlyTheCanonicalForm) {
    struct Case {
        const char* text;
        std::optional<const char*> hex;
    };
    // Z is 25 and g is 32, so Zg== holds the bits 011001 100000: the first eight are 0x66 and the
    // four left over are zero. In Zh==, h is 33 and leaves 0001, so this second spelling of the
    // byte is refused.
    const Case cases[] = {
        {"", ""},
        {"Zg==", "66"},
        {"Zm8=", "666f"},
        {"Zm9v", "666f6f"},
        {"+/+/", "fbffbf"},
        {" Zm\t9v\r\nYm\fFy ", "666f6f626172"},  // ASCII white space anywhere is dropped
        {"Zg", std::nullopt},                    // padding missing
        {"Zg=", std::nullopt},
        {"Zh==", std::nullopt},      // non-zero trailing bits
        {"Zm9=", std::nullopt},      // non-zero trailing bits
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Z===", std::nullopt},
        {"====", std::nullopt},
        {"Zm-v", std::nullopt},    // URL-safe alphabet
        {"Zm9v\v", std::nullopt},  // vertical tab is not stripped
        {"Zm9v\xC2\xA0", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_spaced(c.text);
        if (!c.hex) {
            EXPECT_FALSE(decoded.has_value()) << '"' << c.text << '"';
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(text::hex(*decoded), *c.hex) << '"' << c.text << '"';
    }
}

TEST(Base64, EncodesWithPaddingAndReadsBack) {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t size = 0; size < 40; ++size) {
        const std::string text = encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        const auto back = decode_spaced(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, bytes);
        // Grown after the checks, so sizes 0 to 39 are tried.
        bytes.push_back(static_cast<std::uint8_t>(size * 37 + 251));
    }
    // A fixed text, since a round trip alone would pass if both sides shared a wrong alphabet.
    EXPECT_EQ(encode(std::vector<std::uint8_t>{0x66, 0x6f}), "Zm8=");
}

}  // namespace
}  // namespace base::base64

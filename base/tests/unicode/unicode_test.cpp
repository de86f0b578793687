/*
 * Checks the character properties and the conversions between UTF-8, UTF-16LE and code points. The
 * strict readers must refuse malformed input, while the lossy ones must put U+FFFD in its place
 * and carry on with the next byte or unit. Several tests compare two routes to the same result,
 * such as writing and reading back, so a change to one side shows up as a mismatch.
 */
#include "base/unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base::unicode {
namespace {

TEST(UnicodeProperties, FollowTheCharacterDatabase) {
    EXPECT_TRUE(is_alphabetic(U'a'));
    EXPECT_TRUE(is_alphabetic(0x1D465));  // mathematical italic x
    EXPECT_TRUE(is_alphabetic(0x24B6));   // a circled letter: Alphabetic, not a letter category
    EXPECT_FALSE(is_alphabetic(U'+'));
    // The summation sign is a mathematical symbol, so it is not alphabetic although it resembles a
    // letter.
    EXPECT_FALSE(is_alphabetic(0x2211));
    EXPECT_TRUE(is_white_space(0x3000));
    EXPECT_TRUE(is_white_space(U'\t'));
    EXPECT_FALSE(is_white_space(0x200B));  // zero-width space is not White_Space
    // One half is in the Number category without being a decimal digit.
    EXPECT_TRUE(is_number(0x00BD));
    EXPECT_TRUE(is_number(U'7'));
    EXPECT_FALSE(is_number(U'x'));
}

TEST(Utf8, MalformedBytesReadOneByOneAsReplacementCharacters) {
    // FF cannot begin a character, and E2 82 lacks its third byte, so these three bytes give three
    // replacements, not one for each broken sequence.
    EXPECT_EQ(characters("a\xC3\xA9\xF0\x9D\x91\xA5\xFF\xE2\x82"),
              (std::vector<char32_t>{U'a', 0xE9, 0x1D465, 0xFFFD, 0xFFFD, 0xFFFD}));
    // An overlong form and an encoded surrogate are not characters.
    EXPECT_EQ(characters("\xC0\xAF\xED\xA0\x80"),
              (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(Utf8, LossyTextKeepsCharactersAndReplacesEachMalformedByte) {
    EXPECT_EQ(lossy_utf8("Notes \xC3\xA9t\xC3\xA9"), "Notes \xC3\xA9t\xC3\xA9");
    // The literal is split before "b" because b is a hexadecimal digit and would be read as part
    // of the \x82 escape. EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(lossy_utf8("a\xFF\xE2\x82" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy_utf8(""), "");
}

TEST(Utf8, StrictReadingLeavesTheOffsetAtWhatIsNotACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<char32_t> character;
        std::size_t end;
    };
    // An end of 0 means the offset did not move. The refused forms sit close to the limits: E0 80
    // AF would decode to 0x2F, which needs one byte, ED A0 80 to 0xD800, and F4 90 80 80 to
    // 0x110000, one past the last character.
    const Case cases[] = {
        {"ASCII", "a", U'a', 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9D\x91\xA5", 0x1D465, 4},
        {"the last character", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"a stray continuation byte", "\x80", std::nullopt, 0},
        {"a cut sequence", "\xE2\x82", std::nullopt, 0},
        {"a lead without continuation", "\xC3" "a", std::nullopt, 0},
        {"an overlong form", "\xC0\xAF", std::nullopt, 0},
        {"an overlong three-byte form", "\xE0\x80\xAF", std::nullopt, 0},
        {"a surrogate", "\xED\xA0\x80", std::nullopt, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 0},
        {"a lead no character has", "\xFF", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::size_t at = 0;
        EXPECT_EQ(next_utf8(c.text, at), c.character) << c.name;
        EXPECT_EQ(at, c.end) << c.name;
    }
    // The written form reads back, and put_utf8 writes exactly utf8_size bytes.
    for (const char32_t c : {U'a', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                             char32_t{0x10000}, char32_t{0x10FFFF}}) {
        // Four bytes hold the longest form. The values lie on both sides of a change in length:
        // 0x7FF takes two bytes and 0x800 three, 0xFFFF three and 0x10000 four.
        char bytes[4];
        const std::size_t size = static_cast<std::size_t>(put_utf8(bytes, c) - bytes);
        EXPECT_EQ(size, utf8_size(c));
        std::size_t at = 0;
        EXPECT_EQ(next_utf8(std::string_view(bytes, size), at), c);
        EXPECT_EQ(at, size);
    }
}

TEST(Utf16le, WritesAndReadsBack) {
    std::vector<std::uint8_t> bytes;
    append_utf16le(bytes, "a\xC3\xA9\xF0\x9D\x91\xA5");
    // U+1D465 less 0x10000 is 0xD465. Its upper ten bits, 0x35, give the unit D835 and its lower
    // ten, 0x65, give DC65, each stored low byte first.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x61, 0, 0xE9, 0, 0x35, 0xD8, 0x65, 0xDC}));
    EXPECT_EQ(utf16le_to_utf8(bytes), "a\xC3\xA9\xF0\x9D\x91\xA5");
    EXPECT_EQ(utf16le_lossy(bytes), (std::u32string{U'a', 0xE9, 0x1D465}));
}

TEST(Utf16le, UnpairedSurrogatesAreRefusedOrReplaced) {
    // The high surrogate is followed by an ordinary 'b', which must survive: only the surrogate
    // itself is replaced.
    const std::vector<std::uint8_t> lone_high{0x61, 0, 0x35, 0xD8, 0x62, 0};
    const std::vector<std::uint8_t> lone_low{0x65, 0xDC};
    const std::vector<std::uint8_t> odd_tail{0x61, 0, 0x62};
    EXPECT_EQ(utf16le_to_utf8(lone_high), std::nullopt);
    EXPECT_EQ(utf16le_to_utf8(lone_low), std::nullopt);
    EXPECT_EQ(utf16le_lossy(lone_high), (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(utf16le_lossy(lone_low), (std::u32string{0xFFFD}));
    // Half a unit at the end is dropped without leaving a U+FFFD.
    EXPECT_EQ(utf16le_lossy(odd_tail), (std::u32string{U'a'}));
}

TEST(Utf16le, LossyUtf8IsTheLossyCharactersInExactlyTheirRoom) {
    // The 64 bytes of 0x41 are not ASCII text: they form 32 units of 0x4141, at three UTF-8 bytes
    // each. In the last case 0x80 sits in the second group of four, which must therefore be read
    // unit by unit.
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {0x61, 0},
        {0x61, 0, 0x62},
        {0x61, 0, 0xE9, 0, 0xAC, 0x20, 0x35, 0xD8, 0x65, 0xDC},
        {0x35, 0xD8, 0x62, 0, 0x65, 0xDC, 0x35, 0xD8},
        {0x65, 0xDC, 0x35, 0xD8, 0x35, 0xD8, 0x65, 0xDC, 0, 0},
        std::vector<std::uint8_t>(64, 0x41),
        // Four ASCII characters at once, then a pair, an unpaired surrogate or a short rest.
        {0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x35, 0xD8, 0x65, 0xDC, 0x45, 0},
        {0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x35, 0xD8},
        {0x41, 0, 0x42, 0, 0x43, 0, 0x35, 0xD8, 0x65, 0xDC, 0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0},
        {0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x45, 0, 0x7F, 0, 0x80, 0, 0x00, 0x01, 0x46},
    };
    for (const auto& bytes : cases) {
        std::string want;
        // The expected text comes from the walk that takes one character at a time, which checks
        // the walk by fours against it.
        for (const char32_t c : utf16le_lossy(bytes)) append_utf8(want, c);
        const std::string got = utf16le_lossy_utf8(bytes);
        EXPECT_EQ(got, want) << bytes.size();
        // A short string can live inside the string object, where libstdc++ reports a capacity of
        // 15 however few characters it holds.
        EXPECT_LE(got.capacity(), std::max<std::size_t>(got.size(), 15)) << bytes.size();
    }
}

}  // namespace
}  // namespace base::unicode

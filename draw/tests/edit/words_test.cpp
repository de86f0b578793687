/*
 * Checks where word segmentation puts its segment starts, white space and punctuation included,
 * and which characters count as word space or blank.
 */
#include "draw/edit/words.hpp"

#include <gtest/gtest.h>

namespace draw::edit {
namespace {

TEST(Words, SegmentStartsAreByteOffsets) {
    struct Case {
        const char* text;
        std::vector<std::size_t> want;
    };
    // Offsets count UTF-8 bytes: ü and ß take two each, so "grüße" fills 0 to 6 and its two spaces
    // form one segment at 7.
    const Case cases[] = {
        {"", {}},
        {"ab  cd", {0, 2, 4}},
        {"ab, cd", {0, 2, 3, 4}},
        {"grüße  welt", {0, 7, 9}},
        {"שלום עולם", {0, 8, 9}},
        {"a\nb", {0, 1, 2}},
        {"x\xff"
         "y",
         {0, 1, 2}},  // a bad byte stands alone
    };
    for (const Case& c : cases) EXPECT_EQ(word_starts(c.text), c.want) << c.text;
}

TEST(Words, WhiteSpaceAndBlanks) {
    for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2000', U'\u200A', U'\u2029',
                       U'\u202F', U'\u3000'}) {
        EXPECT_TRUE(is_word_space(c)) << std::hex << unsigned(c);
    }
    for (char32_t c : {U'a', U'\u200B', U'\u2060', U'\u00AD', U'_'}) {
        EXPECT_FALSE(is_word_space(c)) << std::hex << unsigned(c);
    }
    EXPECT_TRUE(is_blank(U'\u00A0'));
    EXPECT_FALSE(is_blank(U'\t'));
}

}  // namespace
}  // namespace draw::edit

// List marker texts: every numbering style with its limits, the numbering of the next paragraph,
// and the symbol fonts' bullets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "canvas/outline/numbers.hpp"

namespace canvas::outline {
namespace {

using Kind = LayoutError::Kind;

// U+FFFD and a style code, as a number format spells them.
std::string code(char32_t style) {
    // These three bytes are U+FFFD in UTF-8. A style is appended as one byte, which holds for
    // codes below 0x80; U+FFFD as a style needs its own three bytes and is handled apart. Style 0
    // adds a real NUL byte, which std::string keeps.
    std::string out = "\xEF\xBF\xBD";
    if (style == 0xFFFD) return out + "\xEF\xBF\xBD";
    out += static_cast<char>(style);
    return out;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The result holds either the marker or the error, so one comparison covers both accepted and
// refused input.
struct NumberCase {
    std::string format;
    std::uint32_t value;
    std::expected<std::string, LayoutError> result;
};

[[nodiscard]] std::unexpected<LayoutError> refused(Kind kind) {
    return std::unexpected(LayoutError{kind});
}

TEST(ListNumbers, EveryStyleAndLimit) {
    // Built with a length, because a "\0" literal would convert to an empty string and the format
    // would lose its style code.
    const std::string zero(1, '\0');
    // Letters repeat instead of counting on: 27 is "AA" and 53 "AAA", that is letter (n - 1) % 26
    // written (n - 1) / 26 + 1 times. 780 gives 30 times Z, and 781 starts again at a single A.
    // Ordinals ending in 11, 12 or 13 take "th", so 111 is "111th" but 21 is "21st". Roman
    // numerals and words stop at 999999 and have no zero. Only the first mark of a format is
    // replaced; a format without one is an InvalidList.
    const std::vector<NumberCase> cases = {
        {"(" + code(4) + ")", 2, "(b)"},
        {"\xEF\xBF\xBD" + zero + "-", 10, "10-"},
        {"\xEF\xBF\xBD" + zero + ".", 0, "0."},
        {"\xEF\xBF\xBD" + zero, 4294967295u, "4294967295"},
        {code(1), 1994, "MCMXCIV"},
        {code(1), 3999, "MMMCMXCIX"},
        {code(1), 4000, "MMMM"},
        {code(1), 0, refused(Kind::UnsupportedContent)},
        {code(1), 1000000, refused(Kind::UnsupportedContent)},
        {code(1), 999999, repeated("M", 999) + "CMXCIX"},
        {code(2), 27, "xxvii"},
        {code(3), 0, refused(Kind::UnsupportedContent)},
        {code(3), 1, "A"},
        {code(3), 26, "Z"},
        {code(3), 27, "AA"},
        {code(3), 52, "ZZ"},
        {code(3), 53, "AAA"},
        {code(3), 780, repeated("Z", 30)},
        {code(3), 781, "A"},
        {code(4), 4, "d"},
        {code(5), 1, "1st"},
        {code(5), 2, "2nd"},
        {code(5), 3, "3rd"},
        {code(5), 4, "4th"},
        {code(5), 11, "11th"},
        {code(5), 12, "12th"},
        {code(5), 13, "13th"},
        {code(5), 21, "21st"},
        {code(5), 111, "111th"},
        {code(5), 112, "112th"},
        {code(5), 0, "0th"},
        {code(6), 15, "Fifteen"},
        {code(6), 40, "Forty"},
        {code(6), 99, "Ninety-nine"},
        {code(6), 100, "One hundred"},
        {code(6), 101, "One hundred one"},
        {code(6), 342, "Three hundred forty-two"},
        {code(6), 1000, "One thousand"},
        {code(6), 1001, "One thousand one"},
        {code(6), 21305, "Twenty-one thousand three hundred five"},
        {code(6), 999999, "Nine hundred ninety-nine thousand nine hundred ninety-nine"},
        {code(6), 0, refused(Kind::UnsupportedContent)},
        {code(6), 1000000, refused(Kind::UnsupportedContent)},
        {code(7), 1, "First"},
        {code(7), 2, "Second"},
        {code(7), 3, "Third"},
        {code(7), 5, "Fifth"},
        {code(7), 8, "Eighth"},
        {code(7), 9, "Ninth"},
        {code(7), 12, "Twelfth"},
        {code(7), 20, "Twentieth"},
        {code(7), 21, "Twenty-first"},
        {code(7), 42, "Forty-second"},
        {code(7), 100, "One hundredth"},
        {code(7), 1000, "One thousandth"},
        {code(7), 0, refused(Kind::UnsupportedContent)},
        {code(22), 7, "07"},
        {code(22), 123, "123"},
        {code(8), 1, refused(Kind::UnsupportedContent)},
        {code(0xFFFD) + zero, 1, refused(Kind::UnsupportedContent)},
        {"\xEF\xBF\xBD" + zero + "\xEF\xBF\xBD" + zero, 3, "3\xEF\xBF\xBD" + zero},
        {"1.", 1, refused(Kind::InvalidList)},
        {"\xEF\xBF\xBD", 1, refused(Kind::UnsupportedContent)},
        {"", 1, refused(Kind::InvalidList)},
    };
    for (const auto& c : cases) {
        // The formats hold NUL and non-ASCII bytes, so a failure prints them escaped.
        SCOPED_TRACE(testing::Message() << "value " << c.value << " format bytes "
                                        << testing::PrintToString(c.format));
        EXPECT_EQ(numbered(c.format, c.value), c.result);
    }
}

TEST(ListNumbers, NextAndSymbolFonts) {
    // next() is given a freshly built code(0) below, so the 5 expected after `four` shows that
    // formats are compared by content, not by pointer.
    const auto decimal = std::make_shared<const std::string>(code(0));
    const ListNumber four{decimal, 4, false};
    // The largest 32-bit value: the number after it stays there instead of wrapping to 0.
    const ListNumber last{decimal, 4294967295u, false};
    const ListNumber other{std::make_shared<const std::string>(code(3)), 4, false};
    struct NextCase {
        const ListNumber* previous;
        std::uint32_t result;
    };
    // Counting goes on only from a previous number of the same format. Another format, or no
    // previous number at all, starts at 1.
    for (const auto& c :
         std::vector<NextCase>{{&four, 5}, {&other, 1}, {nullptr, 1}, {&last, 4294967295u}})
        EXPECT_EQ(next(c.previous, code(0)), c.result) << (c.previous ? c.previous->value : 0);

    struct SymbolCase {
        std::string font;
        std::string text;
        std::string result;
    };
    // Font names match in any case but as a whole: "wingdings 2" counts, "Wingding" and "Symbol
    // Tiger" do not. Symbol goes through a table of characters, while the Wingdings fonts add
    // 0xF000 to the code, so "l", 0x6C, becomes U+F06C. Characters outside the mapped ranges stay
    // as they are.
    const std::vector<SymbolCase> symbols = {
        {"SYMBOL", "a", "\xCE\xB1"},                 // α
        {"symbol", "\xC2\xB7", "\xE2\x80\xA2"},      // U+00B7 to U+2022
        {"Symbol", " A~", " \xCE\x91\xE2\x88\xBC"},  // space stays, Α, ∼
        {"Symbol", "\xC3\xBE", "\xE2\x8E\xAD"},      // U+00FE, the last
        {"Symbol", "\xC2\x9F", "\xC2\x9F"},          // between the two ranges
        {"Symbol Tiger", "a", "a"},
        {"wingdings 2", "l", "\xEF\x81\xAC"},           // U+F06C
        {"Wingdings", "\xC3\xBF", "\xEF\x83\xBF"},      // U+00FF to U+F0FF
        {"Wingdings", "\xE2\x80\xA2", "\xE2\x80\xA2"},  // beyond 0xFF: unchanged
        {"Wingding", "l", "l"},
        {"Arial", "a", "a"},
    };
    for (const auto& c : symbols) EXPECT_EQ(symbol_text(c.font, c.text), c.result) << c.font;
}

// Zero gives no words, so a group of zero adds nothing to a longer number. The words are lower
// case here, while a finished marker such as "One hundred" starts with a capital.
TEST(ListNumbers, WordsBelowThousand) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, ""},
        {7, "seven"},
        {19, "nineteen"},
        {20, "twenty"},
        {42, "forty-two"},
        {300, "three hundred"},
        {307, "three hundred seven"},
        {999, "nine hundred ninety-nine"}};
    for (const auto& [n, words] : cases) EXPECT_EQ(cardinal::below_thousand(n), words) << n;
}

}  // namespace
}  // namespace canvas::outline

/*
 * Builds the text of list markers and maps symbol font codes to characters. A number follows from
 * the one before it when the format's text is the same; the format is then split around its U+FFFD
 * mark, and the character after the mark picks how the number is written. Symbol text goes through
 * two steps, first to the characters the font shows and then, if no face has those, to common
 * Unicode ones. Nothing is kept between calls.
 */
#include "canvas/outline/numbers.hpp"

#include <array>
#include <cstddef>

#include "base/unicode/unicode.hpp"

namespace canvas::outline {

namespace {

using Kind = LayoutError::Kind;

constexpr char32_t PLACEHOLDER = 0xFFFD;

// Entry i spells i, so the number itself is the index; "zero" holds the first place.
constexpr std::array<std::string_view, 20> UNITS = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Starts at twenty, so the index is the tens digit less 2.
constexpr std::array<std::string_view, 8> TENS = {"twenty", "thirty",  "forty",  "fifty",
                                                  "sixty",  "seventy", "eighty", "ninety"};

// Greedy: 1994 takes M, CM, XC and IV in turn. 0 gives an empty text, which `numbered` prevents by
// refusing it first.
std::string roman(std::uint32_t value) {
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> TABLE = {{
        {1000, "M"},
        {900, "CM"},
        {500, "D"},
        {400, "CD"},
        {100, "C"},
        {90, "XC"},
        {50, "L"},
        {40, "XL"},
        {10, "X"},
        {9, "IX"},
        {5, "V"},
        {4, "IV"},
        {1, "I"},
    }};
    std::string out;
    // The table must run from large to small, with 900 before 500, or 900 would come out as DCCCC.
    for (const auto& [step, text] : TABLE) {
        while (value >= step) {
            out += text;
            value -= step;
        }
    }
    return out;
}

// The letter repeats instead of counting on in two places: 26 is Z, 27 is AA, 53 is AAA. The
// length starts over after 30 letters, so 781 is a single A again. The value must be at least 1,
// since 0 would wrap.
std::string letters(std::uint32_t value) {
    const std::uint32_t m = value - 1;
    const auto count = static_cast<std::size_t>((m / 26) % 30 + 1);
    return std::string(count, static_cast<char>('A' + m % 26));
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ordinal_suffix(std::uint32_t value) {
    const std::uint32_t hundred = value % 100;
    std::string out = std::to_string(value);
    // 11 to 13 take "th" in any hundred, so this comes before the last digit is looked at: 111th,
    // but 121st.
    if (hundred >= 11 && hundred <= 13) return out + "th";
    switch (value % 10) {
        case 1:
            return out + "st";
        case 2:
            return out + "nd";
        case 3:
            return out + "rd";
        default:
            return out + "th";
    }
}

std::string ordinal_word(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> IRREGULAR = {{
        {"one", "first"},
        {"two", "second"},
        {"three", "third"},
        {"five", "fifth"},
        {"eight", "eighth"},
        {"nine", "ninth"},
        {"twelve", "twelfth"},
    }};
    for (const auto& [cardinal, ordinal] : IRREGULAR)
        if (word == cardinal) return std::string(ordinal);
    // "twenty" becomes "twentieth"; a regular word such as "four" just takes "th".
    if (word.ends_with('y')) return std::string(word.substr(0, word.size() - 1)) + "ieth";
    return std::string(word) + "th";
}

// Spells 1 to 999999 with a capital first letter; from a million on, the thousands would leave the
// range of `below_thousand`.
std::string words(std::uint32_t value, bool ordinal) {
    std::string out;
    if (value < 1000) {
        out = cardinal::below_thousand(value);
    } else {
        out = cardinal::below_thousand(value / 1000) + " thousand";
        // For 2000 the rest is empty, and this test keeps a trailing space out.
        if (value % 1000 != 0) {
            out += ' ';
            out += cardinal::below_thousand(value % 1000);
        }
    }
    if (ordinal) {
        // Only the last word becomes an ordinal: "twenty-one" is cut after the hyphen and gives
        // "twenty-first".
        const std::size_t cut = out.find_last_of(" -");
        const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
        // The right side is built in full before `out` is replaced, so the view into `out` still
        // holds while it is read.
        out = out.substr(0, start) + ordinal_word(std::string_view(out).substr(start));
    }
    // Every word is ASCII.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// The Symbol font's characters for the codes 0x20 to 0x7E and 0xA0 to 0xFE.
constexpr std::u32string_view SYMBOL_LOW =
    U" !∀#∃%&∋()∗+,−./"
    U"0123456789:;<=>?≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_‾αβχδεφγηιϕκλμνοπθρστυϖωξψζ{|}∼";
constexpr std::u32string_view SYMBOL_HIGH =
    U"\u20AC\u03D2\u2032\u2264\u2044\u221E\u0192\u2663\u2666\u2665\u2660\u2194\u2190\u2191"
    U"\u2192\u2193\u00B0\u00B1\u2033\u2265\u00D7\u221D\u2202\u2022\u00F7\u2260\u2261\u2248"
    U"\u2026\u23D0\u23AF\u21B5\u2135\u2111\u211C\u2118\u2297\u2295\u2205\u2229\u222A\u2283"
    U"\u2287\u2284\u2282\u2286\u2208\u2209\u2220\u2207\u00AE\u00A9\u2122\u220F\u221A\u22C5"
    U"\u00AC\u2227\u2228\u21D4\u21D0\u21D1\u21D2\u21D3\u25CA\u3008\u00AE\u00A9\u2122\u2211"
    U"\u239B\u239C\u239D\u23A1\u23A2\u23A3\u23A7\u23A8\u23A9\u23AA\uF8FF\u3009\u222B\u2320"
    U"\u23AE\u2321\u239E\u239F\u23A0\u23A4\u23A5\u23A6\u23AB\u23AC\u23AD";
// The tables are indexed by the code less 0x20 or 0xA0 with no further check, so each must have
// exactly 95 characters.
static_assert(SYMBOL_LOW.size() == 95 && SYMBOL_HIGH.size() == 95);

// Only `a` is folded, and only in ASCII; `b` must already be lower case.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

namespace cardinal {

// 342 splits into 3 and 42 and gives "three hundred forty-two"; 300 leaves the tail empty and
// gives "three hundred".
std::string below_thousand(std::uint32_t n) {
    const std::uint32_t h = n / 100;
    const std::uint32_t r = n % 100;
    std::string tail;
    if (r == 0) {
    } else if (r < 20) {
        tail = UNITS[r];
    } else {
        tail = TENS[r / 10 - 2];
        if (r % 10 != 0) {
            tail += '-';
            tail += UNITS[r % 10];
        }
    }
    if (h == 0) return tail;
    std::string out = std::string(UNITS[h % 20]) + " hundred";
    if (!tail.empty()) out += " " + tail;
    return out;
}

}  // namespace cardinal

std::expected<std::string, LayoutError> numbered(std::string_view format, std::uint32_t value) {
    // U+FFFD as UTF-8.
    const std::size_t mark = format.find("\xEF\xBF\xBD");
    if (mark == std::string_view::npos) return std::unexpected(LayoutError{Kind::InvalidList});
    // U+FFFD takes three bytes in UTF-8; the code is the one character after them.
    std::size_t at = mark + 3;
    if (at >= format.size()) return std::unexpected(LayoutError{Kind::UnsupportedContent});
    // Moves `at` past the code, so the suffix below must be cut after this call. "(", the mark,
    // code 4 and ")" with value 2 give "(b)".
    const char32_t code = base::unicode::decode_utf8(format, at);
    const std::string_view prefix = format.substr(0, mark);
    const std::string_view suffix = format.substr(at);

    const auto unsupported = std::unexpected(LayoutError{Kind::UnsupportedContent});
    const bool in_words_range = value != 0 && value <= 999999;
    std::string number;
    switch (code) {
        // This code is a real NUL character inside the format, so the format cannot be handled as
        // a NUL-terminated string.
        case 0:
            number = std::to_string(value);
            break;
        case 1:
        case 2:
            if (!in_words_range) return unsupported;
            number = code == 1 ? roman(value) : lower(roman(value));
            break;
        case 3:
        case 4:
            // `letters` subtracts 1 first, so 0 has no letter; larger values need no upper limit
            // because its length is bounded.
            if (value == 0) return unsupported;
            number = code == 3 ? letters(value) : lower(letters(value));
            break;
        case 5:
            number = ordinal_suffix(value);
            break;
        case 6:
        case 7:
            if (!in_words_range) return unsupported;
            number = words(value, code == 7);
            break;
        // At least two digits: 7 becomes "07", while 100 stays as it is.
        case 22:
            number = std::to_string(value);
            if (number.size() < 2) number.insert(number.begin(), '0');
            break;
        default:
            return unsupported;
    }
    std::string out;
    out.reserve(prefix.size() + number.size() + suffix.size());
    out += prefix;
    out += number;
    out += suffix;
    return out;
}

std::uint32_t next(const ListNumber* previous, std::string_view format) {
    if (previous == nullptr || previous->format == nullptr || *previous->format != format) return 1;
    // Stays at the largest value instead of wrapping to 0, which several number styles refuse.
    return previous->value == UINT32_MAX ? UINT32_MAX : previous->value + 1;
}

std::string symbol_text(std::string_view font, std::string_view text) {
    const bool symbol = ascii_equal_ignoring_case(font, "symbol");
    // The prefix also takes in numbered variants such as "Wingdings 2", while Symbol must match as
    // a whole name.
    const bool wingdings =
        font.size() >= 9 && ascii_equal_ignoring_case(font.substr(0, 9), "wingdings");
    if (!symbol && !wingdings) return std::string(text);
    std::string out;
    // A one-byte code can become a three-byte character, so this reserves room for the growth.
    out.reserve(text.size() * 3);
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = base::unicode::decode_utf8(text, at);
        if (symbol) {
            // Codes outside the two table ranges stay as they are; 0x61, for one, becomes α.
            if (c >= 0x20 && c <= 0x7E)
                c = SYMBOL_LOW[c - 0x20];
            else if (c >= 0xA0 && c <= 0xFE)
                c = SYMBOL_HIGH[c - 0xA0];
        } else if (c >= 0x20 && c <= 0xFF) {
            // Wingdings codes move to the private-use area: 0x6C becomes U+F06C, which
            // `unicode_symbols` can turn into U+25CF.
            c += 0xF000;
        }
        base::unicode::append_utf8(out, c);
    }
    return out;
}

std::string unicode_symbols(std::string_view font, std::string_view text) {
    // Wingdings codes that lists use, with the Unicode character each shows as.
    static constexpr std::array<std::pair<char32_t, char32_t>, 22> WINGDINGS = {{
        {0x46, 0x261E}, {0x4A, 0x263A}, {0x6C, 0x25CF}, {0x6E, 0x25A0}, {0x6F, 0x25A1},
        {0x70, 0x25FB}, {0x71, 0x2751}, {0x72, 0x2752}, {0x75, 0x25C6}, {0x76, 0x2756},
        {0x77, 0x2B25}, {0x9F, 0x2022}, {0xA1, 0x25CB}, {0xA7, 0x25AA}, {0xA8, 0x25FB},
        {0xD8, 0x27A2}, {0xE8, 0x2794}, {0xF0, 0x21E8}, {0xFB, 0x2718}, {0xFC, 0x2714},
        {0xFD, 0x2612}, {0xFE, 0x2611},
    }};
    // The whole name must match here, so "Wingdings 2" does not use the table and its private-use
    // characters become plain bullets.
    const bool wingdings = ascii_equal_ignoring_case(font, "wingdings");
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = base::unicode::decode_utf8(text, at);
        // Only U+F020 to U+F0FF are replaced; other characters, U+F8FF from the Symbol table among
        // them, pass unchanged.
        if (c >= 0xF020 && c <= 0xF0FF) {
            char32_t shown = 0x2022;
            if (wingdings) {
                for (const auto& [code, unicode] : WINGDINGS)
                    if (c - 0xF000 == code) shown = unicode;
            }
            c = shown;
        }
        base::unicode::append_utf8(out, c);
    }
    return out;
}

}  // namespace canvas::outline

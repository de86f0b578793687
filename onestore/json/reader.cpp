/*
 * Checks and decodes JSON by moving one cursor, p_, forward through bytes it does not own. A
 * caller asks for the value it expects; each method skips whitespace through peek, decides on the
 * first byte and hands the rest to literal, scan_number or scan_string. A container is entered
 * with open, then element or key is called until it reports the end, with colon between a key and
 * its value; depth_ and first_ carry the state of the open levels between those calls. A value of
 * the wrong kind goes to invalid_type, which names it for the error. Strings with escapes share
 * scratch_, so their views must be used before the next such string is read.
 */
#include "onestore/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/result/try.hpp"
#include "base/text/digits.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/json/found.hpp"
#include "onestore/json/numbers.hpp"

namespace onestore::json {

namespace {

// JSON allows just these four bytes between tokens; std::isspace would also let vertical tab and
// form feed through and depends on the locale.
constexpr bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the quote, the reverse solidus and raw controls.
constexpr auto STRING_STOPS = [] {
    std::array<bool, 256> stops{};
    // DEL and the bytes from 0x80 up stay unmarked, so a multi-byte sequence stays whole inside a
    // run and is checked as UTF-8 there.
    for (int c = 0; c < 0x20; ++c) stops[static_cast<std::size_t>(c)] = true;
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

// The power of ten of the first significant digit of a well-formed number text whose digits are
// not all zero; saturates far beyond the range of a double.
long decimal_exponent(std::string_view text) {
    // The text must not be empty, since its first byte is read without a check.
    std::size_t i = text[0] == '-' ? 1 : 0;
    long integer_digits = 0;
    bool significant = false;
    long leading_fraction_zeros = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        if (text[i] != '0') significant = true;
        if (significant) ++integer_digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
            // Zeros after the point count only until a significant digit turns up, and only when
            // the integer part is zero: "0.00012" gives 3, "5.001" gives 0.
            if (!significant && text[i] == '0' && integer_digits == 0) ++leading_fraction_zeros;
            if (text[i] != '0') significant = true;
        }
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        // The post-increment steps past either sign while the comparison notes a minus.
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // The cap is applied at each digit, so an exponent of any length stays bounded instead
            // of growing with its digit count.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000L);
        }
        if (negative) exponent = -exponent;
    }
    // "123.4e5" has three integer digits, so 3 - 1 + 5 = 7, and the value is 1.234e7. "0.00012"
    // has none and three leading zeros, so 0 - 3 - 1 = -4, and the value is 1.2e-4.
    return integer_digits > 0 ? integer_digits - 1 + exponent
                              : exponent - leading_fraction_zeros - 1;
}

}  // namespace

// Plain ASCII is passed eight bytes at a time; a block holding anything else is walked byte by
// byte or sequence by sequence until a clean block turns up again. Empty input is valid.
bool valid_utf8(const unsigned char* p, const unsigned char* end) {
    while (p != end) {
        if (end - p >= 8) {
            std::uint64_t block;
            // Copying through memcpy lets p stand at any alignment. Byte order does not matter,
            // because the mask tests the top bit of each byte alike.
            std::memcpy(&block, p, 8);
            if ((block & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        const std::string_view rest(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(end - p));
        // next_utf8 gets all the remaining bytes, so a sequence cut short by the end can be told
        // from a whole one. The length it sets is what moves the loop on.
        if (!base::unicode::next_utf8(rest, length)) return false;
        p += length;
    }
    return true;
}

std::string Number::found() const {
    switch (type) {
        case Type::Unsigned:
            return found::unsigned_integer(u);
        case Type::Signed:
            return found::signed_integer(i);
        case Type::Float:
            return found::floating(f);
    }
    // Reached only if type holds a value outside its three enumerators.
    return {};
}

// Only pointers are kept: the text must outlive the reader and any view handed out in place.
Reader::Reader(std::string_view text)
    : begin_(reinterpret_cast<const unsigned char*>(text.data())),
      end_(begin_ + text.size()),
      p_(begin_) {}

Reader::Reader(std::span<const std::uint8_t> bytes)
    : begin_(bytes.data()), end_(bytes.data() + bytes.size()), p_(begin_) {}

// The indexes are offsets from the start of the whole input, as offset() gives them. begin_ stays
// at that start, so errors from the new reader still carry the line and column of the full
// document; only the cursor, the end and the level count differ. Its scratch buffer and first_
// flags are its own.
Reader Reader::held(std::size_t begin, std::size_t end, int depth) const {
    Reader in(std::span<const std::uint8_t>(begin_, end_));
    in.p_ = begin_ + begin;
    in.end_ = begin_ + end;
    in.depth_ = depth;
    return in;
}

Position Reader::position_of(std::size_t index) const {
    std::size_t line_start = 0;
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < index; ++i) {
        if (begin_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Position{line, index - line_start};
}

Error Reader::at_last(Error error) const {
    error.position = position_of(offset());
    return error;
}

Error Reader::at_next(Error error) const {
    // Adding one makes the position name the untaken byte at the cursor. At the end there is no
    // such byte, so the minimum keeps the position at the input's length.
    error.position = position_of(std::min(offset() + 1, static_cast<std::size_t>(end_ - begin_)));
    return error;
}

int Reader::peek() {
    while (p_ != end_ && is_space(*p_)) ++p_;
    // Bytes come back as 0 to 255, so 0xFF cannot be confused with the -1 of the end.
    return p_ == end_ ? -1 : *p_;
}

// The caller has already taken the first letter, so rest is "ull" for null. What follows the word
// is not looked at: in "nullx" the "x" is left for the next read to refuse.
std::expected<void, Error> Reader::literal(const char* rest) {
    for (; *rest != 0; ++rest) {
        if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingValue));
        // The byte is taken before it is compared, so the error points at the mismatch itself:
        // column 3 for "nuxl".
        if (*p_++ != static_cast<unsigned char>(*rest)) {
            return std::unexpected(here(Kind::ExpectedIdent));
        }
    }
    return {};
}

std::expected<bool, Error> Reader::null_or_value() {
    // Apart from whitespace nothing is taken here, so the caller can go on to read the value with
    // another method.
    if (peek() != 'n') return false;
    ++p_;
    RETURN_IF_ERROR(literal("ull"));
    return true;
}

std::expected<bool, Error> Reader::boolean() {
    const int c = peek();
    if (c == 't' || c == 'f') {
        ++p_;
        RETURN_IF_ERROR(literal(c == 't' ? "rue" : "alse"));
        return c == 't';
    }
    return std::unexpected(invalid_type("a boolean"));
}

std::expected<Number, Error> Reader::number(std::string_view expected) {
    const int c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) return scan_number();
    return std::unexpected(invalid_type(expected));
}

// The cursor must stand on "-" or a digit. One pass checks the grammar and builds the integer in
// significand; the text is parsed a second time only if it has a fraction or an exponent, or its
// digits overflow 64 bits.
std::expected<Number, Error> Reader::scan_number() {
    const unsigned char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingValue));
    const unsigned char first = *p_++;
    std::uint64_t significand = 0;
    bool as_float = false;
    // A leading zero must stand alone: "0" and "0.5" pass, while "01" fails at the "1".
    if (first == '0') {
        if (p_ != end_ && is_digit(*p_))
            return std::unexpected(at_next(Error::of(Kind::InvalidNumber)));
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (p_ != end_ && is_digit(*p_)) {
            const unsigned digit = *p_ - '0';
            // Tests whether significand * 10 + digit would overflow without computing it. At
            // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while 6
            // lowers the bound to 1844674407370955160 and the number becomes a float.
            if (!as_float && significand > (UINT64_MAX - digit) / 10) as_float = true;
            // After an overflow significand is stale and no longer used; the loop goes on only to
            // find where the digits end.
            if (!as_float) significand = significand * 10 + digit;
            ++p_;
        }
    } else {
        return std::unexpected(here(Kind::InvalidNumber));
    }
    if (p_ != end_ && *p_ == '.') {
        // A point or an exponent makes the number a float even when its value is whole, so "1.0"
        // and "1e2" do not come out as integers.
        as_float = true;
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) {
            return std::unexpected(
                at_next(Error::of(p_ == end_ ? Kind::EofWhileParsingValue : Kind::InvalidNumber)));
        }
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        as_float = true;
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingValue));
        // The byte is taken before the test, so here() names it; the fraction above leaves the
        // byte in place and needs at_next for the same effect.
        if (!is_digit(*p_++)) return std::unexpected(here(Kind::InvalidNumber));
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }

    Number n;
    if (!as_float) {
        if (!negative) {
            n.type = Number::Type::Unsigned;
            n.u = significand;
        } else if (significand == 0) {
            // "-0" has no integer form; it is the float negative zero.
            n.type = Number::Type::Float;
            n.f = -0.0;
        } else if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            n.type = Number::Type::Signed;
            // The subtraction wraps in unsigned arithmetic and the cast gives the negative value:
            // 5 becomes 2^64 - 5, which is -5. It also works for a magnitude of 2^63, which cannot
            // be negated as an int64_t because it does not fit one.
            n.i = static_cast<std::int64_t>(0 - significand);
        } else {
            n.type = Number::Type::Float;
            // Magnitudes above 2^63 that still fit 64 bits land here; the conversion rounds them
            // to the nearest double under the default rounding mode.
            n.f = -static_cast<double>(significand);
        }
        return n;
    }
    n.type = Number::Type::Float;
    // The slice starts at the sign, which from_chars accepts when it is a minus.
    const auto text = std::string_view(reinterpret_cast<const char*>(start),
                                       static_cast<std::size_t>(p_ - start));
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), n.f);
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars says the same of both ends: only the large one is out of range.
        if (decimal_exponent(text) >= 0) return std::unexpected(here(Kind::NumberOutOfRange));
        // Too small to represent counts as zero and keeps its sign: "1e-400" has exponent -400 and
        // becomes 0.0, "-1e-400" becomes -0.0, while "1e400" has exponent 400 and was refused
        // above.
        n.f = negative ? -0.0 : 0.0;
    } else if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() ||
               !std::isfinite(n.f)) {
        return std::unexpected(here(Kind::NumberOutOfRange));
    }
    return n;
}

std::expected<std::uint32_t, Error> Reader::hex_escape() {
    if (end_ - p_ < 4) {
        // With fewer than four bytes left the string cannot be whole, whatever those bytes are, so
        // the error is placed at the end of the input.
        p_ = end_;
        return std::unexpected(here(Kind::EofWhileParsingString));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = base::text::hex_digit(*p_++);
        if (digit < 0) return std::unexpected(here(Kind::InvalidEscape));
        n = n * 16 + static_cast<std::uint32_t>(digit);
    }
    return n;
}

std::expected<std::string_view, Error> Reader::scan_string(bool keep) {
    // run marks the first byte not yet copied to scratch_ or, without escapes, the start of the
    // whole string.
    const unsigned char* run = p_;
    bool escaped = false;
    // Runs between escapes end at ASCII bytes, so checking each run checks the whole string; a
    // bad sequence is reported once the string is whole.
    bool bad_utf8 = false;
    for (;;) {
        // All bytes of the run are or-ed together, so one test of the top bit tells whether it is
        // pure ASCII and needs no UTF-8 check.
        unsigned char seen = 0;
        while (p_ != end_ && !STRING_STOPS[*p_]) seen |= *p_++;
        if ((seen & 0x80) && !valid_utf8(run, p_)) bad_utf8 = true;
        if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingString));
        const unsigned char c = *p_;
        if (c == '"') {
            const unsigned char* const close = p_++;
            if (bad_utf8) return std::unexpected(here(Kind::InvalidUnicodeCodePoint));
            if (!escaped) {
                // Without escapes the input already holds the content, so nothing is copied.
                return std::string_view(reinterpret_cast<const char*>(run),
                                        static_cast<std::size_t>(close - run));
            }
            // With keep false nothing was gathered, so an escaped string yields an empty view;
            // such callers only want the check.
            if (!keep) return std::string_view{};
            scratch_.append(reinterpret_cast<const char*>(run),
                            static_cast<std::size_t>(close - run));
            // For "a\nb" the buffer got "a", then the decoded newline, and the last run "b" just
            // above.
            return std::string_view(scratch_);
        }
        if (c != '\\') {
            ++p_;
            return std::unexpected(here(Kind::ControlCharacterInString));
        }
        // An escape: what came before it moves to the scratch buffer.
        if (!escaped && keep) scratch_.clear();
        // scratch_ is cleared at the first escape only; clearing it at later ones would lose what
        // this string has gathered so far.
        escaped = true;
        if (keep)
            scratch_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingString));
        const unsigned char letter = *p_++;
        char decoded = 0;
        switch (letter) {
            case '"':
                decoded = '"';
                break;
            case '\\':
                decoded = '\\';
                break;
            case '/':
                decoded = '/';
                break;
            case 'b':
                decoded = '\b';
                break;
            case 'f':
                decoded = '\f';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'r':
                decoded = '\r';
                break;
            case 't':
                decoded = '\t';
                break;
            case 'u': {
                ASSIGN_OR_RETURN(auto unit, hex_escape());
                std::uint32_t code = unit;
                // A unit from DC00 to DFFF is valid only as the second half of a pair, so it may
                // not come first.
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return std::unexpected(here(Kind::LoneLeadingSurrogate));
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    for (const unsigned char expected : {'\\', 'u'}) {
                        if (p_ == end_) return std::unexpected(here(Kind::EofWhileParsingString));
                        if (*p_++ != expected) {
                            return std::unexpected(here(Kind::UnexpectedEndOfHexEscape));
                        }
                    }
                    ASSIGN_OR_RETURN(auto low, hex_escape());
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return std::unexpected(here(Kind::LoneLeadingSurrogate));
                    }
                    // Each half carries ten bits. For D83D DE00 the sum is 0x10000 + (0x3D << 10)
                    // + 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                if (keep) base::unicode::append_utf8(scratch_, static_cast<char32_t>(code));
                run = p_;
                // Skips the append below the switch, which would add decoded, still a zero byte
                // here, after the character.
                continue;
            }
            default:
                return std::unexpected(here(Kind::InvalidEscape));
        }
        if (keep) scratch_ += decoded;
        run = p_;
    }
}

std::expected<std::string_view, Error> Reader::string(std::string_view expected) {
    if (peek() != '"') return std::unexpected(invalid_type(expected));
    ++p_;
    return scan_string(true);
}

// Scalars are read to their end, so a syntax error in one replaces the type error and the position
// is that of the value's last byte. Arrays and objects are named from the bracket alone, which
// stays untaken.
Error Reader::invalid_type(std::string_view expected) {
    const int c = peek();
    switch (c) {
        case 'n': {
            ++p_;
            if (auto done = literal("ull"); !done) return done.error();
            return at_last(Error::invalid_type(found::null(), expected));
        }
        case 't':
        case 'f': {
            ++p_;
            if (auto done = literal(c == 't' ? "rue" : "alse"); !done) return done.error();
            return at_last(Error::invalid_type(found::boolean(c == 't'), expected));
        }
        case '"': {
            ++p_;
            auto text = scan_string(true);
            if (!text) return text.error();
            return at_last(Error::invalid_type(found::string(*text), expected));
        }
        case '[':
            return at_last(Error::invalid_type(found::sequence(), expected));
        case '{':
            return at_last(Error::invalid_type(found::map(), expected));
        case -1:
            return at_next(Error::of(Kind::EofWhileParsingValue));
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                auto n = scan_number();
                if (!n) return n.error();
                return at_last(Error::invalid_type(n->found(), expected));
            }
            return at_next(Error::of(Kind::ExpectedValue));
    }
}

std::expected<void, Error> Reader::enter() {
    // depth_ counts down from DEPTH, and 1 is the lowest value it keeps. The 127th open takes it
    // from 2 to 1; the next one would reach 0, so the count is put back and the bracket stays
    // untaken.
    if (--depth_ == 0) {
        ++depth_;
        return std::unexpected(at_next(Error::of(Kind::RecursionLimitExceeded)));
    }
    // The outermost container uses slot 128 - 127 = 1 and the deepest slot 127. The flag must be
    // set on each entry, since an earlier container at the same level has cleared it.
    first_[DEPTH - depth_] = true;
    ++p_;
    return {};
}

std::expected<void, Error> Reader::open(char bracket, std::string_view expected) {
    if (peek() != static_cast<unsigned char>(bracket))
        return std::unexpected(invalid_type(expected));
    return enter();
}

// Takes the separator before an element, or the closing bracket, but not the element itself. The
// flag is the caller's: element passes the slot of the current level, skip a local one.
std::expected<bool, Error> Reader::next_element(bool& first) {
    int c = peek();
    if (c == -1) return std::unexpected(at_next(Error::of(Kind::EofWhileParsingList)));
    if (c == ']') {
        ++p_;
        return false;
    }
    if (first) {
        // No comma is due before the first element. Its first byte is not judged here, so for
        // "[,1]" this says true and the read of the value fails.
        first = false;
        return true;
    }
    if (c != ',') return std::unexpected(at_next(Error::of(Kind::ExpectedListCommaOrEnd)));
    ++p_;
    c = peek();
    // The "]" check at the top sees only a bracket that follows an element or the opening one, so
    // one after a comma must be caught here.
    if (c == ']') return std::unexpected(at_next(Error::of(Kind::TrailingComma)));
    if (c == -1) return std::unexpected(at_next(Error::of(Kind::EofWhileParsingList)));
    return true;
}

// Works as next_element does, and also requires a quote where the key begins. On true that quote
// is still untaken, and the caller must step over it.
std::expected<bool, Error> Reader::next_key(bool& first) {
    int c = peek();
    if (c == -1) return std::unexpected(at_next(Error::of(Kind::EofWhileParsingObject)));
    if (c == '}') {
        ++p_;
        return false;
    }
    if (first) {
        first = false;
        if (c != '"') return std::unexpected(at_next(Error::of(Kind::KeyMustBeAString)));
        return true;
    }
    if (c != ',') return std::unexpected(at_next(Error::of(Kind::ExpectedObjectCommaOrEnd)));
    ++p_;
    c = peek();
    if (c == '"') return true;
    if (c == '}') return std::unexpected(at_next(Error::of(Kind::TrailingComma)));
    if (c == -1) return std::unexpected(at_next(Error::of(Kind::EofWhileParsingValue)));
    return std::unexpected(at_next(Error::of(Kind::KeyMustBeAString)));
}

std::expected<void, Error> Reader::colon() {
    const int c = peek();
    if (c == ':') {
        ++p_;
        return {};
    }
    return std::unexpected(
        at_next(Error::of(c == -1 ? Kind::EofWhileParsingObject : Kind::ExpectedColon)));
}

std::expected<bool, Error> Reader::element() {
    auto more = next_element(first_[DEPTH - depth_]);
    // The level is left only when the closing bracket was really taken; an error leaves depth_ as
    // it was.
    if (more && !*more) leave();
    return more;
}

std::expected<std::optional<std::string_view>, Error> Reader::key() {
    ASSIGN_OR_RETURN(auto more, next_key(first_[DEPTH - depth_]));
    if (!more) {
        leave();
        return std::optional<std::string_view>{};
    }
    // next_key has checked that the cursor stands on the opening quote, which scan_string expects
    // to be behind it.
    ++p_;
    ASSIGN_OR_RETURN(auto name, scan_string(true));
    // The ":" is still to be taken by colon. A name with escapes lives in scratch_, so copy it if
    // it must outlast the next escaped string.
    return std::optional<std::string_view>{name};
}

std::expected<void, Error> Reader::close_variant() {
    const int c = peek();
    if (c == '}') {
        ++p_;
        // This brace is taken without next_key, so the level that open entered has to be given
        // back here.
        leave();
        return {};
    }
    return std::unexpected(here(c == -1 ? Kind::EofWhileParsingObject : Kind::ExpectedValue));
}

// Keeps its own stack on the heap instead of recursing, so deep nesting uses no call stack, and
// depth_ and first_ stay as they were.
std::expected<void, Error> Reader::skip() {
    // Open arrays ('[') and objects ('{') of the skipped value, innermost last.
    std::vector<unsigned char> open;
    // One flag serves all levels, because only the container just opened can still be without an
    // element.
    bool first = false;
    for (;;) {
        const int c = peek();
        switch (c) {
            case '[':
            case '{':
                ++p_;
                open.push_back(static_cast<unsigned char>(c));
                first = true;
                break;
            case '"': {
                ++p_;
                // Passing false also leaves scratch_ alone, so skipping does not overwrite a
                // string read earlier.
                RETURN_IF_ERROR(scan_string(false));
                break;
            }
            case 'n':
            case 't':
            case 'f': {
                ++p_;
                auto done = literal(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
                if (!done) return done;
                break;
            }
            case -1:
                return std::unexpected(at_next(Error::of(Kind::EofWhileParsingValue)));
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    RETURN_IF_ERROR(scan_number());
                    break;
                }
                return std::unexpected(at_next(Error::of(Kind::ExpectedValue)));
        }
        // Find where the next value begins, closing what ends on the way.
        for (;;) {
            // An empty stack means the value just read, or the container just closed, was the
            // whole skipped value. In "[1,{}]" the "}" pops the object, then the "]" pops the
            // array and the loop ends here.
            if (open.empty()) return {};
            if (open.back() == '[') {
                ASSIGN_OR_RETURN(auto more, next_element(first));
                if (more) break;
            } else {
                ASSIGN_OR_RETURN(auto more, next_key(first));
                if (more) {
                    ++p_;
                    RETURN_IF_ERROR(scan_string(false));
                    if (auto done = colon(); !done) return done;
                    break;
                }
            }
            open.pop_back();
            // The closed container was itself an element of the one around it, so a comma or a
            // closing bracket must come next.
            first = false;
        }
    }
}

std::expected<void, Error> Reader::finish() {
    if (peek() != -1) return std::unexpected(at_next(Error::of(Kind::TrailingCharacters)));
    return {};
}

}  // namespace onestore::json

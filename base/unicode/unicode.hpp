#pragma once

// Text conversions and character properties shared by the readers: stored text is UTF-16LE, our
// text is UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::unicode {

// The bytes one Unicode scalar value takes as UTF-8.
constexpr std::size_t utf8_size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes one Unicode scalar value as UTF-8 at `at`, which has room for utf8_size(c) bytes;
// returns the end. Inline: the element reader writes every stored text through it.
inline char* put_utf8(char* at, char32_t c) {
    if (c < 0x80) {
        *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *at++ = static_cast<char>(0xC0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (c >> 12));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (c >> 18));
        *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return at;
}

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Appends UTF-8 text as UTF-16LE code units; a malformed byte is written as U+FFFD.
void append_utf16le(std::vector<std::uint8_t>& out, std::string_view utf8);

// UTF-16LE code units to UTF-8; nothing when a surrogate is unpaired. An odd trailing byte is the
// caller's to refuse first (it is ignored here).
std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes);

// UTF-16LE that may be damaged, for text that is shown and never refused: an odd last byte is
// dropped and an unpaired surrogate reads as U+FFFD.
std::u32string utf16le_lossy(std::span<const std::uint8_t> bytes);
// The same as UTF-8, in a string of exactly its size.
std::string utf16le_lossy_utf8(std::span<const std::uint8_t> bytes);

// The character of the well-formed UTF-8 sequence that begins at byte `at`, moving `at` past it;
// nothing, with `at` left where it was, when the bytes there are not one (a stray or missing
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF).
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);

// The character that begins at byte `at` of UTF-8 text; moves `at` past it. A malformed byte
// reads as U+FFFD and is passed over alone.
char32_t decode_utf8(std::string_view text, std::size_t& at);
// Every character of UTF-8 text.
std::vector<char32_t> characters(std::string_view text);
// Bytes that should be UTF-8 (a file name, an argument) as text: each malformed byte becomes
// U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The Unicode properties of the character database our ICU carries.
// Alphabetic: letters of every script, letter numbers and the marks that belong to letters.
bool is_alphabetic(char32_t c);
// White_Space: tab, line feed, no-break space and the other spaces and breaks.
bool is_white_space(char32_t c);
// General category Number: decimal digits, letter numbers and other numbers.
bool is_number(char32_t c);

// Whether a character shows as itself: not a control, format, private-use, unassigned or
// surrogate code point, nor a separator other than the space.
bool is_printable(char32_t c);

// `text` in double quotes, kept on one line: a backslash before each double quote and backslash,
// "\n", "\r" and "\t" for those, "\u{hex}" for any other character that is not printable and
// "\x{hex}" for a byte that is not UTF-8.
void append_quoted(std::string& out, std::string_view text);

// The full upper-case mapping of one character as UTF-8, independent of any locale: one to three
// characters ("ß" gives "SS"); a character without one is kept as it is.
std::string full_upper(char32_t c);

}  // namespace base::unicode

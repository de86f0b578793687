/*
 * Turns stored UTF-16LE into UTF-8: the decoder joins surrogate pairs into one code point and
 * hands each to the encoder, which does not check its input.
 */
#include "onestore/text/unicode.hpp"

namespace onestore::text {

void append_utf8(std::string& out, char32_t c) {
    // The value's size picks one to four bytes, with six bits in each byte after the first: U+20AC
    // becomes E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> char32_t {
        return char32_t{bytes[2 * i]} | char32_t{bytes[2 * i + 1]} << 8;
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t first = unit(i);
        if (first < 0xD800 || first > 0xDFFF) {
            append_utf8(out, first);
            continue;
        }
        // A low surrogate cannot come first, and a high one needs a unit after it.
        if (first > 0xDBFF || i + 1 == units) return std::nullopt;
        const char32_t second = unit(i + 1);
        if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        ++i;
    }
    return out;
}

}  // namespace onestore::text

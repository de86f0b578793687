/*
 * Trims Unicode white space from UTF-8 text, one code point at a time: forwards by the length each
 * lead byte announces, then backwards over continuation bytes. The results are views into the
 * caller's bytes and must not outlive them.
 */
#include "quillmere/update/text.hpp"

#include <cstdint>

#include "base/unicode/unicode.hpp"

namespace quillmere::update {

namespace {

// The code point of the well-formed UTF-8 sequence of `length` bytes at `p`; U+FFFD otherwise.
char32_t decode(const unsigned char* p, std::size_t length) {
    const unsigned char lead = p[0];
    std::size_t want = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        want = 1;
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        want = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        want = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        want = 4;
        c = lead & 0x07;
    }
    // A stray continuation byte or a wrong length becomes U+FFFD, which isn't white space, so
    // trimming stops there.
    if (want == 0 || want != length) return U'\uFFFD';
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (p[i] & 0x3F);
    }
    return c;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string_view trim_white_end(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over at most three continuation bytes. For E2 80 89 it lands on E2, decode
        // gives U+2009, a white space, and all three bytes go at once.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (bytes[start] & 0xC0) == 0x80) --start;
        if (!base::unicode::is_white_space(decode(bytes + start, end - start))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Clamped so that a sequence cut off by the end of the text isn't read past it.
        std::size_t length = std::min(sequence_length(bytes[begin]), text.size() - begin);
        if (!base::unicode::is_white_space(decode(bytes + begin, length))) break;
        begin += length;
    }
    return trim_white_end(text.substr(begin));
}

}  // namespace quillmere::update

/*
 * Converts between UTF-8, UTF-16LE and code points, and answers questions about characters through
 * ICU. The UTF-16LE readers share one walk and differ in the callbacks they hand it, which decide
 * whether an unpaired surrogate stops the walk or is replaced. On the UTF-8 side the strict
 * next_utf8 does the decoding, and decode_utf8 adds replacement and a guaranteed step forward, on
 * which the loops over whole texts rely to end. Functions that take an offset move it themselves.
 */
#include "base/unicode/unicode.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace base::unicode {

namespace {

// Walks UTF-16LE code units as characters; `on_unpaired` says what an unpaired surrogate does and
// whether the walk goes on. `on_ascii`, when given, takes four ASCII characters at once: the four
// units of `word`, the first in its low bits.
template <class OnCharacter, class OnUnpaired, class OnAscii = std::nullptr_t>
bool each_utf16le(std::span<const std::uint8_t> bytes, OnCharacter on_character,
                  OnUnpaired on_unpaired, OnAscii on_ascii = nullptr) {
    // The division drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> char32_t {
        return char32_t{bytes[2 * i]} | char32_t{bytes[2 * i + 1]} << 8;
    };
    for (std::size_t i = 0; i < units; ++i) {
        if constexpr (!std::is_null_pointer_v<OnAscii>) {
            // Runs at the start and again after each character taken singly, so the walk returns
            // to groups of four as soon as the text allows.
            while (units - i >= 4) {
                std::uint64_t word = 0;
                // Copying avoids an unaligned read, as the bytes may start at any address.
                std::memcpy(&word, bytes.data() + 2 * i, sizeof word);
                if constexpr (std::endian::native == std::endian::big) {
                    word = __builtin_bswap64(word);
                }
                // Each 16-bit lane must have bits 7 to 15 clear, which means a unit below 0x80. A
                // single unit of 0x0080 fails the test and sends the group to the code below.
                if ((word & 0xFF80FF80FF80FF80ull) != 0) break;
                on_ascii(word);
                i += 4;
            }
            // Groups of four may have used up the input, and unit(i) would then read past its end.
            if (i == units) break;
        }
        const char32_t first = unit(i);
        if (first < 0xD800 || first > 0xDFFF) {
            on_character(first);
        } else if (first <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
                   unit(i + 1) <= 0xDFFF) {
            // D835 and DC65 give 0x10000 + (0x35 << 10) + 0x65 = 0x1D465. The extra step skips the
            // low surrogate, which has been used here.
            on_character(0x10000 + ((first - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (!on_unpaired()) {
            return false;
        }
    }
    return true;
}

// UTF-16LE as UTF-8 in a string of exactly its size: measured first, then written once, four
// ASCII characters at a time where it can. An unpaired surrogate reads as U+FFFD when `lossy`
// and gives nothing otherwise.
std::optional<std::string> utf8_of(std::span<const std::uint8_t> bytes, bool lossy) {
    constexpr char32_t REPLACEMENT = 0xFFFD;
    std::size_t size = 0;
    // This pass only counts. It must count exactly what the second pass writes, because the writes
    // there are not checked against the end of the string.
    const bool paired = each_utf16le(
        bytes, [&size](char32_t c) { size += utf8_size(c); },
        [&size, lossy] {
            size += utf8_size(REPLACEMENT);
            return lossy;
        },
        [&size](std::uint64_t) { size += 4; });
    if (!paired) return std::nullopt;
    // Made at its size, which gives it no more room than that.
    std::string out(size, '\0');
    char* at = out.data();
    // The result can be ignored: this callback does not stop the walk, and strict input with an
    // unpaired surrogate has already been turned away.
    each_utf16le(
        bytes, [&at](char32_t c) { at = put_utf8(at, c); },
        [&at] {
            at = put_utf8(at, REPLACEMENT);
            return true;
        },
        [&at](std::uint64_t word) {
            // Lane k holds character k, so shifts of 0, 16, 32 and 48 bring each one into the low
            // byte that the cast keeps.
            for (int k = 0; k < 4; ++k) *at++ = static_cast<char>(word >> (16 * k));
        });
    return out;
}

void append_unit(std::vector<std::uint8_t>& out, char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8 & 0xFF));
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(put_utf8(bytes, c) - bytes));
}

std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    return utf8_of(bytes, false);
}

std::u32string utf16le_lossy(std::span<const std::uint8_t> bytes) {
    std::u32string out;
    // A character takes at least one unit, so the number of units is enough room.
    out.reserve(bytes.size() / 2);
    each_utf16le(
        bytes, [&out](char32_t c) { out.push_back(c); },
        [&out] {
            out.push_back(0xFFFD);
            return true;
        });
    return out;
}

std::string utf16le_lossy_utf8(std::span<const std::uint8_t> bytes) {
    // A lossy conversion replaces instead of stopping, so there is a value to take.
    return *utf8_of(bytes, true);
}

void append_utf16le(std::vector<std::uint8_t>& out, std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = decode_utf8(utf8, at);
        if (c >= 0x10000) {
            // The 20 bits left after subtracting 0x10000 are split in two halves of ten: 0x10FFFF
            // leaves 0xFFFFF, which gives DBFF and DFFF.
            append_unit(out, 0xD800 + ((c - 0x10000) >> 10));
            append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            append_unit(out, c);
        }
    }
}

// The caller must pass an offset inside the text, since the lead byte is read without a check.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    // The smallest value that needs this length; anything below it is an overlong form.
    char32_t least = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF. These
    // and stray continuation bytes leave the length at 0.
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    }
    if (length == 0 || at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    // E0 9F BF has a valid lead and valid continuations but decodes to 0x7FF, which is below 0x800
    // and so is refused here.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    // For longer sequences the offset moves only after every check has passed, which is what
    // leaves it in place on failure.
    at += length;
    return c;
}

char32_t decode_utf8(std::string_view text, std::size_t& at) {
    if (const auto c = next_utf8(text, at)) return *c;
    // Stepping over one byte, not the whole broken sequence, lets a valid character right after it
    // still be read.
    ++at;
    return 0xFFFD;
}

std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) out.push_back(decode_utf8(text, at));
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a malformed byte grows from one byte to three, so the string may have
    // to grow.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) append_utf8(out, decode_utf8(bytes, at));
    return out;
}

bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_number(char32_t c) {
    // The mask has one bit for the character's category, so a single AND tests for several
    // categories at once.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_printable(char32_t c) {
    // The space belongs to the separator category hidden below, so it has to be answered first.
    if (c == U' ') return true;
    constexpr std::uint32_t HIDDEN = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                     U_GC_CN_MASK | U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & HIDDEN) == 0;
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // Digits come out lowest first and are then written in reverse: 0x1F yields 'f', '1' and is
    // written as "1f". The do loop makes zero give one digit, and eight digits hold any 32-bit
    // value.
    const auto hex = [&](std::uint32_t value) {
        char digits[8];
        int n = 0;
        do {
            digits[n++] = DIGITS[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n > 0) out += digits[--n];
    };
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const auto c = next_utf8(text, at);
        // The offset has not moved, so text[at] is the offending byte: FF is written as \x{ff},
        // and reading resumes at the next byte.
        if (!c) {
            out += "\\x{";
            hex(static_cast<unsigned char>(text[at]));
            out += '}';
            ++at;
            continue;
        }
        switch (*c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            default:
                if (is_printable(*c)) {
                    // Copies the character's own bytes, which next_utf8 has just stepped over, so
                    // nothing is encoded again.
                    out.append(text.substr(from, at - from));
                } else {
                    out += "\\u{";
                    hex(static_cast<std::uint32_t>(*c));
                    out += '}';
                }
        }
    }
    out += '"';
}

std::string full_upper(char32_t c) {
    std::string out;
    UChar source[2];
    int32_t length = 0;
    UBool error = false;
    // A character past U+FFFF fills both units, any other just one; length ends as the number
    // used.
    U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
    if (error) {
        append_utf8(out, c);
        return out;
    }
    // A full mapping is at most three characters; room for six code units is ample.
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = u_strToUpper(upper, 8, source, length, "", &status);
    // ICU returns the length the result needs, which can exceed the buffer, so both the status and
    // the count are checked before upper is read.
    if (U_FAILURE(status) || units > 8) {
        append_utf8(out, c);
        return out;
    }
    for (int32_t i = 0; i < units;) {
        UChar32 mapped = 0;
        // U16_NEXT moves i by one unit or by two for a surrogate pair, which is why the loop has
        // no step of its own.
        U16_NEXT(upper, i, units, mapped);
        append_utf8(out, static_cast<char32_t>(mapped));
    }
    return out;
}

}  // namespace base::unicode

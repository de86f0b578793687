/*
 * Spells PDF values as bytes and assembles the file around them. The free functions append to a
 * caller's string, while the Writer keeps the whole file in one growing buffer and notes the
 * offset at which each object starts. Each object is opened with begin, filled and closed with end
 * before the next one starts; dictionary and stream do all three steps. finish comes last, because
 * it turns the noted offsets into the cross-reference table and returns a copy of the buffer.
 */
#include "draw/render/pdf/syntax.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/invariant/invariant.hpp"
#include "base/unicode/unicode.hpp"

namespace draw::render::pdf {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// Writes exactly four digits, highest nibble first, so 0x20AC gives "20AC"; bits above the low 16
// are dropped.
void hex_unit(std::string& out, std::uint32_t unit) {
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xF];
}

}  // namespace

void number(std::string& out, double value) {
    quillmere_invariant(std::isfinite(value), "numbers written into a PDF are finite");
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-10) {
        out += '0';
        return;
    }
    // Digits before the decimal point, zero or negative for small values. 123.456 has 3, so it
    // gets 4 decimals and prints as 123.4560 before trimming; 0.00123 has -2 and gets 9.
    const int digits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    const int decimals = std::clamp(7 - digits, 0, 10);
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    quillmere_invariant(written.ec == std::errc{}, "a finite double fits 400 characters");
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    // Only a fraction may lose its zeros: 12345670 is printed with no decimals, and trimming it
    // would change its value.
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') text.remove_suffix(1);
        if (text.back() == '.') text.remove_suffix(1);
    }
    if (text == "-0") text = "0";
    out += text;
}

std::string number(double value) {
    std::string out;
    number(out, value);
    return out;
}

void literal(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '(';
    for (const std::uint8_t b : bytes) {
        if (b == '(' || b == ')' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\r') {
            out += "\\r";
        } else {
            out += static_cast<char>(b);
        }
    }
    out += ')';
}

void utf16_hex(std::string& out, std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        // decode_utf8 moves `at` past the character it read, which is why the loop header has no
        // step.
        const char32_t c = base::unicode::decode_utf8(utf8, at);
        // Characters above 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper
        // bits give D83D and lower ten bits DE00.
        if (c >= 0x10000) {
            hex_unit(out, 0xD800 + ((c - 0x10000) >> 10));
            hex_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            hex_unit(out, c);
        }
    }
}

void text_string(std::string& out, std::string_view utf8) {
    // Any byte of a multi-byte character fails this test whether char is signed or not. Empty text
    // passes and becomes "()".
    const bool ascii = std::ranges::all_of(utf8, [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (ascii) {
        literal(out, {reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
        return;
    }
    out += "<FEFF";
    utf16_hex(out, utf8);
    out += '>';
}

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes) {
    // `size` goes in as the buffer's capacity and comes back as the compressed length, to which
    // the vector is then cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    const int done = compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6);
    quillmere_invariant(done == Z_OK, "zlib compresses into a buffer of compressBound bytes");
    out.resize(size);
    return out;
}

Writer::Writer() {
    bytes_.reserve(8192);
    // The comment line of bytes above 127 tells transfer tools that the file is binary.
    bytes_ += "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
}

void Writer::begin(std::int32_t number) {
    // Noted before the header is appended, so the offset points at the first digit of the object
    // number.
    offsets_.emplace_back(number, bytes_.size());
    bytes_ += std::to_string(number);
    bytes_ += " 0 obj\n";
}

void Writer::end() { bytes_ += "\nendobj\n"; }

void Writer::dictionary(std::int32_t number, std::string_view entries) {
    begin(number);
    bytes_ += "<<";
    bytes_ += entries;
    bytes_ += ">>";
    end();
}

// The data goes in as given, so compressed bytes need their /Filter in `entries`. /Length leaves
// out the newline put before "endstream".
void Writer::stream(std::int32_t number, std::string_view entries,
                    std::span<const std::uint8_t> data) {
    begin(number);
    bytes_ += "<<";
    bytes_ += entries;
    bytes_ += "/Length ";
    bytes_ += std::to_string(data.size());
    bytes_ += ">>\nstream\n";
    bytes_.append(reinterpret_cast<const char*>(data.data()), data.size());
    bytes_ += "\nendstream";
    end();
}

std::vector<std::uint8_t> Writer::finish(std::int32_t size, std::int32_t root, std::int32_t info) {
    std::vector<std::size_t> at(static_cast<std::size_t>(size), 0);
    std::vector<bool> written(static_cast<std::size_t>(size), false);
    for (const auto& [n, offset] : offsets_) {
        quillmere_invariant(n > 0 && n < size, "every written object is below the table's size");
        // If a number was begun twice, the later offset wins.
        at[static_cast<std::size_t>(n)] = offset;
        written[static_cast<std::size_t>(n)] = true;
    }
    // Taken before the table is appended, since startxref must point at the word "xref".
    const std::size_t xref = bytes_.size();
    bytes_ += "xref\n0 " + std::to_string(size) + "\n";
    // Free entries form a list from object 0 through every number never written, back to 0.
    std::vector<std::size_t> next_free(static_cast<std::size_t>(size), 0);
    std::size_t last = 0;
    for (std::size_t n = 1; n < at.size(); ++n) {
        if (written[n]) continue;
        // With size 5 and objects 1 and 3 written, the links run 0 to 2, 2 to 4, and 4 back to 0.
        next_free[last] = n;
        last = n;
    }
    char line[32];
    for (std::size_t n = 0; n < at.size(); ++n) {
        if (written[n]) {
            // Each entry must be exactly 20 bytes, including the space before the newline, because
            // readers find entries by multiplying.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
        } else {
            std::snprintf(line, sizeof line, "%010zu %05d f \n", next_free[n], n == 0 ? 65535 : 1);
        }
        bytes_ += line;
    }
    bytes_ += "trailer\n<</Size " + std::to_string(size) + "/Root " + std::to_string(root) +
              " 0 R/Info " + std::to_string(info) + " 0 R>>\nstartxref\n" + std::to_string(xref) +
              "\n%%EOF\n";
    return {bytes_.begin(), bytes_.end()};
}

}  // namespace draw::render::pdf

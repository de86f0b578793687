#pragma once

// The PDF object writer: the byte syntax of numbers, strings, text strings, objects, streams and
// the cross-reference table. Callers say which objects exist and what they hold; this says how
// those values are spelled.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace draw::render::pdf {

// A real in plain decimal, as PDF wants it (no exponent): about seven significant digits, no
// trailing zeros, "0" for negative zero and for magnitudes below 1e-10. Callers pass finite values.
void number(std::string& out, double value);
std::string number(double value);

// A literal string of any bytes: "(", ")" and "\" escaped, and a carriage return written as
// "\r" (a raw one would be read back as a line feed).
void literal(std::string& out, std::span<const std::uint8_t> bytes);

// A text string from UTF-8 (titles, ActualText): a literal when it is printable ASCII, else
// UTF-16BE with a byte-order mark in hexadecimal. Bytes that are not UTF-8 count as U+FFFD.
void text_string(std::string& out, std::string_view utf8);

// UTF-16BE code units of UTF-8 text as hexadecimal digits, for CMaps (no byte-order mark).
void utf16_hex(std::string& out, std::string_view utf8);

// Deflate in the zlib format at level 6.
std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes);

// The file being written: objects appended with their byte offsets remembered for the
// cross-reference table.
class Writer {
  public:
    Writer();

    // Starts object `number` ("N 0 obj"); the caller writes its value into `out()`.
    void begin(std::int32_t number);
    void end();
    std::string& out() { return bytes_; }

    // A whole dictionary object: `entries` are the keys and values between "<<" and ">>".
    void dictionary(std::int32_t number, std::string_view entries);
    // A stream object: `entries` go into its dictionary before "/Length".
    void stream(std::int32_t number, std::string_view entries, std::span<const std::uint8_t> data);

    // Cross-reference table for objects 0 … size − 1 (numbers never written are free) and the
    // trailer; hands back the file.
    std::vector<std::uint8_t> finish(std::int32_t size, std::int32_t root, std::int32_t info);

  private:
    std::string bytes_;
    std::vector<std::pair<std::int32_t, std::size_t>> offsets_;
};

}  // namespace draw::render::pdf

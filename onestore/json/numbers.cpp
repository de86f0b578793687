#include "onestore/json/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "onestore/invariant/invariant.hpp"

namespace onestore::json {

namespace {

// The shortest round-trip digits of a positive finite value and the power of ten of the first.
struct Digits {
    char digits[24];
    std::size_t count = 0;
    int exponent = 0;
};

template <class Float>
Digits shortest(Float value) {
    char text[48];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    quillmere_invariant(done.ec == std::errc{}, "a finite number has a scientific text");
    Digits d;
    const char* p = text;
    for (; p != done.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    quillmere_invariant(p != done.ptr, "a scientific text has an exponent");
    ++p;  // 'e'
    int exponent = 0;
    std::from_chars(*p == '+' ? p + 1 : p, done.ptr, exponent);
    d.exponent = exponent;
    return d;
}

// Writes `d` positionally; returns the end.
char* positional(const Digits& d, char* out) {
    const auto count = static_cast<int>(d.count);
    if (d.exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -d.exponent - 1; ++i) *out++ = '0';
        std::memcpy(out, d.digits, d.count);
        return out + d.count;
    }
    if (count > d.exponent + 1) {
        const auto whole = static_cast<std::size_t>(d.exponent + 1);
        std::memcpy(out, d.digits, whole);
        out += whole;
        *out++ = '.';
        std::memcpy(out, d.digits + whole, d.count - whole);
        return out + (d.count - whole);
    }
    std::memcpy(out, d.digits, d.count);
    out += d.count;
    for (int i = count; i < d.exponent + 1; ++i) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
    return out;
}

}  // namespace

namespace {

template <class Float>
std::size_t format_float(Float value, char* out) {
    char* const start = out;
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return static_cast<std::size_t>(out + 3 - start);
    }
    const Digits d = shortest(std::fabs(value));
    if (d.exponent >= -6 && d.exponent <= 12)
        return static_cast<std::size_t>(positional(d, out) - start);
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        std::memcpy(out, d.digits + 1, d.count - 1);
        out += d.count - 1;
    }
    *out++ = 'e';
    *out++ = d.exponent < 0 ? '-' : '+';
    const auto done = std::to_chars(out, out + 8, d.exponent < 0 ? -d.exponent : d.exponent);
    return static_cast<std::size_t>(done.ptr - start);
}

}  // namespace

std::size_t format_f32(float value, char* out) {
    return format_float(value, out);
}

std::size_t format_f64(double value, char* out) {
    return format_float(value, out);
}

std::string positional_f64(double value) {
    if (std::isnan(value)) return "NaN";
    std::string text;
    if (std::signbit(value)) text += '-';
    if (std::isinf(value)) return text + "inf";
    if (value == 0.0) return text + "0.0";
    const Digits d = shortest(std::fabs(value));
    // Up to 17 digits and 308 zeros on either side of the point.
    char buffer[400];
    const char* end = positional(d, buffer);
    text.append(buffer, static_cast<std::size_t>(end - buffer));
    return text;
}

}  // namespace onestore::json

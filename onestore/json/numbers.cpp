#include "onestore/json/numbers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/invariant/invariant.hpp"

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

// Copies a few bytes; shorter than a library call for the handful a number has.
char* put_digits(const char* digits, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[i];
    return out + count;
}

// Writes `count` significand digits whose first has the power of ten `exponent` positionally;
// returns the end.
char* positional(const char* digits, std::size_t count, int exponent, char* out) {
    const auto n = static_cast<int>(count);
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
        return put_digits(digits, count, out);
    }
    if (n > exponent + 1) {
        const auto whole = static_cast<std::size_t>(exponent + 1);
        out = put_digits(digits, whole, out);
        *out++ = '.';
        return put_digits(digits + whole, count - whole, out);
    }
    out = put_digits(digits, count, out);
    for (int i = n; i < exponent + 1; ++i) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
    return out;
}

char* positional(const Digits& d, char* out) {
    return positional(d.digits, d.count, d.exponent, out);
}

}  // namespace

namespace {

// Writes the significand digits scientifically: "1.5e-7", "1e+13".
char* scientific(const char* digits, std::size_t count, int exponent, char* out) {
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        out = put_digits(digits + 1, count - 1, out);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, exponent < 0 ? -exponent : exponent).ptr;
}

char* laid_out(const char* digits, std::size_t count, int exponent, char* out) {
    if (exponent >= -6 && exponent <= 12) return positional(digits, count, exponent, out);
    return scientific(digits, count, exponent, out);
}

char* laid_out(const Digits& d, char* out) {
    return laid_out(d.digits, d.count, d.exponent, out);
}

template <class Float>
std::size_t format_float(Float value, char* out) {
    char* const start = out;
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return static_cast<std::size_t>(out + 3 - start);
    }
    return static_cast<std::size_t>(laid_out(shortest(std::fabs(value)), out) - start);
}

// ---- the shortest digits of a float, exactly, in integers ----
//
// Stroke points make most of a page's numbers, so floats take a path of their own. A positive
// float is m * 2^e; every decimal strictly nearer to it than to its neighbours reads back to it
// (the ends count when m is even: ties read to even). The interval's ends and the value are
// scaled by 10^q into integers at a precision of ten digits or more, then a digit is dropped
// while the interval still holds a multiple of ten: what is left has the fewest digits, and of
// those the candidate nearest the value (ties to even), as the library's shortest form gives.
// Values outside the range the tables cover go to the library.

// GCC and Clang both have it; the extension marker keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 u128;

// 5^0 .. 5^MAX_POW5; m * 5^q stays below 2^128 for a 26-bit m.
constexpr int MAX_POW5 = 43;
constexpr auto POW5 = [] {
    std::array<u128, MAX_POW5 + 1> out{};
    u128 p = 1;
    for (auto& entry : out) {
        entry = p;
        p *= 5;
    }
    return out;
}();

// floor(p * 2^shift) and whether anything was cut off, for a result below 2^64.
struct Scaled {
    std::uint64_t floor;
    bool inexact;
};

Scaled shifted(u128 p, int shift) {
    if (shift >= 0) return {static_cast<std::uint64_t>(p << shift), false};
    const int cut = -shift;
    if (cut >= 128) return {0, p != 0};
    const u128 kept = p >> cut;
    return {static_cast<std::uint64_t>(kept), (kept << cut) != p};
}

// Writes a positive finite float laid out in its shortest digits and returns the end, or
// returns null outside the covered range.
char* shortest_f32(float value, char* out) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t fraction = bits & 0x7FFFFF;
    const int biased = static_cast<int>(bits >> 23);
    const std::uint64_t m = biased == 0 ? fraction : (fraction | 0x800000);
    const int e = (biased == 0 ? 1 : biased) - 150;
    // The value's power of two and, within one, of ten: log10(2) ~ 78913 / 2^18.
    const int log2 = e + 63 - std::countl_zero(m);
    const int log10_estimate = (log2 * 78913) >> 18;
    // Ten digits or more (every float is told apart by nine), and below 2^64.
    const int q = 9 - log10_estimate;
    if (q < 0 || q > MAX_POW5) return nullptr;

    // The neighbours' midpoints: below by a quarter step where the power of two steps down.
    const bool closer_below = fraction == 0 && biased > 1;
    const std::uint64_t four_m = 4 * m;
    const int s = e - 2;
    // (4m + k) * 5^q for the value and both ends from one product; then * 2^(s + q).
    const u128 five = POW5[static_cast<std::size_t>(q)];
    const u128 value_part = u128{four_m} * five;
    const Scaled lower = shifted(value_part - (closer_below ? five : 2 * five), s + q);
    const Scaled upper = shifted(value_part + 2 * five, s + q);
    const Scaled exact = shifted(value_part, s + q);
    const bool ends_count = (m & 1) == 0;
    std::uint64_t low = lower.floor + ((lower.inexact || !ends_count) ? 1 : 0);
    std::uint64_t high = upper.floor - ((!upper.inexact && !ends_count) ? 1 : 0);
    if (low > high) return nullptr;

    // Drop digits while a multiple of ten stays inside, the value's digits with them: the last
    // dropped, and whether any below it (or the fraction cut off in scaling) was not zero.
    int dropped = 0;
    std::uint64_t n = exact.floor;
    unsigned last = 0;
    bool below = exact.inexact;
    while (true) {
        const std::uint64_t next_low = (low + 9) / 10;
        const std::uint64_t next_high = high / 10;
        if (next_low > next_high) break;
        low = next_low;
        high = next_high;
        below = below || last != 0;
        last = static_cast<unsigned>(n % 10);
        n /= 10;
        ++dropped;
    }
    // The interval is wider than ten at this precision, so a digit always goes. The candidate
    // nearest the value, ties to even, kept inside the interval.
    if (dropped == 0) return nullptr;
    if (last > 5 || (last == 5 && (below || (n & 1) != 0))) ++n;
    n = std::clamp(n, low, high);

    char digits[24];
    const auto count = static_cast<std::size_t>(std::to_chars(digits, digits + 24, n).ptr - digits);
    return laid_out(digits, count, static_cast<int>(count) - 1 - (q - dropped), out);
}

}  // namespace

std::size_t format_f32(float value, char* out) {
    char* const start = out;
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return static_cast<std::size_t>(out + 3 - start);
    }
    const float magnitude = std::fabs(value);
    char* end = shortest_f32(magnitude, out);
    if (end == nullptr) end = laid_out(shortest(magnitude), out);
    return static_cast<std::size_t>(end - start);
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

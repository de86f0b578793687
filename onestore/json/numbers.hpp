#pragma once

// Number texts of the JSON layer: the written form of a 32-bit float, and the positional form in
// which a read error names a float it found.

#include <cstddef>
#include <string>

namespace onestore::json {

// Longest text `format_f32` writes ("-1.17549435e-38" and the like), with room to spare.
inline constexpr std::size_t F32_TEXT_CAPACITY = 32;

// A finite float as the shortest digits that read back to it: positional ("0.000001", "14.4",
// "36.0") when the power of ten of its first digit lies in -6..12, else scientific with a signed
// exponent ("1e+13", "1.5e-7"). Returns the length written into `out`. Not for NaN or infinities.
std::size_t format_f32(float value, char* out);

// The same layout for a finite double, with the digits that read back to the same double; for
// values of trees that did not come from 32-bit floats.
std::size_t format_f64(double value, char* out);

// A double positionally, shortest round-trip digits, ".0" when whole: "1.0", "0.00000015".
std::string positional_f64(double value);

}  // namespace onestore::json

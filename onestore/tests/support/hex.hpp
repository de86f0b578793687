#pragma once

// Stored bytes as lower-case hexadecimal, for comparing encodings with the bytes written out.

#include <cstdint>
#include <span>
#include <string>

namespace onestore::testing {

inline std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 15];
    }
    return out;
}

}  // namespace onestore::testing

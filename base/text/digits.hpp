#pragma once

// ASCII digits as the stored and written forms use them: hexadecimal digits of identities and
// digests, and the unsigned decimal numbers of attributes and links.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base::text {

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits with an optional leading "+", at most 32 bits; nothing for anything else (an
// empty text, a sign alone, any other character, a larger value).
constexpr std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The bytes as lower-case hexadecimal digits, two a byte.
inline std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace base::text

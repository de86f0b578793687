#pragma once

// Text handed to ICU by the tests' own checks: UTF-16 with the byte offset of every unit.

#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <vector>

namespace canvas::testing {

struct Utf16 {
    std::vector<UChar> units;
    std::vector<std::size_t> byte_of;  // per unit, and one past the end
};

inline Utf16 utf16_of(const std::string& text) {
    Utf16 out;
    out.units.resize(text.size() + 1);
    std::int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.units.data(), static_cast<std::int32_t>(out.units.size()), &length,
                         text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                         &error);
    out.units.resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.byte_of.push_back(i);
        if (n == 4) out.byte_of.push_back(i);
        i += n;
    }
    out.byte_of.push_back(text.size());
    return out;
}

}  // namespace canvas::testing

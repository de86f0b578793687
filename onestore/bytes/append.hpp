/*
 * Each function grows the caller's vector at its end, so the order of calls is the order of the
 * fields in the output.
 */
#pragma once

// Little-endian appends for the writers: the counterpart of Cursor's reads.

#include <cstdint>
#include <span>
#include <vector>

namespace onestore::bytes {

inline void append_u8(std::vector<std::uint8_t>& out, std::uint8_t value) {
    out.push_back(value);
}
inline void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    // The low byte goes first: 0x1234 is appended as 34 12.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
inline void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
// `bytes` must not view `out` itself, since growing the vector may move its storage.
inline void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
// Zero bytes up to the next multiple of `alignment`.
inline void pad_to(std::vector<std::uint8_t>& out, std::size_t alignment) {
    // Counts from the start of `out`: with alignment 8, size 13 becomes 20 / 8 * 8 = 16, and 16
    // stays 16. `alignment` must not be zero.
    out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

}  // namespace onestore::bytes

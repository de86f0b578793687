/*
 * Reads just enough of a font file's headers to find a face and one of its tables. `face_offset`
 * is the common first step: it accepts a lone face or follows a collection's entry, and both
 * public functions build on its answer. Offsets come from the file itself, so each is compared
 * with the size before the bytes behind it are read.
 */
#include "draw/render/text/font_file.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace draw::render::text {
namespace {

// The caller makes sure that four bytes exist at `at`; nothing is checked here.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

// 00 01 00 00, "true" or "OTTO" at `at`.
bool is_face(std::span<const std::uint8_t> bytes, std::size_t at) {
    static constexpr std::array<std::uint32_t, 3> VERSIONS = {0x00010000, 0x74727565, 0x4F54544F};
    // Testing `at` first keeps the unsigned subtraction from wrapping round.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    return std::ranges::find(VERSIONS, read_u32(bytes, at)) != VERSIONS.end();
}

// Where face `face_index` starts: 0 for a lone face, the collection's entry otherwise.
std::optional<std::size_t> face_offset(std::span<const std::uint8_t> bytes,
                                       std::uint32_t face_index) {
    // A lone face is face 0 only.
    if (is_face(bytes, 0)) return face_index == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    if (bytes.size() < 12 || read_u32(bytes, 0) != 0x74746366) return std::nullopt;  // "ttcf"
    if (read_u32(bytes, 8) <= face_index) return std::nullopt;
    // Entries of four bytes follow the 12-byte header, so face 2 has its entry at byte 20.
    const std::size_t entry = 12 + std::size_t{face_index} * 4;
    if (entry > bytes.size() || bytes.size() - entry < 4) return std::nullopt;
    const std::size_t at = read_u32(bytes, entry);
    if (!is_face(bytes, at)) return std::nullopt;
    return at;
}

}  // namespace

bool is_font_file(std::span<const std::uint8_t> bytes, std::uint32_t face_index) {
    return face_offset(bytes, face_index).has_value();
}

std::span<const std::uint8_t> sfnt_table(std::span<const std::uint8_t> bytes,
                                         std::uint32_t face_index, std::uint32_t tag) {
    const auto face = face_offset(bytes, face_index);
    // `face_offset` has found four bytes at the face, so the subtraction cannot wrap.
    if (!face || bytes.size() - *face < 12) return {};
    const std::size_t tables = std::size_t{bytes[*face + 4]} << 8 | bytes[*face + 5];
    for (std::size_t i = 0; i < tables; ++i) {
        // Each 16-byte record holds tag, checksum, offset and length, in that order.
        const std::size_t record = *face + 12 + i * 16;
        if (record > bytes.size() || bytes.size() - record < 16) return {};
        if (read_u32(bytes, record) != tag) continue;
        const std::size_t offset = read_u32(bytes, record + 8);
        const std::size_t length = read_u32(bytes, record + 12);
        // Table offsets count from the start of the file, also inside a collection.
        if (offset > bytes.size() || bytes.size() - offset < length) return {};
        return bytes.subspan(offset, length);
    }
    return {};
}

}  // namespace draw::render::text

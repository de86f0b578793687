#include "draw/render/text/font_file.hpp"

#include <algorithm>
#include <array>

namespace draw::render::text {
namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

// 00 01 00 00, "true" or "OTTO" at `at`.
bool is_face(std::span<const std::uint8_t> bytes, std::size_t at) {
    static constexpr std::array<std::uint32_t, 3> VERSIONS = {0x00010000, 0x74727565, 0x4F54544F};
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    return std::ranges::find(VERSIONS, read_u32(bytes, at)) != VERSIONS.end();
}

}  // namespace

bool is_font_file(std::span<const std::uint8_t> bytes, std::uint32_t face_index) {
    if (is_face(bytes, 0)) return true;
    if (bytes.size() < 12 || read_u32(bytes, 0) != 0x74746366) return false;  // "ttcf"
    if (read_u32(bytes, 8) <= face_index) return false;
    const std::size_t entry = 12 + std::size_t{face_index} * 4;
    if (entry > bytes.size() || bytes.size() - entry < 4) return false;
    return is_face(bytes, read_u32(bytes, entry));
}

}  // namespace draw::render::text

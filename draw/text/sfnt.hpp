#pragma once

// Bounds-checked reads of an OpenType font's tables straight from its bytes: the table
// directory (of a single font or of one face of a collection), big-endian fields, and the family
// names of the 'name' table. Every read of outside font bytes goes through here, so a short or
// lying file yields "absent", never a read past the end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace draw::text::sfnt {

using Bytes = std::span<const std::uint8_t>;

// Four-character table tag, as "hhea".
constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::optional<std::uint16_t> u16(Bytes bytes, std::size_t at);
std::optional<std::int16_t> i16(Bytes bytes, std::size_t at);
std::optional<std::uint32_t> u32(Bytes bytes, std::size_t at);

// A single font (not a collection): at least 12 bytes beginning 00 01 00 00, "true" or "OTTO".
bool is_single_font(Bytes bytes);

// The faces in the file: 1 for a single font, the collection's count for "ttcf", else 0.
std::uint32_t face_count(Bytes bytes);

// The table's bytes within the file, or none when the face or table is missing or runs past the
// end of the file.
std::optional<Bytes> table(Bytes bytes, std::uint32_t face_index, std::uint32_t table_tag);

// The face's family name: the typographic family (name ID 16) when the face has one, else the
// family (name ID 1); of the entries with that ID the English one, else the first. Decoded to
// UTF-8 from UTF-16BE (Unicode and Windows platforms) or as Latin-1 (Macintosh).
std::optional<std::string> family_name(Bytes bytes, std::uint32_t face_index);

// The face's description from its 'OS/2' table: weight class, width class and the italic bit,
// with 400, 5 and upright when the table is short or absent.
struct Description {
    std::uint16_t weight = 400;
    std::uint16_t width = 5;
    bool italic = false;
    friend bool operator==(const Description&, const Description&) = default;
};
Description describe(Bytes bytes, std::uint32_t face_index);

}  // namespace draw::text::sfnt

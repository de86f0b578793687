#pragma once

// Whether a run's font bytes are a font file the glyph scaler can read: a TrueType or OpenType
// font, or a collection holding the wanted face. Anything else (a compressed web font, a broken
// download) fails the run as an unreadable font before the scaler sees it.

#include <cstdint>
#include <span>

namespace draw::render::text {

bool is_font_file(std::span<const std::uint8_t> bytes, std::uint32_t face_index);

// The bytes of one table (tag as four big-endian characters) of face `face_index`, borrowed;
// empty when the face has no such table or its directory points outside the file.
std::span<const std::uint8_t> sfnt_table(std::span<const std::uint8_t> bytes,
                                         std::uint32_t face_index, std::uint32_t tag);

}  // namespace draw::render::text

#pragma once

// The program's icon as the window shows it, embedded in the program.

#include <cstdint>
#include <span>

namespace quillmere::platform {

// The icon's PNG bytes (32 × 32, RGBA).
std::span<const std::uint8_t> icon_png();

}  // namespace quillmere::platform

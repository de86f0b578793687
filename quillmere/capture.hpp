#pragma once

// The sizes and names of captured frames: the screenshot size in points and in pixels, and the
// name of a recorded frame's file.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/error.hpp"

namespace quillmere {

// Screenshots are this many points when QUILLMERE_SCREENSHOT_SIZE is not set.
inline constexpr std::array<float, 2> SCREENSHOT_POINTS{1440, 900};

// QUILLMERE_SCREENSHOT_SIZE ("WIDTHxHEIGHT", finite positive decimal numbers, no spaces) in
// points; the default for none (unset or not Unicode).
[[nodiscard]] std::expected<std::array<float, 2>, Error> screenshot_size(
    std::optional<std::string_view> value);

// The screenshot's pixels: up to twice the points, as far as the back end's largest texture
// side allows, at least one pixel each way.
std::array<std::uint32_t, 2> screenshot_pixels(std::array<float, 2> points,
                                               std::uint32_t max_texture_side);

// A recorded frame's file name: milliseconds since the state began, two decimals, zero-padded to
// nine characters ("000042.50.png").
std::string frame_file_name(double milliseconds);

}  // namespace quillmere

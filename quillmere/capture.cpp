#include "quillmere/capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillmere {

namespace {

// A whole side of the value: from_chars takes no spaces or sign, so "800 " is refused here.
std::optional<float> points(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

std::uint32_t saturated(float value) {
    constexpr float LARGEST = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
    if (!(value < LARGEST)) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::expected<std::array<float, 2>, Error> screenshot_size(std::optional<std::string_view> value) {
    if (!value) return SCREENSHOT_POINTS;
    const std::size_t x = value->find('x');
    if (x == std::string_view::npos)
        return std::unexpected(Error::plain(Sentence::ScreenshotSizeNotPoints));
    const auto width = points(value->substr(0, x));
    const auto height = points(value->substr(x + 1));
    if (!width || !height) return std::unexpected(Error::plain(Sentence::ScreenshotSizeNotPoints));
    return std::array<float, 2>{*width, *height};
}

std::array<std::uint32_t, 2> screenshot_pixels(std::array<float, 2> size,
                                               std::uint32_t max_texture_side) {
    const float density =
        std::min(static_cast<float>(max_texture_side) / std::max(size[0], size[1]), 2.0F);
    return {saturated(std::max(1.0F, size[0] * density)),
            saturated(std::max(1.0F, size[1] * density))};
}

std::string frame_file_name(double milliseconds) {
    std::array<char, 64> text{};
    const int n = std::snprintf(text.data(), text.size(), "%09.2f.png", milliseconds);
    return std::string(text.data(), static_cast<std::size_t>(std::clamp(n, 0, 63)));
}

}  // namespace quillmere

#pragma once

// The sizes and names of captured frames: the screenshot size in points and in pixels, and the
// name of a recorded frame's file.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/error.hpp"

namespace quillmere {

// Screenshots are this many points when QUILLMERE_SCREENSHOT_SIZE is not set.
inline constexpr std::array<float, 2> SCREENSHOT_POINTS{1440, 900};

// QUILLMERE_SCREENSHOT_SIZE ("WIDTHxHEIGHT", finite positive decimal numbers, no spaces) in
// points; the default for none (unset or not Unicode).
[[nodiscard]] std::expected<std::array<float, 2>, Error> screenshot_size(
    std::optional<std::string_view> value);

// Pixels per point of a screenshot of `points`: 2, or less when the back end's largest texture
// side could not hold that.
float screenshot_density(std::array<float, 2> points, std::uint32_t max_texture_side);

// The scale a window of `size` pixels at `window_scale` is laid out and drawn at: its own, shrunk
// so that the larger side fits the back end's largest texture side.
float fitted_scale(std::array<std::uint32_t, 2> size, float window_scale,
                   std::uint32_t max_texture_side);

// The screenshot's pixels: up to twice the points, as far as the back end's largest texture
// side allows, at least one pixel each way.
std::array<std::uint32_t, 2> screenshot_pixels(std::array<float, 2> points,
                                               std::uint32_t max_texture_side);

// Writes `pixels` (RGBA8, rows top first, width·height·4 bytes) as a PNG at `path`: first to the
// path with the extension "partial", then renamed over `path`, so that no reader ever finds half
// a picture under the final name.
[[nodiscard]] std::expected<void, Error> write_png(const std::filesystem::path& path,
                                                   std::array<std::uint32_t, 2> size,
                                                   std::span<const std::uint8_t> pixels);

// At most this many threads write recorded frames; the frames waiting for them are bounded too.
inline constexpr std::size_t FRAME_WRITERS = 4;
inline constexpr std::size_t FRAMES_WAITING = 8;

// Hands a recorded frame to the writer threads (jobs, counted in `RUNNING`). Returns at once; a
// frame that finds every writer busy and the waiting frames full is dropped with a line on
// standard error, and so is a write that fails.
void record_frame(std::filesystem::path path, std::array<std::uint32_t, 2> size,
                  std::vector<std::uint8_t> pixels);

// Writer threads of recorded frames running, each counted before `RUNNING` counts it and let go
// before it does: `RUNNING` read first, then this, never counts a writer as another job.
extern std::atomic<std::uint64_t> FRAME_WRITING;

// A recorded frame's file name: milliseconds since the state began, two decimals, zero-padded to
// nine characters ("000042.50.png").
std::string frame_file_name(double milliseconds);

}  // namespace quillmere

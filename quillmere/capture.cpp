/*
 * Turns frames into PNG files and works out how large a screenshot is. record_frame puts a frame
 * in one locked queue and starts a writer job while fewer than FRAME_WRITERS run. Each writer
 * takes frames from the front, hands them to write_png and ends when the queue is empty. The
 * sizing functions share no state: screenshot_size reads text into points, and screenshot_pixels
 * scales points by screenshot_density.
 */
#include "quillmere/capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "draw/render/reference/png.hpp"
#include "quillmere/jobs.hpp"

namespace quillmere {

std::atomic<std::uint64_t> FRAME_WRITING{0};

namespace {

// A whole side of the value: from_chars takes no spaces or sign, so "800 " is refused here.
std::optional<float> points(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // from_chars does read "inf", "nan" and a leading minus, so those and zero are refused here.
    if (!std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

std::uint32_t saturated(float value) {
    constexpr float LARGEST = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
    // As a float the largest 32-bit value rounds up to 4294967296, which does not fit the integer,
    // so equality saturates too. The negated test also catches NaN.
    if (!(value < LARGEST)) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

struct Waiting {
    std::filesystem::path path;
    std::array<std::uint32_t, 2> size{};
    std::vector<std::uint8_t> pixels;
};

// The frames waiting for a writer and how many writers run.
struct FrameQueue {
    std::mutex lock;
    std::deque<Waiting> waiting;
    std::size_t writers = 0;
};

// Allocated once and never freed, so a writer still running while the program exits does not find
// the queue destroyed.
FrameQueue& frame_queue() {
    static FrameQueue* const queue = new FrameQueue;
    return *queue;
}

void write_waiting() {
    FrameQueue& queue = frame_queue();
    for (;;) {
        Waiting next;
        {
            const std::lock_guard hold(queue.lock);
            // The empty check and the lowered count share one hold of the lock: a frame pushed
            // earlier is taken here, and one pushed later sees the free place and starts a writer.
            // Apart, a frame could be stranded.
            if (queue.waiting.empty()) {
                --queue.writers;
                FRAME_WRITING.fetch_sub(1);
                return;
            }
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        // Encoding and disk work run outside the lock, so record_frame and the other writers are
        // not held up.
        if (auto written = write_png(next.path, next.size, next.pixels); !written) {
            std::fputs((written.error().to_string() + "\n").c_str(), stderr);
        }
    }
}

}  // namespace

std::expected<void, Error> write_png(const std::filesystem::path& path,
                                     std::array<std::uint32_t, 2> size,
                                     std::span<const std::uint8_t> pixels) {
    // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
    const std::uint64_t expected = std::uint64_t{size[0]} * size[1] * 4;
    if (pixels.size() != expected || size[0] == 0 || size[1] == 0) {
        return std::unexpected(Error::graphics("The picture's pixels do not fill its size."));
    }
    const auto texture = draw::render::reference::Texture::of(
        size[0], size[1], draw::render::reference::Filter::Nearest, pixels);
    const auto encoded = draw::render::reference::png(texture);
    if (!encoded)
        return std::unexpected(Error::graphics("Couldn't encode the PNG: " + encoded.error()));
    std::filesystem::path partial = path;
    partial.replace_extension("partial");
    // A partial file left by an earlier failure is written afresh, never over its longer tail.
    if (auto removed = base::os::remove_file(partial);
        !removed && removed.error().kind != base::os::Kind::NotFound) {
        return std::unexpected(Error::io(removed.error(), partial.string()));
    }
    auto file = base::os::File::create_new(partial);
    if (!file) return std::unexpected(Error::io(file.error(), partial.string()));
    if (auto wrote = base::os::write_all_at(*file, 0, *encoded); !wrote) {
        return std::unexpected(Error::io(wrote.error(), partial.string()));
    }
    // Closed before the rename, so that a failure reported at closing leaves the picture already
    // at the path untouched.
    if (auto closed = file->close(); !closed) {
        return std::unexpected(Error::io(closed.error(), partial.string()));
    }
    if (auto renamed = base::os::rename_replace(partial, path); !renamed) {
        return std::unexpected(Error::io(renamed.error(), path.string()));
    }
    return {};
}

void record_frame(std::filesystem::path path, std::array<std::uint32_t, 2> size,
                  std::vector<std::uint8_t> pixels) {
    FrameQueue& queue = frame_queue();
    bool start = false;
    {
        const std::lock_guard hold(queue.lock);
        if (queue.waiting.size() >= FRAMES_WAITING) {
            std::fputs(
                ("Frame " + path.filename().string() + " dropped: the frame writers are behind.\n")
                    .c_str(),
                stderr);
            return;
        }
        queue.waiting.push_back(Waiting{std::move(path), size, std::move(pixels)});
        if (queue.writers < FRAME_WRITERS) {
            ++queue.writers;
            start = true;
        }
    }
    if (!start) return;
    // Raised before the job exists: a writer that finished first would take the unsigned count
    // below zero.
    FRAME_WRITING.fetch_add(1);
    spawn(write_waiting);
}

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

// A limit of 2048 gives 1440 by 900 points a density of about 1.42; 8192 would allow 5.69 and is
// cut to 2.
float screenshot_density(std::array<float, 2> points, std::uint32_t max_texture_side) {
    return std::min(static_cast<float>(max_texture_side) / std::max(points[0], points[1]), 2.0F);
}

float fitted_scale(std::array<std::uint32_t, 2> size, float window_scale,
                   std::uint32_t max_texture_side) {
    const std::uint32_t largest = std::max(size[0], size[1]);
    if (largest <= max_texture_side) return window_scale;
    // For 4096 by 2000 pixels at scale 2 and a limit of 2048, this gives 1.
    return window_scale * static_cast<float>(max_texture_side) / static_cast<float>(largest);
}

std::array<std::uint32_t, 2> screenshot_pixels(std::array<float, 2> size,
                                               std::uint32_t max_texture_side) {
    const float density = screenshot_density(size, max_texture_side);
    // A very flat shape can scale below one pixel: 10000 by 1 points under a limit of 2048 gives a
    // height of 0.2, raised to 1.
    return {saturated(std::max(1.0F, size[0] * density)),
            saturated(std::max(1.0F, size[1] * density))};
}

std::string frame_file_name(double milliseconds) {
    std::array<char, 64> text{};
    const int n = std::snprintf(text.data(), text.size(), "%09.2f.png", milliseconds);
    // snprintf returns the length it wanted, or a negative number on failure, which the clamp
    // turns into an empty name.
    return std::string(text.data(), static_cast<std::size_t>(std::clamp(n, 0, 63)));
}

}  // namespace quillmere

#pragma once

// The per-Id values and the context fields the widgets keep in the toolkit: the text field's
// selection, the scroll bar's grab and repeat, the optional scroll-bar painter, and the caret
// blink record that all fields share.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "draw/edit/layout.hpp"
#include "draw/render/geometry.hpp"
#include "ui/lib/id.hpp"

namespace ui::widgets {

// Pointer shapes the widgets ask for; the application maps them to the platform's.
inline constexpr std::uint8_t ARROW_CURSOR = 0;
inline constexpr std::uint8_t TEXT_CURSOR = 1;

using Instant = std::chrono::steady_clock::time_point;

// The single-line field's values (selections as offsets into the shown text, with affinities).
struct FieldArea {
    // A selection to apply on the field's next run: (start, end) of the shown text.
    std::optional<std::pair<std::size_t, std::size_t>> request;
    draw::edit::Selection selection{};
    draw::edit::Selection press{};
    std::uint8_t press_clicks = 0;
    float shift = 0;  // how far the text is moved left to keep the caret in view

    // Select all: to the largest index, which every text's end clamps.
    static constexpr std::size_t END = std::numeric_limits<std::size_t>::max();
};

// The scroll bar's values.
struct BarArea {
    float grab = 0;           // from the thumb's start to where the press landed
    std::uint8_t part = 0;    // 0 first arrow, 1 second arrow, 2 thumb, 3 track
    std::optional<Instant> repeat;
};

// A system scroll-bar look: the toolkit asks it for the bar's image and its parts' extents.
struct BarRequest {
    float length = 0;
    float scale = 1;
    float position = 0;  // 0..1
    float thumb = 0;     // the thumb's share of the track, 0..1
    std::uint8_t pressed = 255;
    bool vertical = true;
    bool window_active = true;
};
struct BarReply {
    std::shared_ptr<const std::vector<std::uint8_t>> image;
    std::uint64_t words[2]{};
    float thumb_start = 0, thumb_end = 0;
    float track_start = 0, track_end = 0;
    float first_start = 0, first_end = 0;
    float second_start = 0, second_end = 0;
};
struct BarPainter {
    std::function<BarReply(const BarRequest&)> paint;
    float thickness = 17;
};

// Which field's caret blinks, since when, and the frame in which that field last ran.
struct Blink {
    Instant start{};
    Id owner{};
    std::uint64_t frame = 0;
};

}  // namespace ui::widgets

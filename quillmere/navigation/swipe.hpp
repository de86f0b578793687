#pragma once

// A two-finger horizontal swipe on the page goes back or forward, as the Back and Forward
// commands do. The record follows one gesture's phases; the state decides where one may start.

#include <array>
#include <chrono>
#include <optional>

#include "ui/lib/ui.hpp"

namespace quillmere::navigation {

// More than this many points sideways, and more than twice the distance up or down, travels.
inline constexpr float SWIPE_DISTANCE = 120.0F;
// A swipe starting this soon after the last one ended is a fling's tail, not a new gesture.
inline constexpr std::chrono::milliseconds SWIPE_GAP{150};

enum class SwipePhase { Started, Moved, Ended, Cancelled };

struct Swipe {
    bool active = false;
    std::array<float, 2> distance{0, 0};
    std::optional<ui::Instant> ended;

    // Follows one phase with its delta in points; `startable` when the pointer is over the page
    // and the page cannot scroll sideways. Gives the travel the gesture asks for at its end: true
    // forward (fingers to the left), false back.
    std::optional<bool> follow(SwipePhase phase, std::array<float, 2> delta, bool startable,
                               ui::Instant now);
};

}  // namespace quillmere::navigation

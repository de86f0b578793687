#pragma once

// Multi-click counting, one state per widget or view: a press soon enough after the last one and
// near enough to it counts one more, cycling single, double, triple.

#include <chrono>
#include <cstdint>
#include <optional>

namespace draw::edit {

struct Clicks {
    using Clock = std::chrono::steady_clock;

    std::optional<Clock::time_point> last_time;
    float last_x = 0;
    float last_y = 0;
    std::uint8_t count = 0;  // of the last press: 0 single, 1 double, 2 triple
    // Its owner sets it from the system's double-click time.
    Clock::duration interval = std::chrono::milliseconds(500);

    // The toolkit's maximum distance between the presses of one multi-click, in points.
    static constexpr float DISTANCE = 4.0f;

    // The press's click count (0, 1 or 2), remembered with its time and place.
    std::uint8_t press(Clock::time_point time, float x, float y, float distance);
};

}  // namespace draw::edit

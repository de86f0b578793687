#include "draw/edit/clicks.hpp"

#include <cmath>

namespace draw::edit {

std::uint8_t Clicks::press(Clock::time_point time, float x, float y, float distance) {
    std::uint8_t next = 0;
    if (last_time) {
        // A clock that went backwards counts as no time at all.
        const Clock::duration since = time > *last_time ? time - *last_time : Clock::duration{};
        const bool near = std::fabs(x - last_x) <= distance && std::fabs(y - last_y) <= distance;
        if (since <= interval && near) next = static_cast<std::uint8_t>((count + 1) % 3);
    }
    last_time = time;
    last_x = x;
    last_y = y;
    count = next;
    return next;
}

}  // namespace draw::edit

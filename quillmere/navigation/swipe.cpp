/*
 * Turns a gesture's phases into at most one answer: the start decides whether it counts, moves add
 * up, and the end judges the sum.
 */
#include "quillmere/navigation/swipe.hpp"

#include <cmath>

namespace quillmere::navigation {

std::optional<bool> Swipe::follow(SwipePhase phase, std::array<float, 2> delta, bool startable,
                                  ui::Instant now) {
    switch (phase) {
        case SwipePhase::Started:
            active = startable && (!ended || now - *ended >= SWIPE_GAP);
            distance = {0, 0};
            return std::nullopt;
        case SwipePhase::Moved:
            if (active) {
                distance[0] += delta[0];
                distance[1] += delta[1];
            }
            return std::nullopt;
        case SwipePhase::Ended:
        case SwipePhase::Cancelled:
            break;
    }
    const bool was_active = active;
    // Set for refused and cancelled gestures too, so each of them restarts the gap.
    ended = now;
    active = false;
    const float x = distance[0], y = distance[1];
    // With x = -130, y = 60 passes (130 > 120 both times) and gives true; y = 65 gives none.
    if (!was_active || phase != SwipePhase::Ended || std::abs(x) <= SWIPE_DISTANCE ||
        std::abs(x) <= 2 * std::abs(y)) {
        return std::nullopt;
    }
    return x < 0;
}

}  // namespace quillmere::navigation

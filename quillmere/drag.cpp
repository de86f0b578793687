#include "quillmere/drag.hpp"

#include <cmath>

namespace quillmere {

bool follow_press(std::optional<menus::Dragged>& dragged, menus::Dragged::Kind kind,
                  const std::optional<menus::Dragged>& held, std::array<float, 2> pointer) {
    const bool ours = dragged && dragged->kind == kind;
    if (held) {
        // Another kind's drag is carried: this press changes nothing.
        if (!dragged) {
            dragged = held;
            dragged->kind = kind;
            dragged->started = false;
            dragged->cancelled = false;
            dragged->dropped = false;
        } else if (ours && !dragged->started &&
                   std::hypot(pointer[0] - dragged->press[0], pointer[1] - dragged->press[1]) >
                       CLICK_TRAVEL) {
            dragged->started = true;
        }
        return ours && dragged->started;
    }
    if (!ours) return false;
    const bool moved = dragged->started;
    dragged.reset();
    return moved;
}

}  // namespace quillmere

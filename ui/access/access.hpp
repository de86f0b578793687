#pragma once

// Node helpers the toolbar controls and popup widgets call while they lay themselves out.

#include <string_view>
#include <vector>

#include "ui/lib/ui.hpp"

namespace ui::access {

std::string_view role_name(Role role);

}  // namespace ui::access

namespace ui::shell {

enum class PressState : std::uint8_t { NotPressed, Pressed, None };

// The toggled state of the last box with the Id; `None` leaves the node alone.
void press_state(Boxes& boxes, Id id, PressState state);
// The control opens a menu, expanded while that popup is on the stack.
void opens(Ui& ui, Id control, Id popup);

}  // namespace ui::shell

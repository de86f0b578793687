#pragma once

// The accessibility facts the widgets record on their boxes' nodes (the last box opened with the
// Id; a node is made when the box has none).

#include <optional>
#include <string_view>

#include "ui/lib/ui.hpp"

namespace ui::widgets::a11y {

access::Node* node(Ui& ui, Id id);
void toggled(Ui& ui, Id id, bool on);
void disable(Ui& ui, Id id);
void label(Ui& ui, Id id, std::string_view text);
// A horizontal group named `text`.
void group(Ui& ui, Id id, std::string_view text);
void selected(Ui& ui, Id id, bool on);

}  // namespace ui::widgets::a11y

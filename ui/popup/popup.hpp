#pragma once

// What popup widgets build on: the surface box a popup opens every frame in the menu style, the
// key filter that hands them their navigation keys, and the tooltip controls ask for.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/lib/ui.hpp"

namespace ui::popup {

// Opens the popup's surface as the current box; the caller fills it and pops it. A submenu's
// anchor becomes `Anchor::Side` at the row that opened it (written back into `anchor`).
void surface(Ui& ui, Id id, std::uint8_t role, Anchor& anchor, float width);

// The named keys among `keys` (at most seven are looked at) pressed while one of `ids` has the
// focus, in order; they are taken out of the focused box's input.
std::vector<NamedKey> navigation(Ui& ui, std::span<const Id> ids, std::span<const NamedKey> keys);

// Right after a control is opened (the current box's last child): labels its node and, once the
// pointer has rested on it long enough, lays out the tooltip below it (or below `anchor`).
void tooltip_below(Ui& ui, std::optional<Id> anchor, std::string_view title,
                   std::string_view shortcut, std::optional<std::string_view> description);

// The tooltip's bookkeeping after the frame's layout: a target that did not ask is forgotten.
void after_layout(Ui& ui);

// Makes sure the popup's box has a node and points its active descendant at the row.
void highlighted(Boxes& boxes, Id popup, std::optional<Id> row);

}  // namespace ui::popup

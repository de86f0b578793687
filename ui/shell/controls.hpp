#pragma once

// The toolbar's controls and the unread marker: icon buttons, menu buttons that open their popup
// on press, split buttons, combo boxes, the greyed form of a command that cannot run, and the
// small accent dot of unread sections and pages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/access/access.hpp"
#include "ui/lib/ui.hpp"

namespace ui::shell {

using Icon = std::vector<std::string>;  // SVG documents

// The drop-down arrow every control here shows.
extern const std::string ARROW;

// The icons these controls take are the caller's, kept across frames (`lasting` for those that
// live as long as the program): shared with the boxes, never copied.

// `name` is a control's accessible name (the command it runs), for the controls that show only
// an icon; an empty name leaves the control to its tooltip to name.
Signal tool_button(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                   const Colour& icon_colour, PressState toggle);

// The anchor the popup's surface is placed below. Pressing the button opens its popup; pressing
// it while the popup is open closes it.
Anchor menu_button(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                   PressState toggle, Id popup);

Signal split_button(Ui& ui, std::string_view key, std::string_view label, const SharedIcon& icon,
                    std::optional<Colour> swatch, PressState toggle, Id popup);

void combo(Ui& ui, std::string_view key, std::string_view label, std::string_view value,
           float width, Id popup, bool enabled);

void unavailable(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                 const Colour& icon_colour, bool arrow);

void unread_dot(Ui& ui, Point position);

}  // namespace ui::shell

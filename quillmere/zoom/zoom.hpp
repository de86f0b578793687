#pragma once

// The zoom control of the section tab row: Zoom Out, the focused page's zoom as a percentage the
// user may type over, Zoom In. The first control of the row to fold away when it is narrow.

#include <optional>
#include <string>
#include <string_view>

#include "quillmere/commands/id.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// What one frame of the control asks for.
struct ZoomOutcome {
    // A tool button clicked.
    std::optional<commands::Id> command;
    // A typed zoom, 1 being 100 %.
    std::optional<float> zoom;
    // Editing ended by a key: the keyboard focus goes back to the page.
    bool page_focus = false;
};

// "100%" for a zoom of 1: whole percent.
std::string zoom_text(float zoom);
// A typed percentage as a zoom: spaces at both ends and trailing "%" taken off; none when the
// rest is not a finite number.
std::optional<float> typed_zoom(std::string_view text);

// The control "zoom" under the current box. `editing` is the text typed while the percentage is
// edited; `zoom_out` and `zoom_in` are the commands' enabled states.
ZoomOutcome zoom_control(ui::Ui& ui, float zoom, bool zoom_out, bool zoom_in,
                         std::optional<std::string>& editing);

}  // namespace quillmere

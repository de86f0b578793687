#pragma once

// Push buttons, check boxes and a dialog's default and Cancel buttons. They keep nothing of their
// own: hover, focus and clicks come from the frame cycle, and the caller applies a click.

#include <string_view>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ui/lib/ui.hpp"

namespace ui::widgets {

// The check mark drawn in a checked box (white on the accent colour).
extern const std::string CHECK_MARK;

// A push button keyed by its label under the current box.
Signal button(Ui& ui, std::string_view label);

// A check box row: the indicator and the label; a click anywhere on the row counts.
Signal check_box(Ui& ui, std::string_view key, std::string_view label, bool checked);

// The default button and Cancel: (Cancel clicked, default clicked).
std::pair<bool, bool> dialog_buttons(Ui& ui, std::string_view label, bool enabled);

// A segmented control of two or three options; the option picked in this frame.
std::optional<std::size_t> segmented(Ui& ui, std::string_view key, std::string_view label,
                                     std::span<const std::string> options, std::size_t selected);

}  // namespace ui::widgets

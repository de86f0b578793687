#pragma once

// What assistive technology can ask of a node; the requests come back as input events.

#include <cstdint>

namespace ui::access {

enum class Action : std::uint8_t {
    Click = 0,
    Focus = 1,
    SetValue = 2,
    // Page text: the value replaces the selected text; the data names the new selection.
    ReplaceSelectedText = 3,
    SetTextSelection = 4,
    // Requests the toolkit offers no node for; they arrive and are ignored.
    Other = 255,
};

}  // namespace ui::access

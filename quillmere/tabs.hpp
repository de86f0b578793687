#pragma once

// The section tab row under the title strip: the room kept for the sidebar buttons and the
// window's corner, the recycle bin's heading, one tab per section of the shown section's folder
// in its colour, and the space after them. A tab pressed and released without moving more than
// 4 points opens its section; the open tab opens nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillmere/drag.hpp"
#include "quillmere/library/library.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// A section colour written 0x00BBGGRR, in linear light with alpha 1; #8AA8E4 without one.
ui::Colour section_colour(std::optional<std::uint32_t> bgr);

// The tabs the row shows: the sections of one folder, the open one among them, and the notebook
// they belong to (none for the temporary page's lone tab).
struct ShownTabs {
    std::vector<library::Tab> tabs;
    std::optional<std::size_t> open;
    std::shared_ptr<library::Library> library;
};

// What the row reports for one frame.
struct TabRowOutcome {
    // The strip "sections", whose tabs are the boxes ("tab", index) under it.
    ui::Id strip{};
    // The open tab's box, when there is one.
    std::optional<ui::Id> open_tab;
    // The section path of a tab clicked this frame (never the open tab's).
    std::optional<std::string> clicked;
    // The recycle bin's back button was clicked.
    bool leave_recycle_bin = false;
};

// What the row is laid out from: its tabs, the frame's section palette (top, bottom, tab, edge,
// accent), the sidebar's animated width and side, and whether the window shows a temporary page.
struct TabRowInput {
    ShownTabs shown;
    // The section keys marked unread (`State::unread_keys`); none while a locked section is shown.
    std::set<std::string> unread;
    std::array<ui::Colour, 5> palette{};
    float sidebar_width = 0;
    bool sidebar_right = false;
    bool temporary = false;
    // Laid out after the tabs' space: the row's controls.
    std::function<void()> controls;
};

// The row "tab row" (a root-level id) for one frame; a press on a tab is followed in `dragged`
// with the pointer at `pointer` (window points).
TabRowOutcome tab_row(ui::Ui& ui, const TabRowInput& input, std::optional<menus::Dragged>& dragged,
                      std::array<float, 2> pointer);

// Whether the section at `path` lies in the notebook's recycle bin.
bool in_recycle_bin(std::string_view path);

// The recycle bin's heading for the notebook named `notebook`.
std::string recycle_heading(std::string_view notebook);

}  // namespace quillmere

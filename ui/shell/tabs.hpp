#pragma once

// The strip of section tabs along the top of the page area: one tab per section in its colour,
// unread dots, the open tab taller in the caller's colours, horizontal scrolling when the tabs do
// not fit, and dragging a tab to a new place while the others make room.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ui/lib/ui.hpp"

namespace ui::shell {

struct SectionTab {
    std::string name;  // the label, and the key of the tab's motion
    Colour color{};    // linear light
    bool unread = false;
};

// The caller's drag state. An index that names no tab is ignored.
struct TabDrag {
    enum Kind : std::uint8_t { None, Dragging, Released };
    Kind kind = None;
    std::size_t index = 0;
    float x = 0;  // Dragging: the dragged tab's left edge from the strip's visible left edge
};

struct SectionTabs {
    std::optional<std::size_t> clicked;
    std::optional<std::pair<std::size_t, Point>> secondary;
    std::optional<std::size_t> held;
    std::optional<std::size_t> double_clicked;
    std::optional<std::size_t> drop_slot;
    Id open_tab{};
    bool at_rest = true;
};

// Where the tabs sit when none moves: left edges from the content's start, widths and the
// content width.
struct TabGeometry {
    std::vector<float> x;
    std::vector<float> w;
    float content = 19;
};
TabGeometry tab_geometry(Ui& ui, std::span<const SectionTab> tabs);

// The slot a tab dragged with its left edge at `x` (in the strip's visible part, scrolled by
// `offset`) would be dropped in.
std::size_t drop_slot(const TabGeometry& geometry, std::size_t dragged, float x, float offset);

// The scroll target after one frame of a drag held near the strip's ends.
float edge_scroll(float target, float most, float visible, float dragged_width, float x, float dt);

using TabContent = std::pair<std::size_t, std::function<void(Ui&, float)>>;

SectionTabs section_tabs(Ui& ui, Id strip, std::span<const SectionTab> tabs, std::size_t open,
                         std::optional<std::size_t> highlighted,
                         const std::optional<TabContent>& content, TabDrag drag,
                         const Colour& open_fill, const Colour& open_border,
                         const Colour& background);

}  // namespace ui::shell

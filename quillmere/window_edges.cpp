// The window's edges, painted over the window's boxes and under every popup: each further pane's
// rounded outline, the main page's outline joined to its selected row, and the frame's corners
// and its outline along the section strip up to the open tab.

#include <algorithm>

#include "quillmere/edges.hpp"
#include "quillmere/platform/chrome.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

void State::draw_edges(float window_radius) {
    const ui::Id frame_id = ui::Id::child(ui::Id{0}, "frame");
    const std::optional<ui::Rect> frame = ui.laid_out(frame_id);
    if (!frame) return;
    const float window_width = ui.boxes.empty() ? frame->x1 : ui.boxes.front().rect.x1;
    const ui::Colour edge = palette[3];
    const float frame_height = std::max(frame->y1 - frame->y0, 1.0F);
    // The frame's gradient at a corner's height, which the corner outside a pane shows.
    const auto backdrop = [&](const ui::Corner& corner) {
        const float t = std::clamp((corner.vertex.y - frame->y0) / frame_height, 0.0F, 1.0F);
        return ui::theme::mix(palette[0], palette[1], t);
    };
    const auto outline = [&](const edges::Polygon& shape, ui::Colour fill) {
        ui.round_corners(shape, fill, backdrop);
        ui.border(shape, true, edge);
    };
    const float r = edges::pane_radius(window_radius);
    for (const Pane& other : workspace.panes()) {
        if (workspace.is_focused(other)) continue;
        if (const auto laid = ui.laid_out(other.id))
            outline(edges::rectangle(*laid, r), page_paper);
    }

    if (const auto page = ui.laid_out(workspace.focused().id)) {
        const auto column = ui.laid_out(ui::Id::child(frame_id, "column"));
        const auto panel = ui.laid_out(ui::Id::child(frame_id, "panel"));
        std::optional<ui::Rect> row;
        if (reported && reported->pages.selected) row = ui.laid_out(*reported->pages.selected);
        std::optional<edges::Row> joined;
        if (panel && row) {
            joined = edges::Row{*panel, *row, column ? column->x0 : page->x0,
                                column ? column->x1 : page->x1, settings.page_tabs_left};
        }
        outline(edges::page_outline(*page, joined, window_radius), page_paper);
    }

    const auto radii = edges::frame_radii(*frame, window_width, window_radius);
    const auto outside = [&](const ui::Corner&) { return ui.theme.strip; };
    for (const bool inset : {false, true})
        ui.round_corners(edges::frame_polygon(*frame, radii, inset), page_paper, outside);
    std::optional<ui::Rect> tab, strip;
    if (reported) {
        if (reported->tabs.open_tab) tab = ui.laid_out(*reported->tabs.open_tab);
        strip = ui.laid_out(reported->tabs.strip);
    }
    for (const auto& line : edges::strip_outlines(*frame, radii, tab, strip))
        ui.border(line, false, edge);
}

}  // namespace quillmere

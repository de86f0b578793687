// The state's side of the zoom control: the focused pane's zoom and the commands' states in, a
// clicked button queued, a typed zoom set on the page view.

#include "quillmere/state.hpp"
#include "quillmere/status_conditions.hpp"
#include "quillmere/zoom/zoom.hpp"

namespace quillmere {

void State::zoom() {
    using commands::Kind;
    // The focused editor's selection; a neutral state when it has none.
    const canvas::editor::format::FormatState format = format_state();
    // Both buttons read the same conditions: worked out once.
    const StatusConditions is = status_conditions(*this);
    const bool zoom_out =
        status_under(Choice::of(commands::Id(Kind::ZoomOut)), format, is).enabled;
    const bool zoom_in =
        status_under(Choice::of(commands::Id(Kind::ZoomIn)), format, is).enabled;
    Pane& pane = workspace.focused();
    const ZoomOutcome outcome = zoom_control(ui, pane.view.zoom(), zoom_out, zoom_in, zoom_edit);
    if (outcome.command) {
        choose(Choice::of(*outcome.command));
        window.request_redraw();
    }
    if (outcome.zoom) respond(pane.view.set_zoom(*outcome.zoom));
    if (outcome.page_focus) {
        ui.focused = pane.id;
        window.request_redraw();
    }
}

}  // namespace quillmere

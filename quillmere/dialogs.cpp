// The dialogs over the main window, laid out each frame in one fixed order after it, so that
// the one opened later is drawn over the one before. Each follows `dialog_open`'s rule.

#include "quillmere/dialogs.hpp"

#include "quillmere/state.hpp"

namespace quillmere {

std::expected<void, Error> State::dialogs() {
    // Options and style themes, Print, the server connection, Live Share and Open Shared
    // Notebook come first, in that order, as each arrives.
    if (auto shown = link_dialog(); !shown) return shown;
    // Notebook Properties, Insert Symbol, Save As, the website export's progress and Unpack
    // Notebook take their places here.
    if (auto shown = password_dialog(); !shown) return shown;
    // Then Customize Tags, the command palette, Move or Copy, the sync status and the text menu.
    date_dialog();
    return {};
}

}  // namespace quillmere

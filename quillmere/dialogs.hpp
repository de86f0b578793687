#pragma once

// The rule every dialog step of the frame follows: a dialog is its record in the state and its
// popup on the toolkit's stack. When the toolkit has closed the popup (Escape, a click outside,
// another popup opened in its place) the record is dropped before anything is laid out from it.

#include <optional>

#include "ui/lib/ui.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

// Whether `record` is there to be laid out this frame; dropped when its popup is gone.
template <class Record>
bool dialog_open(const ui::Ui& ui, std::optional<Record>& record, ui::Id popup) {
    if (!record) return false;
    if (ui.popup(popup) == nullptr) {
        record.reset();
        return false;
    }
    return true;
}

// A modal dialog's box: a column on the dialog layer, raised, outlined and rounded by 8.
inline ui::BoxSpec dialog_box(const ui::Ui& ui, ui::Size width, ui::Point padding, float gap) {
    ui::BoxSpec box;
    box.anchor = ui::Anchor{ui::Anchor::Modal};
    box.width = width;
    box.height = ui::Size::children();
    box.vertical = true;
    box.padding = padding;
    box.gap = gap;
    box.fill = ui.theme.raised;
    box.border = ui.theme.border;
    box.radius = 8;
    box.role = ui::widgets::role::DIALOG;
    return box;
}

}  // namespace quillmere

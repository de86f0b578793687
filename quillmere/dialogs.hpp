#pragma once

// The rule every dialog step of the frame follows: a dialog is its record in the state and its
// popup on the toolkit's stack. When the toolkit has closed the popup (Escape, a click outside,
// another popup opened in its place) the record is dropped before anything is laid out from it.

#include <optional>

#include "ui/lib/ui.hpp"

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

}  // namespace quillmere

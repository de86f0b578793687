// A page view following a newer stored form of its page: the editor refreshes in place, so the
// caret, scroll position and undo history stay where the change did not reach.

#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {

std::expected<bool, editor::EditorError> PageView::resume(
    editor::CanvasEditor built, std::optional<onestore::page::Page> after) {
    if (!editor || engine == nullptr || !built.base) {
        replace_editor(std::move(built));
        return true;
    }
    if (!after) after = built.base->page;
    auto refreshed = editor->refresh(std::move(*after), *engine, std::move(built));
    if (!refreshed) return refreshed;
    if (*refreshed) {
        drag.reset();
        if (object_focus && !focused_box()) object_focus.reset();
        clamp();
    }
    return refreshed;
}

}  // namespace canvas::interaction

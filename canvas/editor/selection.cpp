// Selection and focus: which outline is active, its selection (always checked against the
// outline's text and layout before it is stored), select-all and its widening ladder.

#include <algorithm>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"

namespace canvas::editor {

// Checks the pointer from active() once, so callers can use the reference without a null test of
// their own.
const TextOutline& CanvasEditor::active_outline() const {
    const TextOutline* out = active();
    quillmere_invariant(out != nullptr, "the focused outline is listed");
    return *out;
}

TextOutline& CanvasEditor::active_outline_mut() {
    // The const overload does the lookup and its check. Casting const away is valid because this
    // method is itself non-const.
    return const_cast<TextOutline&>(std::as_const(*this).active_outline());
}

// The check comes before any change, so a rejected selection returns its error with the
// composition, goal_x and whole left as they were.
std::expected<void, EditError> CanvasEditor::select(const Selection& selection) {
    if (auto checked = check_selection(active_outline(), selection); !checked) return checked;
    record_composition();
    goal_x.reset();
    whole.reset();
    // Looked up only now because recording the composition may attach the active outline; a
    // reference taken before that step could be stale.
    active_outline_mut().selection = selection;
    return {};
}

std::expected<Selection, EditError> CanvasEditor::selection_at(float x, float y,
                                                               SelectionUnit unit) const {
    const auto& outline = active_outline();
    return OutlineGeometry::selection_at(outline.document, outline.layout, x, y, unit);
}

std::expected<void, EditError> CanvasEditor::select_at(float x, float y) {
    // A failed hit test returns here, before select runs, so the old selection stays.
    ASSIGN_OR_RETURN(auto hit, selection_at(x, y, SelectionUnit::Caret));
    return select(hit);
}

std::expected<void, EditError> CanvasEditor::select_all() {
    return select(active_outline().whole());
}

std::optional<WholeKind> CanvasEditor::whole_kind() const {
    return editor::whole_kind(whole, active_outline(), composition.has_value());
}

std::expected<void, EditError> CanvasEditor::widen_selection() {
    ASSIGN_OR_RETURN(auto step, widen(active_outline(), whole_kind()));
    // select clears whole, so the mark is set only after select has succeeded; in the other order
    // it would be erased at once.
    const auto mark = [&](WholeKind kind) -> std::expected<void, EditError> {
        const Selection all = active_outline().whole();
        if (auto selected = select(all); !selected) return selected;
        whole = Whole{active_outline().id, all, kind};
        return {};
    };
    switch (step.kind) {
        case Widening::Kind::Unchanged:
            return {};
        case Widening::Kind::Select:
            return select(step.selection);
        case Widening::Kind::Outline: {
            // Not a no-op although this outline is already active: focusing records the
            // composition, which may attach the outline, before mark takes its whole range.
            if (auto focused = focus_outline(active_outline().id); !focused) return focused;
            return mark(WholeKind::Outline);
        }
        case Widening::Kind::Page: {
            // Searches from the back, so with outlines [title, A, B] the mark lands on B. If there
            // are only titles, the step succeeds and changes nothing.
            const auto last = std::ranges::find_if(outlines.rbegin(), outlines.rend(),
                                                   [](const TextOutline& o) { return !o.title; });
            if (last == outlines.rend()) return {};
            if (auto focused = focus_outline(last->id); !focused) return focused;
            return mark(WholeKind::Page);
        }
    }
    return {};
}

std::expected<void, EditError> CanvasEditor::focus_outline(const ExGuid& id) {
    // An id that is not in the list is accepted only when it is the active outline's, which
    // recording the composition may yet attach. Other unknown ids fail here, before anything has
    // changed.
    if (active_outline().id != id &&
        std::ranges::find(outlines, id, &TextOutline::id) == outlines.end())
        return std::unexpected(EditError{EditError::Kind::InvalidRange});
    // Recording the composition may attach the active outline.
    record_composition();
    // Searched again rather than reusing the first result, since recording may have changed the
    // list. If the id is still not listed, focus stays as it is and the call succeeds.
    const auto listed = std::ranges::find(outlines, id, &TextOutline::id);
    if (listed != outlines.end()) {
        const auto i = static_cast<std::size_t>(listed - outlines.begin());
        const auto* held = std::get_if<Focus::Provisional>(&focus.value);
        // A provisional focus already on this index is kept. With Provisional at index 2, asking
        // for 2 leaves it alone, while asking for 1 replaces it with Index 1.
        if (held == nullptr || held->index != i) focus.value = Focus::Index{i};
    }
    goal_x.reset();
    return {};
}

std::optional<link::Link> CanvasEditor::link_at(std::uint64_t leaf, std::uint32_t offset) const {
    return link::link_at(active_outline().document, leaf, offset);
}

void CanvasEditor::leave_link_code() {
    auto& active = active_outline_mut();
    // Stored directly rather than through select, so the composition, goal_x and whole are
    // untouched.
    active.selection = link::leave_link_code(active.document, active.selection);
}

std::expected<std::optional<link::LinkTarget>, EditError> CanvasEditor::link_range() const {
    return link::link_range(active_outline().document, active_outline().selection);
}

std::expected<void, EditorError> CanvasEditor::rewrite(layout::TextEngine& engine,
                                                       std::uint64_t leaf,
                                                       onestore::page::text::Paragraph text,
                                                       const Selection& selection) {
    ASSIGN_OR_RETURN(auto edit, link::rewrite(active_outline().document, leaf, std::move(text)));
    return commit(engine, std::move(edit), selection);
}

std::expected<void, EditorError> CanvasEditor::link_typed_url(layout::TextEngine& engine,
                                                              std::uint64_t leaf,
                                                              std::uint32_t offset) {
    const auto* paragraph = active_outline().document.paragraph(leaf);
    if (paragraph == nullptr) return {};
    // Three outcomes: an error is passed on, an empty optional means there is nothing to link and
    // counts as success without a commit, and a paragraph replaces the old one.
    auto linked = link::typed_link(*paragraph, offset);
    if (!linked) return std::unexpected(EditorError::of(linked.error()));
    if (!*linked) return {};
    // A copy, so the selection handed to the commit does not depend on editor state that the
    // commit may change.
    const Selection keep = selection();
    return rewrite(engine, leaf, std::move(**linked), keep);
}

}  // namespace canvas::editor

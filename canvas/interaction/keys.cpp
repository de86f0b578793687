// Keys on a page view after the application's bindings: typing, deletion, caret steps and
// paging, Enter and Tab, paragraphs moved past their neighbour, the focus cycled between
// outlines and placeholders, and Escape leaving drags, objects and compositions; and the
// select-all ladder.

#include <algorithm>
#include <cmath>

#include "base/result/try.hpp"
#include "canvas/editor/equation.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {
namespace {

using draw::edit::Command;
using draw::edit::NamedKey;
using editor::Movement;
using editor::Selection;
using onestore::page::PageParagraph;
using onestore::page::text::EditError;

// named() is null for a key that has no name, so it is tested before it is read.
bool is(const draw::edit::Key& key, NamedKey named) {
    return key.named() != nullptr && *key.named() == named;
}


// The editing layer's motions and the editor's steps share their numbers.
Movement movement_of(draw::edit::Motion motion) {
    // The cast checks nothing, so a value added or moved in one enumeration needs the same number
    // in the other.
    return static_cast<Movement>(static_cast<std::uint8_t>(motion));
}

}  // namespace

// Records an open composition and drops the whole-selection marker and the burst before the caret
// moves. It reads editor without a test, so callers must have made sure there is one.
void PageView::prepare_step() {
    record_composition();
    editor->whole.reset();
    editor->burst.reset();
}

// For changes of the scroll offset: the offset is clamped after it was set, so callers may assign
// a value without checking its range.
Response PageView::moved() {
    clamp();
    return Response{.moved = true};
}

// Prepares the editor and then takes one step, except at the end of an equation. A caller that
// takes several steps prepares once and uses move_selection_prepared instead, as move_page does.
std::expected<void, ViewError> PageView::move_selection(Movement movement, bool extend) {
    if (!editor || engine == nullptr) return {};
    prepare_step();
    const Selection s = editor->selection();
    const auto& caret = s.positions[1];
    if (movement == Movement::Right && !extend && s.positions[0] == caret) {
        const auto* text = editor->active_outline().document.paragraph(caret.paragraph);
        // Caret offsets count UTF-16 units, so the length must be measured in them too; a count of
        // bytes would miss the end of text beyond ASCII.
        const auto length = text ? onestore::page::text::utf16_length(text->text) : 0;
        if (text != nullptr && length == caret.offset) {
            // At the end of an equation, Right switches typing to plain text and stays.
            auto format = editor->typing_format(caret.paragraph, caret.offset);
            if (!format) return std::unexpected(ViewError::of(format.error()));
            if (format->math.value_or(false)) {
                // The pending format is tied to this caret and this outline, and the function
                // returns without a step, so the caret keeps its place while the format for typing
                // changes.
                editor->pending_format = editor::PendingFormat{
                    caret, editor->active_outline().id, editor::equation::text_after(text->spans)};
                return {};
            }
        }
    }
    return move_selection_prepared(movement, extend);
}

std::expected<void, ViewError> PageView::move_selection_prepared(Movement movement, bool extend) {
    if (!editor || engine == nullptr) return {};
    if (auto stepped = editor->move_selection_prepared(*engine, movement, extend); !stepped)
        return std::unexpected(ViewError::of(stepped.error()));
    return {};
}

// Steps line by line until the caret has moved at least the height of the pane, then scrolls by
// the same distance. With a pane of 600 pixels and lines of 40, fourteen steps reach 560 and go
// on, and the fifteenth reaches 600 and stops.
std::expected<void, ViewError> PageView::move_page(bool up, bool extend) {
    if (!editor || engine == nullptr) return {};
    prepare_step();
    ASSIGN_OR_RETURN(auto origin, caret_area());
    auto last = origin;
    float dy = 0;
    const Movement step = up ? Movement::Up : Movement::Down;
    // dy is negative on the way up, so its size is compared.
    while (float(viewport[1]) > std::fabs(dy)) {
        // Paging stops at the outline's edge: the editor's own step there would add paragraphs.
        const auto& o = editor->active_outline();
        // The step is tried out on the layout first, and only a step that stays inside the outline
        // is then made by the editor.
        const auto ahead = editor::OutlineGeometry::navigate(o.document, o.layout, o.selection,
                                                             step, extend, editor->goal_x);
        if (!ahead) return std::unexpected(ViewError::of(ahead.error()));
        if (ahead->at_edge) break;
        if (auto stepped = move_selection_prepared(step, extend);
            !stepped)
            return stepped;
        ASSIGN_OR_RETURN(auto now, caret_area());
        // A step that leaves the caret where it was would leave dy unchanged as well, and the loop
        // would not end.
        if (now == last) break;
        last = now;
        // The scroll offset is part of both rectangles and does not change inside the loop, so it
        // cancels out and dy is the distance moved on the page.
        dy = last[1] - (origin)[1];
    }
    // The caret stays where it was in the pane.
    offset[1] -= dy;
    return {};
}

std::expected<Response, ViewError> PageView::widen_selection() {
    if (!editor) return Response{};
    if (auto widened = editor->widen_selection(); !widened)
        return std::unexpected(ViewError::of(widened.error()));
    // Once the selection has widened to the whole page it is only reported as changed; narrower
    // steps go through finished_edit.
    if (editor->whole_kind() == editor::WholeKind::Page) return changed();
    return finished_edit(*this);
}

// The order of the tests decides who gets a key: a focused object, running drags, the whole-page
// selection, paragraph moves and focus cycling, the shared editing commands, an open composition,
// and last scrolling, Enter, Tab and typing. Moving a test changes which of them wins.
std::expected<Response, ViewError> PageView::key(const draw::edit::Key& key,
                                                 std::optional<std::string_view> text) {
    if (is(key, NamedKey::Modifier) || !editor || engine == nullptr) return Response{};
    const bool escape = is(key, NamedKey::Escape);
    const bool character = key.text() != nullptr;
    const auto finish = [&] { return finished_edit(*this); };

    // A focused object takes no typing; Escape gives the focus back to the text.
    if (object_focus) {
        if (escape) {
            set_object_focus(std::nullopt);
            return finish();
        }
        // With an object focused only Control+Tab goes further, so that the focus can still be
        // cycled away from it.
        if (!(is(key, NamedKey::Tab) && modifiers.control)) return Response{};
    }

    // Keys end every drag but a text selection, and the armed space tool.
    bool dropped = false;
    if (drag && (!std::holds_alternative<Drag::Select>(drag->value) || space_armed)) {
        drag.reset();
        dropped = true;
    }
    if (space_armed) {
        space_armed = false;
        dropped = true;
    }
    // An Escape that ended a drag or disarmed the space tool is used up here; it does not also
    // cancel a composition.
    if (dropped && escape) return changed();

    const bool up_down = is(key, NamedKey::ArrowUp) || is(key, NamedKey::ArrowDown);
    if (editor->whole_kind() == editor::WholeKind::Page) {
        if (is(key, NamedKey::Tab)) return Response{};
        if (is(key, NamedKey::Enter)) {
            // The step clears the whole-page marker through prepare_step, so Enter leaves the page
            // selection instead of replacing the page's text.
            RETURN_IF_ERROR(move_selection(Movement::Right, false));
            return finish();
        }
        const bool paging = is(key, NamedKey::PageUp) || is(key, NamedKey::PageDown);
        // Plain vertical arrows and paging do nothing while the whole page is selected; with
        // Control held they go on to the tests below.
        if ((up_down || paging) && !modifiers.control) return Response{};
    }

    // Tested before the shared commands, so that Alt with a vertical arrow is not read as a caret
    // motion first. During a composition the paragraphs stay put.
    if (up_down && modifiers.alt && !modifiers.control && !editor->composition)
        return move_paragraphs(is(key, NamedKey::ArrowUp));
    if (is(key, NamedKey::Tab) && modifiers.control) return cycle_focus(modifiers.shift);
    if (character && modifiers.command) return Response{};

    const draw::edit::Modifiers chord{modifiers.shift, modifiers.control, modifiers.alt,
                                      modifiers.command};
    // MoveItem is left out here, and kinds without a case below leave the switch too, so those
    // keys still reach the handling further down.
    if (const auto command = Command::from_key(key, chord);
        command && command->kind != Command::Kind::MoveItem) {
        switch (command->kind) {
            case Command::Kind::Move:
                RETURN_IF_ERROR(move_selection(movement_of(command->motion), modifiers.shift));
                return finish();
            case Command::Kind::Page:
                RETURN_IF_ERROR(move_page(command->flag, modifiers.shift));
                return finish();
            case Command::Kind::Delete:
            // While a composition is open a deletion key changes nothing in the document from
            // here.
            case Command::Kind::DeleteTo: {
                // The input method owns the keys while it composes.
                if (editor->composition) return finish();
                const auto deleted =
                    command->kind == Command::Kind::Delete
                        ? editor->delete_(*engine, command->flag)
                        : editor->delete_to(*engine, movement_of(command->motion));
                if (!deleted) return std::unexpected(ViewError::of(deleted.error()));
                return finish();
            }
            default:
                break;
        }
    }
    // Caret motions have returned above, and those record the composition first. Of the keys that
    // get this far, Escape cancels it and the others leave the text alone, so a composing Enter
    // neither splits a paragraph nor opens a link.
    if (editor->composition) {
        if (escape) return cancel_composition();
        return finish();
    }

    // Home and End come here only when the shared commands did not take them as a motion or a
    // deletion; they then scroll the page. The offset is the negative of the scroll position,
    // hence the minus signs.
    if (is(key, NamedKey::Home) || is(key, NamedKey::End)) {
        const auto range = scroll();
        offset[1] = is(key, NamedKey::Home) ? -range[1] : -range[3];
        return moved();
    }
    if (is(key, NamedKey::Enter)) {
        const Selection s = editor->selection();
        const auto& caret = s.positions[1];
        // The caret must be strictly inside the link: for a link from 5 to 12, Enter opens it at 6
        // to 11, while at 5 or 12 it goes to the editor, so a paragraph can still be started at
        // either end of a link.
        if (s.positions[0] == caret && !modifiers.shift)
            if (auto link = editor->link_at(caret.paragraph, caret.offset);
                link && link->start < caret.offset && caret.offset < link->end)
                return Response{Request{Request::OpenLink{link->url}}, false, false};
        if (auto entered = editor->enter(*engine, modifiers.shift); !entered)
            return std::unexpected(ViewError::of(entered.error()));
        return finish();
    }
    if (is(key, NamedKey::Tab)) {
        if (auto tabbed = editor->tab(*engine, modifiers.shift); !tabbed)
            return std::unexpected(ViewError::of(tabbed.error()));
        return finish();
    }
    std::string typed;
    // Text passed by the caller wins over the key's own, even if it is empty or holds only
    // controls; there is then no fallback to key.text().
    if (text) {
        typed = printable(*text);
    } else if (key.text() != nullptr) {
        typed = printable(*key.text());
    } else if (is(key, NamedKey::Space)) {
        typed = " ";
    }
    // Alt does not block typing, as it may be part of how a character is entered; Control and
    // Command do.
    if (!typed.empty() && !modifiers.control && !modifiers.command)
        if (auto inserted = editor->insert(*engine, typed); !inserted)
            return std::unexpected(ViewError::of(inserted.error()));
    return finish();
}

// Swaps the selected paragraphs, with what is nested below them, and the sibling before or after
// them. For A, B with a child b, and C, moving B up replaces the first three nodes by B, b, A.
// Where no such swap is possible, as in a title or at the end of the siblings, nothing is moved.
std::expected<Response, ViewError> PageView::move_paragraphs(bool up) {
    const auto finish = [&] { return finished_edit(*this); };
    const auto& active = editor->active_outline();
    if (active.title) return finish();
    const auto& document = active.document;
    const Selection s = editor->selection();
    const bool reversed = s.positions[1] < s.positions[0];
    const auto& first = s.positions[reversed ? 1 : 0];
    const auto& last = s.positions[reversed ? 0 : 1];
    const auto a = document.leaf(first.paragraph);
    const auto b = document.leaf(last.paragraph);
    if (!a || !b) return view_failure(EditError::Kind::InvalidRange);
    if (a->container != b->container) return finish();
    const auto container = document.nested_container(a->container);
    if (!container) return std::unexpected(ViewError::of(container.error()));
    const auto nodes = container->paragraphs;
    const std::size_t start = a->position;
    std::size_t end = start;
    // Walks from sibling to sibling, jumping over nested nodes, until the last selected paragraph
    // is covered. If the selection starts in the child b and ends in C, the parents differ and
    // nothing moves, because the block would not be made of siblings.
    while (end < nodes.size() && end <= b->position) {
        if (nodes[end].parent != nodes[start].parent) return finish();
        end = document::subtree_end(nodes, end);
    }
    std::size_t from = 0, to = 0, neighbour = 0, neighbour_end = 0;
    if (up) {
        const auto previous = document::previous_sibling(nodes, start);
        if (!previous) return finish();
        // The neighbour going up ends where the block starts, so the range to replace runs from
        // the neighbour to the end of the block. Going down it runs from the block to the end of
        // the neighbour's subtree.
        neighbour = *previous;
        neighbour_end = start;
        from = neighbour;
        to = end;
    } else {
        if (end >= nodes.size() || nodes[end].parent != nodes[start].parent) return finish();
        neighbour = end;
        neighbour_end = document::subtree_end(nodes, end);
        from = start;
        to = neighbour_end;
    }
    // Selection positions count leaves, not nodes, so they shift by the leaves of the neighbour:
    // one that holds 6 leaves moves both ends by 6, up or down. Offsets within a paragraph stay as
    // they are.
    std::uint64_t leaves = 0;
    for (std::size_t i = neighbour; i < neighbour_end; ++i) leaves += document::leaf_count(nodes[i]);
    std::vector<PageParagraph> order;
    const auto take = [&](std::size_t i, std::size_t j) {
        order.insert(order.end(), nodes.begin() + static_cast<std::ptrdiff_t>(i),
                     nodes.begin() + static_cast<std::ptrdiff_t>(j));
    };
    if (up) {
        take(start, end);
        take(neighbour, neighbour_end);
    } else {
        take(neighbour, neighbour_end);
        take(start, end);
    }
    Selection next = s;
    for (auto& position : next.positions)
        position.paragraph = up ? position.paragraph - leaves : position.paragraph + leaves;
    // The nodes from `from` up to but not including `to` are replaced by the same nodes in the new
    // order, in one commit, and the shifted selection goes with it.
    document::DocumentEdit edit{a->container, from, to, std::move(order), {}};
    if (auto committed = editor->commit(*engine, std::move(edit), next); !committed)
        return std::unexpected(ViewError::of(committed.error()));
    return finish();
}

// Outlines and read-only placeholders form one ring, outlines first. With 2 outlines and 1
// placeholder, going on from index 2 leads to 0, and going back from 0 leads to 2.
std::expected<Response, ViewError> PageView::cycle_focus(bool back) {
    const auto finish = [&] { return finished_edit(*this); };
    const std::size_t outlines = editor->outlines.size();
    std::size_t placeholders = 0;
    if (scene)
        for (const auto& entry : content())
            placeholders += std::holds_alternative<gpu::page::Content::ReadOnly>(entry.value);
    const std::size_t count = outlines + placeholders;
    // An empty ring must stop here, as the steps below divide by count.
    if (count == 0) return changed();
    std::optional<std::size_t> current;
    if (const auto* r =
            object_focus ? std::get_if<ObjectFocus::ReadOnly>(&object_focus->value) : nullptr) {
        // A placeholder's index counts placeholders alone, so the outlines are added to get its
        // place in the ring and taken off again below. A focused picture or file has no place, so
        // the active outline is used.
        current = outlines + r->index;
    } else if (const auto* a = editor->active()) {
        const auto listed = std::ranges::find(editor->outlines, a->id, &editor::TextOutline::id);
        if (listed != editor->outlines.end())
            current = static_cast<std::size_t>(listed - editor->outlines.begin());
    }
    // Going back adds count before taking off 1, since the unsigned index would wrap below zero.
    // With no current place the ring is entered at its first entry, or at its last when going
    // back.
    const std::size_t next = current ? (back ? (*current + count - 1) % count : (*current + 1) % count)
                                     : (back ? count - 1 : 0);
    if (next < outlines) {
        if (!editor->focus_outline(editor->outlines[next].id))
            return view_failure(EditError::Kind::InvalidRange);
        // Cleared only after the outline has taken the focus, so a failure above leaves the object
        // focused.
        set_object_focus(std::nullopt);
    } else {
        set_object_focus(ObjectFocus{ObjectFocus::ReadOnly{next - outlines}});
    }
    return finish();
}

}  // namespace canvas::interaction

// Pointer presses, motion and release on a page view, and the text that reaches it from typing
// and the input method: what a click means (a link, a caret, a word, a paragraph, a drag), how a
// selection drag follows the pointer, and the caret's rectangle for the input method's window.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {
namespace {

using editor::Selection;
using onestore::page::text::EditError;

// A control character: below U+0020, or U+007F to U+009F.
bool control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Dead zone of move and resize drags, in scaled pixels.
constexpr float DEAD_ZONE = 2.0F;
// A click continues the last one this near, in scaled pixels.
constexpr float CLICK_REACH = 4.0F;
// A click on empty paper puts the caret's line this far above the pointer, in scaled pixels.
constexpr float CARET_RAISE = 7.0F;
// The space tool drags vertically this far inside both edges of the pane, in scaled pixels.
constexpr float SPACE_EDGE = 48.0F;

}  // namespace

std::string ViewError::message() const {
    switch (kind) {
        case Kind::Editor:
            return editor.message();
        case Kind::ImeRange:
            return IME_RANGE;
        case Kind::Conversion:
            return CONVERSION;
    }
    // Reached only when kind holds a value outside the three cases above, since those return.
    return editor.message();
}

std::ostream& operator<<(std::ostream& out, const ViewError& error) {
    return out << error.message();
}

// Kept characters are copied byte for byte, not encoded again: decode_utf8 moves i past one
// character, and the bytes from `from` up to the new i are appended unless that character is a
// control. A letter, a tab and a letter give the two letters; text made only of controls gives an
// empty string, which commit_text and insert_text check for.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const char32_t c = base::unicode::decode_utf8(text, i);
        if (!control(c)) out.append(text.substr(from, i - from));
    }
    return out;
}

// Turns the outcome of edited() into this view's error type. The typing, composition and key
// paths, here and in keys.cpp, end with it once the editor has done its part.
std::expected<Response, ViewError> finished_edit(PageView& view) {
    auto done = view.edited();
    if (!done) return std::unexpected(ViewError::of(done.error()));
    return *done;
}

// The composition is moved out and reset before its change is recorded, so record_change runs on
// an editor with no composition open. Without an editor or a composition nothing happens, so
// callers need not check first.
void PageView::record_composition() {
    if (!editor || !editor->composition) return;
    auto composition = std::move(*editor->composition);
    editor->composition.reset();
    editor->record_change(std::move(composition.change));
}

// A press is offered in a fixed order to the armed space tool, to ink, and then to whatever
// hit_test finds, with empty paper as the last case. It carries no position of its own and uses
// the stored pointer, which pointer_moved updates. The drag set here is the one pointer_moved
// follows and pointer_released takes away.
std::expected<Response, ViewError> PageView::pointer_pressed(Clock::time_point time) {
    if (!editor || engine == nullptr) return Response{};
    const Vec2 p = page_point(pointer);
    if (space_armed) {
        // One press uses up the arming; the next is an ordinary press unless insert_space runs
        // again.
        space_armed = false;
        set_object_focus(std::nullopt);
        std::uint8_t axis = 0;
        if (const auto* running = drag ? std::get_if<Drag::Space>(&drag->value) : nullptr) {
            axis = running->axis;
        } else {
            // Between the edge strips the drag is vertical (axis 1), within them horizontal (axis
            // 0). At a scale of 1 in a pane 800 pixels wide, x from 48 to 752 inclusive gives axis
            // 1. The test is in pane pixels, while the drag stores its start in page coordinates.
            const float edge = SPACE_EDGE * scale_factor;
            axis = pointer[0] >= edge && pointer[0] <= float(viewport[0]) - edge ? 1 : 0;
        }
        drag = Drag{Drag::Space{axis == 1 ? p[1] : p[0], axis}};
        return Response{};
    }
    // Ink is asked before the click counter, so a press that ink takes is not counted as a click.
    if (auto inked = ink_pressed(p)) return std::move(*inked);
    const float reach = CLICK_REACH * scale_factor;
    // The count is 0 for a first click, which is what press_text tests before it follows a link,
    // and it later picks the unit to select.
    const std::uint8_t count = clicks.press(time, pointer[0], pointer[1], reach);
    const auto hit = hit_test(p);
    if (!hit) {
        // The caret is placed first because the drag starts from the selection this leaves. Unit 0
        // makes the drag extend from that caret without widening to words.
        RETURN_IF_ERROR(place_caret(p));
        set_object_focus(std::nullopt);
        drag = Drag{Drag::Select{0, editor->selection()}};
        return changed();
    }
    const auto focus = [&](const ExGuid& outline) -> std::expected<void, ViewError> {
        if (!editor->focus_outline(outline)) return view_failure(EditError::Kind::InvalidRange);
        return {};
    };
    const auto& value = hit->value;
    if (const auto* date = std::get_if<PageHit::DateField>(&value)) {
        // An open composition is recorded before the caller is asked to edit the date, so its
        // change is not left pending meanwhile.
        record_composition();
        drag.reset();
        return Response{Request{Request::EditDate{date->field}}, true, false};
    }
    if (const auto* handle = std::get_if<PageHit::WidthHandle>(&value)) {
        set_object_focus(std::nullopt);
        RETURN_IF_ERROR(focus(handle->outline));
        drag = Drag{Drag::OutlineWidth{handle->grab, std::nullopt}};
    } else if (const auto* border = std::get_if<PageHit::ColumnBorder>(&value)) {
        set_object_focus(std::nullopt);
        RETURN_IF_ERROR(focus(border->outline));
        drag = Drag{Drag::TableColumn{border->table, border->column, border->width, p[0],
                                      border->width, std::nullopt}};
    } else if (const auto* text = std::get_if<PageHit::OutlineText>(&value)) {
        return press_text(text->outline, text->at, count);
    } else if (const auto* bar = std::get_if<PageHit::MoveBar>(&value)) {
        set_object_focus(std::nullopt);
        // With the whole page selected the outline under the bar is not focused, so this branch
        // does not narrow the page selection to one outline.
        if (editor->whole_kind() != editor::WholeKind::Page)
            RETURN_IF_ERROR(focus(bar->outline));
        // The move starts out pending. pointer_moved clears the flag once the pointer leaves the
        // dead zone, and pointer_released takes a move that is still pending as a click on the
        // bar. The press is kept in pane pixels because the dead zone is measured in them.
        drag = Drag{Drag::OutlineMove{bar->outline, bar->grab, true, pointer}};
    } else if (const auto* placeholder = std::get_if<PageHit::ReadOnly>(&value)) {
        set_object_focus(ObjectFocus{ObjectFocus::ReadOnly{placeholder->index}});
    } else if (const auto* box = std::get_if<PageHit::CheckBox>(&value)) {
        set_object_focus(std::nullopt);
        drag.reset();
        if (auto ticked = editor->click_check(*engine, box->outline, box->item); !ticked)
            return std::unexpected(ViewError::of(ticked.error()));
    } else if (const auto* picture = std::get_if<PageHit::Picture>(&value)) {
        set_object_focus(ObjectFocus{ObjectFocus::Picture{picture->id}});
        drag = Drag{Drag::Object{picture->handle, picture->id, p, true, pointer}};
    } else if (const auto* file = std::get_if<PageHit::Attachment>(&value)) {
        set_object_focus(ObjectFocus{ObjectFocus::Attachment{file->id}});
        drag.reset();
        // A file on the page moves; one inside an outline only takes the focus.
        const auto content = this->content();
        // The file is on the page when its id turns up among the page's own content entries.
        // entry.file() can come back empty, so it is tested before the id is read.
        const bool on_page = std::ranges::any_of(content, [&](const gpu::page::Content& entry) {
            const auto f = entry.file();
            return f && f->first->id == file->id;
        });
        if (on_page) drag = Drag{Drag::Object{{0, 0}, file->id, p, true, pointer}};
    } else if (std::holds_alternative<PageHit::ObjectTag>(value)) {
        set_object_focus(std::nullopt);
        drag.reset();
    }
    return changed();
}

// A press on text either follows a link or selects and starts a selection drag. The outline takes
// the focus before selection_at is called, because that call names no outline.
std::expected<Response, ViewError> PageView::press_text(const ExGuid& outline, Vec2 at,
                                                        std::uint8_t count) {
    // A plain click on a link follows it; Shift or a second click selects instead.
    if (count == 0 && !modifiers.shift)
        if (auto target = link_under(outline, at)) {
            // Following a link drops a running drag but leaves the selection and the object focus
            // as they were.
            drag.reset();
            return Response{Request{Request::OpenLink{std::move(*target)}}, false, false};
        }
    // Must be worked out before the lines below clear the object focus and focus the pressed
    // outline; asked afterwards, those two tests would pass for an outline that had not been
    // active. Shift therefore extends only inside the outline that already had the focus.
    const bool extending =
        modifiers.shift && !object_focus && editor->active_outline().id == outline;
    set_object_focus(std::nullopt);
    if (!editor->focus_outline(outline)) return view_failure(EditError::Kind::InvalidRange);
    const Selection remembered = editor->selection();
    if (auto below = editor->select_below(*engine, outline, at[0], at[1]); !below)
        return std::unexpected(ViewError::of(below.error()));
    // Units stop at 2, so a fourth click in a row selects the same unit as the third.
    auto chosen = editor->selection_at(at[0], at[1], editor::SelectionUnit(std::min<int>(count, 2)));
    if (!chosen) return std::unexpected(ViewError::of(chosen.error()));
    // Index 0 is the fixed end and index 1 the end that moves. With a fixed end at 3, a Shift
    // click at 10 gives 3 to 10. The affinity belongs to its position, so the two are copied
    // together.
    if (extending) {
        chosen->positions[0] = remembered.positions[0];
        chosen->affinities[0] = remembered.affinities[0];
    }
    if (auto selected = editor->select(*chosen); !selected)
        return std::unexpected(ViewError::of(selected.error()));
    // The drag stores the final selection, with a fixed end kept by Shift included, because
    // pointer_moved works from it.
    drag = Drag{Drag::Select{count, *chosen}};
    return changed();
}

// The position is stored before the checks, so a later press sees it even if there was no editor
// or drag. A text drag is computed afresh from the press and the present point on each motion, not
// added up step by step, so moving back shrinks the selection again.
std::expected<Response, ViewError> PageView::pointer_moved(Vec2 position) {
    hovered = true;
    pointer = position;
    if (!editor) return Response{};
    // An ink gesture goes before any drag.
    if (auto inked = ink_moved(page_point(pointer))) return std::move(*inked);
    if (!drag) return Response{};
    auto& value = drag->value;
    if (const auto* select = std::get_if<Drag::Select>(&value)) {
        const auto* active = editor->active();
        if (active == nullptr) return view_failure(EditError::Kind::InvalidRange);
        const auto geometry = text_geometry(active->id);
        if (!geometry) return std::unexpected(ViewError::of(geometry.error()));
        const Vec2 p = page_point(pointer);
        const auto unit = editor::SelectionUnit(std::min<int>(select->unit, 2));
        // The layout is measured from the outline's origin, so the origin comes off the page point
        // first: page x 50 with an origin at 36 asks for 14.
        auto now = editor::OutlineGeometry::selection_at(
            active->document, *geometry->layout, p[0] - geometry->origin[0],
            p[1] - geometry->origin[1], unit);
        if (!now) return std::unexpected(ViewError::of(now.error()));
        Selection next = *now;
        const Selection& pressed = select->selection;
        if (select->unit == 0) {
            next.positions[0] = pressed.positions[0];
            next.affinities[0] = pressed.affinities[0];
        } else {
            // The unit chosen at the press and the one under the pointer, whichever way round.
            const auto ends = [](const Selection& s) {
                // A selection may run backwards, so the index of the earlier end comes first and
                // that of the later end second.
                const bool reversed = s.positions[1] < s.positions[0];
                return std::pair{reversed ? 1 : 0, reversed ? 0 : 1};
            };
            const auto [ps, pe] = ends(pressed);
            const auto [ns, ne] = ends(*now);
            // The pressed unit stays selected in both directions. With a word at 4 to 9 pressed,
            // pointing at a word at 12 to 15 gives 4 to 15, while pointing at one at 0 to 3 gives
            // 9 back to 0. The fixed end switches to the far side of the pressed word; otherwise
            // that word would drop out.
            if (now->positions[ns] < pressed.positions[ps] &&
                now->positions[ns] < pressed.positions[pe]) {
                next = {{pressed.positions[pe], now->positions[ns]},
                        {pressed.affinities[pe], now->affinities[ns]}};
            } else {
                next = {{pressed.positions[ps], now->positions[ne]},
                        {pressed.affinities[ps], now->affinities[ne]}};
            }
        }
        if (auto selected = editor->select(next); !selected)
            return std::unexpected(ViewError::of(selected.error()));
        return changed();
    }
    // The axes are tested separately, and the distance must exceed the zone: at a scale of 1.5 the
    // zone is 3 pixels, so a shift of 3 stays pending and one of 4 does not. The flag is not set
    // again, so returning to the press point does not turn a drag back into a click.
    const auto leave_dead_zone = [&](bool& pending, Vec2 press) {
        const float zone = DEAD_ZONE * scale_factor;
        if (pending && (std::fabs(pointer[0] - press[0]) > zone ||
                        std::fabs(pointer[1] - press[1]) > zone))
            pending = false;
    };
    if (auto* move = std::get_if<Drag::OutlineMove>(&value)) {
        leave_dead_zone(move->pending, move->press);
        return changed();
    }
    if (auto* object = std::get_if<Drag::Object>(&value)) {
        leave_dead_zone(object->pending, object->press);
        return changed();
    }
    return Response{};
}

std::expected<Response, ViewError> PageView::pointer_released() {
    if (!editor) return Response{};
    if (auto inked = ink_released()) return std::move(*inked);
    // Taking the drag out before the work below means that an error return does not leave it
    // running after the release.
    std::optional<Drag> taken = std::exchange(drag, std::nullopt);
    if (!taken) return changed();
    if (const auto* move = std::get_if<Drag::OutlineMove>(&taken->value); move && move->pending) {
        // A click on the move bar selects the outline's whole text.
        if (auto f = editor->focus_outline(move->outline); !f)
            return std::unexpected(ViewError::of(f.error()));
        // The outline has to be active before its whole text is read and selected, since
        // active_outline() names no id. The whole marker is stored last, with the same selection,
        // once select has succeeded.
        const Selection all = editor->active_outline().whole();
        if (auto selected = editor->select(all); !selected)
            return std::unexpected(ViewError::of(selected.error()));
        editor->whole = editor::Whole{editor->active_outline().id, all, editor::WholeKind::Outline};
    }
    return changed();
}

std::expected<void, ViewError> PageView::place_caret(Vec2 point) {
    if (!editor || engine == nullptr) return {};
    // The raise is in scaled pixels and the point in page units, hence the division. At a scale of
    // 2 with 4 pixels to a page unit, 7 scaled pixels lift the caret by 3.5 units.
    Vec2 q{point[0], point[1] - CARET_RAISE * scale_factor / pixels_per_point};
    q = grid(q);
    if (auto placed = editor->place_caret(*engine, q[0], q[1]); !placed)
        return std::unexpected(ViewError::of(placed.error()));
    return {};
}

// Answers what a click at a page point would select in the given outline, without selecting it.
// The outline need not be the active one, unlike in pointer_moved.
std::expected<Selection, ViewError> PageView::selection_at(const ExGuid& id, Vec2 point,
                                                           std::uint8_t count) const {
    const auto geometry = text_geometry(id);
    if (!geometry) return std::unexpected(ViewError::of(geometry.error()));
    auto at = editor::OutlineGeometry::selection_at(
        geometry->outline->document, *geometry->layout, point[0] - geometry->origin[0],
        point[1] - geometry->origin[1], editor::SelectionUnit(std::min<int>(count, 2)));
    if (!at) return std::unexpected(ViewError::of(at.error()));
    return *at;
}

std::expected<Response, ViewError> PageView::commit_text(std::string_view text) {
    if (object_focus || !editor || engine == nullptr) return Response{};
    std::string kept = printable(text);
    // Empty text is still passed on while a composition is open, so that the editor can act on the
    // empty commit; with no composition there is nothing to do.
    if (kept.empty() && !editor->composition) return Response{};
    if (auto committed = editor->commit_text(*engine, std::move(kept)); !committed)
        return std::unexpected(ViewError::of(committed.error()));
    return finished_edit(*this);
}

std::expected<Response, ViewError> PageView::insert_text(std::string_view text) {
    // Only the control characters go: the rest of the text is typed.
    const std::string kept = printable(text);
    // Unlike commit_text, this stops on empty text even while a composition is open, so inserting
    // nothing cannot commit an empty result over it.
    if (kept.empty()) return Response{};
    return commit_text(kept);
}

// The cursor comes as byte offsets into UTF-8 text and goes to the editor as UTF-16 units; without
// one, both ends sit after the text. Empty text cancels the composition.
std::expected<Response, ViewError> PageView::compose(
    std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor) {
    if (object_focus || !editor || engine == nullptr) return Response{};
    if (text.empty()) return cancel_composition();
    const auto [start, end] = cursor.value_or(std::pair{text.size(), text.size()});
    // An offset must not fall inside a character, so one that points at a continuation byte
    // (binary 10xxxxxx) is refused. The end of the text is tested first because there is no byte
    // there to read.
    const auto boundary = [&](std::size_t at) {
        return at <= text.size() &&
               (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
    };
    if (!boundary(start) || !boundary(end)) return std::unexpected(ViewError::of(ViewError::Kind::ImeRange));
    // Only the lead byte of a character counts: two units for a four-byte character, which needs a
    // surrogate pair, and one for the rest. For characters of one, two and four bytes, byte offset
    // 3 becomes 2 units and offset 7 becomes 4.
    const auto units = [&](std::size_t bytes) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if ((b & 0xC0) == 0x80) continue;
            n += b >= 0xF0 ? 2 : 1;
        }
        return n;
    };
    const std::uint64_t from = units(start), to = units(end);
    constexpr auto LIMIT = std::numeric_limits<std::uint32_t>::max();
    // Checked before the casts below, which would otherwise cut off the high bits without notice.
    if (from > LIMIT || to > LIMIT) return std::unexpected(ViewError::of(ViewError::Kind::Conversion));
    if (auto composed = editor->compose(*engine, std::string(text), static_cast<std::uint32_t>(from),
                                        static_cast<std::uint32_t>(to));
        !composed)
        return std::unexpected(ViewError::of(composed.error()));
    return finished_edit(*this);
}

std::expected<Response, ViewError> PageView::cancel_composition() {
    if (object_focus || !editor || engine == nullptr || !editor->composition) return Response{};
    if (auto cancelled = editor->cancel_composition(*engine); !cancelled)
        return std::unexpected(ViewError::of(cancelled.error()));
    return finished_edit(*this);
}

// Only arms the tool: the next pointer_pressed starts the space drag. A key that gets past the
// early returns in key() disarms it.
Response PageView::insert_space() {
    space_armed = true;
    drag.reset();
    return Response{};
}

// The result is left, top, right and bottom in pane pixels. move_page also compares successive
// results to measure how far the caret went.
std::expected<std::array<float, 4>, ViewError> PageView::caret_area() const {
    const auto* active = editor ? editor->active() : nullptr;
    if (active == nullptr) return view_failure(EditError::Kind::InvalidRange);
    const auto geometry = text_geometry(active->id);
    if (!geometry) return std::unexpected(ViewError::of(geometry.error()));
    // Index 1 is the moving end of the selection, so for a range the rectangle is that of the
    // caret, not of the fixed end.
    const auto& at = active->selection.positions[1];
    const auto caret = editor::OutlineGeometry::caret_at(
        active->document, geometry->layout->paragraphs, at.paragraph, at.offset,
        active->selection.affinities[1], scale_factor / pixels_per_point);
    if (!caret) return std::unexpected(ViewError::of(caret.error()));
    // Outline coordinates become page coordinates by adding the origin, then pane pixels by
    // scaling and adding the scroll offset: 10 with an origin of 36, 2 pixels to a unit and an
    // offset of 20 gives 112.
    const float left = (float(caret->x0) + geometry->origin[0]) * pixels_per_point + offset[0];
    const float top = (float(caret->y0) + geometry->origin[1]) * pixels_per_point + offset[1];
    // At least one pixel each way, so the rectangle never has a zero width or height.
    const float width = std::max(float(caret->x1 - caret->x0) * pixels_per_point, 1.0F);
    const float height = std::max(float(caret->y1 - caret->y0) * pixels_per_point, 1.0F);
    return std::array<float, 4>{left, top, left + width, top + height};
}

}  // namespace canvas::interaction

/*
 * Runs a text field for one frame: input is applied to the text first, and the box is then drawn
 * from the result. FieldText holds the text as shown, its layout and its grapheme boundaries, and
 * rebuilds all of them after each edit. Between frames the selection, the press, the scroll shift
 * and any requested selection live in the Ui's state for the field's Id. Selections count bytes of
 * the shown text, which in a masked field is a row of bullets, so replace() converts them before
 * it touches the real text.
 */
#include "ui/widgets/field.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "base/invariant/invariant.hpp"
#include "draw/edit/caret.hpp"
#include "draw/edit/cursor.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::widgets {

namespace {

using draw::edit::Affinity;
using draw::edit::Cursor;
using draw::edit::Motion;
using draw::edit::Selection;

// Three bytes in UTF-8. Masked offsets are divided and multiplied by this size, so the shown text
// must hold nothing but whole bullets.
constexpr std::string_view BULLET = "\u2022";

struct CloseText {
    void operator()(UText* text) const { utext_close(text); }
};
struct CloseBreaks {
    void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
};

// Grapheme cluster starts of a UTF-8 text, then its end.
std::vector<std::size_t> grapheme_bounds(std::string_view text) {
    // ubrk_next() moves past the start without reporting it, so 0 is put in by hand. An empty text
    // has this one boundary.
    std::vector<std::size_t> bounds{0};
    if (text.empty()) return bounds;
    // ICU calls do nothing once the status holds a failure, so one check after the last call
    // covers all three.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, CloseText> utext{
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status)};
    std::unique_ptr<UBreakIterator, CloseBreaks> breaks{
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status)};
    if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status)) {
        // Without ICU's rules, whole code points: never a split character.
        for (std::size_t i = 1; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
        bounds.push_back(text.size());
        return bounds;
    }
    // With a UText over UTF-8 the boundaries are byte offsets: an e followed by a combining acute
    // accent gives 0 and 3, one cluster.
    for (std::int32_t at = ubrk_next(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get()))
        bounds.push_back(static_cast<std::size_t>(at));
    if (bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts code points by their first bytes, not grapheme clusters; a masked field shows one bullet
// for each.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                  [](char c) { return !continuation(c); }));
}

// The byte offset of character number `n`, or the end.
std::size_t character_offset(std::string_view text, std::size_t n) {
    // Counts n down at each first byte: in "aéb" number 2 is the b at byte 3. A number past the
    // last character gives the text's size.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i])) continue;
        if (n-- == 0) return i;
    }
    return text.size();
}

// Typed text that may go into the text: no control characters, nothing while Control is held.
bool insertable(std::string_view text, bool control) {
    // One control character refuses the whole text, line breaks and tabs included.
    if (control || text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0xC0 && i + 1 < text.size()) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // Strips the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two,
            // three or four bytes. Decoding is needed because the controls from U+0080 to U+009F
            // take two bytes: C2 85 becomes (2 << 6) | 5 = 0x85 and is refused.
            c = lead & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        i += length;
    }
    return true;
}

// Leaves anchor_range out, so a change in that alone doesn't count as a moved caret.
bool same(const Selection& a, const Selection& b) {
    return a.anchor == b.anchor && a.focus == b.focus;
}

}  // namespace

// A key without text must be a named one, as it is dereferenced unchecked. F6 becomes Other, which
// FieldText::key() leaves without effect.
draw::edit::Key edit_key(const Key& key) {
    if (const std::string* text = key.text()) return draw::edit::Key::character(*text);
    if (*key.named() == NamedKey::F6) return NamedKey::Other;
    return *key.named();
}

// Returns whether the caret shows at t and when that next needs a fresh look. It is on for 530 ms,
// off for 530 ms, and stays on from 5 s with nothing further to wait for. At 600 ms it is hidden
// and the next change is at 1060 ms; at 4900 ms the next multiple would be 5300 ms, so the 5 s
// limit is returned instead.
BlinkPhase blink_phase(std::chrono::microseconds t) {
    using namespace std::chrono_literals;
    if (t < 0us) t = 0us;
    if (t >= 5s) return {true, std::nullopt};
    const bool visible = t < 530ms || (t - 530ms) % 1060ms >= 530ms;
    const auto next = (t / 530ms + 1) * std::chrono::microseconds(530ms);
    return {visible, std::min<std::chrono::microseconds>(next, 5s)};
}

FieldText::FieldText(Ui& ui, std::string& text, bool masked)
    : ui_(ui), text_(text), masked_(masked) {
    rebuild();
}

// Must run after every change to text_. The order matters too: the label is laid out from shown_,
// and editable_ is made from that label's layout, so it has to be replaced whenever the label is.
void FieldText::rebuild() {
    if (masked_) {
        shown_.clear();
        const std::size_t n = characters(text_);
        shown_.reserve(n * BULLET.size());
        for (std::size_t i = 0; i < n; ++i) shown_ += BULLET;
    } else {
        shown_ = text_;
    }
    label_ = ui_.texts.styled(shown_, ui_.theme.text_size, false, false, std::nullopt, ui_.frame);
    quillmere_invariant(label_->layout() != nullptr, "the theme's text size can be set");
    editable_ = std::make_unique<draw::text::EditableText>(label_->layout());
    clusters_ = grapheme_bounds(shown_);
}

Cursor FieldText::cursor(std::size_t offset, Affinity affinity) const {
    // Stored offsets may come from an earlier frame, and the text may have changed since. They are
    // cut to the text's end and moved back out of a character's middle: in "aé" offset 2 becomes
    // 1.
    offset = std::min(offset, shown_.size());
    while (offset > 0 && offset < shown_.size() && continuation(shown_[offset])) --offset;
    return editable_->cursor_at(offset, affinity);
}

// Refits every part of a stored selection to the present text, so that the editing calls get
// cursors made from the current layout.
Selection FieldText::selection(const Selection& stored) const {
    Selection made{cursor(stored.anchor.index, stored.anchor.affinity),
                   cursor(stored.focus.index, stored.focus.affinity), std::nullopt};
    if (stored.anchor_range)
        made.anchor_range = draw::edit::ByteRange{cursor(stored.anchor_range->start,
                                                         Affinity::Downstream).index,
                                                  cursor(stored.anchor_range->end,
                                                         Affinity::Downstream).index};
    return made;
}

Cursor FieldText::hit(float x) const {
    const auto& layout = *label_->layout();
    if (layout.clusters().empty() || layout.lines().empty()) return cursor(0, Affinity::Downstream);
    const auto found = layout.cluster_at_point(0, x);
    if (!found) return cursor(shown_.size(), Affinity::Downstream);
    // The grapheme under x, also inside a ligature.
    if (layout.clusters()[found->cluster].right_to_left)
        return found->left_half ? cursor(found->end, Affinity::Upstream)
                                : cursor(found->start, Affinity::Downstream);
    return found->left_half ? cursor(found->start, Affinity::Downstream)
                            : cursor(found->end, Affinity::Upstream);
}

// Gives the last boundary strictly before the offset: with boundaries 0, 1 and 4, both 4 and 2
// give 1, and 0 gives 0.
std::size_t FieldText::cluster_before(std::size_t offset) const {
    const auto at = std::lower_bound(clusters_.begin(), clusters_.end(), offset);
    return at == clusters_.begin() ? 0 : *(at - 1);
}

// The first boundary strictly after the offset, or the text's end.
std::size_t FieldText::cluster_after(std::size_t offset) const {
    const auto at = std::upper_bound(clusters_.begin(), clusters_.end(), offset);
    return at == clusters_.end() ? shown_.size() : *at;
}

// Swaps the selected bytes for the inserted text and returns an empty selection behind it. Anchor
// and focus may come in either order; an empty selection makes this a plain insertion, and an
// empty insertion a deletion.
Selection FieldText::replace(const Selection& selection, std::string_view inserted) {
    std::size_t a = std::min(selection.anchor.index, selection.focus.index);
    std::size_t b = std::max(selection.anchor.index, selection.focus.index);
    const auto on_boundary = [&](std::size_t at) {
        return at == shown_.size() || (at < shown_.size() && !continuation(shown_[at]));
    };
    quillmere_invariant(on_boundary(a) && on_boundary(b),
                        "a replaced range lies inside the field's text, on character boundaries");
    if (masked_) {
        // From bullets to real bytes: masking "héllo", the shown range 3 to 6 is characters 1 to
        // 2, which is bytes 1 to 3, the é. Both ends are converted before text_ changes.
        a = character_offset(text_, a / BULLET.size());
        b = character_offset(text_, b / BULLET.size());
    }
    text_.replace(a, b - a, inserted);
    std::size_t caret = a + inserted.size();
    // Back from bytes to bullets for the caret. The rebuild has to come before cursor(), which
    // reads the new shown text and layout.
    if (masked_) caret = BULLET.size() * characters(std::string_view(text_).substr(0, caret));
    rebuild();
    return Selection::at(cursor(caret, Affinity::Upstream));
}

// Applies one key and returns the resulting selection, editing the text through replace() where
// needed. Keys with no meaning here end in insert(), which finds no text for them and returns the
// selection as it was.
Selection FieldText::key(const Selection& selection, const Key& key, std::uint32_t modifiers) {
    const draw::edit::Key k = edit_key(key);
    const bool control = modifiers & CONTROL;
    const bool shift = modifiers & SHIFT;
    const bool alt = modifiers & ALT;
    const NamedKey* named = k.named();
    const std::string* typed = k.text();

    const auto move = [&](Motion motion) {
        return draw::edit::step(*editable_, selection, motion, shift);
    };
    const auto insert = [&]() -> Selection {
        // Space arrives as a named key, so its text is supplied here.
        const std::string_view text = typed ? std::string_view(*typed)
                                      : named && *named == NamedKey::Space ? std::string_view(" ")
                                                                           : std::string_view();
        if (!insertable(text, control)) return selection;
        return replace(selection, text);
    };
    const auto select_all_or_insert = [&]() -> Selection {
        // Setting bit 0x20 folds A onto a, so Control+A also works with Shift or Caps Lock.
        if (control && typed && typed->size() == 1 && ((*typed)[0] | 0x20) == 'a')
            return Selection{cursor(0, Affinity::Upstream),
                             cursor(shown_.size(), Affinity::Downstream), std::nullopt};
        return insert();
    };

    // With Alt held, Home and End go to the ends of the text and other named keys neither move nor
    // delete.
    if (alt) {
        if (named && (*named == NamedKey::Home || *named == NamedKey::End))
            return move(*named == NamedKey::Home ? Motion::Start : Motion::End);
        if (typed || (named && (*named == NamedKey::ArrowUp || *named == NamedKey::ArrowDown) &&
                      !control))
            return select_all_or_insert();
        return insert();
    }
    if (typed) return select_all_or_insert();
    switch (*named) {
        case NamedKey::Backspace:
        case NamedKey::Delete: {
            const bool backward = *named == NamedKey::Backspace;
            // A selection is removed as it stands by either key, with or without Control.
            if (!selection.empty()) return replace(selection, "");
            const Cursor caret = selection.focus;
            if (control) {
                // The word's far end is found by extending an empty selection from the caret by
                // one word; the span between the two is then removed.
                const Cursor to = draw::edit::step(*editable_, Selection::at(caret),
                                                   backward ? Motion::WordLeft : Motion::WordRight,
                                                   true)
                                      .focus;
                return replace(Selection{caret, cursor(to.index, to.affinity), std::nullopt}, "");
            }
            if (backward) {
                if (caret.index == 0) return selection;
                // Removes a whole grapheme cluster, so a letter goes together with its combining
                // marks. In a masked field each bullet is its own cluster, and one code point
                // goes.
                return replace(
                    Selection{cursor(cluster_before(caret.index), Affinity::Downstream), caret},
                    "");
            }
            if (caret.index >= shown_.size()) return selection;
            return replace(Selection{caret, cursor(cluster_after(caret.index), Affinity::Upstream)},
                           "");
        }
        case NamedKey::ArrowLeft: return move(control ? Motion::WordLeft : Motion::Left);
        case NamedKey::ArrowRight: return move(control ? Motion::WordRight : Motion::Right);
        case NamedKey::ArrowUp: return move(control ? Motion::ParagraphUp : Motion::Up);
        case NamedKey::ArrowDown: return move(control ? Motion::ParagraphDown : Motion::Down);
        case NamedKey::Home: return move(control ? Motion::Start : Motion::LineStart);
        case NamedKey::End: return move(control ? Motion::End : Motion::LineEnd);
        default: return insert();
    }
}

// The order of steps matters: pointer input first, then a requested selection, then the events,
// and the scroll shift and drawing last, so that the frame shows the edited text.
Signal field(Ui& ui, Id id, std::string& text, std::string_view placeholder, BoxSpec spec,
             bool masked) {
    FieldText edit(ui, text, masked);
    Signal signal = ui.signal(id);

    State& state = ui.state(id);
    FieldArea& area = state.field;
    const float padding = spec.padding.x;
    std::optional<float> px;
    // Turns the pointer's position into one within the text, using the laid-out rectangle and last
    // shift: pointer 130, box at 100, padding 8 and shift 20 give 42. Before the first layout
    // there is no rectangle, and pointer input is skipped.
    if (ui.pointer && state.laid) px = ui.pointer->x - state.laid->x0 - padding + area.shift;
    const bool active = signal.held || signal.pressed;

    const Selection stored = area.selection;
    Selection selection = edit.selection(stored);
    Selection press = edit.selection(area.press);
    std::uint8_t press_clicks = area.press_clicks;
    const auto request = area.request;
    // Taken once, so the request doesn't override the user's selection on later frames.
    area.request.reset();

    if (active && px) {
        const Cursor under = edit.hit(*px);
        if (signal.pressed) {
            const std::uint8_t count = signal.clicks;
            const Selection s = draw::edit::selection_at(edit.editable(), under, *px, count);
            if (ui.modifiers & SHIFT)
                selection = Selection{selection.anchor, s.focus, std::nullopt};
            else
                selection = s;
            // Remembered as the fixed part that a drag extends from, in this frame or later ones.
            press = selection;
            press_clicks = count;
        } else {
            const Selection s = draw::edit::selection_at(edit.editable(), under, *px, press_clicks);
            if (press_clicks == 0) {
                selection = Selection{press.anchor, s.focus, std::nullopt};
            } else {
                // Joins the pressed range with the range now under the pointer. If the press took
                // 4 to 9 and the pointer is over 0 to 3, before is true and the result runs from 9
                // back to 0; over 10 to 15 it runs from 4 to 15. The pressed range stays selected
                // either way.
                const bool before = s.anchor < press.anchor && s.anchor < press.focus;
                const Cursor anchor =
                    ((press.anchor > press.focus) != before) ? press.focus : press.anchor;
                const Cursor focus = ((s.anchor <= s.focus) != before) ? s.focus : s.anchor;
                selection = Selection{anchor, focus, std::nullopt};
            }
        }
    }
    if (request)
        selection = Selection{edit.cursor(request->first, draw::edit::Affinity::Upstream),
                              edit.cursor(request->second, draw::edit::Affinity::Downstream),
                              std::nullopt};

    // Each event works on the selection the one before it left, so several keys in one frame act
    // in order.
    for (const Event& event : signal.events) {
        if (const auto* key = std::get_if<Event::Key>(&event.kind)) {
            selection = edit.key(selection, key->key, ui.modifiers);
        } else if (const auto* typed = std::get_if<Event::Text>(&event.kind)) {
            if (const auto* committed = std::get_if<Event::Text::Committed>(&typed->text))
                selection = edit.replace(selection, committed->text);
            else if (const auto* pasted = std::get_if<Event::Text::Typed>(&typed->text))
                selection = edit.replace(selection, pasted->text);
        }
    }

    // A press counts even when the caret stays put, so clicking restarts the blink.
    const bool moved = signal.pressed || !same(selection, stored);
    area.selection = selection;
    area.press = press;
    area.press_clicks = press_clicks;

    // Keep the caret in view: shift the text left by as much as it runs past the box.
    const float caret_x = edit.editable().caret(selection.focus).x0;
    if (state.laid) {
        const float room = std::max(state.laid->x1 - state.laid->x0 - 2 * padding, 0.0f);
        // The first line brings in a caret left of the view, the second one right of it, and the
        // last drops blank space behind the text. With room 100, width 160 and shift 20, a caret
        // at 150 gives 50; if the text then shrinks to 120 with the caret at its end, the shift
        // falls to 20.
        area.shift = std::min(area.shift, caret_x);
        area.shift = std::max(area.shift, caret_x - room);
        area.shift = std::clamp(area.shift, 0.0f, std::max(edit.label().width() - room, 0.0f));
    } else {
        area.shift = 0;
    }
    const float shift = area.shift;

    // The fill and height are read here because spec is moved into open_as() below.
    const Colour background = spec.fill.value_or(ui.theme.background);
    const bool fixed = spec.height.rule == Size::Fixed;
    const float fixed_value = spec.height.value;
    // A text wider than the box is drawn by an inner box moved left by the shift and clipped
    // by the field; a text that fits stays the field's own, as a content-sized field needs.
    const std::optional<Rect> laid = state.laid;
    const float box_width = laid ? laid->x1 - laid->x0 : 0.0f;
    // An empty text never counts as overflowing, so the placeholder stays the field's own text.
    const bool overflows =
        !text.empty() && laid && (shift > 0 || edit.label().width() > box_width - 2 * padding);
    const Colour text_colour = text.empty() ? ui.theme.muted : ui.theme.text;
    if (!overflows) {
        spec.text = text.empty() ? std::string(placeholder) : edit.shown();
        spec.text_colour = text_colour;
    } else {
        // The inner box draws the text in this case; leaving it here would draw it twice.
        spec.text.reset();
    }
    spec.flags |= POINTER | FOCUSABLE | CLIP;
    spec.cursor = TEXT_CURSOR;
    if (spec.role == NO_ROLE) spec.role = masked ? role::PASSWORD_INPUT : role::TEXT_INPUT;
    ui.open_as(id, std::move(spec));
    if (access::Node* node = a11y::node(ui, id)) {
        // The shown text, so a masked field reports bullets.
        node->value = edit.shown();
        if (!placeholder.empty()) node->placeholder = std::string(placeholder);
    }
    if (overflows) {
        BoxSpec inner;
        inner.flags = DETACHED;
        inner.offset = Point{padding - shift, 0};
        inner.width = Size::fixed(edit.label().width() + 1);
        inner.height = Size::fixed(laid->y1 - laid->y0);
        inner.text = edit.shown();
        inner.text_colour = text_colour;
        ui.leaf("text", std::move(inner));
    }
    // Marks stay inside the box.
    const auto mark = [&](Rect r, const Colour& colour, float radius) {
        if (laid) {
            r.x0 = std::max(r.x0, 0.0f);
            r.x1 = std::min(r.x1, box_width);
            if (!(r.x1 > r.x0)) return;
        }
        ui.mark(r, colour, radius);
    };

    if (signal.focused) {
        const float height = edit.label().height();
        // Centres the line in a fixed height: 26 with a label 16 high gives 5. Other heights start
        // at the top.
        const float oy = fixed ? (fixed_value - height) / 2 : 0.0f;
        const float left = padding - shift;
        if (!selection.empty()) {
            const std::size_t lo = std::min(selection.anchor.index, selection.focus.index);
            const std::size_t hi = std::max(selection.anchor.index, selection.focus.index);
            const Colour colour = ui.window_focused ? ui.theme.selection : ui.theme.shade;
            // Text of mixed direction can make one logical range several separate pieces, so each
            // gets its own mark.
            for (const auto& piece : edit.label().layout()->selection(lo, hi))
                mark(Rect{piece.x0 + left, oy, piece.x1 + left, oy + height}, colour, 0);
        } else if (ui.window_focused) {
            // The blink starts afresh when another field owned it, when the caret moved, or when
            // this caret wasn't drawn in the frame just before. A fresh start has t = 0, so the
            // caret shows at once and stays visible while typing.
            if (!ui.blink || ui.blink->owner != id || moved || ui.blink->frame + 1 != ui.frame)
                ui.blink = Blink{ui.now, id, ui.frame};
            else
                ui.blink->frame = ui.frame;
            const auto t = std::chrono::duration_cast<std::chrono::microseconds>(
                ui.now - ui.blink->start);
            const BlinkPhase phase = blink_phase(t);
            // Asks for a frame at the next change: at 600 ms that is 460 ms away. After 5 s there
            // is no next change, and an idle field stops asking.
            if (phase.next) ui.wake_after(*phase.next - t);
            const Colour colour = draw::edit::caret_color(
                ui.theme.contrast, draw::render::Rgb{background[0], background[1], background[2]},
                phase.visible ? 1.0f : 0.0f);
            // One unit wide and centred on the caret's position: with padding 8, no shift and the
            // caret at 0 it covers 7.5 to 8.5.
            mark(Rect{left + caret_x - 0.5f, oy, left + caret_x + 0.5f, oy + height}, colour,
                 0.5f);
        }
    }
    ui.pop();
    return signal;
}

}  // namespace ui::widgets

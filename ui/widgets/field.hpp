#pragma once

// The single-line text field. It edits the caller's string in place from the key and text events
// queued for its Id, keeps its caret and selection in the Id's state, paints the selection and
// a blinking caret on its box and publishes its text. It consumes no events: the caller reads
// Enter, Escape and the rest from the returned signal.
//
// Clusters (what Backspace removes, where a stored cursor may stand) and words come from ICU
// through the label's layout, never from bytes. A text longer than the box is shifted left so
// that the caret stays in view, and clipped to the box.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/edit/layout.hpp"
#include "draw/text/editable.hpp"
#include "ui/lib/ui.hpp"

namespace ui::widgets {

// The editing key of a window key: F6 and the other named keys beyond the editing set are Other.
draw::edit::Key edit_key(const Key& key);

// The caret's blink `t` after it last restarted: shown 530 ms, then hidden and shown 530 ms each,
// steady from 5 s on. `next` is when the visibility changes next (none once steady).
struct BlinkPhase {
    bool visible = true;
    std::optional<std::chrono::microseconds> next;
};
BlinkPhase blink_phase(std::chrono::microseconds t);

// One frame's shown text of a field, laid out, with the edits that keep text, shown text and
// layout in step. Offsets are into the shown text (three bytes per character when masked).
class FieldText {
  public:
    FieldText(Ui& ui, std::string& text, bool masked);

    const std::string& shown() const { return shown_; }
    const text::Label& label() const { return *label_; }
    const draw::text::EditableText& editable() const { return *editable_; }

    // A cursor at a stored offset, clamped to the text and moved back to a character boundary:
    // the caller may have changed the text under a stored selection.
    draw::edit::Cursor cursor(std::size_t offset, draw::edit::Affinity affinity) const;
    draw::edit::Selection selection(const draw::edit::Selection& stored) const;
    // The cursor under x (from the first character's left edge).
    draw::edit::Cursor hit(float x) const;

    // Replaces the selected range by `inserted` and returns the selection after it.
    draw::edit::Selection replace(const draw::edit::Selection& selection,
                                  std::string_view inserted);
    // One key press with the toolkit's modifier bits.
    draw::edit::Selection key(const draw::edit::Selection& selection, const Key& key,
                              std::uint32_t modifiers);

  private:
    void rebuild();
    std::size_t cluster_before(std::size_t offset) const;
    std::size_t cluster_after(std::size_t offset) const;

    Ui& ui_;
    std::string& text_;
    bool masked_;
    std::string shown_;
    text::SharedLabel label_;
    std::unique_ptr<draw::text::EditableText> editable_;
    std::vector<std::size_t> clusters_;  // grapheme starts of the shown text, and its end
};

// The field for `id`, editing `text`; `spec` gives its box (size, padding, colours, radius).
Signal field(Ui& ui, Id id, std::string& text, std::string_view placeholder, BoxSpec spec,
             bool masked);

}  // namespace ui::widgets

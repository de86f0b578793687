// Typing: keystrokes folding into one undo step while the caret moves with them, text replacing
// the selection one paragraph per line, and an input method's provisional text, shown laid out
// but kept out of the history until it is committed.

#include <algorithm>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/editor/editor.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::page::text::Paragraph;

// Puts the earlier position first for a selection made backwards. Each affinity moves along with
// its position.
Selection ordered(const Selection& s) {
    if (s.positions[1] < s.positions[0])
        return {{s.positions[1], s.positions[0]}, {s.affinities[1], s.affinities[0]}};
    return s;
}

// One paragraph per line, each one run in `format`; a trailing line feed ends in an empty line.
std::vector<Paragraph> lines_of(std::string_view text, const onestore::document::Format& format) {
    // "a\nb\n" gives "a", "b" and an empty paragraph; "" gives one empty paragraph, so the result
    // has at least one entry.
    std::vector<Paragraph> out;
    std::size_t from = 0;
    while (true) {
        const auto feed = text.find('\n', from);
        // On the last line `feed` is npos and the length runs past the end, which substr cuts to
        // what is left.
        out.push_back(Paragraph::create(std::string(text.substr(from, feed - from)), format));
        if (feed == std::string_view::npos) break;
        from = feed + 1;
    }
    return out;
}

}  // namespace

std::expected<void, EditorError> CanvasEditor::over_page(layout::TextEngine& engine,
                                                         const Again& again) {
    // Steps recorded after this mark are grouped, so removing the page's content and the repeated
    // action are undone together. The grouping also runs when `again` fails.
    const std::size_t mark = history.size();
    auto removed = remove_page(engine, true);
    std::expected<void, EditorError> out = removed;
    if (removed) out = again();
    (void)group(mark, true);
    return out;
}

// None means the selection crosses no table and the caller should carry on itself. Otherwise the
// selection is deleted, `again` runs on what remains, and the caller returns the result given
// here.
std::optional<std::expected<void, EditorError>> CanvasEditor::across_table(
    layout::TextEngine& engine, const Again& again) {
    const auto s = ordered(selection());
    const auto crosses =
        active_outline().document.crosses_table(s.positions[0].paragraph, s.positions[1].paragraph);
    if (!crosses) return std::unexpected(EditorError::of(crosses.error()));
    if (!*crosses) return std::nullopt;
    const std::size_t mark = history.size();
    auto out = delete_(engine, false);
    if (out) out = again();
    (void)group(mark, false);
    return out;
}

std::expected<void, EditorError> CanvasEditor::insert(layout::TextEngine& engine,
                                                      std::string_view text) {
    if (text.empty() || text.find('\n') != std::string_view::npos) return insert_text(engine, text);
    const auto& s = selection();
    // Provisional text isn't in the history, so the composition's start is the place to compare
    // with the caret the last keystroke left.
    const TextPosition at = composition ? composition->start : s.positions[1];
    const bool collapsed = composition.has_value() || s.positions[0] == s.positions[1];
    // Taking the mark ends the burst unless this keystroke succeeds and sets a new one.
    const auto taken = std::exchange(burst, std::nullopt);
    // A keystroke joins the last step only in the same outline, with the caret where that step
    // left it, no step added or undone since, and no format waiting for the next character.
    const bool joins = taken && taken->outline == active_outline().id && collapsed &&
                       taken->caret == at && taken->history == history.size() && !pending_format;
    // With five steps in the history, a joining keystroke sets the mark to 4, so the fifth step
    // and the new one are grouped. Otherwise the mark is 5 and the new step stands alone.
    const std::size_t mark = history.size() - (joins ? 1 : 0);
    auto typed_in = insert_text(engine, text);
    // Grouped before the error is looked at, so that steps a failed insertion left behind are
    // still gathered.
    const bool recorded = group(mark, false);
    if (!typed_in) return typed_in;
    if (recorded) burst = CaretMark{selection().positions[1], active_outline().id, history.size()};
    // A space or a tab after an address makes it a link, one undo step of its own; the caret
    // stands just after the typed character.
    if (text == " " || text == "\t") {
        const auto& now = selection();
        const auto caret = now.positions[1];
        // The offset passed on lies just before the typed character, where the address would end.
        // The burst keeps the history size from before the link, so if the link adds a step, the
        // next keystroke starts a new one.
        if (now.positions[0] == caret && caret.offset > 0)
            if (auto linked = link_typed_url(engine, caret.paragraph, caret.offset - 1); !linked)
                return linked;
    }
    // Markdown shortcuts run only with a theme's style sheet, which no setting gives yet.
    return {};
}

std::expected<void, EditorError> CanvasEditor::insert_text(layout::TextEngine& engine,
                                                           std::string_view text) {
    if (whole_kind() == WholeKind::Page)
        return over_page(engine, [&] { return insert_text(engine, text); });
    leave_link_code();
    // The format is taken at the earlier end of the selection, whichever way it was made.
    const auto start = ordered(selection()).positions[0];
    const auto format = typing_format(start.paragraph, start.offset);
    if (!format) return std::unexpected(EditorError::of(format.error()));
    return replace(engine, lines_of(text, *format));
}

// Shows `text` in place of the previous provisional text, or of the selection on the first call.
// The cursors count UTF-16 units from the start of `text`, a line feed being one unit.
std::expected<void, EditorError> CanvasEditor::compose(layout::TextEngine& engine, std::string text,
                                                       std::uint32_t cursor_start,
                                                       std::uint32_t cursor_end) {
    if (cursor_start > cursor_end) return edit_failure(EditKind::InvalidRange);
    if (whole_kind() == WholeKind::Page) {
        // Removing the page's content is recorded in the history at once, unlike the provisional
        // text that takes its place.
        const std::size_t mark = history.size();
        auto removed = remove_page(engine, true);
        (void)group(mark, true);
        if (!removed) return removed;
    }
    const Selection range =
        composition ? Selection{{composition->start, composition->end}, {}} : ordered(selection());
    const TextPosition from = range.positions[0];
    // The document positions of both cursors and of the text's end.
    std::optional<TextPosition> first;
    std::optional<TextPosition> second;
    TextPosition at = from;
    std::uint64_t units = 0;
    std::uint64_t offset = from.offset;
    // Called ahead of each character and once after the last. A cursor past the end, or between
    // the two units of a character above U+FFFF, matches no step and is refused below. For "a\nb"
    // composed at paragraph 2, offset 4, cursor 1 is paragraph 2, offset 5, and cursor 2 is
    // paragraph 3, offset 0.
    const auto mark_cursors = [&] {
        if (!first && units == cursor_start)
            first = TextPosition{at.paragraph, static_cast<std::uint32_t>(offset)};
        if (!second && units == cursor_end)
            second = TextPosition{at.paragraph, static_cast<std::uint32_t>(offset)};
    };
    for (std::size_t i = 0; i < text.size();) {
        mark_cursors();
        // Decoding moves `i` on, which is why the loop has no increment.
        const char32_t c = base::unicode::decode_utf8(text, i);
        const std::uint32_t width = c >= 0x10000 ? 2 : 1;
        units += width;
        if (c == U'\n') {
            ++at.paragraph;
            offset = 0;
        } else {
            offset += width;
        }
        // `offset` includes the text ahead of the composition on its first line. The check keeps
        // the casts to 32 bits in range.
        if (units > document::MAX_TEXT_UNITS || offset > document::MAX_TEXT_UNITS)
            return edit_failure(EditKind::TextTooLong);
    }
    mark_cursors();
    if (!first || !second) return edit_failure(EditKind::InvalidRange);
    const TextPosition text_end{at.paragraph, static_cast<std::uint32_t>(offset)};

    const auto format = typing_format(from.paragraph, from.offset);
    if (!format) return std::unexpected(EditorError::of(format.error()));
    auto edit = active_outline().document.replace(range.positions[0], range.positions[1],
                                                  lines_of(text, *format));
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    if (auto owned = own_lists(*edit); !owned) return owned;
    ASSIGN_OR_RETURN(auto change,
                     apply(engine, std::move(*edit), Selection{{*first, *second}, {}}, false));
    if (!composition) {
        composition = Composition{std::move(change), from, text_end};
        return {};
    }
    // The first change keeps what stood before the composition; of the newer one only the
    // paragraphs beyond the older provisional text are new to it.
    auto& old = composition->change;
    // The number of paragraphs the older provisional text filled. If that is 1 and the new change
    // saved 3, the first is provisional and dropped, and the other two are document text added to
    // the old change.
    const std::size_t produced = old.edit.end - old.edit.start;
    auto& saved = change.edit.paragraphs;
    if (saved.size() > produced)
        old.edit.paragraphs.insert(
            old.edit.paragraphs.end(),
            std::make_move_iterator(saved.begin() + static_cast<std::ptrdiff_t>(produced)),
            std::make_move_iterator(saved.end()));
    // The range must cover what the newest text fills, since that is what undoing has to replace.
    old.edit.start = change.edit.start;
    old.edit.end = change.edit.end;
    // Widths already saved are kept, as they date from before the composition; only tables touched
    // for the first time are added. Placements follow the same rule.
    for (auto& [id, widths] : change.edit.column_swaps)
        old.edit.column_swaps.try_emplace(id, widths);
    for (auto& placement : change.placements)
        if (std::ranges::find(old.placements, placement.id, &Placement::id) == old.placements.end())
            old.placements.push_back(placement);
    composition->end = text_end;
    return {};
}

std::expected<void, EditorError> CanvasEditor::commit_text(layout::TextEngine& engine,
                                                           std::string text) {
    if (!composition) return insert(engine, text);
    // Counted before `text` is moved away, and checked before the cast to 32 bits.
    const auto n = onestore::page::text::utf16_length(text);
    if (n > document::MAX_TEXT_UNITS) return edit_failure(EditKind::TextTooLong);
    const auto units = static_cast<std::uint32_t>(n);
    // Text of several lines becomes a step of its own and doesn't join the burst.
    if (text.find('\n') != std::string::npos) {
        auto composed = compose(engine, std::move(text), units, units);
        if (!composed) return composed;
        record_composition();
        return {};
    }
    // The same test as in `insert`, with the composition's start as the caret, so committed words
    // and plain keystrokes can share one undo step.
    const auto taken = std::exchange(burst, std::nullopt);
    const bool joins = taken && taken->outline == active_outline().id &&
                       taken->caret == composition->start && taken->history == history.size() &&
                       !pending_format;
    const std::size_t mark = history.size() - (joins ? 1 : 0);
    // Both cursors at the end leave a bare caret after the committed text.
    auto composed = compose(engine, std::move(text), units, units);
    if (!composed) {
        (void)group(mark, false);
        return composed;
    }
    // The composition must enter the history before the grouping, or there would be no new step to
    // join to the burst.
    record_composition();
    if (group(mark, false))
        burst = CaretMark{selection().positions[1], active_outline().id, history.size()};
    return {};
}

// Gives the outline and caret of a burst the next keystroke could still continue. A moved caret, a
// selection, another outline or a changed history size each yield none.
std::optional<std::pair<ExGuid, TextPosition>> CanvasEditor::typing() const {
    if (!burst || burst->outline != active_outline().id || burst->history != history.size())
        return std::nullopt;
    const auto& s = selection();
    if (s.positions[0] != burst->caret || s.positions[1] != burst->caret) return std::nullopt;
    return std::pair{burst->outline, burst->caret};
}

}  // namespace canvas::editor

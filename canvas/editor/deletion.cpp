// Backspace and Delete: a grapheme at a time (a surrogate pair, a letter with its marks and each
// letter of a ligature go whole), a selection, a paragraph break; Backspace at a list item's
// start takes its bullet first and then its indent.

#include <algorithm>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::page::PageParagraph;

struct Ends {
    TextPosition start;
    TextPosition end;
};

// A selection may run backwards, so its positions are sorted, by paragraph and then by offset.
Ends ends_of(const Selection& s) {
    return {std::min(s.positions[0], s.positions[1]), std::max(s.positions[0], s.positions[1])};
}

// The bytes of the grapheme before (or after) byte `at` of a laid-out text; none at its edge.
std::optional<std::pair<std::size_t, std::size_t>> grapheme_beside(const draw::text::Layout& laid,
                                                                   std::size_t at, bool before) {
    const auto text = laid.text();
    if (before ? at == 0 : at >= text.size()) return std::nullopt;
    // Going backwards, this may be the last byte of a longer character; the cluster and piece
    // containing it still give the whole grapheme.
    const std::size_t byte = before ? at - 1 : at;
    const auto cluster = laid.cluster_at_byte(byte);
    if (!cluster) return std::nullopt;
    // One cluster can hold several graphemes. For an "fi" ligature with the caret after it, byte 1
    // picks the piece [1, 2), so only the "i" goes.
    for (const auto& piece : laid.graphemes(*cluster))
        if (piece.start <= byte && byte < piece.end) return std::pair{piece.start, piece.end};
    return std::nullopt;
}

// Whether a paragraph stands indented in its container: under another, or deeper than the
// container's own paragraphs (the store keeps those one level below the outline).
bool indented(std::span<const PageParagraph> container, const PageParagraph& p) {
    if (p.parent) return true;
    // If no paragraph in the container lacks a parent, the base stays at the maximum and nothing
    // counts as deeper. With parentless levels 1, 2 and 1 the base is 1, so the second is
    // indented.
    std::uint32_t base = UINT32_MAX;
    for (const auto& q : container)
        if (!q.parent) base = std::min(base, q.level);
    return p.level > base;
}

}  // namespace

// The cases are tried in order: whole page, selected objects, undoing an automatic format, a
// selected range, one grapheme, and at a paragraph's edge the bullet, the indent and the paragraph
// break.
std::expected<void, EditorError> CanvasEditor::delete_(layout::TextEngine& engine, bool backward) {
    if (whole_kind() == WholeKind::Page) {
        const std::size_t mark = history.size();
        auto removed = remove_page(engine, false);
        (void)group(mark, true);
        return removed;
    }
    if (auto taken = take_objects(); !taken) return taken;
    const auto& s = selection();
    const bool collapsed = s.positions[0] == s.positions[1];
    if (backward && collapsed) {
        // The mark is used up by this Backspace whether or not it matches. Only when outline,
        // caret and history length are unchanged since it was set does Backspace undo the last
        // entry instead of deleting.
        const auto mark = std::exchange(autoformat, std::nullopt);
        if (mark && mark->outline == active_outline().id && mark->caret == s.positions[1] &&
            mark->history == history.size()) {
            RETURN_IF_ERROR(undo(engine));
            return {};
        }
    }
    const auto [start, end] = ends_of(s);
    if (!collapsed) return delete_range(engine, start, end);

    const TextPosition caret = s.positions[1];
    const auto& outline = active_outline();
    const auto& document = outline.document;
    const auto& paragraphs = outline.layout.paragraphs;
    const auto index = OutlineGeometry::layout_of(document, paragraphs, caret.paragraph);
    if (!index || document.paragraph(caret.paragraph) == nullptr)
        return edit_failure(EditKind::InvalidRange);
    const auto& laid = paragraphs[*index];
    // Offsets in the stored text and bytes in the laid-out text are different measures, so the
    // caret is converted for the grapheme search and the result converted back.
    const auto byte = visible_byte(laid, caret.offset);
    if (!byte) return std::unexpected(EditorError::of(byte.error()));
    std::optional<std::pair<std::size_t, std::size_t>> grapheme;
    if (laid.text_layout.layout)
        grapheme = grapheme_beside(*laid.text_layout.layout, *byte, backward);
    if (grapheme) {
        // Both affinities lean towards the grapheme: its first edge looks forward, its second
        // looks back.
        const auto from = stored_offset(laid, grapheme->first, TextAffinity::Downstream);
        if (!from) return std::unexpected(EditorError::of(from.error()));
        const auto to = stored_offset(laid, grapheme->second, TextAffinity::Upstream);
        if (!to) return std::unexpected(EditorError::of(to.error()));
        const TextPosition a{caret.paragraph, std::min(*from, *to)};
        const TextPosition b{caret.paragraph, std::max(*from, *to)};
        // Backspace goes through `typed`, so it can join the current burst; Delete is a change of
        // its own.
        return backward ? typed(engine, a, b) : delete_range(engine, a, b);
    }

    // Appends paragraph `second` to `first`. If the document finds that the two cannot be joined,
    // nothing changes and the call still succeeds.
    const auto join = [&](std::uint64_t first,
                          std::uint64_t second) -> std::expected<void, EditorError> {
        const auto entry = document.leaf(first);
        quillmere_invariant(entry.has_value(), "a shown paragraph is a leaf");
        const auto style = style_format(definitions, entry->paragraph->style);
        if (!style) return std::unexpected(EditorError::of(style.error()));
        auto edit = document.join(first, second, *style);
        if (!edit) return std::unexpected(EditorError::of(edit.error()));
        if (!*edit) return {};
        // The caret goes to the seam, which is the first paragraph's length before the commit:
        // joining "def" to "abc" puts it at offset 3.
        const auto length = onestore::page::text::utf16_length(document.paragraph(first)->text);
        return commit(
            engine, std::move(**edit),
            Selection::at({first, static_cast<std::uint32_t>(length)}, TextAffinity::Upstream));
    };
    if (backward) {
        const auto entry = document.leaf(caret.paragraph);
        quillmere_invariant(entry.has_value(), "the caret's paragraph is a leaf");
        const PageParagraph& p = *entry->paragraph;
        // The edit swaps the paragraph for a copy without its list and keeps the selection. The
        // next Backspace can then remove the indent, and a later one joins the paragraphs.
        if (!p.lists.empty()) {
            PageParagraph copy = p;
            copy.lists = {};
            return commit(
                engine,
                {entry->container, entry->position, entry->position + 1, {std::move(copy)}, {}}, s);
        }
        const auto container = document.nested_container(entry->container);
        if (!container) return std::unexpected(EditorError::of(container.error()));
        if (indented(container->paragraphs, p)) {
            RETURN_IF_ERROR(indent(engine, true));
            return {};
        }
        if (*index == 0) return {};
        // The neighbour is the previous paragraph in the layout, mapped back to its leaf index,
        // rather than simply the leaf index minus one.
        return join(OutlineGeometry::source_index(document, paragraphs, *index - 1),
                    caret.paragraph);
    }
    if (*index + 1 >= paragraphs.size()) return {};
    return join(caret.paragraph, OutlineGeometry::source_index(document, paragraphs, *index + 1));
}

// Replaces the range by one empty text, after which the rest of the end paragraph follows:
// deleting from "ab|cd" to "ef|gh" leaves "abgh". The replacement carries the format found at the
// start. An empty or reversed range does nothing.
std::expected<void, EditorError> CanvasEditor::delete_range(layout::TextEngine& engine,
                                                            TextPosition start, TextPosition end) {
    if (!(start < end)) return {};
    const auto& document = active_outline().document;
    const auto* text = document.paragraph(start.paragraph);
    quillmere_invariant(text != nullptr, "a deleted range starts on a leaf");
    const auto format = text->format_at(start.offset);
    if (!format) return std::unexpected(EditorError::of(format.error()));
    auto edit =
        document.replace(start, end, {onestore::page::text::Paragraph::create("", format->get())});
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    return commit(engine, std::move(*edit), Selection::at(start, TextAffinity::Upstream));
}

// Deletes a range as part of typing, so that keystrokes in a row share one history entry.
std::expected<void, EditorError> CanvasEditor::typed(layout::TextEngine& engine, TextPosition start,
                                                     TextPosition end) {
    const auto& s = selection();
    const bool collapsed = composition.has_value() || s.positions[0] == s.positions[1];
    // During a composition the caret stands after provisional text, so the burst is compared with
    // the place where that text starts.
    const TextPosition at = composition ? composition->start : s.positions[1];
    const auto taken = std::exchange(burst, std::nullopt);
    // A burst continues only in the same outline, at the caret it left, with no history entry
    // since and no format waiting. It is taken out first, so a failed deletion ends it.
    const bool joins = taken && taken->outline == active_outline().id && collapsed &&
                       taken->caret == at && taken->history == history.size() && !pending_format;
    // A joining deletion also covers the previous entry: with 5 entries the mark is 4, otherwise
    // 5.
    const std::size_t mark = history.size() - (joins ? 1 : 0);
    auto deleted = delete_range(engine, start, end);
    const bool recorded = group(mark, false);
    // The caret and history length after grouping are what the next keystroke must match.
    if (deleted && recorded)
        burst = CaretMark{selection().positions[1], active_outline().id, history.size()};
    return deleted;
}

// Deletes the selection if there is one, otherwise everything between the caret and the place
// `movement` leads to.
std::expected<void, EditorError> CanvasEditor::delete_to(layout::TextEngine& engine,
                                                         Movement movement) {
    if (whole_kind() == WholeKind::Page) return delete_(engine, false);
    record_composition();
    const auto& outline = active_outline();
    const Selection kept = outline.selection;
    const bool collapsed = kept.positions[0] == kept.positions[1];
    Selection range = kept;
    if (collapsed) {
        // The step is taken within the outline: deleting never reaches into another one.
        auto step = OutlineGeometry::navigate(outline.document, outline.layout, kept, movement,
                                              true, goal_x);
        if (!step) return std::unexpected(EditorError::of(step.error()));
        range = step->selection;
    }
    const auto [start, end] = ends_of(range);
    const TextPosition caret = kept.positions[1];
    // Only a backward step within the caret's paragraph counts as typing; a forward step, a
    // selection or a range over several paragraphs is deleted as a separate change.
    if (collapsed && end == caret && start.paragraph == caret.paragraph)
        return typed(engine, start, end);
    return delete_range(engine, start, end);
}

}  // namespace canvas::editor

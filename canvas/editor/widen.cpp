/*
 * Decides what a selection in one outline may be and what the next select-all press takes; nothing
 * here changes the outline. `widen` climbs a ladder: it tries the paragraph, then the ranges
 * enclosing it, then the whole outline or page, and returns the first step that really enlarges
 * the selection. `whole_kind` gives the rung already reached, in the form `widen` takes, so a
 * stale marker starts the ladder again from the text.
 */
#include "canvas/editor/widen.hpp"

#include <algorithm>
#include <vector>

#include "canvas/editor/geometry.hpp"
#include "onestore/page/text/fail.hpp"

namespace canvas::editor {

namespace {

using document::TextPosition;
using Kind = EditError::Kind;

using onestore::page::text::fail;

[[nodiscard]] std::expected<void, EditError> check_position(const TextOutline& outline,
                                                            const TextPosition& position) {
    const auto* text = outline.document.paragraph(position.paragraph);
    if (text == nullptr || !outline.visible_index(position.paragraph))
        return fail(Kind::InvalidRange);
    // A UTF-16 offset between the two halves of a surrogate pair names no character boundary.
    if (!onestore::page::text::Paragraph::byte_offset(text->text, position.offset))
        return fail(Kind::InvalidRange);
    return {};
}

// The earlier position goes first, so a widened selection runs forward even if the old one was
// made backwards.
Selection downstream(TextPosition start, TextPosition end) {
    return {{start, end}, {TextAffinity::Downstream, TextAffinity::Downstream}};
}

}  // namespace

std::expected<void, EditError> check_selection(const TextOutline& outline,
                                               const Selection& selection) {
    for (const auto& position : selection.positions) {
        if (auto checked = check_position(outline, position); !checked) return checked;
    }
    return {};
}

// Any mismatch drops the marker, so one caret move after select-all makes the next press start
// again at the paragraph.
std::optional<WholeKind> whole_kind(const std::optional<Whole>& marker, const TextOutline& active,
                                    bool composing) {
    if (!marker || composing || marker->outline != active.id ||
        marker->selection != active.selection)
        return std::nullopt;
    return marker->kind;
}

std::optional<TextPosition> end_of_range(const TextOutline& outline, std::uint64_t from,
                                         std::uint64_t to) {
    if (from >= to || outline.layout.paragraphs.empty()) return std::nullopt;
    // Walks backwards. The test comes before the decrement, so [2, 5) visits 4, 3, 2 and the
    // unsigned counter never passes below `from`.
    for (std::uint64_t leaf = to; leaf-- > from;) {
        if (!outline.visible_index(leaf)) continue;
        const auto* text = outline.document.paragraph(leaf);
        if (text == nullptr) continue;
        const auto units = onestore::page::text::utf16_length(text->text);
        // Offsets are 32-bit, so an overlong text ends the search with no answer; it does not fall
        // back to an earlier leaf.
        if (units > document::MAX_TEXT_UNITS) return std::nullopt;
        return TextPosition{leaf, static_cast<std::uint32_t>(units)};
    }
    return std::nullopt;
}

std::expected<Widening, EditError> widen(const TextOutline& active,
                                         std::optional<WholeKind> whole) {
    if (whole == WholeKind::Page) return Widening{};
    if (whole == WholeKind::Outline) return Widening{Widening::Kind::Page, {}};
    // The positions may stand in either order. Both names refer into `active`, which must outlive
    // them.
    const auto [start, end] =
        std::minmax(active.selection.positions[0], active.selection.positions[1]);
    const std::uint64_t leaf = start.paragraph;
    const auto index = active.visible_index(leaf);
    if (!index || active.layout.paragraphs.empty()) return fail(Kind::InvalidRange);
    // A step is taken when it reaches the selection's end and changes the selection.
    const auto grows = [&](TextPosition from, std::optional<TextPosition> to) {
        // With 3 to 7 selected in a text of 10 units, 0 to 10 counts as a step. Once 0 to 10 is
        // selected the same range no longer does, and the ladder moves on.
        return to && *to >= end && !(from == start && *to == end);
    };

    const TextPosition paragraph_start{leaf, 0};
    auto paragraph_end =
        OutlineGeometry::next_sibling_start(active.document, active.layout.paragraphs, *index);
    // Without a following sibling the step ends at the paragraph's own last unit; the range holds
    // just this one leaf.
    if (!paragraph_end) paragraph_end = end_of_range(active, leaf, leaf + 1);
    if (grows(paragraph_start, paragraph_end))
        return Widening{Widening::Kind::Select, downstream(paragraph_start, *paragraph_end)};

    std::vector<document::LeafRange> ranges;
    document::enclosing(active.document.nodes(), 0, leaf, ranges);
    // The ranges are tried in the order `enclosing` gave them and the first that grows wins, so
    // that order decides the size of each step.
    for (const auto& [from, to] : ranges) {
        if (from > leaf) continue;
        const TextPosition range_start{from, 0};
        const auto range_end = end_of_range(active, from, to);
        if (grows(range_start, range_end))
            return Widening{Widening::Kind::Select, downstream(range_start, *range_end)};
    }

    // Only an outline with `title` set selects its own text as a step before the page. The others
    // hand the whole outline to the caller, which also sets the marker.
    if (!active.title) return Widening{Widening::Kind::Outline, {}};
    const TextPosition title_start{0, 0};
    const auto title_end = end_of_range(active, 0, active.document.leaf_count());
    if (grows(title_start, title_end))
        return Widening{Widening::Kind::Select, downstream(title_start, *title_end)};
    return Widening{Widening::Kind::Page, {}};
}

}  // namespace canvas::editor

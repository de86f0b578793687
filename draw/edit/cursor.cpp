#include "draw/edit/cursor.hpp"

#include <cstddef>
#include <set>

#include "draw/edit/words.hpp"

namespace draw::edit {
namespace {

float middle(const render::Bounds& caret) {
    return (caret.y0 + caret.y1) / 2;
}

// The line whose vertical span holds the caret's middle; the nearest one when none does.
std::size_t line_of(const LaidOutText& text, Cursor cursor) {
    const auto lines = text.lines();
    if (lines.empty()) return 0;
    const float y = middle(text.caret(cursor));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (y < lines[i].bottom) return i;
    }
    return lines.size() - 1;
}

// The cluster a cursor belongs to by its affinity, else whichever lies beside it.
std::optional<ClusterInfo> attached(const Sides& sides, Cursor cursor) {
    for (const auto* side : {&sides.left, &sides.right}) {
        if (!*side) continue;
        const ByteRange& bytes = (*side)->bytes;
        if (cursor.affinity == Affinity::Downstream ? bytes.start == cursor.index
                                                    : bytes.end == cursor.index) {
            return *side;
        }
    }
    return sides.left ? sides.left : sides.right;
}

// The cluster beside the cursor whose bytes start (`starting`) or end at its index.
std::optional<ClusterInfo> beside(const Sides& sides, std::size_t index, bool starting) {
    for (const auto* side : {&sides.left, &sides.right}) {
        if (*side && (starting ? (*side)->bytes.start : (*side)->bytes.end) == index) return *side;
    }
    return std::nullopt;
}

std::optional<ClusterInfo> next_word(const LaidOutText& text, std::optional<ClusterInfo> from) {
    std::optional<ClusterInfo> word = from ? text.next_logical_word(*from) : std::nullopt;
    while (word && is_word_space(word->first)) word = text.next_logical_word(*word);
    return word;
}

std::optional<ClusterInfo> previous_word(const LaidOutText& text, std::optional<ClusterInfo> from) {
    std::optional<ClusterInfo> word = from ? text.previous_logical_word(*from) : std::nullopt;
    while (word && is_word_space(word->first)) word = text.previous_logical_word(*word);
    return word;
}

// Where word movement lands when visual movement has gone round in a circle: the start of the
// next (or previous) logical word that is not white space.
Cursor logical_word(const LaidOutText& text, Cursor cursor, bool backward) {
    const Sides sides = text.sides(cursor);
    const std::optional<ClusterInfo> here = attached(sides, cursor);
    const bool right_to_left = here && here->right_to_left;
    const bool forward = backward == right_to_left;
    if (forward) {
        const auto word = next_word(text, beside(sides, cursor.index, true));
        return word ? text.cursor_at(word->bytes.start, Affinity::Downstream)
                    : text.cursor_at(LaidOutText::END, Affinity::Upstream);
    }
    std::optional<ClusterInfo> word;
    if (const auto after = beside(sides, cursor.index, true)) {
        word = previous_word(text, after);
    } else if (const auto last = beside(sides, cursor.index, false)) {
        // At the end of the text the last cluster may itself start the word.
        word =
            last->word_boundary && !is_word_space(last->first) ? last : previous_word(text, last);
    }
    return text.cursor_at(word ? word->bytes.start : 0, Affinity::Downstream);
}

// Whether a caret with these neighbours is a word edge for a move in this direction.
bool stops(const ClusterInfo& left, const ClusterInfo& right, bool right_to_left, bool backward) {
    if (!right_to_left) {
        if (!right.word_boundary) return false;
        return backward ? !is_blank(right.first) : !is_blank(left.first);
    }
    if (!left.word_boundary) return false;
    if (!backward) return !is_blank(left.first);
    return is_blank(left.first) || (right.word_boundary && !is_blank(right.first));
}

}  // namespace

Cursor word_cursor(const LaidOutText& text, Cursor cursor, bool backward) {
    // Mixed-direction text can lead visual steps round in a circle; a cursor seen twice ends
    // the walk on logical words instead.
    std::set<Cursor> visited;
    Cursor at = cursor;
    for (;;) {
        if (!visited.insert(at).second) return logical_word(text, at, backward);
        const Cursor next = backward ? text.previous_visual(at) : text.next_visual(at);
        if (next == at) return at;
        at = next;
        const Sides sides = text.sides(at);
        if (!sides.left || !sides.right) return at;
        // The direction of the cluster just stepped over decides which neighbour is the word.
        const ClusterInfo& passed = backward ? *sides.right : *sides.left;
        if (stops(*sides.left, *sides.right, passed.right_to_left, backward)) return at;
    }
}

Selection step(const LaidOutText& text, const Selection& selection, Motion motion, bool extend) {
    const Cursor focus = selection.focus;
    Cursor target = focus;
    switch (motion) {
        case Motion::Left:
        case Motion::Right: {
            const bool left = motion == Motion::Left;
            if (!selection.empty() && !extend) {
                // Collapse to the end on that side of the screen.
                const std::size_t anchor_line = line_of(text, selection.anchor);
                const std::size_t focus_line = line_of(text, focus);
                bool anchor_first = anchor_line < focus_line;
                if (anchor_line == focus_line) {
                    anchor_first = text.caret(selection.anchor).x0 < text.caret(focus).x0;
                }
                return Selection::at(anchor_first == left ? selection.anchor : focus);
            }
            target = left ? text.previous_visual(focus) : text.next_visual(focus);
            break;
        }
        case Motion::WordLeft:
        case Motion::WordRight:
            target = word_cursor(text, focus, motion == Motion::WordLeft);
            break;
        case Motion::LineStart:
        case Motion::LineEnd: {
            const auto lines = text.lines();
            if (lines.empty()) {
                target = text.cursor_at(0, Affinity::Downstream);
                break;
            }
            const Line& line = lines[line_of(text, focus)];
            if (motion == Motion::LineStart || line.start == line.end) {
                // An empty line has no cluster to stand after; upstream would reach the line above.
                target = text.cursor_at(line.start, Affinity::Downstream);
            } else if (line.ends_with_break) {
                // Before the break, the line's last cluster, which stands at one end of the line
                // on screen whatever the directions of the text on it.
                const float y = (line.top + line.bottom) / 2;
                std::size_t before = line.start;
                for (const float x : {-1e30f, 1e30f}) {
                    const auto end = text.cluster_at(x, y);
                    if (end && end->bytes.end == line.end) before = end->bytes.start;
                }
                target = text.cursor_at(before, Affinity::Downstream);
            } else {
                target = text.cursor_at(line.end, Affinity::Upstream);
            }
            break;
        }
        case Motion::Up:
        case Motion::ParagraphUp:
        case Motion::Start:
            target = text.cursor_at(0, Affinity::Downstream);
            break;
        case Motion::Down:
        case Motion::ParagraphDown:
        case Motion::End:
            target = text.cursor_at(LaidOutText::END, Affinity::Upstream);
            break;
    }
    if (extend) return {selection.anchor, target, selection.anchor_range};
    return Selection::at(target);
}

Selection selection_at(const LaidOutText& text, Cursor hit, float x, std::uint8_t clicks) {
    if (clicks == 0) return Selection::at(hit);
    const Cursor end = text.cursor_at(LaidOutText::END, Affinity::Upstream);
    if (clicks >= 2) return {text.cursor_at(0, Affinity::Downstream), end, std::nullopt};

    const auto cluster = text.cluster_at(x, middle(text.caret(hit)));
    if (!cluster) return Selection::at(end);
    // A word runs from its start to the next word's start, so it takes its trailing white
    // space; a click on white space selects the word before it.
    std::optional<ClusterInfo> first = cluster;
    if (!cluster->word_boundary || is_word_space(cluster->first))
        first = previous_word(text, cluster);
    const auto next = next_word(text, first ? first : cluster);
    const Cursor anchor = text.cursor_at(first ? first->bytes.start : 0, Affinity::Downstream);
    // Both ends belong to the word's own clusters, whatever their direction.
    const Cursor focus = next ? text.cursor_at(next->bytes.start, Affinity::Upstream) : end;
    return {anchor, focus, ByteRange{anchor.index, focus.index}};
}

}  // namespace draw::edit

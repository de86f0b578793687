/*
 * Turns a shaped layout into caret stops. The constructor does all the work once: it splits
 * clusters into pieces, marks the pieces that start words, then walks each line from left to right
 * and records one gap per place a caret can stand. The queries then read these tables and change
 * nothing. Cursor queries go through gap(), which maps a cursor to an entry of gaps_, while point
 * and word queries search pieces_ by start offset and so need it sorted by text position.
 */
#include "draw/text/editable.hpp"

#include <algorithm>

#include "draw/edit/words.hpp"

namespace draw::text {

EditableText::EditableText(std::shared_ptr<const Layout> layout, std::vector<edit::Line> lines)
    : layout_(std::move(layout)), lines_(std::move(lines)) {
    const auto& shaped = layout_->lines();
    // A count that differs from the shaper's, as with the empty default, falls back to the
    // layout's own lines. Gaps store the shaper's line number and caret() uses it to index lines_,
    // so the two must agree.
    if (lines_.size() != shaped.size()) {
        lines_.clear();
        for (const auto& line : shaped)
            lines_.push_back({line.top, line.bottom, line.start, line.end, line.hard_break});
    }
    const auto& clusters = layout_->clusters();
    // The extra last entry lets first_piece[c + 1] close the range of the final cluster too.
    std::vector<std::uint32_t> first_piece(clusters.size() + 1);  // per cluster
    for (std::uint32_t c = 0; c < clusters.size(); ++c) {
        first_piece[c] = static_cast<std::uint32_t>(pieces_.size());
        const auto& k = clusters[c];
        if (!layout_->several_graphemes(c)) {
            pieces_.push_back({k.start, k.end, k.x, k.advance, k.right_to_left, k.hard_break});
            continue;
        }
        for (const auto& g : layout_->graphemes(c))
            pieces_.push_back({g.start, g.end, g.x, g.advance, k.right_to_left, k.hard_break});
    }
    first_piece[clusters.size()] = static_cast<std::uint32_t>(pieces_.size());
    const auto starts = edit::word_starts(layout_->text());
    word_start_.resize(pieces_.size());
    // The binary search relies on the word starts coming in ascending order.
    for (std::size_t i = 0; i < pieces_.size(); ++i)
        word_start_[i] = std::binary_search(starts.begin(), starts.end(), pieces_[i].start);

    const auto rtl = [&](std::uint32_t p) { return p != NONE && pieces_[p].right_to_left; };
    const auto ltr = [&](std::uint32_t p) { return p != NONE && !pieces_[p].right_to_left; };
    std::vector<std::uint32_t> order;
    for (std::uint32_t l = 0; l < shaped.size(); ++l) {
        // The line's pieces left to right.
        order.clear();
        for (const auto c : shaped[l].visual) {
            const auto first = first_piece[c];
            const auto last = first_piece[c + 1];
            // Pieces are stored in text order, so a right-to-left cluster is walked backwards to
            // get screen order: with first 4 and last 7 the loop yields 6, 5, 4.
            for (auto p = first; p < last; ++p)
                order.push_back(clusters[c].right_to_left ? last - 1 - (p - first) : p);
        }
        const auto count = order.size();
        // A line of n pieces has n + 1 candidate gaps. An empty line still gets one, with NONE on
        // both sides, so the caret can stand there.
        for (std::size_t g = 0; g <= count; ++g) {
            const std::uint32_t left = g == 0 ? NONE : order[g - 1];
            const std::uint32_t right = g == count ? NONE : order[g];
            // Nothing stands beyond a hard break on its own line.
            const auto is_break = [&](std::uint32_t p) {
                return p != NONE && pieces_[p].hard_break;
            };
            // The far side of a break is its right edge in left-to-right text and its left edge in
            // right-to-left text. That position belongs to the start of the next line.
            if ((right == NONE && is_break(left) && !rtl(left)) ||
                (left == NONE && is_break(right) && rtl(right)))
                continue;
            // A piece whose start touches the gap wins over one whose end does. With left-to-right
            // bytes 0-1 on the left and right-to-left bytes 1-3 on the right, neither start
            // touches, so the left piece's end gives index 1, Upstream. The initial value remains
            // for an empty line.
            edit::Cursor cursor{shaped[l].start, edit::Affinity::Downstream};
            if (ltr(right))
                cursor = {pieces_[right].start, edit::Affinity::Downstream};
            else if (rtl(left))
                cursor = {pieces_[left].start, edit::Affinity::Downstream};
            else if (ltr(left))
                cursor = {pieces_[left].end, edit::Affinity::Upstream};
            else if (rtl(right))
                cursor = {pieces_[right].end, edit::Affinity::Upstream};
            const float x = right != NONE  ? pieces_[right].x
                            : left != NONE ? pieces_[left].x + pieces_[left].advance
                                           : shaped[l].offset;
            gaps_.push_back({cursor, l, x, left, right});
        }
    }
}

edit::ClusterInfo EditableText::info(std::uint32_t piece) const {
    const auto& c = pieces_[piece];
    // The first character, decoded for the word rules.
    const std::string_view text = layout_->text();
    char32_t first = 0;
    if (c.start < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[c.start]);
        // The lead byte gives the number of continuation bytes, and the mask keeps its payload
        // bits. For E2 82 AC, extra is 2 and the mask 0x0F, so first goes 2, 130, 8364 (U+20AC).
        // The loop also stops at the end of the text.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        first = extra == 0 ? lead : char32_t(lead & (0x3F >> extra));
        for (int i = 1; i <= extra && c.start + i < text.size(); ++i)
            first = first << 6 | (static_cast<std::uint8_t>(text[c.start + i]) & 0x3F);
    }
    return {{c.start, c.end}, c.right_to_left, word_start_[piece] != 0, first};
}

std::optional<edit::ClusterInfo> EditableText::info_or_none(std::uint32_t piece) const {
    if (piece == NONE) return std::nullopt;
    return info(piece);
}

// The gap a cursor names: its own, else the one at the edge its affinity attaches it to, else
// any at its index.
std::size_t EditableText::gap(edit::Cursor cursor) const {
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        if (gaps_[i].cursor == cursor) return i;
    }
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        const Gap& g = gaps_[i];
        for (const std::uint32_t c : {g.left, g.right}) {
            if (c == NONE) continue;
            // True when the piece's start is the edge touching this gap: the left edge of a
            // left-to-right piece on the right, or the right edge of a right-to-left piece on the
            // left.
            const bool leading = (c == g.right) != pieces_[c].right_to_left;
            if (cursor.affinity == edit::Affinity::Downstream && leading &&
                pieces_[c].start == cursor.index)
                return i;
            if (cursor.affinity == edit::Affinity::Upstream && !leading &&
                pieces_[c].end == cursor.index)
                return i;
        }
    }
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        if (gaps_[i].cursor.index == cursor.index) return i;
    }
    // An index inside a piece matches no gap and lands on the first one. Callers check that gaps_
    // is not empty before they index with this result.
    return 0;
}

edit::Cursor EditableText::previous_visual(edit::Cursor cursor) const {
    if (gaps_.empty()) return cursor_at(0, edit::Affinity::Downstream);
    const std::size_t i = gap(cursor);
    // Gaps run line after line, so stepping left from a line's first gap reaches the last gap of
    // the line above. At the very first gap the cursor stays.
    return gaps_[i == 0 ? i : i - 1].cursor;
}

edit::Cursor EditableText::next_visual(edit::Cursor cursor) const {
    if (gaps_.empty()) return cursor_at(0, edit::Affinity::Downstream);
    const std::size_t i = gap(cursor);
    return gaps_[i + 1 == gaps_.size() ? i : i + 1].cursor;
}

edit::Cursor EditableText::cursor_at(std::size_t index, edit::Affinity affinity) const {
    const std::size_t length = layout_->text().size();
    index = std::min(index, length);
    // Nothing precedes index 0, so it can only attach forwards. The end of a last line with text
    // attaches back to that text; after a final break or on an empty last line the caller's
    // affinity stands.
    if (index == 0) affinity = edit::Affinity::Downstream;
    const auto& last = lines_.back();
    if (index == length && !last.ends_with_break && last.start != last.end)
        affinity = edit::Affinity::Upstream;
    return {index, affinity};
}

render::Bounds EditableText::caret(edit::Cursor cursor) const {
    if (gaps_.empty()) return {0, lines_.front().top, 1, lines_.front().bottom};
    const Gap& g = gaps_[gap(cursor)];
    return {g.x, lines_[g.line].top, g.x + 1, lines_[g.line].bottom};
}

edit::Sides EditableText::sides(edit::Cursor cursor) const {
    if (gaps_.empty()) return {};
    const Gap& g = gaps_[gap(cursor)];
    return {info_or_none(g.left), info_or_none(g.right)};
}

std::optional<edit::ClusterInfo> EditableText::cluster_at(float x, float y) const {
    // Only bottoms are compared, so a point above the text falls on the first line and one below
    // every bottom keeps the last line set here.
    std::uint32_t line = static_cast<std::uint32_t>(lines_.size() - 1);
    for (std::uint32_t i = 0; i < lines_.size(); ++i) {
        if (y < lines_[i].bottom) {
            line = i;
            break;
        }
    }
    const auto hit = layout_->cluster_at_point(line, x);
    if (!hit) return std::nullopt;
    // Steps back from the first piece starting after the hit to the last one starting at or before
    // it.
    const auto piece = std::ranges::upper_bound(pieces_, hit->start, {}, &Piece::start) - 1;
    return info(static_cast<std::uint32_t>(piece - pieces_.begin()));
}

std::optional<edit::ClusterInfo> EditableText::next_logical_word(
    const edit::ClusterInfo& cluster) const {
    // upper_bound skips the given cluster itself, so a cluster that starts a word does not find
    // itself again.
    auto at = std::ranges::upper_bound(pieces_, cluster.bytes.start, {}, &Piece::start);
    for (; at != pieces_.end(); ++at) {
        const auto index = static_cast<std::uint32_t>(at - pieces_.begin());
        if (word_start_[index]) return info(index);
    }
    return std::nullopt;
}

std::optional<edit::ClusterInfo> EditableText::previous_logical_word(
    const edit::ClusterInfo& cluster) const {
    // lower_bound lands on the given cluster and the loop steps back before testing, so here too
    // the cluster itself is left out.
    auto at = std::ranges::lower_bound(pieces_, cluster.bytes.start, {}, &Piece::start);
    while (at != pieces_.begin()) {
        --at;
        const auto index = static_cast<std::uint32_t>(at - pieces_.begin());
        if (word_start_[index]) return info(index);
    }
    return std::nullopt;
}

}  // namespace draw::text

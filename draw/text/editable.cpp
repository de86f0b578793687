#include "draw/text/editable.hpp"

#include <algorithm>

#include "draw/edit/words.hpp"

namespace draw::text {

EditableText::EditableText(std::shared_ptr<const Layout> layout, std::vector<edit::Line> lines)
    : layout_(std::move(layout)), lines_(std::move(lines)) {
    const auto& shaped = layout_->lines();
    if (lines_.size() != shaped.size()) {
        lines_.clear();
        for (const auto& line : shaped)
            lines_.push_back({line.top, line.bottom, line.start, line.end, line.hard_break});
    }
    const auto& clusters = layout_->clusters();
    const auto starts = edit::word_starts(layout_->text());
    word_start_.resize(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i)
        word_start_[i] = std::binary_search(starts.begin(), starts.end(), clusters[i].start);

    const auto rtl = [&](std::uint32_t c) { return c != NONE && clusters[c].right_to_left; };
    const auto ltr = [&](std::uint32_t c) { return c != NONE && !clusters[c].right_to_left; };
    for (std::uint32_t l = 0; l < shaped.size(); ++l) {
        const auto& order = shaped[l].visual;
        const auto count = order.size();
        for (std::size_t g = 0; g <= count; ++g) {
            const std::uint32_t left = g == 0 ? NONE : order[g - 1];
            const std::uint32_t right = g == count ? NONE : order[g];
            // Nothing stands beyond a hard break on its own line.
            const auto is_break = [&](std::uint32_t c) {
                return c != NONE && clusters[c].hard_break;
            };
            if ((right == NONE && is_break(left) && !rtl(left)) ||
                (left == NONE && is_break(right) && rtl(right)))
                continue;
            edit::Cursor cursor{shaped[l].start, edit::Affinity::Downstream};
            if (ltr(right))
                cursor = {clusters[right].start, edit::Affinity::Downstream};
            else if (rtl(left))
                cursor = {clusters[left].start, edit::Affinity::Downstream};
            else if (ltr(left))
                cursor = {clusters[left].end, edit::Affinity::Upstream};
            else if (rtl(right))
                cursor = {clusters[right].end, edit::Affinity::Upstream};
            const float x = right != NONE  ? clusters[right].x
                            : left != NONE ? clusters[left].x + clusters[left].advance
                                           : shaped[l].offset;
            gaps_.push_back({cursor, l, x, left, right});
        }
    }
}

edit::ClusterInfo EditableText::info(std::uint32_t cluster) const {
    const auto& c = layout_->clusters()[cluster];
    // The first character, decoded for the word rules.
    const std::string_view text = layout_->text();
    char32_t first = 0;
    if (c.start < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[c.start]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        first = extra == 0 ? lead : char32_t(lead & (0x3F >> extra));
        for (int i = 1; i <= extra && c.start + i < text.size(); ++i)
            first = first << 6 | (static_cast<std::uint8_t>(text[c.start + i]) & 0x3F);
    }
    return {{c.start, c.end}, c.right_to_left, word_start_[cluster] != 0, first};
}

std::optional<edit::ClusterInfo> EditableText::info_or_none(std::uint32_t cluster) const {
    if (cluster == NONE) return std::nullopt;
    return info(cluster);
}

// The gap a cursor names: its own, else the one at the edge its affinity attaches it to, else
// any at its index.
std::size_t EditableText::gap(edit::Cursor cursor) const {
    const auto& clusters = layout_->clusters();
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        if (gaps_[i].cursor == cursor) return i;
    }
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        const Gap& g = gaps_[i];
        for (const std::uint32_t c : {g.left, g.right}) {
            if (c == NONE) continue;
            const bool leading = (c == g.right) != clusters[c].right_to_left;
            if (cursor.affinity == edit::Affinity::Downstream && leading &&
                clusters[c].start == cursor.index)
                return i;
            if (cursor.affinity == edit::Affinity::Upstream && !leading &&
                clusters[c].end == cursor.index)
                return i;
        }
    }
    for (std::size_t i = 0; i < gaps_.size(); ++i) {
        if (gaps_[i].cursor.index == cursor.index) return i;
    }
    return 0;
}

edit::Cursor EditableText::previous_visual(edit::Cursor cursor) const {
    if (gaps_.empty()) return cursor_at(0, edit::Affinity::Downstream);
    const std::size_t i = gap(cursor);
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
    std::uint32_t line = static_cast<std::uint32_t>(lines_.size() - 1);
    for (std::uint32_t i = 0; i < lines_.size(); ++i) {
        if (y < lines_[i].bottom) {
            line = i;
            break;
        }
    }
    const auto hit = layout_->cluster_at_point(line, x);
    if (!hit) return std::nullopt;
    return info(hit->cluster);
}

std::optional<edit::ClusterInfo> EditableText::next_logical_word(
    const edit::ClusterInfo& cluster) const {
    const auto& clusters = layout_->clusters();
    auto at = std::ranges::upper_bound(clusters, cluster.bytes.start, {}, &TextCluster::start);
    for (; at != clusters.end(); ++at) {
        const auto index = static_cast<std::uint32_t>(at - clusters.begin());
        if (word_start_[index]) return info(index);
    }
    return std::nullopt;
}

std::optional<edit::ClusterInfo> EditableText::previous_logical_word(
    const edit::ClusterInfo& cluster) const {
    const auto& clusters = layout_->clusters();
    auto at = std::ranges::lower_bound(clusters, cluster.bytes.start, {}, &TextCluster::start);
    while (at != clusters.begin()) {
        --at;
        const auto index = static_cast<std::uint32_t>(at - clusters.begin());
        if (word_start_[index]) return info(index);
    }
    return std::nullopt;
}

}  // namespace draw::text

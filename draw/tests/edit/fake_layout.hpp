#pragma once

// A laid-out text for the editing tests: fixed-width clusters (one per character; "\r\n" and a
// letter with its combining marks are one each), a line per hard break, word flags from the real
// segmentation. The paragraph runs left to right or right to left; one byte range may run the
// other way, as a Hebrew name in English text does.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "draw/edit/layout.hpp"
#include "draw/edit/words.hpp"

namespace draw::edit::testing {

class FakeLayout : public LaidOutText {
  public:
    static constexpr float WIDTH = 10;
    static constexpr float HEIGHT = 20;

    FakeLayout(std::string text, bool right_to_left, ByteRange embedded = {})
        : text_(std::move(text)) {
        const auto starts = word_starts(text_);
        std::size_t at = 0;
        while (at < text_.size()) {
            const std::size_t start = at;
            const char32_t first = decode(at);
            if (first == U'\r' && at < text_.size() && text_[at] == '\n') ++at;
            while (at < text_.size()) {
                std::size_t peek = at;
                const char32_t next = decode(peek);
                if (next < 0x300 || next > 0x36F) break;
                at = peek;
            }
            const bool boundary = std::binary_search(starts.begin(), starts.end(), start);
            const bool other = start >= embedded.start && start < embedded.end;
            clusters_.push_back({{start, at}, right_to_left != other, boundary, first});
        }
        std::size_t line_start = 0;
        std::size_t first_cluster = 0;
        for (std::size_t i = 0; i <= clusters_.size(); ++i) {
            const bool last = i == clusters_.size();
            const bool brk = !last && (clusters_[i].first == U'\n' || clusters_[i].first == U'\r');
            if (!last && !brk) continue;
            const std::size_t end = last ? text_.size() : clusters_[i].bytes.end;
            const std::size_t n = last ? i : i + 1;
            const float top = HEIGHT * float(lines_.size());
            lines_.push_back({top, top + HEIGHT, line_start, end, brk});
            lay_out_line(lines_.size() - 1, first_cluster, n, right_to_left, brk);
            line_start = end;
            first_cluster = n;
        }
    }

    std::size_t size() const { return text_.size(); }

    Cursor previous_visual(Cursor cursor) const override {
        const std::size_t i = gap(cursor);
        return gaps_[i == 0 ? i : i - 1].cursor;
    }
    Cursor next_visual(Cursor cursor) const override {
        const std::size_t i = gap(cursor);
        return gaps_[i + 1 == gaps_.size() ? i : i + 1].cursor;
    }
    Cursor cursor_at(std::size_t index, Affinity affinity) const override {
        index = std::min(index, text_.size());
        // No cluster ends at the start, none starts at the end.
        if (index == 0) affinity = Affinity::Downstream;
        if (index == text_.size() && !lines_.back().ends_with_break &&
            lines_.back().start != lines_.back().end) {
            affinity = Affinity::Upstream;
        }
        return {index, affinity};
    }
    render::Bounds caret(Cursor cursor) const override {
        const Gap& g = gaps_[gap(cursor)];
        return {g.x, lines_[g.line].top, g.x + 1, lines_[g.line].bottom};
    }
    Sides sides(Cursor cursor) const override {
        const Gap& g = gaps_[gap(cursor)];
        return {cluster(g.left), cluster(g.right)};
    }
    std::optional<ClusterInfo> cluster_at(float x, float y) const override {
        const float row = std::floor(y / HEIGHT);
        const std::size_t l = std::size_t(std::clamp(row, 0.0f, float(lines_.size() - 1)));
        const std::vector<std::size_t>& order = visual_[l];
        if (order.empty()) return std::nullopt;
        const float slot = std::clamp(std::floor(x / WIDTH), 0.0f, float(order.size() - 1));
        return clusters_[order[std::size_t(slot)]];
    }
    std::optional<ClusterInfo> next_logical_word(const ClusterInfo& cluster) const override {
        for (const ClusterInfo& c : clusters_) {
            if (c.bytes.start > cluster.bytes.start && c.word_boundary) return c;
        }
        return std::nullopt;
    }
    std::optional<ClusterInfo> previous_logical_word(const ClusterInfo& cluster) const override {
        for (auto c = clusters_.rbegin(); c != clusters_.rend(); ++c) {
            if (c->bytes.start < cluster.bytes.start && c->word_boundary) return *c;
        }
        return std::nullopt;
    }
    std::span<const Line> lines() const override { return lines_; }

  private:
    static constexpr std::size_t NONE = std::size_t(-1);

    // A caret position between two clusters side by side on screen.
    struct Gap {
        Cursor cursor;
        std::size_t line;
        float x;
        std::size_t left;  // cluster numbers, or NONE
        std::size_t right;
    };

    char32_t decode(std::size_t& at) const {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        const unsigned char lead = byte(at);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        ++at;
        for (int i = 0; i < extra && at < text_.size(); ++i) c = (c << 6) | (byte(at++) & 0x3F);
        return c;
    }

    std::optional<ClusterInfo> cluster(std::size_t i) const {
        if (i == NONE) return std::nullopt;
        return clusters_[i];
    }

    // Clusters first..end of one line in screen order, and the caret gaps between them.
    void lay_out_line(std::size_t line, std::size_t first, std::size_t end, bool rtl, bool brk) {
        std::vector<std::size_t> order;
        for (std::size_t c = first; c < end; ++c) order.push_back(c);
        // Runs against the paragraph's direction read backwards; a right-to-left paragraph then
        // reads backwards as a whole.
        for (auto run = order.begin(); run != order.end();) {
            const auto stop = std::find_if(run, order.end(), [&](std::size_t c) {
                return clusters_[c].right_to_left != clusters_[*run].right_to_left;
            });
            if (clusters_[*run].right_to_left != rtl) std::reverse(run, stop);
            run = stop;
        }
        if (rtl) std::reverse(order.begin(), order.end());
        visual_.push_back(order);

        const std::size_t count = order.size();
        for (std::size_t g = 0; g <= count; ++g) {
            const std::size_t left = g == 0 ? NONE : order[g - 1];
            const std::size_t right = g == count ? NONE : order[g];
            // Nothing stands after a line break on its own line.
            const std::size_t beyond = rtl ? 0 : count;
            if (brk && g == beyond) continue;
            gaps_.push_back({edge(left, right, line), line, WIDTH * float(g), left, right});
        }
    }

    // The cursor of a gap: the leading edge of the cluster beside it when one starts there,
    // else the trailing edge of the one that ends there.
    Cursor edge(std::size_t left, std::size_t right, std::size_t line) const {
        const auto ltr = [&](std::size_t c) { return c != NONE && !clusters_[c].right_to_left; };
        const auto rtl = [&](std::size_t c) { return c != NONE && clusters_[c].right_to_left; };
        if (ltr(right)) return {clusters_[right].bytes.start, Affinity::Downstream};
        if (rtl(left)) return {clusters_[left].bytes.start, Affinity::Downstream};
        if (ltr(left)) return {clusters_[left].bytes.end, Affinity::Upstream};
        if (rtl(right)) return {clusters_[right].bytes.end, Affinity::Upstream};
        return {lines_[line].start, Affinity::Downstream};  // an empty line
    }

    // The gap a cursor names: its own, else the one at the edge its affinity attaches it to,
    // else any at its index.
    std::size_t gap(Cursor cursor) const {
        for (std::size_t i = 0; i < gaps_.size(); ++i) {
            if (gaps_[i].cursor == cursor) return i;
        }
        for (std::size_t i = 0; i < gaps_.size(); ++i) {
            const Gap& g = gaps_[i];
            for (const std::size_t c : {g.left, g.right}) {
                if (c == NONE) continue;
                const ClusterInfo& info = clusters_[c];
                const bool leading = (c == g.right) != info.right_to_left;
                if (cursor.affinity == Affinity::Downstream && leading &&
                    info.bytes.start == cursor.index) {
                    return i;
                }
                if (cursor.affinity == Affinity::Upstream && !leading &&
                    info.bytes.end == cursor.index) {
                    return i;
                }
            }
        }
        for (std::size_t i = 0; i < gaps_.size(); ++i) {
            if (gaps_[i].cursor.index == cursor.index) return i;
        }
        return 0;
    }

    std::string text_;
    std::vector<ClusterInfo> clusters_;
    std::vector<Line> lines_;
    std::vector<std::vector<std::size_t>> visual_;  // each line's clusters in screen order
    std::vector<Gap> gaps_;                         // lines in order, each left to right
};

}  // namespace draw::edit::testing

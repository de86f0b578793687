#pragma once

// A laid-out text for the editing tests: one direction for the whole text, fixed-width clusters
// (one per character, "\r\n" and a letter with its combining marks each one), a line per hard
// break, word flags from the real segmentation.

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

    FakeLayout(std::string text, bool right_to_left) : text_(std::move(text)), rtl_(right_to_left) {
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
            clusters_.push_back({{start, at}, rtl_, boundary, first});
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
            ranges_.push_back({first_cluster, n});
            line_start = end;
            first_cluster = n;
        }
        // Caret stops, left to right on each line, lines in order.
        for (std::size_t l = 0; l < lines_.size(); ++l) {
            std::vector<Cursor> stops;
            for (std::size_t c = ranges_[l].first; c < ranges_[l].second; ++c) {
                stops.push_back({clusters_[c].bytes.start, Affinity::Downstream});
            }
            if (!lines_[l].ends_with_break) {
                const bool blank_line = ranges_[l].first == ranges_[l].second;
                stops.push_back(
                    {lines_[l].end, blank_line ? Affinity::Downstream : Affinity::Upstream});
            }
            if (rtl_) std::reverse(stops.begin(), stops.end());
            visual_.insert(visual_.end(), stops.begin(), stops.end());
        }
    }

    std::size_t size() const { return text_.size(); }

    Cursor previous_visual(Cursor cursor) const override {
        const std::size_t i = stop(cursor);
        return i == 0 ? visual_[i] : visual_[i - 1];
    }
    Cursor next_visual(Cursor cursor) const override {
        const std::size_t i = stop(cursor);
        return i + 1 == visual_.size() ? visual_[i] : visual_[i + 1];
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
        const std::size_t l = line(cursor);
        const auto [first, end] = ranges_[l];
        std::size_t k = 0;
        while (first + k < end && clusters_[first + k].bytes.start < cursor.index) ++k;
        const std::size_t n = end - first;
        const float x = WIDTH * float(rtl_ ? n - k : k);
        return {x, lines_[l].top, x + 1, lines_[l].bottom};
    }
    Sides sides(Cursor cursor) const override {
        const auto [first, end] = ranges_[line(cursor)];
        std::optional<ClusterInfo> before, after;
        for (std::size_t c = first; c < end; ++c) {
            if (clusters_[c].bytes.end == cursor.index) before = clusters_[c];
            if (clusters_[c].bytes.start == cursor.index) after = clusters_[c];
        }
        return rtl_ ? Sides{after, before} : Sides{before, after};
    }
    std::optional<ClusterInfo> cluster_at(float x, float y) const override {
        const float row = std::floor(y / HEIGHT);
        const std::size_t l = std::size_t(std::clamp(row, 0.0f, float(lines_.size() - 1)));
        const auto [first, end] = ranges_[l];
        if (first == end) return std::nullopt;
        const std::size_t n = end - first;
        const std::size_t slot = std::size_t(std::clamp(std::floor(x / WIDTH), 0.0f, float(n - 1)));
        return clusters_[first + (rtl_ ? n - 1 - slot : slot)];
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
    char32_t decode(std::size_t& at) const {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        const unsigned char lead = byte(at);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        ++at;
        for (int i = 0; i < extra && at < text_.size(); ++i) c = (c << 6) | (byte(at++) & 0x3F);
        return c;
    }

    // The line a cursor's cluster lies on: the one ending at it when upstream.
    std::size_t line(Cursor cursor) const {
        const std::size_t probe = cursor.affinity == Affinity::Upstream && cursor.index > 0
                                      ? cursor.index - 1
                                      : cursor.index;
        for (std::size_t l = 0; l < lines_.size(); ++l) {
            if (probe < lines_[l].end) return l;
        }
        return lines_.size() - 1;
    }

    std::size_t stop(Cursor cursor) const {
        const auto exact = std::find(visual_.begin(), visual_.end(), cursor);
        if (exact != visual_.end()) return std::size_t(exact - visual_.begin());
        for (std::size_t i = 0; i < visual_.size(); ++i) {
            if (visual_[i].index == cursor.index) return i;
        }
        return 0;
    }

    std::string text_;
    bool rtl_;
    std::vector<ClusterInfo> clusters_;
    std::vector<Line> lines_;
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;  // clusters of each line
    std::vector<Cursor> visual_;
};

}  // namespace draw::edit::testing

#pragma once

// What the editing functions ask of a laid-out text: cursors, their visual neighbours and caret
// rectangles, the clusters around a cursor, the cluster at a point and the logical words. The text
// layout implements it; the editing functions only combine the answers.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "draw/render/geometry.hpp"

namespace draw::edit {

// Which cluster a cursor at a byte index belongs to: upstream, the one that ends there;
// downstream, the one that starts there. It tells the two carets of one index apart at a line
// wrap or a change of direction.
enum class Affinity : std::uint8_t { Upstream, Downstream };

struct Cursor {
    std::size_t index = 0;  // byte index into the text
    Affinity affinity = Affinity::Downstream;

    friend auto operator<=>(const Cursor&, const Cursor&) = default;
};

// Byte range [start, end) of the text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct Selection {
    Cursor anchor;
    Cursor focus;
    // A word selection keeps its word so that dragging from it extends by whole words.
    std::optional<ByteRange> anchor_range{};

    static Selection at(Cursor cursor) { return {cursor, cursor, std::nullopt}; }
    bool empty() const { return anchor.index == focus.index; }

    friend bool operator==(const Selection&, const Selection&) = default;
};

// One cluster of the laid-out text.
struct ClusterInfo {
    ByteRange bytes;  // its source text
    bool right_to_left = false;
    bool word_boundary = false;  // it starts a word segment of the text
    char32_t first = 0;          // its first character
};

// Visual sides of a cursor: the clusters drawn to its left and to its right on its line.
struct Sides {
    std::optional<ClusterInfo> left;
    std::optional<ClusterInfo> right;
};

struct Line {
    float top = 0;  // vertical span, points from the layout's origin
    float bottom = 0;
    std::size_t start = 0;  // bytes
    std::size_t end = 0;
    bool ends_with_break = false;
};

class LaidOutText {
  public:
    static constexpr std::size_t END = std::numeric_limits<std::size_t>::max();

    virtual ~LaidOutText() = default;

    // The cursor one visual position to the left or right; unchanged at the ends of the text.
    virtual Cursor previous_visual(Cursor cursor) const = 0;
    virtual Cursor next_visual(Cursor cursor) const = 0;
    // The cursor for a byte index; the end of the text for an index past it (such as `END`).
    virtual Cursor cursor_at(std::size_t index, Affinity affinity) const = 0;
    // The caret's rectangle at a cursor, in points.
    virtual render::Bounds caret(Cursor cursor) const = 0;
    virtual Sides sides(Cursor cursor) const = 0;
    // The cluster at a point, the nearest on the nearest line; none in an empty text.
    virtual std::optional<ClusterInfo> cluster_at(float x, float y) const = 0;
    // The next and previous clusters in text order that start a word segment.
    virtual std::optional<ClusterInfo> next_logical_word(const ClusterInfo& cluster) const = 0;
    virtual std::optional<ClusterInfo> previous_logical_word(const ClusterInfo& cluster) const = 0;
    virtual std::span<const Line> lines() const = 0;
};

}  // namespace draw::edit

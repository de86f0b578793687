#pragma once

// What changed between two frames drawn into one kept target: each frame's quads as marks (what
// they draw and the pixel box they can touch), and the smallest box outside which the two frames
// draw the same pixels. A frame redrawn inside that box over the last one equals it drawn whole.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "draw/render/frame.hpp"

namespace draw::render {

// One quad (six vertices) of a top-level batch: a hash of its vertices, batch kind, key and
// scissor, and the pixels it can touch (its vertices' box within the scissor).
struct Mark {
    std::uint64_t hash = 0;
    Scissor box;
    friend bool operator==(const Mark&, const Mark&) = default;
};

// A frame's marks, in drawing order; nothing when the frame cannot be compared (it composites
// groups, whose pixels the marks do not cover, or its batches are not whole triangles).
[[nodiscard]] std::optional<std::vector<Mark>> marks(std::span<const Vertex> vertices,
                                                     std::span<const Batch> batches,
                                                     std::span<const Group> groups,
                                                     std::array<std::uint32_t, 2> size);

// Appends the marks of `quads` (whole quads, six vertices each) drawn by a batch of `batch`'s kind,
// key and scissor: the marks `marks` finds for them in any batch that holds them. False, with
// nothing appended, when they are not whole quads.
bool append_marks(std::span<const Vertex> quads, const Batch& batch,
                  std::array<std::uint32_t, 2> size, std::vector<Mark>& out);

// At most this many boxes make a frame's changed part; more are joined.
inline constexpr std::size_t MAX_PARTS = 8;

// The boxes outside which frames `before` and `after` (of one size) draw the same pixels: those
// of the marks of either that the other lacks, and of those the other draws in another order,
// joined as `add_part` joins them. None when nothing changed.
std::vector<Scissor> damage(std::span<const Mark> before, std::span<const Mark> after);

// Adds `box` to `parts`, joining boxes whose join draws no more pixels than they do apart and,
// past `MAX_PARTS`, the two whose join adds the least area. Parts may overlap.
void add_part(std::vector<Scissor>& parts, const Scissor& box);

// `parts` joined for copying to the window, where each copy costs about as much as copying
// `per_copy` pixels more: the two whose joined box adds the fewest pixels join while that is at
// most `per_copy`. Every pixel of `parts` lies in the result; so may others, which a kept target
// holds as the window shows them.
std::vector<Scissor> copies(std::span<const Scissor> parts, std::uint64_t per_copy);

// Where `part` of a frame of `frame` size shows in a window of `window` size: frames are drawn
// from the window's bottom-left corner, so a frame of another height (drawn before a resize, or
// at a size of its own) sits that many rows lower or higher; what falls past the window's edges
// goes. Empty when none of it is on the window.
Scissor on_window(const Scissor& part, std::array<std::uint32_t, 2> frame,
                  std::array<std::uint32_t, 2> window);

// The pixels a quad of `batch` (vertices `quad`) can touch in a target of `size`.
Scissor quad_box(std::span<const Vertex> quad, const Scissor& scissor,
                 std::array<std::uint32_t, 2> size);

// What of `batches` draws inside each of `parts`: the runs of their quads that meet it, each
// scissored to it; one list for each part.
std::vector<std::vector<Batch>> cut(std::span<const Vertex> vertices,
                                    std::span<const Batch> batches,
                                    std::span<const Scissor> parts,
                                    std::array<std::uint32_t, 2> size);

// Whether `box` is empty, and the part of `a` inside `b`.
inline bool empty(const Scissor& box) { return box.width == 0 || box.height == 0; }
Scissor intersect(const Scissor& a, const Scissor& b);
Scissor unite(const Scissor& a, const Scissor& b);

}  // namespace draw::render

#pragma once

// The frame a renderer builds and a back end draws: one vertex list of a single format, the draw
// runs (batches) over it, and the groups composited through offscreen layers. Also the layer
// description the frame is built from.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "draw/render/geometry.hpp"
#include "draw/render/primitive.hpp"

namespace draw::render {

// 21 floats; the names are the shader's. `shape`, `stroke`, `clip` and `blur` are flat.
struct Vertex {
    std::array<float, 2> position{};  // clip space
    std::array<float, 2> uv{};
    Color color{};
    std::array<float, 2> local{};  // pixels from the shape's centre (or the segment's axis frame)
    std::array<float, 4> shape{};
    float stroke = 0;  // 0 none, positive solid, negative dashed
    std::array<float, 2> clip_local{};
    std::array<float, 3> clip{};  // half width, half height, radius; 0 without a clip
    float blur = 0;               // > 0 shadow deviation, -1 tapered capsule, 0 rounded rectangle

    friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 84, "a vertex is 21 consecutive floats");

// A renderer's vertex list. The vertices of its kept lists come first and stay where they are
// from frame to frame: vertices [0, kept) were in the list, the same, in every frame since they
// joined it, as long as `arena` stays the same (0: the list keeps nothing). A back end that holds
// the vertices of the last frame it drew needs only those past what it holds of them.
struct VertexList : std::vector<Vertex> {
    std::uint64_t arena = 0;
    std::size_t kept = 0;
};

// What a back end holds of the vertex lists it was given: the vertices of `arena` it holds, as
// they stand for as long as that arena lasts.
struct HeldVertices {
    std::uint64_t arena = 0;
    std::size_t count = 0;

    // The first of `size` vertices (of `arena`, with `kept` standing) that the back end must
    // write: the earlier ones it holds already. Then holds those that stand.
    std::size_t take(std::uint64_t list_arena, std::size_t kept, std::size_t size) {
        const std::size_t from =
            list_arena != 0 && list_arena == arena ? std::min({count, kept, size}) : 0;
        arena = list_arena;
        count = std::min(kept, size);
        return from;
    }
};

// At most this many vertices in one frame (88 MiB of them), a bound on one frame's memory. A real
// page of ink holds over 100,000; back ends whose indices are 16-bit widen them past
// `MAX_NARROW_VERTICES`.
inline constexpr std::uint32_t MAX_VERTICES = 1'048'576;
inline constexpr std::uint32_t MAX_NARROW_VERTICES = 65'536;

enum class BatchKind : std::uint64_t { Atlas = 0, Image = 1, Layer = 2, Erase = 3, Multiply = 4 };

// Pixels, origin top left.
struct Scissor {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Scissor&, const Scissor&) = default;
};

struct Batch {
    BatchKind kind = BatchKind::Atlas;
    // The image id for `Image`, the index into the groups for `Layer`; else ignored.
    std::uint64_t key = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;  // exclusive
    Scissor scissor;
    // The pixels its quads can touch, where the renderer knew them as it listed the batch (a
    // kept run's): what of a frame lies outside it needs none of its vertices.
    std::optional<Scissor> reach = std::nullopt;
    friend bool operator==(const Batch&, const Batch&) = default;
};

struct GroupStyle {
    float origin_x = 0;  // pixels
    float origin_y = 0;
    float opacity = 1;  // 0..1
    float tilt = 0;     // radians; 0 is flat
    friend bool operator==(const GroupStyle&, const GroupStyle&) = default;
};

// A closed group: the batches that draw its content into an offscreen layer.
struct Group {
    std::vector<Batch> batches;
    GroupStyle style;
    friend bool operator==(const Group&, const Group&) = default;
};

// A rounded clip in pixels.
struct RoundedClip {
    Bounds rect;
    float radius = 0;
    friend bool operator==(const RoundedClip&, const RoundedClip&) = default;
};

// What every primitive of a layer is drawn with. A point p lands on pixel p·scale + offset.
struct DrawState {
    std::optional<Rgb> paper;
    std::optional<RoundedClip> clip;
    std::uint32_t width = 0;  // target, pixels
    std::uint32_t height = 0;
    float scale = 1;  // pixels per point
    Point offset;     // pixels
    friend bool operator==(const DrawState&, const DrawState&) = default;
};

// Primitives a layer draws alike from frame to frame (one ink drawing, a toolbar group), drawn
// before the layer's primitive `at` (after all of them when `at` is their count). The list never
// changes while it is shared: the renderer keeps what it built of it, keyed by the list itself,
// and builds it again only when the layer is placed or clipped otherwise, or, for a list with
// texts, icons or paths, when the atlas they were put in is cleared or grown. No images: the
// image cache changes under them.
struct Kept {
    std::size_t at = 0;
    std::shared_ptr<const std::vector<Primitive>> primitives;
};

// One paint layer of a frame, filled by the toolkit. The toolkit sits above the renderer, so the
// renderer reads this description of its own.
struct Layer {
    std::vector<Primitive> primitives;
    Point offset;                   // pixels
    float scale = 1;                // pixels per point; finite and above 0
    std::optional<Bounds> scissor;  // pixels
    std::optional<RoundedClip> clip;
    std::optional<Rgb> paper;  // absent for toolkit layers
    std::optional<GroupStyle> group;
    // In the order of `at`.
    std::vector<Kept> kept;
};

}  // namespace draw::render

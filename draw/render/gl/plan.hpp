#pragma once

// How one pass of batches reaches a software rasteriser cheaply. Every quad of six vertices is
// shaded by the program of what it needs (a plain texture times colour for glyphs, images and
// solid quads; the rounded box, dashes, shadow or capsule only where its flat values ask for
// them; the layer's clip as a variant), and quads move into the latest earlier draw of the same
// program, texture, blend and scissor when no draw after that one touches their pixels. Only
// quads that cannot overlap change places, so the picture is the one the batches draw in order;
// the draws and their index list are what the driver receives. A large box's inner part is drawn
// apart from its rim, and what a later opaque quad covers is left out: parts of a quad differ
// only in their scissors, so each pixel is shaded by the same triangles as before, or not at all
// where nothing drawn shows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "draw/render/frame.hpp"

namespace draw::render::gl {

// The parts of the shading rule a program carries.
enum class Shading : std::uint8_t {
    Plain,    // texture × colour
    Rounded,  // the rounded box, its border and elliptic corners
    Dashed,   // the rounded box with a dashed border
    Shadow,
    Capsule,
    Solid,  // the colour alone, for quads of the atlas's white texel
    Whole,  // every branch, for a quad whose corners disagree on their flat values
};
inline constexpr std::size_t SHADINGS = 7;

struct Program {
    Shading shading = Shading::Plain;
    bool clip = false;  // the layer's rounded clip (always part of `Whole`)
    friend bool operator==(const Program&, const Program&) = default;
};
// Programs by number: shading·2 + clip.
inline constexpr std::size_t PROGRAMS = SHADINGS * 2;
inline std::size_t number(Program p) {
    return static_cast<std::size_t>(p.shading) * 2 + (p.clip ? 1 : 0);
}

// What the six vertices at `first` need of the shading rule, by the same tests the whole rule
// branches on.
Program program_of(std::span<const Vertex> quad);

struct Draw {
    Program program;
    BatchKind kind = BatchKind::Atlas;
    std::uint64_t key = 0;
    Scissor scissor;
    // Every pixel it draws is opaque colour over straight alpha: drawn by `Solid` without
    // blending, which gives the same bytes and spares the rasteriser the texel and what lies
    // below.
    bool opaque = false;
    std::uint32_t first_index = 0;  // into the plan's indices
    std::uint32_t index_count = 0;
    friend bool operator==(const Draw&, const Draw&) = default;
};

// The draws of one pass, in order, and the vertex indices they take: 16-bit while the frame's
// vertices fit them (half the bytes to the driver), else 32-bit in `wide_indices`.
struct Plan {
    std::vector<Draw> draws;
    std::vector<std::uint16_t> indices;
    std::vector<std::uint32_t> wide_indices;
    bool wide = false;

    std::size_t index_count() const { return wide ? wide_indices.size() : indices.size(); }
    std::uint32_t index(std::size_t i) const { return wide ? wide_indices[i] : indices[i]; }
};

// Whether the quad's every pixel is its colour, opaque: a solid quad of the atlas's white texel
// (at `white` in both uv coordinates) in opaque colour, unclipped.
bool opaque_quad(std::span<const Vertex> quad, BatchKind kind, float white);

// The pixels of a box quad (`Rounded`) whose shading rule gives a fixed answer: the part of the
// quad's pixels `within` where the box's coverage is whole, and `solid` (a fill: its colour
// there) or not (a border: nothing there). None where the quad is not an axis-aligned box or
// that part is small. A software rasteriser shades a box over every pixel, so a large one's inner
// part is drawn plainly (or not at all) and its rim alone by the box rule.
struct Inner {
    Scissor pixels;
    bool solid = false;
};
std::optional<Inner> inner_of(std::span<const Vertex> quad, const Scissor& within,
                              std::array<std::uint32_t, 2> size);

// Plans passes into a target of one size, keeping its scratch lists between passes.
class Planner {
  public:
    // `vertices` is the frame's whole list (at most MAX_VERTICES); batches index into it.
    // `white`: the uv of the atlas's white texel (none: no quad is known opaque).
    void plan(std::span<const Vertex> vertices, std::span<const Batch> batches,
              std::array<std::uint32_t, 2> size, Plan& out, float white = -1);

  private:
    struct Pending {
        Draw draw;
        // Vertex ranges [first, end), in drawing order.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        // Where its quads start in `placed_`.
        std::size_t placed_from = 0;
        // The least box of the pixels its quads reach; none while it has none.
        std::optional<Scissor> reach;
    };
    // The pixels each quad placed so far reaches, with its draw, in placing order.
    struct Placed {
        std::uint32_t draw = 0;
        Scissor pixels;
    };
    std::vector<Placed> placed_;
    std::vector<Pending> pending_;
    std::size_t used_ = 0;
    // The latest draw that touched each tile of the target, plus one (0: none yet).
    std::vector<std::uint32_t> tiles_;
    // The grid's shape and the tiles the last plan marked (x0, y0, x1, y1): a pass over a small
    // part of the target clears what it marked, not the whole grid.
    std::uint32_t tile_columns_ = 0;
    std::uint32_t tile_rows_ = 0;
    std::array<std::uint32_t, 4> marked_{};
    // The latest draw of each program, texture, blend and scissor.
    struct StateKey {
        std::size_t program = 0;
        BatchKind kind = BatchKind::Atlas;
        std::uint64_t key = 0;
        Scissor scissor;
        bool opaque = false;
        friend bool operator==(const StateKey&, const StateKey&) = default;
    };
    struct StateHash {
        std::size_t operator()(const StateKey& s) const;
    };
    std::unordered_map<StateKey, std::uint32_t, StateHash> latest_;
    // Pixels a quad (by its place in the drawing order) covers opaquely, and scratch lists of
    // the parts a quad is drawn in.
    struct Occluder {
        std::uint64_t order = 0;
        Scissor pixels;
    };
    std::vector<Occluder> occluders_;
    // By quad, in drawing order: its program and its box in target pixels.
    std::vector<Program> programs_;
    std::vector<std::array<double, 4>> bounds_;
    std::vector<Scissor> pieces_;
    std::vector<Scissor> rim_;
};

}  // namespace draw::render::gl

#pragma once

// SVG path data: the parser (every command; arcs and quadratics become cubics) and the
// rasteriser that fills or strokes a parsed path into an 8-bit coverage mask.
//
// Like SVG, a path with an error draws everything before the segment that holds the error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/render/soften.hpp"

namespace draw::render::path {

struct Vec {
    double x = 0;
    double y = 0;
    friend bool operator==(const Vec&, const Vec&) = default;
};

enum class Verb : std::uint8_t { Move, Line, Cubic, Close };

// Absolute coordinates. `Move` and `Line` use points[0]; `Cubic` the two control points and
// then its end; `Close` none.
struct Element {
    Verb verb = Verb::Move;
    std::array<Vec, 3> points{};
    friend bool operator==(const Element&, const Element&) = default;
};

struct Path {
    std::vector<Element> elements;
    // Byte offset of the first error in the data, when there is one.
    std::optional<std::size_t> error;
};

Path parse(std::string_view data);

// A whole-pixel rectangle: left, top inclusive; right, bottom exclusive.
struct PixelBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

enum class Paint : std::uint8_t { NonZero, EvenOdd, Stroke };

// How a path becomes pixels: each point p lands on p·scale + shift; a stroke is `width` pixels
// wide with round joins and caps (miter limit 4). Stroked, a moveto that nothing follows (a pen
// that touched the page once) is a round dot of the stroke's width; filled, it is nothing.
struct Pen {
    Paint paint = Paint::NonZero;
    double scale = 1;
    Vec shift;
    double width = 0;
};

// The pixels a painted path can touch; nothing when it touches none or its bounds are not finite.
std::optional<PixelBox> pixel_bounds(const Path& path, const Pen& pen);

// Paints the path into the pixels of `window`. An empty mask (width 0) when nothing is covered;
// nothing when the rasteriser cannot work (no memory, or coordinates beyond its range).
std::optional<Mask> rasterize(const Path& path, const Pen& pen, PixelBox window);

}  // namespace draw::render::path

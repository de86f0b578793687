#pragma once

// The small value types every drawing description shares: points, rectangles and colours.

#include <array>

namespace draw::render {

// Linear light, straight alpha: red, green, blue, alpha.
using Color = std::array<float, 4>;
// Linear light red, green, blue.
using Rgb = std::array<float, 3>;

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// x0, y0 top left; x1, y1 bottom right. Points or pixels, as the user says.
struct Bounds {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

}  // namespace draw::render

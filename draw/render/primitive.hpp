#pragma once

// What a frame is drawn from: the eleven kinds of drawing primitive. Coordinates are points;
// colours are linear light with straight alpha. A primitive owns no heap memory: path data, glyph
// sources, icon sources and images are borrowed for the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "draw/render/geometry.hpp"

namespace draw::render {

class RasterImage;
namespace text {
class Glyphs;
}

enum class PathMode : std::uint8_t { Fill = 0, Stroke = 1, Soft = 2, Erase = 3 };
enum class Border : std::uint8_t { Solid = 0, Dashed = 1, Fill = 2 };

struct Primitive {
    struct Text {
        const text::Glyphs* glyphs = nullptr;
        Point origin;
        // For runs without a colour of their own.
        Color color{};
        std::optional<Bounds> clip;
    };
    struct Icon {
        std::optional<Rgb> accent;
        std::optional<Rgb> highlight;
        std::optional<Rgb> badge;
        // SVG texts drawn in order; caches key them by content.
        std::span<const std::string_view> sources;
        Point position;  // top left
        Rgb current{};
        float opacity = 1;
        float size = 0;  // points, square
    };
    struct Path {
        PathMode mode = PathMode::Fill;
        // Stroke width for `Stroke`, blur radius for `Soft`; points.
        float width = 0;
        std::string_view data;  // SVG path syntax, in points
        Point position;
        Color top{};
        Color bottom{};
    };
    struct Rect {
        Bounds rect;
        Color color{};
    };
    struct RoundedRect {
        Border border = Border::Fill;
        float border_width = 0;
        Bounds rect;
        float rx = 0;
        float ry = 0;
        Color color{};
    };
    struct Gradient {
        Color top{};
        Color bottom{};
        Bounds rect;
        float rx = 0;
        float ry = 0;
    };
    struct Shadow {
        Bounds rect;
        Color color{};
        float corner = 0;
        float blur = 0;
    };
    struct Image {
        const RasterImage* image = nullptr;
        Bounds rect;
    };
    struct Line {
        Point from;
        Point to;
        float width = 0;
        Color color{};
        bool round = false;
    };
    struct Taper {
        Point from;
        Point to;
        float start_width = 0;
        float end_width = 0;
        Color color{};
        // The window renderer draws round ends whatever this holds; the PDF writer honours it.
        bool round = true;
    };
    struct Highlight {
        Color color{};
        Point from;
        Point to;
        float width = 0;
    };

    using Variant = std::variant<Text, Icon, Path, Rect, RoundedRect, Gradient, Shadow, Image, Line,
                                 Taper, Highlight>;
    Variant value;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, Primitive>)Primitive(T&& kind)
        : value(std::forward<T>(kind)) {}  // NOLINT: implicit by design
};

}  // namespace draw::render

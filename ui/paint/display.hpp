#pragma once

// The toolkit's display list: painting turns the laid-out boxes into a flat list of plain entries
// that own or share what they show, so a list stays valid after its frame's boxes are gone. The
// painter groups the entries into layers, one per change of clip, rounded clip or transform, and
// hands each to the renderer as primitives.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "draw/render/frame.hpp"
#include "draw/render/geometry.hpp"
#include "draw/render/primitive.hpp"
#include "ui/lib/id.hpp"
#include "ui/text/label.hpp"
#include "ui/theme/theme.hpp"

namespace draw::render {
class RasterImage;
}

namespace ui {

using Colour = draw::render::Color;
using Rect = draw::render::Bounds;
using Point = draw::render::Point;

// The transform a popup is painted with while it opens: a point p maps to
// (p − origin) × scale + origin; opacity multiplies the layer.
struct Transform {
    float origin_x = 0;
    float origin_y = 0;
    float scale = 1;
    float offset = 0;  // a fraction of the popup's height, downwards
    float opacity = 1;
    friend bool operator==(const Transform&, const Transform&) = default;
};

// Encoded image bytes, shared, with the two words painting passes on.
struct SharedImage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint64_t words[2]{};
    friend bool operator==(const SharedImage& a, const SharedImage& b) {
        return a.bytes == b.bytes && a.words[0] == b.words[0] && a.words[1] == b.words[1];
    }
};

enum class PathMode : std::uint32_t { Fill = 0, Stroke = 1, Blur = 2, Erase = 3 };

struct KeptPaint;

struct RoundedRect {
    Rect rect{};
    float radius = 0;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

struct Display {
    struct Clip {
        std::optional<Rect> rect;
        friend bool operator==(const Clip&, const Clip&) = default;
    };
    struct RoundClip {
        std::optional<RoundedRect> clip;
        friend bool operator==(const RoundClip&, const RoundClip&) = default;
    };
    struct Transform {
        std::optional<ui::Transform> transform;
        friend bool operator==(const Transform&, const Transform&) = default;
    };
    struct Rect {
        ui::Rect rect{};
        Colour fill{};
        float radius = 0;
        std::optional<Colour> gradient_end;
        std::optional<Colour> border;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Line {
        Point from{};
        Point to{};
        Colour colour{};
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Image {
        ui::Rect rect{};
        SharedImage image;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Path {
        Point origin{};
        Colour a{};
        Colour b{};
        PathMode mode = PathMode::Fill;
        float width = 0;
        std::string path;  // SVG path data relative to the origin
        friend bool operator==(const Path&, const Path&) = default;
    };
    struct Shadow {
        float radius = 0;
        float blur = 0;
        ui::Rect rect{};
        Colour colour{};
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    struct Icon {
        Point at{};
        Colour colour{};
        std::shared_ptr<const std::vector<std::string>> icon;  // SVG documents
        friend bool operator==(const Icon& a, const Icon& b) {
            return a.at == b.at && a.colour == b.colour &&
                   (a.icon == b.icon || (a.icon && b.icon && *a.icon == *b.icon));
        }
    };
    struct Text {
        Point at{};
        ui::Rect clip{};
        Colour colour{};
        text::SharedLabel label;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Embed {
        Id id{};
        ui::Rect rect{};
        friend bool operator==(const Embed&, const Embed&) = default;
    };
    // What a run of boxes painted in an earlier frame, painted again as it was: the renderer
    // keeps its vertices while it is placed alike.
    struct Kept {
        std::shared_ptr<const KeptPaint> paint;
        friend bool operator==(const Kept& a, const Kept& b);
    };

    // Tags 0 to 11, in this order.
    std::variant<Clip, RoundClip, Transform, Rect, Line, Image, Path, Shadow, Icon, Text, Embed,
                 Kept>
        kind;

    Display clone() const { return *this; }
    friend bool operator==(const Display&, const Display&) = default;
};

// Painted entries taken again whole: no rounded clip, transform, embedded surface or image among
// them. Split where a clip changes: each piece's primitives are drawn under its clip (or, for
// the first, the clip they are painted in). The primitives borrow labels and icon texts from
// the entries, and `icon_sources`.
struct KeptPaint {
    struct Piece {
        std::optional<std::optional<Rect>> clip;
        std::vector<draw::render::Primitive> primitives;
    };
    std::vector<Display> entries;
    std::vector<Piece> pieces;
    std::vector<std::vector<std::string_view>> icon_sources;
};

inline bool operator==(const Display::Kept& a, const Display::Kept& b) {
    return a.paint == b.paint || (a.paint && b.paint && a.paint->entries == b.paint->entries);
}

// `list` with every kept entry replaced by the entries it stands for: what a frame shows.
std::vector<Display> flattened(std::span<const Display> list);

// One run of primitives under one state, or the hole an embedded surface is composited into.
// The primitives borrow path text, labels and icon texts from the display list they came from.
struct Layer {
    std::vector<draw::render::Primitive> primitives;
    std::optional<RoundedRect> round_clip;
    std::optional<Transform> transform;
    std::optional<Rect> clip;
    std::optional<std::pair<Id, Rect>> embed;  // set for a hole, with no primitives
    // The icon texts the icon primitives point into.
    std::vector<std::vector<std::string_view>> icon_sources;
    // Kept entries, each drawn before the primitive `at`; their lists live in their `KeptPaint`.
    std::vector<draw::render::Kept> kept;
};

class Primitives {
  public:
    // Groups a display list into layers; hairlines are one device pixel at `scale`. Images are
    // drawn through `images` (decoded and cached by the caller); without one they are left out.
    using Images = std::function<const draw::render::RasterImage*(const SharedImage&)>;
    static std::vector<Layer> build(std::span<const Display> list, float scale,
                                    const theme::IconPalette& palette, const Images& images = {});
    // The same into `layers`, whose earlier layers lend their storage to the new ones: a
    // window's layers hold thousands of primitives, grown again each frame otherwise.
    static void build_into(std::vector<Layer>& layers, std::span<const Display> list, float scale,
                           const theme::IconPalette& palette, const Images& images = {});
    // The renderer's description of a layer: clips and transform in device pixels.
    static draw::render::Layer layer(const Layer& layer, float scale);
    // `entries` moved into a paint of their own with their primitives; none, leaving them
    // alone, when one of them cannot be kept (a rounded clip, a transform, an embedded surface,
    // an image, or a kept entry).
    static std::shared_ptr<KeptPaint> keep(std::span<Display> entries, float scale,
                                           const theme::IconPalette& palette);
};

// One corner of a polygon with rounded vertices: the arc from `start` to `end` as a cubic.
struct Corner {
    Point vertex{};
    Point start{};
    Point end{};
    Point control1{};
    Point control2{};
    bool convex = false;

    // `vertices` are (x, y, radius) of a closed polygon; `index` is below their count.
    static Corner create(std::span<const std::array<float, 3>> vertices, std::size_t index);
};

// The SVG path of a box shape from its top-left corner: a rounded rectangle, or (open) a tab
// whose right edge leans outwards.
std::string outline(bool open, float slant, Point size, float radius);

// A float in the fewest digits that read back as the same float, never with an exponent.
void append_number(std::string& out, float value);

}  // namespace ui

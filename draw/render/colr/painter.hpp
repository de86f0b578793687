#pragma once

// The painter of COLR version-1 colour glyphs: what a paint graph's operations do to three stacks
// (transforms, clips, layers) over a floating-point image of one glyph, and the conversion of
// that image to straight-alpha RGBA8. A font reader walks the graph and calls these operations in
// order; any sink (the glyph atlas, a PDF image) takes the bytes.
//
// Colours are the sRGB-encoded values CPAL stores, blended as they are: COLR is defined so.
// Layers hold premultiplied colours; clips one coverage float a pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "draw/render/geometry.hpp"

namespace draw::render::colr {

// Red, green, blue, alpha.
using Colour = std::array<float, 4>;

// A point of design or pixel space.
using Vec = Point;

// (x, y) → (xx·x + xy·y + dx, yx·x + yy·y + dy).
struct Transform {
    float xx = 1;
    float yx = 0;
    float xy = 0;
    float yy = 1;
    float dx = 0;
    float dy = 0;

    Vec apply(Vec p) const { return {xx * p.x + xy * p.y + dx, yx * p.x + yy * p.y + dy}; }
    // This transform after `t`: t is applied first.
    Transform then_after(const Transform& t) const;
    // The all-zero transform when this one is (nearly) singular.
    Transform inverse() const;
    friend bool operator==(const Transform&, const Transform&) = default;
};

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// Points in pixel space: `Move` and `Line` use the first, `Quad` a control and its end, `Cubic`
// two controls and its end.
struct PathCommand {
    Verb verb = Verb::Move;
    std::array<Vec, 3> points{};
    friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

// A path under construction: every point passes through the transform it was made with.
class Pen {
  public:
    explicit Pen(const Transform& transform) : transform_(transform) {}
    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close();
    const std::vector<PathCommand>& commands() const { return commands_; }

  private:
    Transform transform_;
    std::vector<PathCommand> commands_;
};

// Draws a glyph's outline (unhinted, in font units, at the painter's variation) into a pen; a
// glyph without an outline draws nothing.
class Outlines {
  public:
    virtual ~Outlines() = default;
    virtual void outline(std::uint32_t glyph, Pen& pen) = 0;
};

// The text foreground's palette index: opaque black here.
inline constexpr std::uint16_t FOREGROUND = 0xFFFF;

struct ColourStop {
    float offset = 0;
    std::uint16_t palette_index = 0;
    float alpha = 1;
};

// Extend modes: 0 pad, 1 repeat, 2 reflect; any other value pads.
struct Solid {
    std::uint16_t palette_index = 0;
    float alpha = 1;
};
struct Linear {
    Vec p0;
    Vec p1;
    std::vector<ColourStop> stops;
    std::uint8_t extend = 0;
};
struct Radial {
    Vec c0;
    float r0 = 0;
    Vec c1;
    float r1 = 0;
    std::vector<ColourStop> stops;
    std::uint8_t extend = 0;
};
// Angles in degrees, counter-clockwise from design space's positive x axis.
struct Sweep {
    Vec centre;
    float start_angle = 0;
    float end_angle = 0;
    std::vector<ColourStop> stops;
    std::uint8_t extend = 0;
};
using Brush = std::variant<Solid, Linear, Radial, Sweep>;

// A palette entry (or the foreground, or nothing past the palette) at an alpha, premultiplied.
Colour palette_colour(std::span<const Colour> palette, std::uint16_t index, float alpha);

// A gradient ready for evaluation: premultiplied stops sorted by offset.
class Shade {
  public:
    struct Stop {
        float offset = 0;
        Colour colour{};
    };
    static Shade create(std::span<const Colour> palette, std::span<const ColourStop> stops,
                        std::uint8_t extend);

    // The colour at gradient position t, extended; transparent without stops.
    Colour at(float t) const;
    const std::vector<Stop>& stops() const { return stops_; }

  private:
    std::vector<Stop> stops_;
    std::uint8_t extend_ = 0;
};

// Composite modes of COLR version 1: 0 Clear .. 27 HSL Luminosity.
enum class Mode : std::uint8_t {
    Clear = 0,
    Src = 1,
    Dest = 2,
    SrcOver = 3,
    DestOver = 4,
    SrcIn = 5,
    DestIn = 6,
    SrcOut = 7,
    DestOut = 8,
    SrcAtop = 9,
    DestAtop = 10,
    Xor = 11,
    Plus = 12,
    Screen = 13,
    Overlay = 14,
    Darken = 15,
    Lighten = 16,
    ColorDodge = 17,
    ColorBurn = 18,
    HardLight = 19,
    SoftLight = 20,
    Difference = 21,
    Exclusion = 22,
    Multiply = 23,
    HslHue = 24,
    HslSaturation = 25,
    HslColor = 26,
    HslLuminosity = 27,
};

// One source pixel `s` composited onto backdrop `d` (premultiplied) with a mode.
Colour composite(Mode mode, const Colour& s, const Colour& d);

// The separable blend function of modes 13 to 23 on one un-premultiplied channel.
float blend(Mode mode, float cs, float cb);

// The work one glyph may cost: the planes it holds at once, and the pixels its operations
// visit. Past either the painter fails and the glyph takes the ordinary route.
inline constexpr std::size_t MAX_PLANE_BYTES = 268'435'456;     // 256 MiB
inline constexpr std::uint64_t MAX_PIXEL_WORK = 1'073'741'824;  // 2^30 pixel steps

class Painter {
  public:
    Painter(std::vector<Colour> palette, const Transform& pixel, std::uint32_t width,
            std::uint32_t height, Outlines& font);

    void push_transform(const Transform& t);
    void pop_transform();
    void push_clip_glyph(std::uint32_t glyph);
    // x min, y min, x max, y max in design space.
    void push_clip_box(float x_min, float y_min, float x_max, float y_max);
    void pop_clip();
    void fill(const Brush& brush);
    void fill_glyph(std::uint32_t glyph, const std::optional<Transform>& brush_transform,
                    const Brush& brush);
    void push_layer(Mode mode);
    void pop_layer();
    // The mode is not consulted: the layer's own, recorded when it was pushed, is used.
    void pop_layer_with_mode(Mode mode);
    // Rasterises the path (pixel space, non-zero winding) and pushes its intersection with the
    // current clip.
    void clip(const std::vector<PathCommand>& path);

    // A plane past the memory bound, the work budget spent or the rasteriser refusing a path.
    bool failed() const { return failed_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const Transform& transform() const { return transforms_.back(); }
    std::size_t depth_of_layers() const { return layers_.size(); }
    std::size_t depth_of_clips() const { return clips_.size(); }
    std::size_t depth_of_transforms() const { return transforms_.size(); }
    // The top layer's premultiplied pixels.
    std::span<const Colour> pixels() const { return layers_.back().plane; }

    // The top layer as straight-alpha RGBA8, rows top-down.
    std::vector<std::uint8_t> bytes() const;

  private:
    struct Layer {
        std::vector<Colour> plane;
        Mode mode = Mode::SrcOver;
    };

    // A new plane's entries, or none (and the painter failed) past the memory bound.
    std::size_t plane_entries(std::size_t bytes_per_entry);
    bool spend(std::size_t pixels);
    void release(std::size_t bytes);

    std::vector<Colour> palette_;
    std::vector<Transform> transforms_;
    std::vector<std::vector<float>> clips_;
    std::vector<Layer> layers_;
    Outlines& font_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t plane_bytes_ = 0;
    std::uint64_t work_ = 0;
    bool failed_ = false;
};

}  // namespace draw::render::colr

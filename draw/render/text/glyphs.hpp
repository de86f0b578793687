#pragma once

// The glyph-run interface: how text reaches the renderer and the PDF writer. A text layout or a
// toolkit label implements `Glyphs`; everything a run holds is borrowed for the callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "draw/render/geometry.hpp"

namespace draw::render::text {

// Font file bytes shared between runs, with the process-wide id the atlas keys glyphs by.
struct FontBlob {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint64_t id = 0;
};

struct Glyph {
    std::uint32_t id = 0;
    float x = 0;  // points from the text origin; y is the baseline
    float y = 0;
};

// An underline or strike line, drawn after the run's glyphs.
struct Decoration {
    std::optional<Color> color;
    float x = 0;  // points from the text origin
    float y = 0;
    float width = 0;
    float thickness = 0;
};

// Which bytes of the run's text a group of consecutive glyphs stands for.
struct Cluster {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t glyphs = 0;
};

// Positioned glyphs of one font at one size.
struct GlyphRun {
    std::optional<float> synthetic_oblique;  // degrees
    FontBlob font;
    std::span<const std::int16_t> coordinates;  // normalised variation coordinates, 2.14
    std::span<const Glyph> glyphs;
    std::span<const Decoration> decorations;
    std::string_view text;
    std::span<const Cluster> clusters;
    float line_top = 0;  // points from the origin
    float line_height = 0;
    std::optional<Color> color;  // else the text primitive's
    std::optional<Rgb> background;
    std::uint32_t font_index = 0;
    float font_size = 0;  // points
    bool synthetic_bold = false;
    // Where `text` starts in its paragraph's text, and whether that paragraph reads right to
    // left: with both, the PDF writer hands readers each line in logical order.
    std::optional<std::uint32_t> text_start;
    bool right_to_left = false;
};

class Glyphs {
  public:
    virtual ~Glyphs() = default;

    // The implementing type, so a caller can recognise a known implementation.
    std::type_index type_id() const { return typeid(*this); }

    // Calls `run` once for every run, in drawing order.
    virtual void runs(const std::function<void(const GlyphRun&)>& run) const = 0;

    // A number no other glyphs of this process share, for glyphs whose runs never change once
    // made: a renderer keeps what it built of them from frame to frame. 0 for glyphs that may
    // change in place, built again each frame.
    virtual std::uint64_t stamp() const { return 0; }
};

// A new number for `Glyphs::stamp`, never 0; any thread.
inline std::uint64_t next_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace draw::render::text

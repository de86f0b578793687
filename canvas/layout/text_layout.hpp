#pragma once

// A laid-out rich text: the shaping layer's lines measured into line boxes whose heights come
// from the fonts' own extents, the places of the inline spaces, and the paint of every run. It
// answers hit tests, carets and selections against its line boxes (which a minimum line height
// may have raised) and hands its glyph runs to the renderer, each on its line box's baseline.
// Copies share the shaped text; a layout is never reshaped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/layout/error.hpp"
#include "draw/render/error.hpp"
#include "draw/render/text/glyphs.hpp"
#include "draw/text/editable.hpp"
#include "draw/text/layout.hpp"

namespace canvas::layout {

// A space kept in the text for an object the caller draws (an equation).
struct InlineSpace {
    std::size_t index = 0;  // byte offset it stands at
    float width = 0;
    float ascent = 0;
    float descent = 0;
};

// The paint of a styled run. COLORREF values: red in the low byte.
struct TextBrush {
    std::optional<std::uint32_t> color;
    std::optional<std::uint32_t> highlight;
    float shift = 0;  // from the baseline, positive upwards

    // A NaN shift is never equal.
    bool eq(const TextBrush& other) const {
        return shift == other.shift && color == other.color && highlight == other.highlight;
    }
    friend bool operator==(const TextBrush& a, const TextBrush& b) { return a.eq(b); }
};

struct LineBox {
    std::size_t start = 0;
    std::size_t end = 0;
    float top = 0;
    float baseline = 0;
    float height = 0;
    friend bool operator==(const LineBox&, const LineBox&) = default;
};

struct InlinePlacement {
    std::size_t index = 0;  // of the inline space in the caller's list
    float x = 0;
    std::size_t line = 0;
    friend bool operator==(const InlinePlacement&, const InlinePlacement&) = default;
};

enum class TextAffinity : std::uint8_t { Downstream = 0, Upstream = 1 };

struct TextPosition {
    std::size_t offset = 0;
    TextAffinity affinity = TextAffinity::Downstream;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextSelection {
    TextPosition anchor;
    TextPosition focus;
};

struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What each span paints with, by span index: brush, underline and strike.
struct SpanPaint {
    TextBrush brush;
    bool underline = false;
    bool strike = false;
};

class TextLayout final : public draw::render::text::Glyphs {
  public:
    std::vector<LineBox> lines;
    std::vector<InlinePlacement> placements;
    std::shared_ptr<const draw::text::Layout> layout;
    std::shared_ptr<const std::string> text;
    std::uint64_t identity = 0;
    std::shared_ptr<const std::vector<SpanPaint>> paint;

    // Raises every line to at least `height`, the extra room below its text.
    [[nodiscard]] std::expected<void, LayoutError> minimum_line_height(float height);

    TextPosition hit_test(float x, float y) const;
    Rect caret(std::size_t offset, TextAffinity affinity, float width) const;
    std::vector<Rect> selection(const TextSelection& selection) const;
    // The layout as the editing functions move and select in it, on these line boxes.
    draw::text::EditableText editable() const;

    // Every glyph run, on its line box's baseline, with its paint and decorations.
    void runs(const std::function<void(const draw::render::text::GlyphRun&)>& run) const override;

    // A visitor of runs: a failure stops the walk.
    using RunResult = std::expected<void, draw::render::RenderError>;
    using RunVisitor = std::function<RunResult(const draw::render::text::GlyphRun&)>;
    // Lines up to the fewer of the shaped lines and the line boxes, runs in visual order; the
    // visitor's first failure is returned unchanged and ends the walk.
    [[nodiscard]] RunResult walk(const RunVisitor& visit) const;
    // Hands `visit` the record of one shaped run standing on line box `box`.
    [[nodiscard]] RunResult visit_run(const draw::text::GlyphRun& run, const LineBox& box,
                                      const RunVisitor& visit) const;

    // What a walk reuses from run to run, so that it allocates only when a run outgrows it.
    struct RunBuffers {
        std::vector<draw::render::text::Glyph> glyphs;
        std::vector<draw::render::text::Decoration> decorations;
        std::vector<draw::render::text::Cluster> clusters;
    };
    [[nodiscard]] RunResult visit_run(const draw::text::GlyphRun& run, const LineBox& box,
                                      const RunVisitor& visit, RunBuffers& buffers) const;
};

}  // namespace canvas::layout

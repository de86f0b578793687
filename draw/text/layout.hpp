#pragma once

// The shaping layer: rich text with ranged styles and inline boxes becomes lines of positioned
// glyph runs. ICU finds the bidirectional levels, scripts, graphemes and line-break
// opportunities; each style run takes its fonts from the family list, then the script's
// fallbacks, then the platform's choice for the character; HarfBuzz shapes every run once; lines
// are broken greedily at break opportunities (graphemes inside a word wider than the line),
// reordered visually and aligned. A finished `Layout` is immutable and answers the cluster
// queries that hit testing, carets, selections and the editing functions ask.
//
// Positions are UTF-8 byte offsets into the text; lengths are points; y grows downwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "draw/text/fonts.hpp"

namespace draw::text {

struct Style {
    std::vector<std::string> families;  // tried in order, then the script's fallbacks
    float size = 11;                    // points, finite and positive
    std::uint16_t weight = 400;
    bool italic = false;
    std::uint32_t brush = 0;  // the caller's paint, by number; runs split where it changes
    bool underline = false;
    bool strike = false;
    friend bool operator==(const Style&, const Style&) = default;
};

// The style of the text up to `end` (from the previous span's end); the last span reaches the
// end of the text.
struct StyleSpan {
    std::size_t end = 0;
    Style style;
};

struct InlineBox {
    std::uint64_t id = 0;
    std::size_t index = 0;  // byte offset it stands before
    float width = 0;
    float ascent = 0;  // its top this far above the baseline
    float descent = 0;
};

enum class Alignment : std::uint8_t { Start, Middle, End };

struct TextInput {
    std::string_view text;
    std::vector<StyleSpan> spans;  // at least one
    std::vector<InlineBox> boxes;  // in any order; equal offsets keep their order
    float width = 0;               // where lines break
    Alignment alignment = Alignment::Start;
    // A tab advances to the next of these stops (ascending, from the text's left edge), past the
    // last of them to the next multiple of `tab_interval`.
    std::vector<float> tab_stops;
    float tab_interval = 36;
};

struct PositionedGlyph {
    std::uint32_t id = 0;
    float x = 0;  // from the run's left edge
    float y = 0;  // upwards from the baseline
    float advance = 0;
};

// One cluster: text shaped as a unit, the smallest thing hit tests, carets and breaks see.
struct TextCluster {
    std::uint32_t start = 0;  // bytes
    std::uint32_t end = 0;
    float x = 0;  // left edge on its line, alignment included
    float advance = 0;
    std::uint32_t line = 0;
    std::uint32_t run = 0;          // index into `Layout::runs`
    std::uint32_t visual = 0;       // its place in the visual order of the whole layout
    std::uint32_t first_glyph = 0;  // into its run's glyphs
    std::uint32_t glyphs = 0;
    bool right_to_left = false;
    bool whitespace = false;
    bool hard_break = false;  // a line feed, carriage return or other mandatory break
};

// The slant given to an italic drawn from an upright face, in degrees.
inline constexpr std::int8_t SYNTHETIC_SKEW = 14;

// The glyphs of one font, style and direction on one line, left to right.
struct GlyphRun {
    std::uint32_t font = 0;   // index into `Layout::fonts`
    std::uint32_t style = 0;  // index into the input's spans
    float size = 0;
    float x = 0;  // left edge, alignment included
    float advance = 0;
    float ascent = 0;  // the font's own extents at this size
    float descent = 0;
    std::uint8_t level = 0;  // bidirectional embedding level
    bool synthetic_bold = false;
    std::int8_t skew = 0;  // synthetic slant in whole degrees, 0 for none
    std::vector<PositionedGlyph> glyphs;
    std::uint32_t first_cluster = 0;  // into `Layout::clusters` (logical order)
    std::uint32_t clusters = 0;
};

struct BoxPlacement {
    std::uint64_t id = 0;
    std::uint32_t line = 0;
    float x = 0;
    float ascent = 0;
    float descent = 0;
    float width = 0;
};

struct LayoutLine {
    std::size_t start = 0;
    std::size_t end = 0;
    double advance = 0;              // content width, trailing whitespace included
    double trailing_whitespace = 0;  // hangs past the edge
    float offset = 0;                // x of the line's left edge after alignment
    float top = 0;                   // the line's own extents, stacked from 0
    float baseline = 0;
    float bottom = 0;
    bool hard_break = false;  // ends in a mandatory break
    // Runs and boxes in visual order, left to right.
    std::vector<std::variant<std::uint32_t, BoxPlacement>> items;
    std::vector<std::uint32_t> visual;  // the line's clusters, left to right
};

// The cluster under a point, and the grapheme of it under the point: a ligature of several
// letters is one cluster whose graphemes share its advance evenly.
struct HitCluster {
    std::uint32_t cluster = 0;
    bool left_half = false;   // of the grapheme
    std::uint32_t start = 0;  // the grapheme's bytes
    std::uint32_t end = 0;
};

// One grapheme of a cluster, with its even share of the cluster's advance.
struct GraphemePiece {
    std::uint32_t start = 0;  // bytes
    std::uint32_t end = 0;
    float x = 0;
    float advance = 0;
};

struct CaretGeometry {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t line = 0;
};

struct SelectionPiece {
    float x0 = 0, x1 = 0;
    std::uint32_t line = 0;
};

class Layout {
  public:
    std::string_view text() const { return text_; }
    const std::string& source() const { return text_; }
    bool right_to_left() const { return rtl_; }
    float width() const { return width_; }
    const std::vector<std::shared_ptr<const Font>>& fonts() const { return fonts_; }
    const std::vector<GlyphRun>& runs() const { return runs_; }
    const std::vector<TextCluster>& clusters() const { return clusters_; }  // logical order
    const std::vector<LayoutLine>& lines() const { return lines_; }

    // The cluster holding a byte, if any.
    std::optional<std::uint32_t> cluster_at_byte(std::size_t offset) const;
    // The cluster under x on line `line`: the first or last when x lies beyond the content.
    std::optional<HitCluster> cluster_at_point(std::uint32_t line, float x) const;
    // Whether a cluster holds several graphemes (a ligature of letters).
    bool several_graphemes(std::uint32_t cluster) const;
    // The graphemes of a cluster in logical order; one for most clusters.
    std::vector<GraphemePiece> graphemes(std::uint32_t cluster) const;
    // The x of a grapheme boundary inside or at the edge of a cluster (an offset inside a
    // grapheme counts as its start): its left edge for left to right, its right for right to left.
    float boundary_x(std::uint32_t cluster, std::size_t offset) const;
    // The clusters before and after a cluster in visual order, across lines.
    std::optional<std::uint32_t> visual_previous(std::uint32_t cluster) const;
    std::optional<std::uint32_t> visual_next(std::uint32_t cluster) const;
    // The caret of an offset: downstream belongs with the character after it, upstream with the
    // one before it.
    CaretGeometry caret(std::size_t offset, bool upstream, float width) const;
    // Pieces of the lines covering bytes [start, end), split where the visual order does.
    std::vector<SelectionPiece> selection(std::size_t start, std::size_t end) const;
    // The bytes [first, second) a run stands for; `clusters` becomes its clusters, their bytes
    // counted from the run's first byte, as the glyph-run interface hands them on.
    std::pair<std::size_t, std::size_t> run_bytes(
        const GlyphRun& run, std::vector<render::text::Cluster>& clusters) const;

  private:
    friend class Shaper;

    std::string text_;
    bool rtl_ = false;
    float width_ = 0;
    std::vector<std::shared_ptr<const Font>> fonts_;
    std::vector<GlyphRun> runs_;
    std::vector<TextCluster> clusters_;
    std::vector<std::uint32_t> visual_order_;     // cluster indices in visual order
    std::vector<std::uint32_t> grapheme_starts_;  // bytes, ascending, 0 included for a text
    std::vector<LayoutLine> lines_;
};

// The working state of shaping: buffers reused from layout to layout. One per thread.
class Shaper {
  public:
    Shaper();
    ~Shaper();
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    // Shapes, breaks and aligns. The caller checks sizes and the width first.
    Layout layout(FontCollection& fonts, const TextInput& input);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace draw::text

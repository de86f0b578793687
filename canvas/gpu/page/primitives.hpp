#pragma once

// The drawing primitives of a page's parts, appended to a caller's list in stacking order: later
// primitives cover earlier ones. Positions come from the layouts, colours from the paper, text
// through the layouts' glyph runs and tag icons from the tag art. Primitives borrow the layouts,
// the rasters and the layer texts, which must not change until the list is drawn.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "canvas/gpu/page/picture.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/gpu/paper.hpp"
#include "canvas/gpu/tag_art.hpp"
#include "canvas/outline/outline.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/primitive.hpp"
#include "onestore/page/ink/ink.hpp"

namespace canvas::gpu::page {

using Primitives = std::vector<draw::render::Primitive>;

// Text in a table cell may reach this far past the cell's left and right edges.
inline constexpr float CELL_CLIP_LEFT = 2.7F;
inline constexpr float CELL_CLIP_RIGHT = 4.62F;
// Backgrounds are drawn for paragraphs this near the visible band.
inline constexpr float BAND_SLACK = 72.0F;
// The opacity of a disabled tag's icon.
inline constexpr float DISABLED_TAG_OPACITY = 0.45F;

// A box for what cannot be shown: a 1-point border slightly darker than its fill, both leaning
// towards the ink.
void append_placeholder(const Rect& rect, const Paper& paper, Primitives& out);

// A page's primitives with its ink drawings apart, each a list of its own drawn before
// `primitives[at]`, so that a renderer keeps what it built of a drawing while it does not change.
// Drawn in order it is the same page as the primitives alone.
struct Drawn {
    Primitives primitives;
    std::vector<draw::render::Kept> kept;
};

// The primitives of `drawn` in one list, each kept list in its place.
Primitives flattened(const Drawn& drawn);

// Each ink drawing's primitives as last built, given again while the drawing's revision, where
// it stands and the paper are the same: a page of unchanged drawings costs a comparison of
// numbers a frame, whatever their points, and the same list each frame lets the renderer keep
// its vertices. A frame's drawings are given between `start` and `finish`; those it did not ask
// for go at its finish.
class InkPieces {
  public:
    void start();
    void finish();
    // The primitives `append_ink` makes of `drawing.ink` at `origin` on `paper`.
    std::shared_ptr<const Primitives> of(const editor::page::Content::Ink& drawing, Point origin,
                                         const Paper& paper);
    // The drawings built, not given again, since the list was made.
    std::uint64_t builds() const { return builds_; }
    std::size_t size() const { return pieces_.size(); }

  private:
    struct Piece {
        std::uint64_t revision = 0;
        Point origin{};
        Paper paper;
        std::shared_ptr<const Primitives> primitives;
        bool used = false;
    };
    // By the drawing's identity and, for drawings that share one, its place among them.
    std::map<std::pair<ExGuid, std::uint32_t>, Piece> pieces_;
    std::map<ExGuid, std::uint32_t> seen_;
    std::uint64_t builds_ = 0;
};

// Where a stroke's points have brought its segments: the segment still open runs from `start`
// to `end`, with their pressure factors.
struct StrokeWalk {
    Point start{};
    Point end{};
    float fs = 1;
    float fe = 1;
};

// A stroke under way as it grows, in the primitives `append_ink` makes of it: the segments its
// points have closed are kept in lists of `PIECE` that do not change again, and only the open
// end is made each frame. A stroke that lost or changed points is walked again from the first
// that changed.
class GrowingStroke {
  public:
    static constexpr std::size_t PIECE = 64;
    void update(const onestore::page::ink::InkStroke& stroke, Point origin, const Paper& paper);
    void clear();
    // The closed lists, then the open end: the stroke's primitives in order.
    std::span<const std::shared_ptr<const Primitives>> pieces() const { return pieces_; }
    void append_end(Primitives& out) const;
    // The points walked since the stroke was made.
    std::uint64_t points_taken() const { return points_taken_; }

  private:
    std::optional<onestore::page::ink::InkStroke> style_;  // no points
    Point origin_{};
    Paper paper_;
    // Per point taken: the point, its factor, the walk after it and the segments made by then.
    std::vector<onestore::page::ink::Point> points_;
    std::vector<float> factors_;
    std::vector<StrokeWalk> walks_;
    std::vector<std::size_t> made_;
    Primitives drawn_;
    std::vector<std::shared_ptr<const Primitives>> pieces_;
    std::uint64_t points_taken_ = 0;
};

// Every stroke of a drawing and of its nested groups, parents first, at `origin`. Strokes
// without a colour take the paper's ink; stored colours are adapted to the paper (black ink
// stays visible on dark paper), highlighters keep theirs, as text highlights do. Nearly
// collinear points of equal pressure become one segment.
void append_ink(const onestore::page::ink::Ink& ink, Point origin, const Paper& paper,
                Primitives& out);

// Each bordered table: a rounded outline around it and rules between its cells.
void append_table_primitives(std::span<const outline::TableLayout> tables, Point origin,
                             const Paper& paper, Primitives& out);

// The icons of tables, then of objects, in their tag column.
void append_block_tag_primitives(const outline::OutlineLayout& layout, Point origin,
                                 const tag_art::TagArt& art, Primitives& out);

// Paragraph shading and text highlights of the paragraphs near [band_top, band_bottom] (the
// outline's own coordinates), clipped to their table cells.
void append_background_primitives(const outline::OutlineLayout& layout, Point origin,
                                  float band_top, float band_bottom, const Paper& paper,
                                  Primitives& out);

// Paragraph `index`: its text, its equations, its list markers and its tags.
void append_paragraph_primitives(const outline::OutlineLayout& layout, std::size_t index,
                                 Point origin, const Rgba& text, const tag_art::TagArt& art,
                                 Primitives& out);

// One picture, file, ink drawing or placeholder of an outline at `origin`, or at the preview's
// rectangle when the preview names it.
void append_object(const std::map<ExGuid, picture::Picture>& pictures,
                   const outline::ObjectLayout& object, Point origin, const ObjectPreview& preview,
                   const Paper& paper, Primitives& out);

// The paragraph and every object of one outline in the page view's order, the backgrounds of
// those near the band only.
void append_outline(const outline::OutlineLayout& layout, Point origin, float band_top,
                    float band_bottom, const std::map<ExGuid, picture::Picture>& pictures,
                    const Paper& paper, const tag_art::TagArt& art, Primitives& out);

}  // namespace canvas::gpu::page

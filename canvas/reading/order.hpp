#pragma once

// The reading order of a page's objects for the reading view. Overlapping page objects are
// grouped into blocks; blocks are ordered by recursive cuts over their page rectangles (bands
// from top to bottom, then strips from left to right), with one more rule, the asides rule, for
// short text blocks standing beside a tall one: the tall text is read first, split at the
// paragraphs where each aside begins, with the asides from top to bottom between its parts.
//
// Floats are compared by IEEE 754 total order wherever blocks are sorted, so NaN and signed
// zeros sort to fixed places and never break an ordering. Nothing here can fail, and nothing
// recurses: pages of thousands of blocks order on a work list.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "draw/render/geometry.hpp"
#include "onestore/exguid/exguid.hpp"

namespace canvas::reading {

using onestore::revisions::ExGuid;

enum class BlockKind : std::uint8_t { Text = 0, Picture = 1, File = 2, Ink = 3, Mixed = 4 };

// x0, y0 top left; x1, y1 bottom right, compared as floats (a NaN is unequal even to itself).
using Rect = draw::render::Bounds;

// One group of overlapping page objects.
struct Block {
    // Top-level paragraph indices [start, end) of the block's outline; none for whole blocks.
    std::optional<std::pair<std::size_t, std::size_t>> paragraphs;
    // The page objects in the block, in the order they were added; never empty.
    std::vector<ExGuid> ids;
    Rect rect;               // page coordinates
    std::uint8_t aside = 0;  // 1 on blocks placed by the asides rule
    BlockKind kind = BlockKind::Text;

    float height() const { return rect.y1 - rect.y0; }

    friend bool operator==(const Block&, const Block&) = default;
};

// The footprint of one page object: its rectangle and the rectangles its content really covers
// (an outline's lines, cells and objects), which decide whether it overlaps another.
struct Region {
    ExGuid id;
    Rect rect;
    BlockKind kind = BlockKind::Text;
    std::vector<Rect> marks;
};

// Outline id to the page y of each of its top-level paragraphs' tops.
using ParagraphTops = std::map<ExGuid, std::vector<float>>;

// Regions joined where they overlap: two drawings closer than 9 units, anything else overlapping
// by more than one unit, rectangles and then some pair of marks. The blocks come in the order of
// their groups' first regions' roots; each lists its regions' ids in index order.
std::vector<Block> group(const std::vector<Region>& regions);

// The blocks split into groups along an axis (0: x, 1: y) wherever nothing spans a gap, even a
// gap of zero width; the groups in ascending order along the axis.
std::vector<std::vector<Block>> cut(std::vector<Block> blocks, int axis);

// The blocks in reading order, main texts with asides split around them.
std::vector<Block> order(std::vector<Block> blocks, const ParagraphTops& paragraph_tops);

// The asides rule for one band that cannot be cut along y: none when it does not apply.
std::optional<std::vector<Block>> asides(const std::vector<Block>& band,
                                         const ParagraphTops& paragraph_tops);

}  // namespace canvas::reading

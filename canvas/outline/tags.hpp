#pragma once
// Note-tag icons of blocks that are not text (tables, pictures, files, drawings, placeholders),
// shaped through a carrier paragraph so that they come out exactly like a text paragraph's, and
// the icons of page objects that stand outside every outline.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "canvas/layout/error.hpp"
#include "canvas/outline/paragraph.hpp"
#include "onestore/page/page.hpp"

namespace canvas::outline {

// Shapes one paragraph for a walk: (paragraph, previous number at its level, width, indents).
using ShapeParagraph = std::function<std::expected<ParagraphLayout, layout::LayoutError>(
    const onestore::page::PageParagraph&, const ListNumber*, float, std::span<const float>)>;

// The icons of one table or object block.
struct BlockTags {
    std::vector<ParagraphTag> tags;  // as shaping made them
    // The block paragraph's parent: the sibling group whose column the icons share.
    std::optional<ExGuid> parent;
    ExGuid id;
    float x = 0;  // the block's left edge, which the icons are measured from

    // None when neither the paragraph nor its content carries a tag; else the icons shaping a
    // carrier paragraph gives, or the shaper's error.
    [[nodiscard]] static std::expected<std::optional<BlockTags>, layout::LayoutError> create(
        const onestore::page::PageParagraph& paragraph,
        std::span<const onestore::document::Tag> content_tags, float x,
        const ShapeParagraph& shape);
};

// Puts a row of icons side by side in list order, the first ending at `right`.
void place_row(std::span<ParagraphTag> tags, float right);

// The icons of a page object outside any outline, 12 points each, ending 12.75 left of the
// rectangle (left, top, right, bottom) and centred on it; the first stored tag nearest the object.
std::vector<ParagraphTag> object_tags(std::span<const onestore::document::Tag> tags,
                                      const onestore::page::Definitions& definitions,
                                      const std::array<float, 4>& rect);

}  // namespace canvas::outline

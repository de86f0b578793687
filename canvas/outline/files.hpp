#pragma once
// Attached files: an icon box with the file's name centred under it, in a column 54 points wide,
// as a block of an outline or cell (the walk places it) or standing on the page on its own.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "canvas/layout/engine.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::outline {

// The column a file stands in; its block's right edge lies this far right of its left edge.
inline constexpr float FILE_COLUMN_WIDTH = 54.0F;
// The icon box's top below the block's top, and the gaps above and below the caption.
inline constexpr float FILE_ICON_TOP = 6.0F;
inline constexpr float FILE_CAPTION_GAP = 10.5F;
inline constexpr float FILE_CAPTION_BELOW = 9.0F;

// The name a file shows: the last component of its stored Windows path ("\" and "/" both
// separate) without the last extension; the whole name when the path has no last component.
std::string file_caption(std::string_view filename);

// The file block of an outline or cell paragraph at x: the caption shaped with the paragraph's
// format, centred, through the walk's shaper. Only the horizontal values are set; beside the
// layout comes the icon height.
[[nodiscard]] std::expected<std::pair<ObjectLayout, float>, layout::LayoutError> file_column(
    const onestore::page::Attachment& attachment, const ExGuid& paragraph,
    const onestore::document::Format& format, float x, const ShapeParagraph& shape);

// A file standing on the page, complete and measured from its own top-left corner.
[[nodiscard]] std::expected<ObjectLayout, layout::LayoutError> page_file(
    layout::TextEngine& engine, const onestore::page::Attachment& attachment);

}  // namespace canvas::outline

#pragma once
// The geometry of one text outline, read only: the laid-out paragraph nearest a point (table cells
// included), the text position a click means, caret and range rectangles, and the paragraphs a
// vertical movement passes. Points and rectangles are in the outline's coordinates; nothing is
// cached between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/layout/text_layout.hpp"
#include "canvas/outline/outline.hpp"
#include "draw/edit/layout.hpp"

namespace canvas::editor {

using onestore::page::text::EditError;

// What a click selects: a caret (one click), a word (two) or the paragraph (three).
enum class SelectionUnit : std::uint8_t { Caret, Word, Paragraph };

// A table's top counts this far above its first cell.
inline constexpr float TABLE_TOP_REACH = 1.86F;
// A selected paragraph break is shown this wide.
inline constexpr float BREAK_WIDTH = 4.0F;
// Selection rectangles in a cell reach this far past its left and right edges.
inline constexpr float CELL_CLIP_LEFT = 2.7F;
inline constexpr float CELL_CLIP_RIGHT = 4.62F;

// One keyboard step; the values are the editing commands' movements.
enum class Movement : std::uint8_t {
    Left = 0,
    Right = 1,
    Up = 2,
    Down = 3,
    WordLeft = 4,
    WordRight = 5,
    LineStart = 6,
    LineEnd = 7,
    ParagraphStart = 8,
    ParagraphEnd = 9,
    DocumentStart = 10,
    DocumentEnd = 11,
};

// The selection after one step, the goal column of vertical steps, and whether the caret stood
// at the outline's edge in the step's direction.
struct Navigation {
    Selection selection;
    std::optional<float> column;
    bool at_edge = false;
};

struct OutlineGeometry {
    using Paragraphs = std::span<const outline::ParagraphLayout>;

    [[nodiscard]] static std::expected<std::size_t, EditError> paragraph_at(
        const document::TextDocument& document, const outline::OutlineLayout& layout, float x,
        float y);
    [[nodiscard]] static std::expected<Selection, EditError> selection_at(
        const document::TextDocument& document, const outline::OutlineLayout& layout, float x,
        float y, SelectionUnit unit);
    [[nodiscard]] static std::expected<layout::Rect, EditError> caret_at(
        const document::TextDocument& document, Paragraphs paragraphs, std::uint64_t leaf,
        std::uint32_t offset, TextAffinity affinity, float width);
    [[nodiscard]] static std::expected<std::vector<layout::Rect>, EditError> range_rects(
        const document::TextDocument& document, const outline::OutlineLayout& layout,
        const Selection& selection);
    // The layout paragraphs a vertical movement at `x` passes, top to bottom; in a table the
    // column nearest x, except the cell holding `paragraph`.
    [[nodiscard]] static std::expected<std::vector<std::size_t>, EditError> column(
        std::span<const onestore::page::PageParagraph> nodes,
        const outline::OutlineLayout& layout, float x, const onestore::page::ExGuid& paragraph);
    // Offset 0 of the paragraph after layout paragraph `index` when it is its immediate sibling.
    static std::optional<TextPosition> next_sibling_start(const document::TextDocument& document,
                                                          Paragraphs paragraphs,
                                                          std::size_t index);
    // The URL under a point: of the link there, else of an address shown as one in plain text.
    static std::optional<std::string> link_under(const TextOutline& outline, float x, float y);
    // One keyboard step of the selection's focus (with `extend`) or of the caret; pure.
    [[nodiscard]] static std::expected<Navigation, EditError> navigate(
        const document::TextDocument& document, const outline::OutlineLayout& layout,
        const Selection& selection, Movement movement, bool extend, std::optional<float> goal);
    // The leaf that layout paragraph `index` shows.
    static std::uint64_t source_index(const document::TextDocument& document,
                                      Paragraphs paragraphs, std::size_t index);
    // The layout paragraph of `leaf`.
    [[nodiscard]] static std::expected<std::size_t, EditError> layout_of(
        const document::TextDocument& document, Paragraphs paragraphs, std::uint64_t leaf);
};

// The text-layout cursor of a stored UTF-16 offset of a laid-out paragraph.
[[nodiscard]] std::expected<draw::edit::Cursor, EditError> cursor(
    const outline::ParagraphLayout& paragraph, std::uint32_t offset, TextAffinity affinity);

// A stored offset's byte index in the paragraph's visible text.
[[nodiscard]] std::expected<std::size_t, EditError> visible_byte(
    const outline::ParagraphLayout& paragraph, std::uint32_t offset);
// The stored offset of a byte index of the visible text; `affinity` downstream maps behind
// hidden text there.
[[nodiscard]] std::expected<std::uint32_t, EditError> stored_offset(
    const outline::ParagraphLayout& paragraph, std::size_t byte, TextAffinity affinity);

}  // namespace canvas::editor

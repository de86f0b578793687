#pragma once
// The layout of one outline, or of any run of page paragraphs such as one table cell's: every
// visible paragraph becomes a block below the one before, text as shaped paragraphs, everything
// else as object boxes, in the outline's coordinates (origin at its top-left corner). One `Block`
// per source paragraph keeps what the walk knew after it, so that an edit can restart the walk
// at any paragraph and move the blocks below it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "canvas/document/edit.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/outline/numbers.hpp"
#include "canvas/outline/paragraph.hpp"
#include "canvas/outline/tags.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/page.hpp"

namespace canvas::outline {

// Tables nest at most this deep.
inline constexpr std::size_t MAX_TABLE_DEPTH = 64;
// The width of an outline that stores none.
inline constexpr float DEFAULT_OUTLINE_WIDTH = 468.0F;
// An outline is never narrower.
inline constexpr float MIN_OUTLINE_WIDTH = 36.0F;

// What an object box shows. Text and tables are never objects.
struct PictureBox {};
struct FileBox {
    ParagraphLayout caption;  // the file's name
};
struct InkDrawing {
    onestore::page::ink::Ink ink;
};
struct Placeholder {
    ParagraphLayout caption;  // "Unsupported content"
};
using ObjectContent = std::variant<PictureBox, FileBox, InkDrawing, Placeholder>;

// One picture, file, ink drawing or unsupported object.
struct ObjectLayout {
    ObjectContent content;
    std::optional<BlockTags> tags;  // shown beside the box
    std::array<float, 4> rect{};    // left, top, right, bottom
    ExGuid id;
    // The lowest point of the block: below a file's caption, else the box's bottom.
    float bottom = 0;
};

// One cell box of a table and the paragraphs its content laid out.
struct CellLayout {
    std::array<float, 4> rect{};  // left, top, right, bottom; neighbouring boxes meet
    // The range of the holding layout's paragraphs: the cell's own and its nested tables'.
    std::size_t first_paragraph = 0;
    std::size_t end_paragraph = 0;
    ExGuid id;
};

struct TableLayout {
    std::vector<CellLayout> cells;  // row-major
    std::optional<BlockTags> tags;  // set by the walk that places the table
    ExGuid id;
    bool borders = true;
};

// What the walk knew after one source paragraph.
struct Block {
    // A table's vertical coordinates relative to its top, in `verticals` order; else empty.
    std::vector<float> relative_verticals;
    bool visible = true;
    float space_before = 0;
    float space_after = 0;
    // The box: the paragraph's, the table's or the object's (a file's without its caption).
    float height = 0;
    double bottom = -0.0;  // running y after the block
    // The space after of the last laid-out block, weighed against the next one's space before.
    std::optional<float> pending_space;
    std::size_t first_paragraph = 0;
    std::size_t first_table = 0;
    std::size_t first_object = 0;
    float right = -std::numeric_limits<float>::infinity();
    float text_right = -std::numeric_limits<float>::infinity();
    // The list number left at the paragraph's level after it.
    std::optional<ListNumber> number;
};

// The strategy of a walk: its paragraph shaper and, while editing, the pending edit (`edit()`,
// which table layout applies to one cell). Every cell, tag and caption of the walk goes through
// the same one.
template <class S>
concept Strategy = requires(S& s, const onestore::page::PageParagraph& p, const ListNumber* n,
                            float w, std::span<const float> i) {
    { s.shape(p, n, w, i) } -> std::same_as<std::expected<ParagraphLayout, layout::LayoutError>>;
};

template <class S>
const document::DocumentEdit* pending_edit(S& strategy) {
    if constexpr (requires {
                      { strategy.edit() } -> std::convertible_to<const document::DocumentEdit*>;
                  })
        return strategy.edit();
    else
        return nullptr;
}

template <class S>
ShapeParagraph shaper_of(S& strategy) {
    return [&strategy](const onestore::page::PageParagraph& p, const ListNumber* n, float w,
                       std::span<const float> i) { return strategy.shape(p, n, w, i); };
}

// The strategy of read-only pages: `ParagraphLayout::shape` with the engine and definitions.
struct Shaper {
    layout::TextEngine& engine;
    const onestore::page::Definitions& definitions;

    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shape(
        const onestore::page::PageParagraph& paragraph, const ListNumber* previous, float width,
        std::span<const float> indents) {
        return ParagraphLayout::shape(engine, paragraph, previous, width, indents, definitions);
    }
};

struct Relayout;

struct OutlineLayout {
    // Walk order, the paragraphs of table cells and captions included.
    std::vector<ParagraphLayout> paragraphs;
    // Every table in walk order, nested ones included.
    std::vector<TableLayout> tables;
    std::vector<ObjectLayout> objects;
    // One per source paragraph, hidden ones included.
    std::vector<Block> blocks;
    float width = MIN_OUTLINE_WIDTH;
    float height = 0;
    float content_width = MIN_OUTLINE_WIDTH;  // the largest block right edge, at least 36
    float text_right = -std::numeric_limits<float>::infinity();

    // The generic walk over `paragraphs` with the container's stored `indents`, at `width`,
    // nested `depth` tables deep; its width is the natural one.
    template <Strategy S>
    [[nodiscard]] static std::expected<OutlineLayout, layout::LayoutError> flow(
        std::span<const onestore::page::PageParagraph> paragraphs, std::span<const float> indents,
        float width, std::size_t depth, S& strategy) {
        return walk(paragraphs, indents, width, depth, std::nullopt, shaper_of(strategy),
                    pending_edit(strategy));
    }

    // One table at nesting `depth` (1 in an outline), laid out at (0, 0): its own `TableLayout`
    // first, then those nested in its cells; width and height are the table's.
    template <Strategy S>
    [[nodiscard]] static std::expected<OutlineLayout, layout::LayoutError> table(
        const onestore::page::Table& table, std::size_t depth, S& strategy) {
        return lay_table(table, depth, shaper_of(strategy), pending_edit(strategy));
    }

    // Sets the final x of every icon so that sibling rows share one column: 8.25 left of their
    // indent, or 0.9 left of the group's leftmost list marker when that lies further left.
    void place_tags();
    // How far the column reaches left of the rows' ends when a row carries several icons: zero
    // or negative, added to every icon's x by whoever draws or hit-tests them.
    float tag_column_offset() const;

    // Moves every paragraph and object layout of `other` by (dx, dy) to the end of these lists;
    // blocks and measures of this layout stay as they are.
    void append(OutlineLayout other, float dx, float dy);

    // Lays out the top-level paragraphs `start` to `end` of `source` (the ones this layout was
    // made from) at `at_width` as `edit` will leave them, reading this layout only: unchanged
    // paragraph layouts are reused, the rest go to `fallback` (called like a walk's shaper). The
    // range widens where the edit changes what lies outside it.
    template <class Fallback>
    [[nodiscard]] std::expected<Relayout, layout::LayoutError> relayout(
        std::span<const onestore::page::PageParagraph> source, const document::DocumentEdit& edit,
        std::size_t start, std::size_t end, std::span<const float> indents, float at_width,
        bool width_set_by_user, Fallback&& fallback) const;
    [[nodiscard]] std::expected<Relayout, layout::LayoutError> relayout_with(
        std::span<const onestore::page::PageParagraph> source, const document::DocumentEdit& edit,
        std::size_t start, std::size_t end, std::span<const float> indents, float at_width,
        bool width_set_by_user, const ShapeParagraph& fallback) const;
    // Splices a relayout computed from this layout into it, moves the blocks below and places
    // the tag column again.
    void commit(Relayout relayout);

    // The walk behind every form; `fixed_width` replaces the natural width when given.
    [[nodiscard]] static std::expected<OutlineLayout, layout::LayoutError> walk(
        std::span<const onestore::page::PageParagraph> paragraphs, std::span<const float> indents,
        float width, std::size_t depth, std::optional<float> fixed_width,
        const ShapeParagraph& shape, const document::DocumentEdit* edit);
    [[nodiscard]] static std::expected<OutlineLayout, layout::LayoutError> lay_table(
        const onestore::page::Table& table, std::size_t depth, const ShapeParagraph& shape,
        const document::DocumentEdit* edit);
};

// The new vertical state of one block below a relayout.
struct BlockMove {
    float top = 0;  // where its content now starts; 0 for a hidden block
    double bottom = 0;
    std::optional<float> pending_space;
};

// What a relayout made, until commit splices it in.
struct Relayout {
    // The top-level paragraphs of the range after the edit; indices count from 0 within it.
    OutlineLayout layout;
    // The blocks after the range whose positions change, from the first on.
    std::vector<BlockMove> moved;
    // The old blocks replaced.
    std::size_t start = 0;
    std::size_t end = 0;
    float width = MIN_OUTLINE_WIDTH;
    float height = 0;
    float content_width = MIN_OUTLINE_WIDTH;
    float text_right = -std::numeric_limits<float>::infinity();
};

template <class Fallback>
std::expected<Relayout, layout::LayoutError> OutlineLayout::relayout(
    std::span<const onestore::page::PageParagraph> source, const document::DocumentEdit& edit,
    std::size_t start, std::size_t end, std::span<const float> indents, float at_width,
    bool width_set_by_user, Fallback&& fallback) const {
    const ShapeParagraph shape =
        [&fallback](const onestore::page::PageParagraph& p, const ListNumber* n, float w,
                    std::span<const float> i) { return fallback(p, n, w, i); };
    return relayout_with(source, edit, start, end, indents, at_width, width_set_by_user, shape);
}

// The right edge of the last cell of the widest table, plus 1.77; 0 without cells.
float table_width(std::span<const TableLayout> tables);

// Lays out one outline at `width` (the width text wraps at). Refuses an outline holding content
// the page model keeps but does not model.
[[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> outline_layout(
    const onestore::page::Outline& outline, layout::TextEngine& engine,
    const onestore::page::Definitions& definitions, float width);

// The width an outline is laid out at: its reserved width, else its maximum width, else 468.
float stored_width(const onestore::page::Outline& outline);

// Calls `visit` with every vertical coordinate of the layouts, each once, in a fixed order:
// paragraph origins, per table its cells' tops and bottoms and its icons, then per object its top,
// bottom, lowest point, caption origin and the origins of its icons.
template <class Visit>
void verticals(std::span<ParagraphLayout> paragraphs, std::span<TableLayout> tables,
               std::span<ObjectLayout> objects, Visit&& visit) {
    for (auto& paragraph : paragraphs) visit(paragraph.origin[1]);
    for (auto& table : tables) {
        for (auto& cell : table.cells) {
            visit(cell.rect[1]);
            visit(cell.rect[3]);
        }
        if (table.tags)
            for (auto& tag : table.tags->tags) visit(tag.origin[1]);
    }
    for (auto& object : objects) {
        visit(object.rect[1]);
        visit(object.rect[3]);
        visit(object.bottom);
        if (auto* file = std::get_if<FileBox>(&object.content)) visit(file->caption.origin[1]);
        if (auto* placeholder = std::get_if<Placeholder>(&object.content))
            visit(placeholder->caption.origin[1]);
        if (object.tags)
            for (auto& tag : object.tags->tags) visit(tag.origin[1]);
    }
}

// A one-span text paragraph at level 1 for a caption.
onestore::page::PageParagraph caption(const ExGuid& paragraph, const ExGuid& text_id,
                                      std::string text, const onestore::document::Format& format);

// The paragraphs no collapsed ancestor hides, in order.
std::vector<const onestore::page::PageParagraph*> visible_paragraphs(
    std::span<const onestore::page::PageParagraph> paragraphs);

}  // namespace canvas::outline

#pragma once
// The editable form of one outline: its stored paragraphs kept whole, with the first leaf of
// every top-level node and the places of its top-level tables, so that text is addressed by a
// flat leaf index (every text paragraph at any depth, cells included, in walk order). A document
// changes only by splicing an edit that `validate_edit` passed; the builders below make those
// edits from text positions and never change the document themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "canvas/document/edit.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::document {

using onestore::page::ExGuid;
using onestore::page::PageParagraph;
using onestore::page::text::EditError;

// Text offsets are unsigned 32-bit UTF-16 units, so no text may hold more.
inline constexpr std::uint64_t MAX_TEXT_UNITS = 4294967295ULL;
// Tables nest this deep: cells of the innermost table sit at this depth.
inline constexpr std::size_t MAX_DEPTH = 64;
// More columns, or narrower ones, are refused.
inline constexpr std::size_t MAX_COLUMNS = 255;
inline constexpr float MIN_COLUMN_WIDTH = 36.0F;

// A leaf index and a UTF-16 offset into that leaf's stored text.
struct TextPosition {
    std::uint64_t paragraph = 0;
    std::uint32_t offset = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

// One step of a walk: the container (none at the top level, else the cell's id), the position
// within it and the paragraph.
struct WalkEntry {
    std::optional<ExGuid> container;
    std::size_t position = 0;
    const PageParagraph* paragraph = nullptr;
};

// Pre-order over paragraphs and everything nested in them, as if `edit` were applied, on an
// explicit stack of frames: a table comes before its cells, cells row by row.
class Walk {
  public:
    Walk(std::span<const PageParagraph> paragraphs, const DocumentEdit* edit);
    std::optional<WalkEntry> next();
    // Only text paragraphs from here on.
    Walk& leaves_only() {
        leaves_ = true;
        return *this;
    }

  private:
    struct Frame {
        std::optional<ExGuid> container;
        std::size_t position = 0;
        std::span<const PageParagraph> ranges[3];
        std::size_t range = 0;
        std::size_t index = 0;
    };
    Frame frame_of(std::optional<ExGuid> container, std::span<const PageParagraph> paragraphs);
    std::optional<WalkEntry> step();

    std::vector<Frame> stack_;
    const DocumentEdit* edit_ = nullptr;
    bool leaves_ = false;
};

Walk descendants(std::span<const PageParagraph> paragraphs, const DocumentEdit* edit = nullptr);
Walk leaves(Walk walk);

// A new text paragraph at level 1 with fresh paragraph and text-object ids.
[[nodiscard]] std::expected<PageParagraph, EditError> node(onestore::page::text::Paragraph text,
                                                           onestore::document::Format format);

// The well-formedness rules of a run of paragraphs after `context` at table depth `depth`; `ids`
// collects every id of the run and must start empty for the whole run.
[[nodiscard]] std::expected<void, EditError> validate_run(std::span<const PageParagraph> run,
                                                          std::span<const PageParagraph> context,
                                                          std::size_t depth,
                                                          std::set<ExGuid>& ids);
// Every text, nested ones included, fits `limit` UTF-16 units.
[[nodiscard]] std::expected<void, EditError> validate_text(
    std::span<const PageParagraph> paragraphs, std::uint64_t limit = MAX_TEXT_UNITS);

// For each node the leaf index of its first leaf, counting from `count`.
std::vector<std::uint64_t> starts(std::span<const PageParagraph> nodes, std::uint64_t count);
// The text paragraphs of one paragraph and everything nested in it.
std::uint64_t leaf_count(const PageParagraph& paragraph);

// The paragraphs of the cell `cell` somewhere under `range`, depth first; null when absent.
std::vector<PageParagraph>* cell_mut(std::span<PageParagraph> range, const ExGuid& cell);
// Exchanges the column widths of every named table under `range` with the map's.
void swap_columns(std::span<PageParagraph> range,
                  std::map<ExGuid, std::vector<float>>& widths);

// A range of leaves, end exclusive.
using LeafRange = std::pair<std::uint64_t, std::uint64_t>;

// Where paragraph `index`'s subtree ends in its container.
std::size_t subtree_end(std::span<const PageParagraph> paragraphs, std::size_t index);
// The previous paragraph at the same level under the same parent, looking through `through`.
std::optional<std::size_t> previous_sibling(std::span<const PageParagraph> paragraphs,
                                            std::size_t index,
                                            const std::set<ExGuid>* through = nullptr);
// The edit that indents (or outdents) paragraphs [start, end) of a container with their
// subtrees; none when nothing changes.
std::optional<DocumentEdit> indent(std::span<const PageParagraph> paragraphs,
                                   const std::optional<ExGuid>& container, std::size_t start,
                                   std::size_t end, bool outdent);
// Appends the ranges enclosing `leaf` from innermost to outermost: its subtree, its cell, row
// and table, then those around them.
void enclosing(std::span<const PageParagraph> nodes, std::uint64_t first_leaf, std::uint64_t leaf,
               std::vector<LeafRange>& out);

// The range a cut removes: from leaf `start` at `start_offset` to leaf `end` at `end_offset`.
struct CutRange {
    std::uint64_t start = 0;
    std::uint32_t start_offset = 0;
    std::uint64_t end = 0;
    std::uint32_t end_offset = 0;
};
struct CutResult {
    std::vector<PageParagraph> kept;
    bool emptied = true;
};
// Removes the range from `run`, whose first leaf is `counter`; the counter ends past the run.
[[nodiscard]] std::expected<CutResult, EditError> cut(std::span<const PageParagraph> run,
                                                      std::uint64_t& counter,
                                                      const CutRange& range);

// Whether joining start[..start_offset] with end[end_offset..] moves an embedded object or cuts
// through an equation.
[[nodiscard]] std::expected<bool, EditError> moves_object(
    const onestore::page::text::Paragraph& start, std::uint32_t start_offset,
    const onestore::page::text::Paragraph& end, std::uint32_t end_offset);
// Whether `offset` lies between two characters of one link.
[[nodiscard]] std::expected<bool, EditError> divides_link(
    const onestore::page::text::Paragraph& text, std::uint32_t offset);

// The paragraph that takes over the children of a removed one.
struct Adopter {
    ExGuid id;
    std::uint32_t level = 0;
};
// Re-parented and re-levelled copies of the paragraphs from `start` on whose parent was removed
// or moved, up to the last one that changes.
[[nodiscard]] std::expected<std::vector<PageParagraph>, EditError> adopt(
    std::span<const PageParagraph> paragraphs, std::size_t start,
    const std::map<ExGuid, Adopter>& removed, std::map<ExGuid, std::int64_t>& deltas);

class TextDocument {
  public:
    // One new text paragraph per rich text.
    [[nodiscard]] static std::expected<TextDocument, EditError> create(
        std::vector<onestore::page::text::Paragraph> texts);
    [[nodiscard]] static std::expected<TextDocument, EditError> from_nodes(
        std::vector<PageParagraph> nodes);

    const std::vector<PageParagraph>& nodes() const { return nodes_; }
    // One entry per node and the total: entry i is the number of leaves before node i.
    const std::vector<std::uint64_t>& starts() const { return starts_; }
    // The indexes of the top-level table nodes, ascending.
    const std::vector<std::uint64_t>& tables() const { return tables_; }
    std::uint64_t leaf_count() const { return starts_.back(); }

    std::optional<WalkEntry> leaf(std::uint64_t index) const;
    const onestore::page::text::Paragraph* paragraph(std::uint64_t index) const;
    std::vector<const PageParagraph*> text_nodes() const;
    std::vector<const onestore::page::text::Paragraph*> paragraphs() const;
    // The top-level table node holding `cell`.
    [[nodiscard]] std::expected<std::size_t, EditError> root(const ExGuid& cell) const;

    struct Container {
        std::span<const PageParagraph> paragraphs;
        std::size_t depth = 0;
    };
    [[nodiscard]] std::expected<Container, EditError> nested_container(
        const std::optional<ExGuid>& container) const;
    // Whether the text from leaf `first` to leaf `second` leaves one container or passes a table.
    [[nodiscard]] std::expected<bool, EditError> crosses_table(std::uint64_t first,
                                                               std::uint64_t second) const;

    [[nodiscard]] std::expected<void, EditError> validate_edit(const DocumentEdit& edit) const;
    // Only for an edit that `validate_edit` passed on this very document; returns its inverse.
    DocumentEdit splice(DocumentEdit edit);
    // Validates and splices; the inverse, or the validation's error.
    [[nodiscard]] std::expected<DocumentEdit, EditError> apply(DocumentEdit edit);

    // Replaces the text from `start` to `end` by `texts`: the first continues the start leaf,
    // the rest of the end leaf follows the last.
    [[nodiscard]] std::expected<DocumentEdit, EditError> replace(
        TextPosition start, TextPosition end,
        std::vector<onestore::page::text::Paragraph> texts) const;
    // Joins leaf `second` onto the end of leaf `first`; none when they cannot be joined.
    // `style` is the format of the first paragraph's style.
    [[nodiscard]] std::expected<std::optional<DocumentEdit>, EditError> join(
        std::uint64_t first, std::uint64_t second,
        const onestore::document::Format& style) const;

    friend bool operator==(const TextDocument&, const TextDocument&) = default;

  private:
    [[nodiscard]] std::expected<DocumentEdit, EditError> replace_within(
        TextPosition start, TextPosition end,
        std::vector<onestore::page::text::Paragraph> texts) const;
    [[nodiscard]] std::expected<DocumentEdit, EditError> replace_crossing(
        TextPosition start, TextPosition end,
        std::vector<onestore::page::text::Paragraph> texts) const;
    // The top-level node holding leaf `index`: the last whose first leaf is at most it.
    std::size_t node_of(std::uint64_t index) const;

    std::vector<PageParagraph> nodes_;
    std::vector<std::uint64_t> starts_{0};
    std::vector<std::uint64_t> tables_;
};

}  // namespace canvas::document

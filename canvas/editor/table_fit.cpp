// Table columns the user has not resized follow their content: after every edit each is as
// narrow as its widest cell allows and as wide as the outline leaves room for. A cell is measured
// only when its paragraphs changed since it was last measured.

#include <algorithm>
#include <cmath>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/table.hpp"
#include "canvas/outline/measure.hpp"

namespace canvas::editor {

namespace {

using layout::LayoutError;
using onestore::page::PageParagraph;
using onestore::page::Table;

// `fitted` counts COLUMN_GAP once for each column and GAP_CORRECTION once for the whole table.
// CELL_MARGIN is added to the measured content before the room caps it.
constexpr float COLUMN_GAP = 4.98F;
constexpr float GAP_CORRECTION = 1.83F;
constexpr float CELL_MARGIN = 4.347F;
constexpr float UNIT = 36.0F;
// Content is laid out at this width to learn how wide it wants to be, whatever the width of its
// column now.
constexpr float MEASURING_WIDTH = 65535.0F;

// The room a table has, or none when its indentation leaves it none: such a table keeps the
// widths it has, as the walk shows it.
std::optional<float> room_of(std::span<const float> indents, std::uint32_t level, float width) {
    // The indent comes from the container the table stands in, at the table paragraph's own level.
    // An indent of 45 in a width of 468 leaves 423.
    const auto indent = outline::level_indent(level, indents, width, false);
    if (!indent) return std::nullopt;
    return width - *indent;
}

// Fits columns in place for one call. It holds references, so the measured widths it gathers
// outlive it in the caller's map, and the engine and definitions must live as long as it does.
// `width` is the outline's at each depth: a nested table is limited by the outline and its own
// cell's indents, not by the present width of the column around it.
struct Fitter {
    table::CellWidths& widths;
    layout::TextEngine& engine;
    const onestore::page::Definitions& definitions;
    float width;

    // The widest content of a cell laid out without wrapping: text, nested tables, objects.
    [[nodiscard]] std::expected<float, LayoutError> content(const onestore::page::TableCell& cell,
                                              std::size_t depth) {
        const std::vector<float> indents(cell.indents.begin(), cell.indents.end());
        // A stored width counts only if both the indents and the paragraphs still equal those it
        // was measured from. The identity alone isn't enough, as an edited cell keeps its
        // identity.
        if (const auto found = widths.find(cell.id); found != widths.end() &&
                                                     found->second.indents == indents &&
                                                     found->second.paragraphs == cell.paragraphs)
            return found->second.width;
        outline::Shaper shaper{engine, definitions};
        ASSIGN_OR_RETURN(auto laid, outline::OutlineLayout::flow(cell.paragraphs, indents,
                                                                 MEASURING_WIDTH, depth, shaper));
        float out = 0;
        // The origin is added so that an indented or nested paragraph counts up to its right edge,
        // not just by the length of its text.
        for (const auto& p : laid.paragraphs)
            out = outline::larger(out, p.origin[0] + outline::text_width(p.text_layout));
        out = outline::larger(out, outline::table_width(laid.tables));
        for (const auto& o : laid.objects) out = outline::larger(out, o.rect[2]);
        // This replaces the older measurement of the same cell. When the edited copy of a cell is
        // measured ahead of the edit, the entry already matches the paragraphs the cell will have,
        // and the next keystroke elsewhere finds it.
        widths.insert_or_assign(cell.id, table::MeasuredCell{indents, cell.paragraphs, out});
        return out;
    }

    // The widest content of column `c`, with row `edited`'s cell read as `cell` when given.
    [[nodiscard]] std::expected<float, LayoutError> widest(
        const Table& table, std::size_t c, std::size_t depth,
        std::optional<std::size_t> edited = std::nullopt,
        const onestore::page::TableCell* cell = nullptr) {
        float out = 0;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const auto& row = table.rows[r];
            // A row shorter than the column list has no cell to measure, so the whole fit fails
            // instead of reading past the row.
            if (c >= row.cells.size()) return std::unexpected(LayoutError{LayoutError::Kind::InvalidWidth});
            // `edited` is compared as an optional: with none given it equals no row, and each cell
            // is read from the table.
            ASSIGN_OR_RETURN(auto w,
                             content(edited == r && cell != nullptr ? *cell : row.cells[c], depth));
            // The running value stands first, so a NaN width is passed over. A table without rows
            // yields 0, which `fitted` raises to the least width.
            out = std::max(out, w);
        }
        return out;
    }

    // Fits column `c` of `table` with `room` to spare; whether its width changed.
    [[nodiscard]] std::expected<bool, LayoutError> column(Table& table, std::size_t c, float room,
                                            std::size_t depth) {
        ASSIGN_OR_RETURN(const auto found, widest(table, c, depth));
        const float made = fitted(table, c, room, found);
        // Written as a negated equality so that a stored NaN width counts as changed.
        const bool changed = !(made == table.columns[c].width);
        table.columns[c].width = made;
        return changed;
    }

    // The width column `c` takes for content `widest` wide with `room` to spare.
    static float fitted(const Table& table, std::size_t c, float room, float widest) {
        // Room left is what the other columns and the gaps don't take. With columns 100 and 50
        // wide and a room of 468, total is 159.96 and column 0 has 468 - (159.96 - 100 - 1.83) =
        // 409.87. Content 80 wide then gives 84.347, content 500 wide is cut to 409.87, and
        // content 10 wide is raised to 37.11.
        float total = 0;
        for (const auto& col : table.columns) total += col.width + COLUMN_GAP;
        const float left = room - (total - table.columns[c].width - GAP_CORRECTION);
        const float wanted = widest + CELL_MARGIN;
        // A NaN room leaves the content to decide, and a NaN content gives way to the room. The
        // least width is applied last and wins over the room, so a table of many columns can still
        // be wider than its outline.
        float made = std::isnan(left) ? wanted : std::min(left, wanted);
        made = std::isnan(made) ? table::MIN_COLUMN_WIDTH : std::max(made, table::MIN_COLUMN_WIDTH);
        return made / UNIT * UNIT;
    }

    // Every table among `paragraphs` and in their cells, inner ones first.
    [[nodiscard]] std::expected<void, LayoutError> tables(std::span<PageParagraph> paragraphs,
                                            std::span<const float> indents, std::size_t depth) {
        for (auto& p : paragraphs) {
            auto* t = p.content.table();
            if (t == nullptr) continue;
            // Cells come before the columns of their own table because a nested table's width is
            // part of its cell's content. Fitting the outer column first would measure the inner
            // table at its old width.
            for (auto& row : t->rows)
                for (auto& cell : row.cells) {
                    const std::vector<float> inner(cell.indents.begin(), cell.indents.end());
                    if (auto done = tables(cell.paragraphs, inner, depth + 1); !done) return done;
                }
            const auto room = room_of(indents, p.level, width);
            // Only this table's columns are skipped; the tables inside its cells are fitted by
            // now.
            if (!room || t->columns.empty()) continue;
            // Left to right, each column written at once: a column sees the new widths on its left
            // and the old ones on its right. When room is short, the order therefore decides which
            // column gets it.
            for (std::size_t c = 0; c < t->columns.size(); ++c) {
                if (t->columns[c].locked) continue;
                RETURN_IF_ERROR(column(*t, c, *room, depth + 1));
            }
        }
        return {};
    }
};

// Counts the cells around a position, the given one included: 1 for a cell of a top-level table, 2
// for a cell of a table inside that one, 0 if the cell isn't found. `tables` arrives at the same
// numbers by passing depth + 1 for a table's cells.
std::size_t depth_of(std::span<const PageParagraph> nodes, const ExGuid& cell) {
    std::size_t depth = 0;
    std::optional<ExGuid> at = cell;
    while (at) {
        const auto found = table::locate(nodes, *at);
        if (!found) break;
        ++depth;
        at = found->container;
    }
    return depth;
}

}  // namespace

// Works directly on the caller's paragraphs. If a measurement fails, columns fitted before it keep
// their new widths.
std::expected<void, LayoutError> table::fit_tables(std::span<PageParagraph> paragraphs,
                                                   std::span<const float> indents, float width,
                                                   table::CellWidths& widths,
                                                   layout::TextEngine& engine,
                                                   const onestore::page::Definitions& definitions,
                                                   std::size_t depth) {
    Fitter fitter{widths, engine, definitions, width};
    return fitter.tables(paragraphs, indents, depth);
}

// Runs on an edit that isn't applied yet: the outline still has the old paragraphs, and
// `edit.paragraphs` are to replace those from `start` up to `end` in the container. Tables among
// the new paragraphs are fitted in place; the widths of tables around them go into
// `edit.column_swaps`.
std::expected<void, EditorError> CanvasEditor::fit_columns(layout::TextEngine& engine,
                                                           document::DocumentEdit& edit) {
    const auto& outline = active_outline();
    if (outline.title) return {};
    const float width = outline.layout_width();
    const auto& nodes = outline.document.nodes();
    Fitter fitter{cell_widths, engine, definitions, width};

    // The tables the new paragraphs hold.
    std::vector<float> indents = outline.indents;
    std::size_t depth = 0;
    std::optional<table::CellLocation> at;
    if (edit.container) {
        at = table::locate(nodes, *edit.container);
        if (!at) return edit_failure(EditError::Kind::InvalidStructure);
        const auto& cell = at->table->content.table()->rows[at->row].cells[at->column];
        // Inside a cell the new paragraphs are indented by the cell's own list, not the outline's.
        indents.assign(cell.indents.begin(), cell.indents.end());
        depth = depth_of(nodes, *edit.container);
    }
    if (auto done = fitter.tables(edit.paragraphs, indents, depth); !done)
        return std::unexpected(EditorError::of(done.error()));
    // At the top level no column surrounds the new paragraphs, so nothing else can change width.
    if (!edit.container) return {};

    // A keystroke in a cell of a table standing in the outline: its column is fitted from the
    // stored cells and the edited one, without copying the table.
    if (!at->container && edit.column_swaps.empty()) {
        // Recorded swaps rule this path out, since the stored widths would then not be those the
        // edit leaves.
        const Table& t = *at->table->content.table();
        const auto room = room_of(outline.indents, at->table->level, width);
        if (t.columns[at->column].locked || !room) return {};
        // Only this cell is copied. It keeps its identity, so its measurement lands in the entry
        // the stored cell used.
        auto cell = t.rows[at->row].cells[at->column];
        // Checked before any iterator is formed from these numbers. Replacing 1 to 2 of three
        // paragraphs by two new ones leaves four.
        if (edit.start > edit.end || edit.end > cell.paragraphs.size())
            return edit_failure(EditError::Kind::InvalidRange);
        cell.paragraphs.erase(cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.start),
                              cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.end));
        cell.paragraphs.insert(cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.start),
                               edit.paragraphs.begin(), edit.paragraphs.end());
        const auto widest = fitter.widest(t, at->column, depth, at->row, &cell);
        if (!widest) return std::unexpected(EditorError::of(widest.error()));
        const float was = t.columns[at->column].width;
        const float now = Fitter::fitted(t, at->column, *room, *widest);
        // A keystroke that leaves the width as it was records no swap. NaN equals nothing and
        // counts as a change.
        if (!(now == was) || std::isnan(was) || std::isnan(now)) {
            // A swap lists the widths of all the table's columns, though only one is new.
            std::vector<float> w;
            for (const auto& col : t.columns) w.push_back(col.width);
            w[at->column] = now;
            edit.column_swaps.insert_or_assign(t.id, std::move(w));
        }
        return {};
    }

    // Outward from the edited cell: the top-level table as the edit leaves it, each enclosing
    // column fitted in turn.
    const auto root = outline.document.root(*edit.container);
    if (!root) return std::unexpected(EditorError::of(root.error()));
    // A copy of the whole top-level paragraph, since widths at several depths may change while the
    // outline itself must stay as it is until the edit is applied.
    std::vector<PageParagraph> after{nodes[*root]};
    auto* cell = document::cell_mut(after, *edit.container);
    if (cell == nullptr) return edit_failure(EditError::Kind::InvalidStructure);
    if (edit.start > edit.end || edit.end > cell->size())
        return edit_failure(EditError::Kind::InvalidRange);
    cell->erase(cell->begin() + static_cast<std::ptrdiff_t>(edit.start),
                cell->begin() + static_cast<std::ptrdiff_t>(edit.end));
    cell->insert(cell->begin() + static_cast<std::ptrdiff_t>(edit.start), edit.paragraphs.begin(),
                 edit.paragraphs.end());
    // The swaps are applied from a copy, so the entries in the edit stay as recorded whatever the
    // call does to its argument.
    auto recorded = edit.column_swaps;
    document::swap_columns(after, recorded);

    // Goes from the innermost cell outward, as each fitted table changes the content of the cell
    // around it. The loop ends at the table that has no container.
    std::optional<ExGuid> next = edit.container;
    while (next) {
        const auto found = table::locate(after, *next);
        if (!found) return edit_failure(EditError::Kind::InvalidStructure);
        // The paragraph belongs to `after`, a local that isn't const, so casting away the const
        // that `locate` adds is allowed.
        auto& holder = const_cast<PageParagraph&>(*found->table);
        auto* t = holder.content.table();
        quillmere_invariant(t != nullptr, "a located cell's table paragraph holds a table");
        // Widths the edit itself has recorded for a table stand, as do locked columns. The walk
        // still goes on to the tables farther out.
        if (!edit.column_swaps.contains(t->id) && !t->columns[found->column].locked) {
            std::vector<float> outer = outline.indents;
            if (found->container) {
                const auto held = table::locate(after, *found->container);
                if (!held) return edit_failure(EditError::Kind::InvalidStructure);
                const auto& c = held->table->content.table()->rows[held->row].cells[held->column];
                outer.assign(c.indents.begin(), c.indents.end());
            }
            if (const auto room = room_of(outer, holder.level, width)) {
                // Taken before the fit, because `column` overwrites the width in place.
                const std::vector<float> before = [&] {
                    std::vector<float> w;
                    for (const auto& col : t->columns) w.push_back(col.width);
                    return w;
                }();
                auto changed = fitter.column(*t, found->column, *room, depth_of(after, *next));
                if (!changed) return std::unexpected(EditorError::of(changed.error()));
                const float was = before[found->column];
                const float now = t->columns[found->column].width;
                if (*changed || std::isnan(was) || std::isnan(now)) {
                    std::vector<float> w;
                    for (const auto& col : t->columns) w.push_back(col.width);
                    edit.column_swaps.insert_or_assign(t->id, std::move(w));
                }
            }
        }
        next = found->container;
    }
    return {};
}

}  // namespace canvas::editor

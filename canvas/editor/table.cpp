// Tables in the editor: Tab makes a table of a paragraph, moves between cells and grows the table
// by a column or a row; Enter grows it by a row at its end and leaves it from an empty last row.

#include "canvas/editor/table.hpp"

#include <algorithm>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace table {

namespace {

using onestore::page::PageParagraph;
using onestore::page::Table;
using onestore::page::TableCell;
using onestore::page::TableColumn;
using onestore::page::TableRow;
using onestore::page::TextObject;

// The text paragraphs of `paragraphs` and of the cells nested in them, in document order.
void leaf_ids(std::span<const PageParagraph> paragraphs, std::vector<onestore::page::ExGuid>& out) {
    // Recursion follows rows, then cells, so the ids come out in the order in which text leaves
    // are numbered. cell_range relies on this when it takes the front and back as its ends.
    for (const auto& p : paragraphs) {
        if (p.content.get_if<TextObject>() != nullptr) {
            out.push_back(p.id);
        } else if (const auto* t = p.content.table()) {
            for (const auto& row : t->rows)
                for (const auto& cell : row.cells) leaf_ids(cell.paragraphs, out);
        }
    }
}

}  // namespace

// Copies level, format and parent from the reference so the table stands where that paragraph
// stood. Lists, tags and the collapsed state are left to the caller. The rows may be empty at
// first, but each row added should hold as many cells as columns, since Tab computes cell numbers
// from the column count.
std::expected<PageParagraph, EditError> table_paragraph(const PageParagraph& reference,
                                                        std::size_t columns,
                                                        std::vector<TableRow> rows) {
    // Two ids, because the paragraph and the table inside it are separate objects.
    ASSIGN_OR_RETURN(auto paragraph, onestore::page::text::new_id());
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    PageParagraph out;
    out.id = paragraph;
    out.level = reference.level;
    out.format = reference.format;
    out.parent = reference.parent;
    Table t;
    t.id = id;
    t.columns.assign(columns, TableColumn{MIN_COLUMN_WIDTH, false});
    t.rows = std::move(rows);
    // A table that never says is stored showing its borders: shown so from the start.
    t.borders = true;
    out.content.value = onestore::page::ParagraphContent::TableBox(std::move(t));
    return out;
}

std::expected<TableCell, EditError> new_cell(std::vector<float> indents,
                                             std::optional<std::uint32_t> shading,
                                             std::vector<PageParagraph> paragraphs) {
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    TableCell out;
    out.id = id;
    out.indents = std::move(indents);
    out.shading = shading;
    out.paragraphs = std::move(paragraphs);
    return out;
}

std::expected<TableCell, EditError> empty_cell(const TableCell& cell) {
    onestore::document::Format text_format;
    onestore::document::Format paragraph_format;
    std::optional<onestore::page::ExGuid> style;
    // Looks at the cell's direct paragraphs only, not into nested tables. A cell without direct
    // text gives default formats and no style.
    const auto first = std::ranges::find_if(cell.paragraphs, [](const PageParagraph& p) {
        return p.content.get_if<TextObject>() != nullptr;
    });
    if (first != cell.paragraphs.end()) {
        const auto at = first->content.get_if<TextObject>()->text.format_at(0);
        // If no format can be read at offset 0, the default stays in place and the cell is still
        // made.
        if (at) text_format = at->get();
        paragraph_format = *first->format;
        style = first->style;
    }
    ASSIGN_OR_RETURN(
        auto paragraph,
        document::node(onestore::page::text::Paragraph::create("", text_format), paragraph_format));
    paragraph.style = style;
    paragraph.level = CELL_LEVEL;
    // Shading and indents are carried over, so a grown row looks like the one it was modelled on.
    std::optional<std::uint32_t> shading;
    if (cell.shading.has_value()) shading = *cell.shading;
    std::vector<float> indents(cell.indents.begin(), cell.indents.end());
    std::vector<PageParagraph> one;
    one.push_back(std::move(paragraph));
    return new_cell(std::move(indents), shading, std::move(one));
}

std::expected<TableRow, EditError> empty_row(const TableRow& row) {
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    TableRow out;
    out.id = id;
    for (const auto& cell : row.cells) {
        // One failing cell abandons the whole row. Nothing has reached the document yet, so there
        // is nothing to undo.
        ASSIGN_OR_RETURN(auto empty, empty_cell(cell));
        out.cells.push_back(std::move(empty));
    }
    return out;
}

// Walks nested tables with an explicit stack instead of recursion. Each frame remembers the cell
// holding its paragraphs, or nothing at the top level, and this becomes the container of the edit
// that replaces the table. The result points into the given paragraphs, so it lasts only as long
// as they stay unchanged.
std::optional<CellLocation> locate(std::span<const PageParagraph> paragraphs,
                                   const onestore::page::ExGuid& cell) {
    struct Frame {
        std::optional<onestore::page::ExGuid> container;
        std::span<const PageParagraph> paragraphs;
    };
    std::vector<Frame> stack{{std::nullopt, paragraphs}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < frame.paragraphs.size(); ++i) {
            const auto* t = frame.paragraphs[i].content.table();
            if (t == nullptr) continue;
            for (std::size_t r = 0; r < t->rows.size(); ++r)
                for (std::size_t c = 0; c < t->rows[r].cells.size(); ++c) {
                    const auto& held = t->rows[r].cells[c];
                    if (held.id == cell)
                        return CellLocation{frame.container, &frame.paragraphs[i], i, r, c};
                    // Frames are visited last in, first out, so this is not document order. That
                    // does not matter when a single id is sought.
                    stack.push_back({held.id, held.paragraphs});
                }
        }
    }
    return std::nullopt;
}

// Covers from the start of the cell's first text leaf to the end of its last, nested tables
// included. A cell with no text leaf, such as one holding only an image, gives InvalidRange.
std::expected<Selection, EditError> cell_range(const document::TextDocument& document,
                                               std::span<const PageParagraph> paragraphs) {
    std::vector<onestore::page::ExGuid> ids;
    leaf_ids(paragraphs, ids);
    if (ids.empty()) return std::unexpected(EditError{EditError::Kind::InvalidRange});
    // A TextPosition counts leaves over the whole document, so the ids must be looked up there and
    // not numbered within the cell.
    const auto texts = document.text_nodes();
    const auto index_of = [&](const onestore::page::ExGuid& id) -> std::optional<std::uint64_t> {
        const auto found =
            std::ranges::find_if(texts, [&](const PageParagraph* p) { return p->id == id; });
        if (found == texts.end()) return std::nullopt;
        return static_cast<std::uint64_t>(found - texts.begin());
    };
    const auto first = index_of(ids.front());
    const auto last = index_of(ids.back());
    if (!first || !last) return std::unexpected(EditError{EditError::Kind::InvalidRange});
    const auto* text = document.paragraph(*last);
    const auto units = onestore::page::text::utf16_length(text->text);
    // Must precede the cast below, which narrows the length to 32 bits. Offsets count UTF-16
    // units, not bytes.
    if (units > document::MAX_TEXT_UNITS)
        return std::unexpected(EditError{EditError::Kind::TextTooLong});
    return Selection{{TextPosition{*first, 0},
                      TextPosition{*last, static_cast<std::uint32_t>(units)}}};
}

}  // namespace table

namespace {

using EditKind = EditError::Kind;
using onestore::page::PageParagraph;
using onestore::page::Table;
using onestore::page::TableRow;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;

Table& table_of(PageParagraph& p) {
    auto* t = p.content.table();
    quillmere_invariant(t != nullptr, "a located cell's table paragraph holds a table");
    return *t;
}

// The paragraphs the caret's paragraph splits into at the caret, each continuing the format just
// before it, with the paragraph's descendants after them.
[[nodiscard]] std::expected<document::DocumentEdit, EditorError> split_at(const document::TextDocument& document,
                                                            TextPosition caret) {
    const auto* text = document.paragraph(caret.paragraph);
    if (text == nullptr) return edit_failure(EditKind::InvalidRange);
    // Read before the replacement so that both halves continue the format at the caret. An offset
    // for which there is no format ends the call with that error.
    const auto before = text->format_at(caret.offset);
    if (!before) return std::unexpected(EditorError::of(before.error()));
    // Putting two empty paragraphs in place of an empty range makes the split: with the caret
    // between "ab" and "cd", the first part becomes "ab" and the second "cd".
    auto edit = document.replace(
        caret, caret, {Paragraph::create("", before->get()), Paragraph::create("", before->get())});
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    quillmere_invariant(edit->paragraphs.size() >= 2, "a split holds both parts");
    return std::move(*edit);
}

// Paragraphs moved to the top of a new cell: levels from a cell's own, parents that stayed
// behind gone.
void rehome(std::span<PageParagraph> moved) {
    if (moved.empty()) return;
    // Signed, since the moved paragraphs may sit deeper than a cell's own level and the shift is
    // then negative. A front two levels too deep gives -2, and a child one level below it ends one
    // below CELL_LEVEL.
    const std::int64_t shift = std::int64_t{table::CELL_LEVEL} - moved.front().level;
    std::set<onestore::page::ExGuid> ids;
    for (auto& p : moved) {
        p.level = static_cast<std::uint32_t>(
            std::max(std::int64_t{p.level} + shift, std::int64_t{table::CELL_LEVEL}));
        // Only ids already passed are in the set, so a parent survives when it moved too and comes
        // earlier. The paragraph's own id is added after the test.
        if (p.parent && !ids.contains(*p.parent)) p.parent.reset();
        ids.insert(p.id);
    }
}

}  // namespace

// Outside a table, Tab indents, or with a collapsed caret past the start of the text makes a
// two-cell table. In a table it steps to the next cell, or back with shift, and grows the table
// when no next cell is left.
std::expected<void, EditorError> CanvasEditor::tab(layout::TextEngine& engine, bool shift) {
    const auto& outline = active_outline();
    if (outline.title && !shift) return leave_title(engine);
    const auto s = outline.selection;
    const auto caret = s.positions[1];
    const auto& document = outline.document;
    const auto at = document.leaf(caret.paragraph);
    if (!at) return edit_failure(EditKind::InvalidRange);
    const bool collapsed = s.positions[0] == s.positions[1];

    if (!at->container) {
        // Splitting at offset 0 would put nothing in the first cell, so Tab there means indent, as
        // it does for a range or with shift.
        if (shift || !collapsed || caret.offset == 0) {
            RETURN_IF_ERROR(indent(engine, shift));
            return {};
        }
        ASSIGN_OR_RETURN(auto edit, split_at(document, caret));
        // The reference is the original paragraph in the document, still untouched because the
        // edit has not been committed.
        const PageParagraph& reference = document.nodes()[edit.start];
        auto first = std::move(edit.paragraphs[0]);
        auto second = std::move(edit.paragraphs[1]);
        auto table = table::table_paragraph(reference, 2, {});
        if (!table) return std::unexpected(EditorError::of(table.error()));
        // List markers and tags now belong to the table as a whole. They are copied before the
        // loop below clears them from the cell paragraphs.
        table->lists = first.lists;
        table->tags = first.tags;
        table_of(*table).tags.assign(first.content.get_if<TextObject>()->tags.begin(),
                                     first.content.get_if<TextObject>()->tags.end());
        // The descendants will hang under the table, so the collapsed state that hides them has to
        // move there as well.
        table->collapsed = second.collapsed;
        second.collapsed = false;
        // Both ids are noted before the halves are moved away, because adopt needs them to
        // recognise children of the split paragraph.
        const std::set<ExGuid> parts{first.id, second.id};
        TableRow row;
        auto row_id = onestore::page::text::new_id();
        if (!row_id) return std::unexpected(EditorError::of(row_id.error()));
        row.id = *row_id;
        for (auto* part : {&first, &second}) {
            // A paragraph in a cell starts at the cell's own level and has no parent outside it.
            part->level = table::CELL_LEVEL;
            part->parent.reset();
            part->lists.clear();
            if (part == &first) {
                part->tags.clear();
                part->content.get_if<TextObject>()->tags.clear();
            }
            std::vector<PageParagraph> one;
            one.push_back(std::move(*part));
            auto cell = table::new_cell(outline.indents, std::nullopt, std::move(one));
            if (!cell) return std::unexpected(EditorError::of(cell.error()));
            row.cells.push_back(std::move(*cell));
        }
        table_of(*table).rows.push_back(std::move(row));
        // The paragraph's descendants follow the table, under it.
        std::vector<PageParagraph> made;
        made.push_back(std::move(*table));
        const auto adopt = [&](PageParagraph p) {
            // Children of either half are attached to the table, while deeper descendants keep
            // their parent, which moves along with them.
            if (p.parent && parts.contains(*p.parent)) p.parent = made.front().id;
            made.push_back(std::move(p));
        };
        for (std::size_t i = 2; i < edit.paragraphs.size(); ++i)
            adopt(std::move(edit.paragraphs[i]));
        const auto& nodes = document.nodes();
        // The split may return only some of the descendants. Taking the larger of the two ends
        // makes the replaced range cover the full subtree, and the loop below adopts the rest from
        // the document, so none is lost or doubled.
        const std::size_t end = std::max(edit.end, document::subtree_end(nodes, edit.start));
        for (std::size_t i = edit.end; i < end; ++i) adopt(nodes[i]);
        return commit(engine, {std::nullopt, edit.start, end, std::move(made), {}},
                      Selection::at({caret.paragraph + 1, 0}));
    }

    const auto location = table::locate(document.nodes(), *at->container);
    if (!location) return edit_failure(EditKind::InvalidStructure);
    const auto& held = *location->table->content.table();
    const std::size_t columns = held.columns.size();
    // Cells are numbered row by row. With 2 columns, row 1 and column 0 give 2; going back selects
    // 1, which is row 0, column 1.
    const std::size_t index = location->row * columns + location->column;
    const std::size_t cells = held.rows.size() * columns;
    const auto select_cell = [&](std::size_t n) -> std::expected<void, EditorError> {
        const auto& target = held.rows[n / columns].cells[n % columns];
        auto range = table::cell_range(document, target.paragraphs);
        if (!range) return std::unexpected(EditorError::of(range.error()));
        // Moving between cells only changes the selection and goes through select, so the range is
        // checked like any other and nothing is committed.
        if (auto selected = select(*range); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        return {};
    };
    if (shift) {
        // Shift+Tab in the first cell stays put and reports success.
        if (index == 0) return {};
        return select_cell(index - 1);
    }
    if (index + 1 < cells) return select_cell(index + 1);

    // Past the last cell: a one-row table grows a column, a longer one a row.
    PageParagraph copy = *location->table;
    auto& grown = table_of(copy);
    const auto& cell = held.rows[location->row].cells[location->column];
    TextPosition after{};
    if (held.rows.size() == 1) {
        // The caret is in the table's last cell here. What follows it goes to the new column, so
        // Tab divides the cell's text instead of adding an empty cell.
        ASSIGN_OR_RETURN(auto edit, split_at(document, caret));
        // The edit's start and end are positions within the cell, so the full list is the cell's
        // paragraphs before it, the edit's own, and those after it.
        std::vector<PageParagraph> all(cell.paragraphs.begin(),
                                       cell.paragraphs.begin() +
                                           static_cast<std::ptrdiff_t>(edit.start));
        std::ranges::move(edit.paragraphs, std::back_inserter(all));
        all.insert(all.end(), cell.paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.end),
                   cell.paragraphs.end());
        // The first half of the split is the last paragraph to stay; everything from the second
        // half on moves. With start 1 and four paragraphs in all, two stay and two move.
        const auto cut = static_cast<std::ptrdiff_t>(edit.start + 1);
        std::vector<PageParagraph> moved(std::make_move_iterator(all.begin() + cut),
                                         std::make_move_iterator(all.end()));
        all.erase(all.begin() + cut, all.end());
        // The moved paragraphs may have parents in the old cell and levels relative to it, neither
        // of which holds in the new one.
        rehome(moved);
        std::optional<std::uint32_t> shading;
        if (cell.shading.has_value()) shading = *cell.shading;
        auto made = table::new_cell(std::vector<float>(cell.indents.begin(), cell.indents.end()),
                                    shading, std::move(moved));
        if (!made) return std::unexpected(EditorError::of(made.error()));
        grown.rows[location->row].cells[location->column].paragraphs = std::move(all);
        grown.rows[location->row].cells.push_back(std::move(*made));
        // The single row gained a cell, so the column list must grow with it to keep the cell
        // numbering right.
        grown.columns.push_back({table::MIN_COLUMN_WIDTH, false});
        // Splitting put the second half right after the caret's leaf, and it now opens the new
        // cell.
        after = {caret.paragraph + 1, 0};
    } else {
        auto row = table::empty_row(held.rows.back());
        if (!row) return std::unexpected(EditorError::of(row.error()));
        grown.rows.push_back(std::move(*row));
        // Measured in the document before the commit. This is the last cell, so the leaf after its
        // final one will be the first cell of the new row, whose cells hold one empty text
        // paragraph each.
        auto range = table::cell_range(document, cell.paragraphs);
        if (!range) return std::unexpected(EditorError::of(range.error()));
        after = {range->positions[1].paragraph + 1, 0};
    }
    return commit(engine,
                  {location->container, location->index, location->index + 1, {std::move(copy)}, {}},
                  Selection::at(after));
}

std::expected<void, EditorError> CanvasEditor::enter(layout::TextEngine& engine, bool shift) {
    {
        const auto& s = selection();
        if (s.positions[0] == s.positions[1]) {
            const auto caret = s.positions[1];
            if (const auto* text = active_outline().document.paragraph(caret.paragraph)) {
                // Both comparisons are strict, so Enter does nothing within a link but still works
                // at its first and last offset.
                const auto inside = std::ranges::any_of(
                    link::links(*text, caret.paragraph),
                    [&](const link::Link& l) { return l.start < caret.offset && caret.offset < l.end; });
                if (inside) return {};
            }
        }
    }
    if (shift) return insert(engine, "\v");
    // Runs before the selection is read, because it may widen it over whole objects and so turn a
    // caret into a range.
    if (auto taken = take_objects(); !taken) return taken;
    if (active_outline().title) return leave_title(engine);
    const auto s = selection();
    if (s.positions[0] != s.positions[1]) return split(engine);
    // A typed URL is linked before the paragraph is split. This may commit and replace the
    // document, so the caret and the document are read afresh further down.
    if (auto linked = link_typed_url(engine, s.positions[1].paragraph, s.positions[1].offset);
        !linked)
        return linked;
    // May move the caret out of link code, so that the split does not cut the code in two.
    leave_link_code();
    const auto caret = selection().positions[1];
    const auto& document = active_outline().document;
    const auto at = document.leaf(caret.paragraph);
    if (!at) return edit_failure(EditKind::InvalidRange);
    if (!at->container) return split(engine);

    const auto location = table::locate(document.nodes(), *at->container);
    if (!location) return edit_failure(EditKind::InvalidStructure);
    const auto& held = *location->table->content.table();
    const auto& last_row = held.rows.back();
    const bool in_last_row = location->row + 1 == held.rows.size();
    const auto& cell = held.rows[location->row].cells[location->column];
    // A cell is blank when all its paragraphs are empty text. An image or a nested table makes it
    // count as filled, so a row with such content is never removed by Enter.
    const auto blank = [](const onestore::page::TableCell& c) {
        return std::ranges::all_of(c.paragraphs, [](const PageParagraph& p) {
            const auto* text = p.content.get_if<TextObject>();
            return text != nullptr && text->text.text.empty();
        });
    };
    // Leaving needs the caret at the very start of a blank last row and at least one other row,
    // since removing the only row would leave a table without any.
    const bool empty_last_row = in_last_row && location->column == 0 && caret.offset == 0 &&
                                held.rows.size() > 1 && !cell.paragraphs.empty() &&
                                cell.paragraphs.front().id == at->paragraph->id &&
                                std::ranges::all_of(last_row.cells, blank);
    const auto* text = at->paragraph->content.get_if<TextObject>();
    // Growing needs the caret after the last character of the last paragraph in the last cell. The
    // length is taken in UTF-16 units to match the caret's offset.
    const bool at_end = in_last_row && location->column + 1 == last_row.cells.size() &&
                        !cell.paragraphs.empty() && cell.paragraphs.back().id == at->paragraph->id &&
                        text != nullptr &&
                        onestore::page::text::utf16_length(text->text.text) == caret.offset;
    if (!empty_last_row && !at_end) return split(engine);

    PageParagraph copy = *location->table;
    std::vector<PageParagraph> made;
    // In a one-column table with a blank last row, both conditions can hold. Leaving is tested
    // first; otherwise Enter would keep adding rows and there would be no way out.
    if (empty_last_row) {
        table_of(copy).rows.pop_back();
        made.push_back(std::move(copy));
        // The blank paragraphs take the table's parent, level and format, not the cell's, because
        // they stand beside the table in its container.
        for (int i = 0; i < 2; ++i) {
            auto paragraph = blank_paragraph(definitions, *at->paragraph);
            if (!paragraph) return std::unexpected(EditorError::of(paragraph.error()));
            paragraph->parent = location->table->parent;
            paragraph->level = location->table->level;
            paragraph->format = location->table->format;
            made.push_back(std::move(*paragraph));
        }
    } else {
        auto row = table::empty_row(last_row);
        if (!row) return std::unexpected(EditorError::of(row.error()));
        table_of(copy).rows.push_back(std::move(*row));
        made.push_back(std::move(copy));
    }
    return commit(engine,
                  {location->container, location->index, location->index + 1, std::move(made), {}},
                  Selection::at({caret.paragraph + 1, 0}));
}

}  // namespace canvas::editor

// Table edits: the table's structure read from the live revision, changed as the edit says,
// checked whole, then written as the table, its rows and its new rows and cells in one frame;
// the new cells' paragraphs follow. A cell's own shading and indents are written alone.

#include "onestore/op/apply/table.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <set>

#include "base/result/try.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/table/validate.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using ErrorKind = store::Kind;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;

// A yes-or-no property keeps its value in the top bit of its id and has no payload, so true is
// written as `id | TRUE_BIT` and false as the bare id, both with an empty value.
constexpr std::uint32_t TRUE_BIT = 0x80000000U;

[[nodiscard]] std::unexpected<OpError> unsupported(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}

// Reads from the object map alone and reports a `store::Error`, so `table_changes` can work
// without a page view. The caller picks the kind reported for an absent id, since a lost row and a
// lost table are different refusals. The result is a separate copy; the map stays as it was.
[[nodiscard]] std::expected<write::PropertyObject, store::Error> stored_copy(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& id, ErrorKind missing) {
    const auto found = objects.find(id);
    if (found == objects.end()) return std::unexpected(store::Error{missing, 0});
    return write::PropertyObject::from_object(found->second);
}

// Exact comparison of length and values, without tolerance. `cell_edit` uses it to decide whether
// the indents need writing, so the smallest difference counts as a change.
bool same_indents(std::span<const float> a, std::span<const float> b) {
    // A NaN never equals, so a list holding one always differs.
    return std::ranges::equal(a, b);
}

// What a new cell is made with: its own indents, or the table's default when it gives none.
table::NewCell new_cell(const page::TableCell& cell, std::span<const float> defaults) {
    table::NewCell out;
    // An empty list means the caller gave no indents, not that the cell has none, so the defaults
    // are copied in. Shading has no such fallback: left unset, it stays unset and no colour is
    // stored.
    if (cell.indents.empty()) {
        out.indents.assign(defaults.begin(), defaults.end());
    } else {
        out.indents = cell.indents.vector();
    }
    if (cell.shading.has_value()) out.shading = *cell.shading;
    out.layout = cell.layout;
    return out;
}

// A new cell's layout box as stored: measurements in half inches, each only where it is set. A
// measurement that is not finite would leave the section unreadable.
[[nodiscard]] std::expected<void, store::Error> add_layout(create::PropertyList& list,
                                                           const document::Layout& layout) {
    // Pairs each property with a pointer to its measurement, so one loop applies the same three
    // rules to them: unset is left out of the list, non-finite is refused, the rest is converted.
    const std::pair<std::uint32_t, const document::Compact<float>*> measurements[] = {
        {property::OFFSET_FROM_PARENT_HORIZ, &layout.x},
        {property::OFFSET_FROM_PARENT_VERT, &layout.y},
        {property::LAYOUT_MAX_WIDTH, &layout.max_width},
        {property::LAYOUT_MAX_HEIGHT, &layout.max_height},
        {property::LAYOUT_OUTLINE_RESERVED_WIDTH, &layout.reserved_width}};
    for (const auto& [property, value] : measurements) {
        if (!*value) continue;
        if (!std::isfinite(**value)) {
            return std::unexpected(store::Error{EditKind::MeasurementMustBeFinite, 0});
        }
        // 36 points make one half inch: a maximum width of 90 points is stored as 2.5.
        list.push_back({property, edit::f32_value(**value / 36.0F)});
    }
    // The flag has three states. Unset writes nothing, false writes the bare id and true writes it
    // with the top bit, so "not set by the user" stays distinct from "not said".
    if (layout.width_set_by_user) {
        list.push_back({*layout.width_set_by_user ? property::IS_LAYOUT_SIZE_SET_BY_USER | TRUE_BIT
                                                  : property::IS_LAYOUT_SIZE_SET_BY_USER,
                        {}});
    }
    return {};
}

}  // namespace

// The bits are rounded up to whole bytes behind the count. Ten columns take 1 + (10 + 7) / 8 = 3
// bytes; no columns take the count byte alone.
std::vector<std::uint8_t> locked_bytes(std::span<const page::TableColumn> columns) {
    std::vector<std::uint8_t> out(1 + (columns.size() + 7) / 8, 0);
    // The cast keeps the low eight bits, so the caller must hold the column count to 255.
    // `table_changes` refuses longer lists before it gets here.
    out[0] = static_cast<std::uint8_t>(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Bits run from the lowest upward within a byte: a locked column 9 sets bit 1 of `out[2]`,
        // the value 0x02.
        if (columns[i].locked) out[1 + i / 8] |= static_cast<std::uint8_t>(1U << (i % 8));
    }
    return out;
}

// Cells go into both `rows` and `new_cells`, and rows into both `rows` and `new_rows`. That is
// what makes `table_changes` build them: an id listed in `rows` alone is taken for one already
// stored and is looked up there.
table::Structure new_structure(const page::Table& table) {
    table::Structure out;
    out.columns = table.columns;
    out.borders = table.borders;
    for (const auto& row : table.rows) {
        std::vector<ExGuid> cells;
        for (const auto& cell : row.cells) {
            cells.push_back(cell.id);
            out.new_cells.emplace(cell.id, new_cell(cell, table::DEFAULT_INDENTS));
        }
        out.rows.emplace_back(row.id, std::move(cells));
        out.new_rows.insert(row.id);
    }
    return out;
}

// Works in stages on one map: new cells and rows are made, then the empty new table if there is
// one, then the rows, the table and the placing paragraph are filled and linked. A later stage
// looks in `changes` before the store, so an object made earlier in the call is completed rather
// than sought among the stored ones. Nothing is written here; on an error the partial map is
// dropped and the section is untouched.
std::expected<Changes, store::Error> table_changes(const std::map<ExGuid, objects::Object>& objects,
                                                   const ExGuid& table,
                                                   const std::optional<ExGuid>& placement,
                                                   const table::Structure& structure) {
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    // One time is read for the whole edit, so the objects it touches carry the same modification
    // stamp.
    const auto stamp = edit::u32_value(now.time32);
    // More than 255 columns do not fit the stored count.
    if (structure.columns.size() > 255) {
        return std::unexpected(store::Error{EditKind::MeasurementArrayTooLong, 0});
    }
    // Widths are taken in column order, the order `locked_bytes` uses below, so entry i of both
    // stored lists describes the same column.
    std::vector<float> widths;
    for (const auto& column : structure.columns) widths.push_back(column.width);
    ASSIGN_OR_RETURN(auto width_bytes, content::measurement_bytes(widths, 1));

    Changes changes;
    for (const auto& [row, cells] : structure.rows) {
        for (const ExGuid& cell : cells) {
            const auto made = structure.new_cells.find(cell);
            // A cell outside `new_cells` is already stored and is merely listed by its row; its
            // object is not rewritten. The second test keeps a repeated id from being built twice.
            if (made == structure.new_cells.end() || changes.contains(cell)) continue;
            ASSIGN_OR_RETURN(auto indents, content::measurement_bytes(made->second.indents, 4));
            // The child level of 1 puts the cell's direct paragraphs at depth 1, the least depth
            // `Writer::regroup` accepts in a cell. The paragraphs themselves are not linked here;
            // they are inserted once the cell exists.
            create::PropertyList list{{create::stamp::LAST_MODIFIED_TIME, stamp},
                                      {property::BODY_TEXT_ALIGNMENT, {0}},
                                      {property::OUTLINE_ELEMENT_CHILD_LEVEL, {1}},
                                      {property::ENFORCE_OUTLINE_STRUCTURE | TRUE_BIT, {}},
                                      {property::RG_OUTLINE_INDENT_DISTANCE, std::move(indents)}};
            if (made->second.shading)
                list.push_back(
                    {property::CELL_SHADING_COLOR, edit::u32_value(*made->second.shading)});
            RETURN_IF_ERROR(add_layout(list, made->second.layout));
            ASSIGN_OR_RETURN(auto object, new_object(cell, list, TABLE_CELL_JCID));
            changes.emplace(cell, std::move(object));
        }
        // A new row starts with its stamp alone. Its cell list is set in the next loop, which
        // treats new and stored rows alike.
        if (structure.new_rows.contains(row) && !changes.contains(row)) {
            ASSIGN_OR_RETURN(
                auto object,
                new_object(row, {{create::stamp::LAST_MODIFIED_TIME, stamp}}, TABLE_ROW_JCID));
            changes.emplace(row, std::move(object));
        }
    }
    // The empty table object goes into `changes` now so that the lookup further down finds it
    // instead of refusing the table as missing from the page.
    if (placement) {
        ASSIGN_OR_RETURN(auto object, new_object(table, {}, TABLE_JCID));
        changes.emplace(table, std::move(object));
    }

    std::vector<ExGuid> rows;
    for (const auto& [row, cells] : structure.rows) {
        rows.push_back(row);
        auto held = changes.find(row);
        // Rows the edit did not touch are copied, relinked and stamped too, so the stored cell
        // lists match `structure` in full. A deleted row is no longer in `structure.rows`: its
        // object is left alone and simply drops out of the table's list.
        if (held == changes.end()) {
            ASSIGN_OR_RETURN(auto copy,
                             stored_copy(objects, row, ModelKind::MissingCanvasTableRow));
            held = changes.emplace(row, std::move(copy)).first;
        }
        // The list given is the whole list, in column order. A deleted column therefore needs no
        // step of its own: its cells are absent from `cells` and lose their link from the row.
        RETURN_IF_ERROR(pages::set_references(held->second, property::ELEMENT_CHILD_NODES, cells));
        RETURN_IF_ERROR(held->second.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}));
    }

    auto held = changes.find(table);
    if (held == changes.end()) {
        ASSIGN_OR_RETURN(auto copy, stored_copy(objects, table, EditKind::TableIsNotOnThePage));
        held = changes.emplace(table, std::move(copy)).first;
    }
    // A reference to a `std::map` value stays valid while other entries are added, so `object` may
    // be held while the paragraph is put into `changes` below.
    write::PropertyObject& object = held->second;
    // Both are taken out before they are set anew. The border flag carries its value in the id, so
    // the stored entry can stand under a different id from the one written below.
    const std::uint32_t dropped[] = {property::TABLE_COLUMNS_LOCKED,
                                     property::TABLE_BORDERS_VISIBLE};
    RETURN_IF_ERROR(object.remove(dropped));
    // Both counts come from the same `structure` as the row links and the widths, so they cannot
    // disagree with the lists they describe.
    create::PropertyList list{
        {create::stamp::LAST_MODIFIED_TIME, stamp},
        {property::ROW_COUNT, edit::u32_value(static_cast<std::uint32_t>(structure.rows.size()))},
        {property::COLUMN_COUNT,
         edit::u32_value(static_cast<std::uint32_t>(structure.columns.size()))},
        {property::TABLE_COLUMN_WIDTHS, std::move(width_bytes)},
        {property::TABLE_COLUMNS_LOCKED, locked_bytes(structure.columns)},
        // A table that never said shows its borders.
        {structure.borders.value_or(true) ? property::TABLE_BORDERS_VISIBLE | TRUE_BIT
                                          : property::TABLE_BORDERS_VISIBLE,
         {}},
    };
    // The two alignments are given to a new table alone. A stored table keeps whatever it holds,
    // because its copy is changed only in the properties named here.
    if (placement) {
        list.push_back({property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(1)});
        list.push_back({property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(1)});
    }
    RETURN_IF_ERROR(object.set(list));
    RETURN_IF_ERROR(pages::set_references(object, property::ELEMENT_CHILD_NODES, rows));

    // The placing paragraph has to be stored already; it is copied from `objects`, not made. Its
    // content list becomes the table alone, which is the link that brings the new table onto the
    // page.
    if (placement) {
        ASSIGN_OR_RETURN(auto paragraph, stored_copy(objects, *placement,
                                                     WriteKind::ObjectLacksEditableProperties));
        const ExGuid content[] = {table};
        RETURN_IF_ERROR(pages::set_references(paragraph, property::CONTENT_CHILD_NODES, content));
        RETURN_IF_ERROR(paragraph.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}));
        changes.insert_or_assign(*placement, std::move(paragraph));
    }
    return changes;
}

// Fills a cell that has already been written, so it must run after the structure is committed. No
// anchor is passed because a new cell has nothing to insert in front of.
Result Writer::cell(const page::TableCell& cell) {
    if (cell.paragraphs.empty()) return unsupported("A new table cell needs a paragraph");
    return insert(cell.id, std::nullopt, cell.paragraphs);
}

// Runs in two phases: one write for the table, its rows, its cells and the paragraph's link, then
// an insertion for each cell's paragraphs. Validation comes first, so an ill-formed table is
// refused before the section changes.
Result Writer::new_table(const ExGuid& paragraph, const page::Table& table) {
    if (auto valid = table::validate_table(table); !valid) return store_refusal(valid.error());
    const table::Structure structure = new_structure(table);
    if (auto written =
            write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                auto changes = table_changes(view.revision.objects, table.id, paragraph, structure);
                if (!changes) return store_refusal(changes.error());
                // The value is moved out by hand because `table_changes` reports a `store::Error`
                // while this function reports an `OpError`; the two results are different types.
                return std::move(*changes);
            });
        !written) {
        return written;
    }
    for (const auto& row : table.rows) {
        for (const auto& held : row.cells) {
            if (auto done = cell(held); !done) return done;
        }
    }
    return {};
}

// Collects only what differs from the stored cell, then writes that cell alone, without its row or
// table. `table` has already checked that the cell is on the page and listed by one of the rows,
// which is what the `at` below relies on.
Result Writer::cell_edit(const TableEdit::Cell& edit) {
    ASSIGN_OR_RETURN(auto view, live());
    const auto& element = (view)->document.elements.at(edit.cell);
    const auto* stored = element.kind.get<Kind::Cell>();
    if (stored == nullptr) return unsupported("Select a table cell");

    create::PropertyList set;
    std::vector<std::uint32_t> removed;
    const std::optional<std::uint32_t> shading = stored->shading;
    // Four cases: no shading wanted but one stored removes it; a wanted colour that differs, or
    // where none is stored, sets it; equal colours do nothing; absent on both sides does nothing.
    // The shading is thus never in both lists.
    if (!edit.shading && shading) removed.push_back(property::CELL_SHADING_COLOR);
    if (edit.shading && shading != edit.shading) {
        set.push_back({property::CELL_SHADING_COLOR, edit::u32_value(*edit.shading)});
    }
    const std::vector<float> indents = stored->indents.vector();
    // An empty edit passes when the stored list is empty as well, since nothing would change. It
    // is refused only where it would take away indents the cell has.
    if (!same_indents(edit.indents, indents)) {
        if (edit.indents.empty()) return unsupported("A table cell needs an indentation table");
        auto bytes = content::measurement_bytes(edit.indents, 4);
        if (!bytes) return store_refusal(bytes.error());
        set.push_back({property::RG_OUTLINE_INDENT_DISTANCE, std::move(*bytes)});
    }
    // The copy is made from the view handed in at write time. The function also puts the stamp
    // into the captured `set`, so it is good for one run, and `write` runs it once. With no
    // difference found, the stamp is still written.
    return write([&](const active::ActivePage& now) -> std::expected<Changes, OpError> {
        auto stamp = create::current_timestamps();
        if (!stamp) return store_refusal(stamp.error());
        ASSIGN_OR_RETURN(auto object, editable_copy(now, edit.cell));
        if (auto done = object.remove(removed); !done) return store_refusal(done.error());
        set.insert(set.begin(),
                   {create::stamp::LAST_MODIFIED_TIME, edit::u32_value(stamp->time32)});
        if (auto done = object.set(set); !done) return store_refusal(done.error());
        Changes changes;
        changes.emplace(edit.cell, std::move(object));
        return changes;
    });
}

// Rebuilds the stored table as a `Structure`, applies the edit to it in memory, checks the result
// and the new identities, and only then writes. A refusal before the write leaves the section as
// it was. `apply` has checked that the table exists, so `at` finds it.
Result Writer::table(const PageOp::Table& op) {
    ASSIGN_OR_RETURN(auto view, live());
    const auto& elements = (view)->document.elements;
    const auto& objects = (view)->revision.objects;
    const auto* kind = elements.at(op.table).kind.get<Kind::Table>();
    if (kind == nullptr) return unsupported("Select a table");

    // The stored structure. Its lists come from other devices too: a row or cell they name that
    // the page lacks, or a row whose cells are not one per column, is refused, never indexed.
    table::Structure structure;
    const std::vector<float> widths = kind->widths.vector();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The number of widths decides the number of columns. A lock list shorter than that leaves
        // the remaining columns unlocked instead of being read past its end.
        structure.columns.push_back({widths[i], i < kind->locked.size() && kind->locked[i]});
    }
    structure.borders = kind->borders;
    for (const ExGuid& row : elements.at(op.table).children) {
        const auto found = elements.find(row);
        if (found == elements.end() || !found->second.kind.is<Kind::Row>() ||
            !objects.contains(row)) {
            return store_refusal(ModelKind::MissingCanvasTableRow);
        }
        std::vector<ExGuid> cells(found->second.children.begin(), found->second.children.end());
        for (const ExGuid& cell : cells) {
            if (!elements.contains(cell) || !objects.contains(cell)) {
                return store_refusal(ModelKind::MissingCanvasTableCell);
            }
        }
        // Later steps index a row by column number, as column insertion and deletion do. This
        // check is what keeps those positions in range.
        if (cells.size() != structure.columns.size()) {
            return store_refusal(ModelKind::TableRowDimensionsAreInconsistent);
        }
        structure.rows.emplace_back(row, std::move(cells));
    }
    std::vector<float> defaults(std::begin(table::DEFAULT_INDENTS),
                                std::end(table::DEFAULT_INDENTS));
    // New cells take the indents of the table's first cell, read before the edit so that a column
    // inserted at the front does not change the choice. The built-in list stays when the table has
    // no cell or the first one has no indents. Both emptiness tests must come before `front`.
    if (!structure.rows.empty() && !structure.rows.front().second.empty()) {
        const auto* first =
            elements.at(structure.rows.front().second.front()).kind.get<Kind::Cell>();
        if (first != nullptr && !first->indents.empty()) defaults = first->indents.vector();
    }

    // Cells whose paragraphs are written once the structure is, in the edit's order.
    std::vector<const page::TableCell*> added;
    // The visitor changes nothing but `structure` and `added`. The pointers in `added` refer to
    // cells inside `op`, which outlives this call, so the paragraphs need no copy.
    auto changed = std::visit(
        [&](const auto& edit) -> Result {
            using T = std::decay_t<decltype(edit)>;
            auto& rows = structure.rows;
            if constexpr (std::is_same_v<T, TableEdit::Column>) {
                // A position equal to the column count is allowed and appends: with three columns,
                // 3 adds a fourth and 4 is refused.
                if (edit.at > structure.columns.size()) {
                    return unsupported(store::sentence(store::EditKind::ColumnIsOutsideTheTable));
                }
                if (edit.cells.size() != rows.size()) {
                    return unsupported(store::sentence(store::EditKind::NewColumnHasOneCellPerRow));
                }
                // The edit lists its cells from the top row down, so cell i belongs to row i. It
                // goes in at the same position as the new column, which keeps cells and columns
                // aligned.
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const auto& cell = edit.cells[i];
                    auto& cells = rows[i].second;
                    cells.insert(cells.begin() + edit.at, cell.id);
                    structure.new_cells.insert_or_assign(cell.id, new_cell(cell, defaults));
                    added.push_back(&cell);
                }
                structure.columns.insert(structure.columns.begin() + edit.at,
                                         page::TableColumn{edit.width, false});
            } else if constexpr (std::is_same_v<T, TableEdit::DeleteRow>) {
                // The count of erased rows tells a row that is not in this table from one that was
                // removed.
                const auto erased =
                    std::erase_if(rows, [&](const auto& row) { return row.first == edit.row; });
                if (erased == 0) return std::unexpected(OpError::target_unavailable(edit.row));
                if (rows.empty()) {
                    return unsupported("A table keeps a row; delete the table instead");
                }
            } else if constexpr (std::is_same_v<T, TableEdit::DeleteColumn>) {
                // The last column cannot go, and the index must name an existing one. With two
                // columns, 0 and 1 are accepted and 2 is refused.
                if (structure.columns.size() == 1 || edit.index >= structure.columns.size()) {
                    return unsupported("Choose a column of a table with several");
                }
                structure.columns.erase(structure.columns.begin() + edit.index);
                for (auto& row : rows) row.second.erase(row.second.begin() + edit.index);
            } else if constexpr (std::is_same_v<T, TableEdit::Columns>) {
                // Replaces the whole list, locks as well as widths, so the count must match or the
                // rows would no longer fit the columns.
                if (edit.columns.size() != structure.columns.size()) {
                    return unsupported("Give every column its width");
                }
                structure.columns = edit.columns;
            } else if constexpr (std::is_same_v<T, TableEdit::Borders>) {
                structure.borders = edit.shown;
            } else if constexpr (std::is_same_v<T, TableEdit::Cell>) {
                // Membership alone is checked here, against the rows of this table, so that a cell
                // of another table is refused. The change itself is made by `cell_edit` after the
                // visit.
                const bool held = std::ranges::any_of(rows, [&](const auto& row) {
                    return std::ranges::find(row.second, edit.cell) != row.second.end();
                });
                if (!held) return std::unexpected(OpError::target_unavailable(edit.cell));
            } else {
                static_assert(std::is_same_v<T, TableEdit::Rows>);
                // Without an anchor the rows go to the end. The new rows are gathered in a list of
                // their own first, because inserting them one at a time could invalidate this
                // iterator.
                auto at = rows.end();
                if (edit.before) {
                    at = std::ranges::find_if(
                        rows, [&](const auto& row) { return row.first == *edit.before; });
                    if (at == rows.end()) {
                        return std::unexpected(
                            OpError::structure_changed("The anchor row is not in the table"));
                    }
                }
                std::vector<std::pair<ExGuid, std::vector<ExGuid>>> inserted;
                for (const auto& row : edit.rows) {
                    if (row.cells.size() != structure.columns.size()) {
                        return unsupported("Every table row has one cell per column");
                    }
                    std::vector<ExGuid> cells;
                    for (const auto& cell : row.cells) {
                        cells.push_back(cell.id);
                        structure.new_cells.insert_or_assign(cell.id, new_cell(cell, defaults));
                        added.push_back(&cell);
                    }
                    inserted.emplace_back(row.id, std::move(cells));
                    structure.new_rows.insert(row.id);
                }
                rows.insert(at, std::make_move_iterator(inserted.begin()),
                            std::make_move_iterator(inserted.end()));
            }
            return {};
        },
        op.edit.value);
    if (!changed) return changed;
    // A cell edit leaves here: it brings no identities and changes no column, so the checks below
    // do not concern it and the table and rows are not rewritten.
    if (const auto* cell = std::get_if<TableEdit::Cell>(&op.edit.value)) return cell_edit(*cell);

    // New identities: each new cell and what its paragraphs name, then the new rows. One named
    // twice by the edit would stand twice in the table. A deleted row, cell or paragraph may come
    // back under its identity as its own kind (an undone row deletion), as inserted paragraphs do.
    std::set<ExGuid> named;
    // Two questions in turn: has this edit used the id already, and does the page hold it? The
    // second alone would miss a repeat, since new ids are not on the page yet.
    const auto unused = [&](const ExGuid& id, std::optional<std::uint32_t> declared) -> Result {
        if (!named.insert(id).second) return std::unexpected(OpError::duplicate_identity(id));
        return free(id, declared);
    };
    for (const page::TableCell* cell : added) {
        if (auto ok = unused(cell->id, TABLE_CELL_JCID); !ok) return ok;
        const auto kinds = declared_kinds(cell->paragraphs);
        for (const ExGuid& id : model::identities(cell->paragraphs)) {
            if (auto ok = unused(id, kind_of(kinds, id)); !ok) return ok;
        }
    }
    for (const ExGuid& row : structure.new_rows) {
        if (auto ok = unused(row, TABLE_ROW_JCID); !ok) return ok;
    }
    // The finished list is checked, stored columns along with new ones, so a stored column that is
    // too narrow refuses a row edit as well. Exactly 36 points passes.
    for (const auto& column : structure.columns) {
        if (!std::isfinite(column.width) || !(column.width >= 36.0F)) {
            return unsupported("Table columns are at least 36 points wide");
        }
    }

    // No placement is passed: the table is already on the page, so its stored object is copied and
    // its paragraph stays untouched.
    if (auto written = write([&](const active::ActivePage& now) -> std::expected<Changes, OpError> {
            auto changes = table_changes(now.revision.objects, op.table, std::nullopt, structure);
            if (!changes) return store_refusal(changes.error());
            return std::move(*changes);
        });
        !written) {
        return written;
    }
    // Paragraphs can be inserted only into a cell the page holds, so this waits until the
    // structure has been committed.
    for (const page::TableCell* cell : added) {
        if (auto done = this->cell(*cell); !done) return done;
    }
    return {};
}

}  // namespace onestore::op::apply

// The document tree: walks, leaf lookup, the well-formedness rules, validation and splicing of
// edits, and the reading and reshaping of the flat paragraph tree (indenting).
//
// Invariants of every TextDocument, which only a validated splice may change:
//  1. `nodes_` is not empty and no cell is empty.
//  2. `starts_` has one entry more than `nodes_`, starts at 0, and entry i+1 - entry i is the
//     number of leaves in node i.
//  3. `tables_` lists exactly the top-level table nodes, ascending.
//  4. The nodes pass `validate_run` (top level, no context, depth 0) and `validate_text`.

#include "canvas/document/document.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::document {

namespace {

using onestore::page::Table;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;
using Kind = EditError::Kind;

[[nodiscard]] EditError error(Kind kind) {
    return EditError{kind};
}

// A table answers through table(); other content goes through visit, where the requires test is
// settled per held type at compile time, so a type without an id member still compiles.
ExGuid content_id(const PageParagraph& p) {
    if (const Table* table = p.content.table()) return table->id;
    return p.content.visit([](const auto& held) -> ExGuid {
        if constexpr (requires { held.id; })
            return held.id;
        else
            return ExGuid{};
    });
}

// Every id one paragraph brings itself: its own, its content's, and its table's rows and cells.
template <class F>
void own_ids(const PageParagraph& p, F&& visit) {
    visit(p.id);
    visit(content_id(p));
    if (const Table* table = p.content.table()) {
        for (const auto& row : table->rows) {
            visit(row.id);
            for (const auto& cell : row.cells) visit(cell.id);
        }
    }
}

// Every id under `paragraphs`, nested ones included.
template <class F>
void all_ids(std::span<const PageParagraph> paragraphs, F&& visit) {
    // The walk yields nested paragraphs as entries of their own, so own_ids needs to look no
    // deeper than a table's own rows and cells.
    auto walk = descendants(paragraphs);
    while (auto entry = walk.next()) own_ids(*entry->paragraph, visit);
}

bool is_text(const PageParagraph& p) {
    return p.content.holds<TextObject>();
}

// The isfinite test is what stops positive infinity, which would pass the minimum check alone; NaN
// fails both.
bool width_ok(float width) {
    return std::isfinite(width) && width >= MIN_COLUMN_WIDTH;
}

}  // namespace

// ---- walks ----

Walk::Walk(std::span<const PageParagraph> paragraphs, const DocumentEdit* edit) : edit_(edit) {
    stack_.push_back(frame_of(std::nullopt, paragraphs));
}

// A frame over one container's paragraphs; the edit's own container reads its new paragraphs
// in place of the range they replace.
Walk::Frame Walk::frame_of(std::optional<ExGuid> container,
                           std::span<const PageParagraph> paragraphs) {
    // ranges[0] and ranges[2] are the kept paragraphs on either side of the edit, ranges[1] the
    // new ones. With five paragraphs and an edit of 1 to 3 bringing one, the frame reads old 0,
    // the new one, then old 3 and 4. Without an edit here the first two ranges stay empty and step
    // passes over them.
    Frame frame;
    if (edit_ != nullptr && container == edit_->container) {
        quillmere_invariant(edit_->start <= edit_->end && edit_->end <= paragraphs.size(),
                            "a walked edit lies within its container");
        frame.ranges[0] = paragraphs.first(edit_->start);
        frame.ranges[1] = edit_->paragraphs;
        frame.ranges[2] = paragraphs.subspan(edit_->end);
    } else {
        frame.ranges[2] = paragraphs;
    }
    frame.container = std::move(container);
    return frame;
}

// Pre-order, depth-first traversal on an explicit stack: a table is returned first, and its cells'
// paragraphs come before whatever follows the table. The entry points into the walked paragraphs,
// so these, and an edit given to the walk, must outlive it.
std::optional<WalkEntry> Walk::step() {
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        // A loop rather than a single test, because several ranges in a row can be empty, as with
        // a pure deletion at the start of a container.
        while (frame.range < 3 && frame.index >= frame.ranges[frame.range].size()) {
            ++frame.range;
            frame.index = 0;
        }
        if (frame.range == 3) {
            stack_.pop_back();
            continue;
        }
        const PageParagraph& p = frame.ranges[frame.range][frame.index++];
        // The entry is built and both counters are advanced before the cells are pushed, since
        // pushing may move the frames and leave `frame` dangling. `position` runs on across the
        // three ranges, so it is the place in the container as it stands after the edit, while
        // `index` restarts for each range.
        WalkEntry entry{frame.container, frame.position++, &p};
        if (const Table* table = p.content.table()) {
            // Rows and cells are pushed last to first so that the first cell ends on top of the
            // stack and the walk keeps reading order.
            for (auto row = table->rows.rbegin(); row != table->rows.rend(); ++row)
                for (auto cell = row->cells.rbegin(); cell != row->cells.rend(); ++cell)
                    stack_.push_back(frame_of(cell->id, cell->paragraphs));
        }
        return entry;
    }
    return std::nullopt;
}

std::optional<WalkEntry> Walk::next() {
    while (auto entry = step()) {
        // In leaf mode tables and images are dropped from the results, but step has already queued
        // a table's cells, so the text inside them is still reached.
        if (!leaves_ || is_text(*entry->paragraph)) return entry;
    }
    return std::nullopt;
}

Walk descendants(std::span<const PageParagraph> paragraphs, const DocumentEdit* edit) {
    return Walk(paragraphs, edit);
}

Walk leaves(Walk walk) {
    return std::move(walk.leaves_only());
}

// A text paragraph counts 1, a table the text paragraphs at every depth inside it, and other
// content 0. Leaf indices throughout rest on this count, so it must agree with what leaves()
// yields.
std::uint64_t leaf_count(const PageParagraph& paragraph) {
    if (!paragraph.content.is_table()) return is_text(paragraph) ? 1 : 0;
    std::uint64_t n = 0;
    auto walk = leaves(descendants(std::span(&paragraph, 1)));
    while (walk.next()) ++n;
    return n;
}

// Gives the first leaf index of each node, counting on from `count`, but not the closing total.
// For a text, a table of four text cells and a text, starting at 0, the result is 0, 1, 5. A
// caller that needs the total 6 adds it itself, as from_nodes does; the extra slot reserved here
// leaves room for that.
std::vector<std::uint64_t> starts(std::span<const PageParagraph> nodes, std::uint64_t count) {
    std::vector<std::uint64_t> out;
    out.reserve(nodes.size() + 1);
    for (const auto& p : nodes) {
        out.push_back(count);
        count += leaf_count(p);
    }
    return out;
}

// ---- the rules ----

std::expected<PageParagraph, EditError> node(Paragraph text, onestore::document::Format format) {
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    ASSIGN_OR_RETURN(auto text_id, onestore::page::text::new_id());
    PageParagraph p;
    p.id = id;
    // Levels count from 1; validate_run refuses 0.
    p.level = 1;
    p.format = std::move(format);
    TextObject content;
    content.id = text_id;
    content.text = std::move(text);
    p.content.value = std::move(content);
    return p;
}

// Checks one run and all cells nested in it, using a work list instead of recursion. `context` is
// the part of the container that stays in front of the run, searched for parents but not checked
// again. `ids` gains the ids met in the run, which validate_edit then compares with the rest of
// the document; after a failure it is only partly filled.
std::expected<void, EditError> validate_run(std::span<const PageParagraph> run,
                                            std::span<const PageParagraph> context,
                                            std::size_t depth, std::set<ExGuid>& ids) {
    struct Item {
        std::span<const PageParagraph> run;
        std::span<const PageParagraph> context;
        std::size_t depth;
    };
    std::vector<Item> work{{run, context, depth}};
    std::map<ExGuid, std::uint32_t> earlier;
    while (!work.empty()) {
        // Copied, not referenced, because the pushes further down can reallocate `work`. The copy
        // is cheap, as the spans only view the caller's paragraphs.
        const Item item = work.back();
        work.pop_back();
        if (item.depth > MAX_DEPTH) return std::unexpected(error(Kind::InvalidStructure));
        // Parents are resolved inside one container, so ids from a previously checked cell must
        // not count as possible parents here.
        earlier.clear();
        for (const PageParagraph& p : item.run) {
            bool repeated = false;
            // Paragraph, content, row and cell ids share one set, so a clash between two different
            // sorts of id is refused as well. The set is kept across work items, which makes ids
            // unique over the nested cells too.
            own_ids(p, [&](const ExGuid& id) { repeated |= !ids.insert(id).second; });
            if (repeated) return std::unexpected(error(Kind::InvalidStructure));
            if (p.level == 0) return std::unexpected(error(Kind::InvalidStructure));
            if (p.parent) {
                std::optional<std::uint32_t> parent_level;
                // A parent has to come before its child. The run itself is searched first, then
                // the context; a parent found in neither, such as one standing later or in another
                // cell, leaves parent_level empty and the run is refused.
                if (auto found = earlier.find(*p.parent); found != earlier.end()) {
                    parent_level = found->second;
                } else {
                    for (auto c = item.context.rbegin(); c != item.context.rend(); ++c) {
                        if (c->id == *p.parent) {
                            parent_level = c->level;
                            break;
                        }
                    }
                }
                // The parent must be strictly shallower, but a gap is allowed: a level 3 paragraph
                // may hang under a level 1 parent, while a level 2 paragraph under a level 2
                // parent is refused.
                if (!parent_level || *parent_level >= p.level)
                    return std::unexpected(error(Kind::InvalidStructure));
            }
            earlier[p.id] = p.level;
            if (const Table* table = p.content.table()) {
                if (table->rows.empty() || table->columns.empty() ||
                    table->columns.size() > MAX_COLUMNS)
                    return std::unexpected(error(Kind::InvalidStructure));
                for (const auto& column : table->columns)
                    if (!width_ok(column.width))
                        return std::unexpected(error(Kind::InvalidStructure));
                // The table must be rectangular, with one cell per column in each row.
                for (const auto& row : table->rows)
                    if (row.cells.size() != table->columns.size())
                        return std::unexpected(error(Kind::InvalidStructure));
                for (const auto& row : table->rows) {
                    for (const auto& cell : row.cells) {
                        if (!cell.unsupported.empty())
                            return std::unexpected(error(Kind::UnsupportedContent));
                        if (cell.paragraphs.empty())
                            return std::unexpected(error(Kind::InvalidRange));
                        // A cell is checked with an empty context, so its paragraphs can have
                        // parents only within that cell. The depth limit is tested when the item
                        // is taken off the list.
                        work.push_back({cell.paragraphs, {}, item.depth + 1});
                    }
                }
            } else if (const auto* image = p.content.get_if<onestore::page::Image>()) {
                const auto& layout = image->layout;
                // Each dimension takes its layout maximum if there is one and otherwise the
                // image's own size. This test guarantees that `size` is present whenever either
                // maximum is absent, which the two dereferences of `size` below depend on.
                if (!image->size && (!layout.max_width.has_value() || !layout.max_height.has_value()))
                    return std::unexpected(error(Kind::UnsupportedContent));
                const float width =
                    layout.max_width.has_value() ? *layout.max_width : image->size->width;
                const float height =
                    layout.max_height.has_value() ? *layout.max_height : image->size->height;
                if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0))
                    return std::unexpected(error(Kind::UnsupportedContent));
            }
        }
    }
    return {};
}

// The limit applies to each text paragraph separately and is measured in UTF-16 units, so a
// character outside the Basic Multilingual Plane counts as two. A text of exactly `limit` units
// passes.
std::expected<void, EditError> validate_text(std::span<const PageParagraph> paragraphs,
                                             std::uint64_t limit) {
    auto walk = leaves(descendants(paragraphs));
    while (auto entry = walk.next()) {
        const auto& text = entry->paragraph->content.get_if<TextObject>()->text.text;
        if (onestore::page::text::utf16_length(text) > limit)
            return std::unexpected(error(Kind::TextTooLong));
    }
    return {};
}

// ---- the document ----

std::expected<TextDocument, EditError> TextDocument::create(std::vector<Paragraph> texts) {
    std::vector<PageParagraph> nodes;
    nodes.reserve(texts.size());
    for (auto& text : texts) {
        ASSIGN_OR_RETURN(auto p, node(std::move(text), {}));
        nodes.push_back(std::move(p));
    }
    return from_nodes(std::move(nodes));
}

// The derived indexes are built only after the nodes pass both checks, and before the nodes are
// moved into the document.
std::expected<TextDocument, EditError> TextDocument::from_nodes(std::vector<PageParagraph> nodes) {
    if (nodes.empty()) return std::unexpected(error(Kind::InvalidRange));
    std::set<ExGuid> ids;
    RETURN_IF_ERROR(validate_run(nodes, {}, 0, ids));
    RETURN_IF_ERROR(validate_text(nodes));
    TextDocument out;
    out.starts_ = document::starts(nodes, 0);
    // starts() leaves out the closing total, so it is added here as the start of the last node
    // plus its leaves. The early test for an empty list makes back() valid.
    out.starts_.push_back(out.starts_.back() + document::leaf_count(nodes.back()));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].content.is_table()) out.tables_.push_back(i);
    out.nodes_ = std::move(nodes);
    return out;
}

// Finds the last node starting at or before `index`. Nodes without leaves share their start with
// the next node, and upper_bound steps past them: with starts 0, 1, 1, 2 (text, image, text) index
// 1 gives node 2. An index at or beyond the total lands on the closing entry and gives
// nodes_.size(), which callers read as not found.
std::size_t TextDocument::node_of(std::uint64_t index) const {
    const auto k = static_cast<std::size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin());
    return k == 0 ? nodes_.size() : k - 1;
}

std::optional<WalkEntry> TextDocument::leaf(std::uint64_t index) const {
    const std::size_t t = node_of(index);
    if (t >= nodes_.size()) return std::nullopt;
    const PageParagraph& p = nodes_[t];
    // A top-level text is answered directly with its real position `t`. The one-node walk below
    // numbers its top level from 0, which does no harm there because the leaves it yields all sit
    // in cells, whose positions are counted within the cell.
    if (is_text(p)) return WalkEntry{std::nullopt, t, &p};
    std::uint64_t skip = index - starts_[t];
    auto walk = leaves(descendants(std::span(&p, 1)));
    while (auto entry = walk.next()) {
        if (skip == 0) return entry;
        --skip;
    }
    return std::nullopt;
}

// Returns null for an index past the last leaf. The pointer reaches into the document's own nodes,
// so a later splice can leave it dangling.
const Paragraph* TextDocument::paragraph(std::uint64_t index) const {
    const auto entry = leaf(index);
    if (!entry) return nullptr;
    const auto* text = entry->paragraph->content.get_if<TextObject>();
    quillmere_invariant(text != nullptr, "a leaf is a text paragraph");
    return &text->text;
}

// The walk runs in leaf order, so entry i of the result is leaf i, the same paragraph that leaf(i)
// finds.
std::vector<const PageParagraph*> TextDocument::text_nodes() const {
    std::vector<const PageParagraph*> out;
    out.reserve(leaf_count());
    auto walk = leaves(descendants(nodes_));
    while (auto entry = walk.next()) out.push_back(entry->paragraph);
    return out;
}

std::vector<const Paragraph*> TextDocument::paragraphs() const {
    std::vector<const Paragraph*> out;
    out.reserve(leaf_count());
    auto walk = leaves(descendants(nodes_));
    while (auto entry = walk.next())
        out.push_back(&entry->paragraph->content.get_if<TextObject>()->text);
    return out;
}

// Returns the index of the top-level table that holds the cell at whatever depth. A walk shows a
// cell only through the paragraphs in it, so this search relies on no cell being empty.
std::expected<std::size_t, EditError> TextDocument::root(const ExGuid& cell) const {
    for (const auto t : tables_) {
        quillmere_invariant(t < nodes_.size(), "a table entry names a node");
        auto walk = descendants(std::span(&nodes_[t], 1));
        while (auto entry = walk.next())
            if (entry->container == cell) return static_cast<std::size_t>(t);
    }
    return std::unexpected(error(Kind::InvalidRange));
}

// Finds a container's paragraphs and its depth: 0 for the top level, 1 for a cell of a top-level
// table, 2 for a cell of a table inside that one. validate_run counts depth the same way, so an
// edit inside a cell meets the same limit as a whole document. The search order does not matter,
// because cell ids are unique.
std::expected<TextDocument::Container, EditError> TextDocument::nested_container(
    const std::optional<ExGuid>& container) const {
    if (!container) return Container{nodes_, 0};
    ASSIGN_OR_RETURN(auto t, root(*container));
    std::vector<std::pair<std::span<const PageParagraph>, std::size_t>> work{
        {std::span(&nodes_[t], 1), 0}};
    while (!work.empty()) {
        // Taken by value, since the entry is popped at once and emplace_back below may reallocate
        // the list.
        const auto [range, depth] = work.back();
        work.pop_back();
        for (const auto& p : range) {
            const Table* table = p.content.table();
            if (table == nullptr) continue;
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) {
                    if (cell.id == *container) return Container{cell.paragraphs, depth + 1};
                    work.emplace_back(cell.paragraphs, depth + 1);
                }
            }
        }
    }
    return std::unexpected(error(Kind::InvalidRange));
}

// Leaves in different containers count as crossing, even two cells of one table. In a shared
// container the paragraphs between them are scanned for a table: for a text, a table and a text
// the two outer leaves cross, while two neighbouring texts do not.
std::expected<bool, EditError> TextDocument::crosses_table(std::uint64_t first,
                                                           std::uint64_t second) const {
    const auto a = leaf(first);
    const auto b = leaf(second);
    if (!a || !b) return std::unexpected(error(Kind::InvalidRange));
    if (a->container != b->container) return true;
    ASSIGN_OR_RETURN(auto container, nested_container(a->container));
    quillmere_invariant(a->position <= b->position, "a crossing is asked earlier leaf first");
    for (std::size_t i = a->position; i < b->position; ++i)
        if (container.paragraphs[i].content.is_table()) return true;
    return false;
}

// ---- edits ----

std::vector<PageParagraph>* cell_mut(std::span<PageParagraph> range, const ExGuid& cell) {
    for (auto& p : range) {
        Table* table = p.content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows) {
            for (auto& c : row.cells) {
                if (c.id == cell) return &c.paragraphs;
                if (auto* found = cell_mut(c.paragraphs, cell)) return found;
            }
        }
    }
    return nullptr;
}

// Exchanges widths instead of assigning them, so afterwards `widths` holds the old values and can
// serve as the inverse. With columns 100, 200 and widths 150, 150 the table ends at 150, 150 and
// the map at 100, 200. It relies on table ids being unique, as meeting an id twice would swap the
// old widths back.
void swap_columns(std::span<PageParagraph> range, std::map<ExGuid, std::vector<float>>& widths) {
    if (widths.empty() || range.empty()) return;
    for (auto& p : range) {
        Table* table = p.content.table();
        if (table == nullptr) continue;
        if (auto found = widths.find(table->id); found != widths.end()) {
            const std::size_t n = std::min(found->second.size(), table->columns.size());
            for (std::size_t i = 0; i < n; ++i) std::swap(table->columns[i].width, found->second[i]);
        }
        for (auto& row : table->rows)
            for (auto& cell : row.cells) swap_columns(cell.paragraphs, widths);
    }
}

// Checks everything splice takes for granted without changing the document. Kept paragraphs are
// looked at again only where the edit can affect them: children of replaced paragraphs, reused ids
// and swapped column widths.
std::expected<void, EditError> TextDocument::validate_edit(const DocumentEdit& edit) const {
    ASSIGN_OR_RETURN(auto container, nested_container(edit.container));
    const auto paragraphs = container.paragraphs;
    if (edit.start > edit.end || edit.end > paragraphs.size())
        return std::unexpected(error(Kind::InvalidRange));
    // The sum is the container's size after the edit: those kept before, those kept after and the
    // new ones. Zero would leave an empty document or cell, so deleting everything must bring a
    // replacement.
    if (edit.start + (paragraphs.size() - edit.end) + edit.paragraphs.size() == 0)
        return std::unexpected(error(Kind::InvalidRange));
    std::set<ExGuid> ids;
    RETURN_IF_ERROR(
        validate_run(edit.paragraphs, paragraphs.first(edit.start), container.depth, ids));
    const auto replaced = paragraphs.subspan(edit.start, edit.end - edit.start);
    if (!replaced.empty()) {
        std::set<ExGuid> replaced_ids;
        for (const auto& p : replaced) replaced_ids.insert(p.id);
        // Kept paragraphs after the range may name a replaced one as parent. Such a parent must
        // come back among the new paragraphs under the same id and still be shallower, otherwise
        // the child would be left without a valid parent.
        for (const auto& q : paragraphs.subspan(edit.end)) {
            if (!q.parent || !replaced_ids.contains(*q.parent)) continue;
            const auto taken = std::find_if(edit.paragraphs.begin(), edit.paragraphs.end(),
                                            [&](const auto& n) { return n.id == *q.parent; });
            if (taken == edit.paragraphs.end() || taken->level >= q.level)
                return std::unexpected(error(Kind::InvalidStructure));
        }
        // Ids leaving with the replaced range may come back, as they do when a paragraph is
        // changed in place or an edit is undone. What stays in `ids` is new, and must not occur
        // elsewhere in the document, in other containers included.
        all_ids(replaced, [&](const ExGuid& id) { ids.erase(id); });
    }
    if (!ids.empty()) {
        bool reused = false;
        all_ids(nodes_, [&](const ExGuid& id) { reused |= ids.contains(id); });
        if (reused) return std::unexpected(error(Kind::InvalidStructure));
    }
    if (!edit.column_swaps.empty()) {
        std::set<ExGuid> inserted;
        auto fresh = descendants(edit.paragraphs);
        while (auto entry = fresh.next())
            if (const Table* t = entry->paragraph->content.table()) inserted.insert(t->id);
        std::map<ExGuid, const Table*> after;
        // This walk reads the document as it would stand after the edit, so a table that the edit
        // removes is not found and a width swap for it is refused.
        auto walk = descendants(nodes_, &edit);
        while (auto entry = walk.next())
            if (const Table* t = entry->paragraph->content.table()) after.emplace(t->id, t);
        for (const auto& [id, widths] : edit.column_swaps) {
            const auto found = after.find(id);
            // A table brought in by this same edit cannot have its widths swapped as well. The
            // inverse would take the table out again while still carrying a swap for it, and so
            // would fail this very check.
            if (inserted.contains(id) || found == after.end() ||
                widths.size() != found->second->columns.size() ||
                !std::all_of(widths.begin(), widths.end(), width_ok))
                return std::unexpected(error(Kind::InvalidStructure));
        }
    }
    return validate_text(edit.paragraphs);
}

// Carries out an edit that validate_edit has accepted, keeps `starts_` and `tables_` in step, and
// returns the edit that undoes it. Replacing 2 to 3 with three paragraphs gives an inverse that
// replaces 2 to 5 with the old one.
DocumentEdit TextDocument::splice(DocumentEdit edit) {
    std::vector<PageParagraph>* target = &nodes_;
    std::size_t t = 0;
    if (edit.container) {
        auto found = root(*edit.container);
        quillmere_invariant(found.has_value(), "a validated edit's cell exists");
        t = *found;
        target = cell_mut(std::span(&nodes_[t], 1), *edit.container);
        quillmere_invariant(target != nullptr, "a validated edit's cell exists");
    }
    auto& vec = *target;
    quillmere_invariant(edit.start <= edit.end && edit.end <= vec.size(),
                        "a validated edit lies within its container");
    // Paragraphs are moved, never copied; a typed character replaces one by one in place.
    const std::size_t count = edit.end - edit.start;
    const std::size_t inserted = edit.paragraphs.size();
    const std::size_t common = std::min(count, inserted);
    std::vector<PageParagraph> removed;
    removed.reserve(count);
    // The old paragraphs have to be moved out before the new ones are written over their slots,
    // since they become the content of the inverse.
    for (std::size_t k = 0; k < count; ++k) removed.push_back(std::move(vec[edit.start + k]));
    for (std::size_t k = 0; k < common; ++k) vec[edit.start + k] = std::move(edit.paragraphs[k]);
    // Only the difference in length is inserted or erased, so an edit of equal length shifts
    // nothing behind it. Replacing two by five overwrites two and inserts three; replacing five by
    // two overwrites two and erases three.
    const auto at = vec.begin() + static_cast<std::ptrdiff_t>(edit.start + common);
    if (inserted > common)
        vec.insert(at, std::make_move_iterator(edit.paragraphs.begin() + static_cast<std::ptrdiff_t>(common)),
                   std::make_move_iterator(edit.paragraphs.end()));
    else
        vec.erase(at, vec.begin() + static_cast<std::ptrdiff_t>(edit.end));
    // Taken after the insert or erase, because either can move the vector's elements.
    const std::span<const PageParagraph> now(vec.data() + edit.start, inserted);
    std::uint64_t added = 0;
    for (const auto& p : now) added += document::leaf_count(p);
    std::uint64_t gone = 0;
    for (const auto& p : removed) gone += document::leaf_count(p);
    if (!edit.container) {
        // starts_[edit.start] is unchanged by the edit and serves as the base for the new nodes.
        // It exists even when appending, thanks to the closing total, and it must be read before
        // the erase below.
        auto renumbered = document::starts(now, starts_[edit.start]);
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(edit.start),
                      starts_.begin() + static_cast<std::ptrdiff_t>(edit.end));
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(edit.start),
                       renumbered.begin(), renumbered.end());
        // The entries behind the new nodes, the closing total among them, still hold old values
        // and shift by the change in leaves. Adding before subtracting keeps the unsigned
        // arithmetic from dipping below zero: with 4 leaves gone and 1 added, 6 becomes 7, then 3.
        for (std::size_t i = edit.start + inserted; i < starts_.size(); ++i)
            starts_[i] = starts_[i] + added - gone;
        // `from` to `to` covers the tables inside the replaced range. Those before it keep their
        // index, new ones are inserted in ascending order, and those behind move by the change in
        // node count.
        const auto from = std::lower_bound(tables_.begin(), tables_.end(), edit.start);
        const auto to = std::lower_bound(from, tables_.end(), edit.end);
        std::vector<std::uint64_t> fresh;
        for (std::size_t k = 0; k < inserted; ++k)
            if (now[k].content.is_table()) fresh.push_back(edit.start + k);
        const auto tail = tables_.erase(from, to);
        const auto tail_at = tables_.insert(tail, fresh.begin(), fresh.end()) +
                             static_cast<std::ptrdiff_t>(fresh.size());
        for (auto it = tail_at; it != tables_.end(); ++it) *it = *it + inserted - (edit.end - edit.start);
    } else {
        // An edit inside a cell leaves the top-level nodes in place, so `tables_` stays as it is
        // and only the starts after the enclosing table `t` shift.
        for (std::size_t i = t + 1; i < starts_.size(); ++i) starts_[i] = starts_[i] + added - gone;
    }
    // Runs after the splice on the tree as validate_edit foresaw it, and leaves the former widths
    // in the edit for the inverse to carry.
    swap_columns(nodes_, edit.column_swaps);
    DocumentEdit inverse;
    inverse.container = std::move(edit.container);
    inverse.start = edit.start;
    inverse.end = edit.start + inserted;
    inverse.paragraphs = std::move(removed);
    inverse.column_swaps = std::move(edit.column_swaps);
    return inverse;
}

// Validation comes first, so a refused edit returns its error with the document unchanged.
std::expected<DocumentEdit, EditError> TextDocument::apply(DocumentEdit edit) {
    RETURN_IF_ERROR(validate_edit(edit));
    return splice(std::move(edit));
}

// ---- the flat tree ----

std::size_t subtree_end(std::span<const PageParagraph> paragraphs, std::size_t index) {
    quillmere_invariant(index < paragraphs.size(), "a subtree starts within its container");
    std::set<ExGuid> seen{paragraphs[index].id};
    std::size_t j = index + 1;
    while (j < paragraphs.size() && paragraphs[j].parent && seen.contains(*paragraphs[j].parent)) {
        if (!seen.insert(paragraphs[j].id).second) break;
        ++j;
    }
    return j;
}

// Finds the nearest earlier paragraph with the same level and parent, passing over deeper ones.
// `through` names paragraphs to be treated as if they were not there, so that indent can skip the
// rest of its selection.
std::optional<std::size_t> previous_sibling(std::span<const PageParagraph> paragraphs,
                                            std::size_t index, const std::set<ExGuid>* through) {
    quillmere_invariant(index < paragraphs.size(), "a sibling is asked within its container");
    if (index == 0) return std::nullopt;
    const PageParagraph& p = paragraphs[index];
    std::size_t c = index;
    bool found = false;
    while (c > 0) {
        --c;
        const PageParagraph& candidate = paragraphs[c];
        if (candidate.level > p.level) continue;
        if (candidate.level == p.level && through != nullptr && through->contains(candidate.id))
            continue;
        found = true;
        break;
    }
    if (!found) return std::nullopt;
    const PageParagraph& candidate = paragraphs[c];
    if (candidate.level < p.level || candidate.parent != p.parent) return std::nullopt;
    std::set<ExGuid> accepted{candidate.id};
    // What lies between must hang below the sibling or belong to `through`. Other paragraphs in
    // between, such as a deeper one without a parent, mean there is no sibling to attach to.
    for (std::size_t k = c + 1; k < index; ++k) {
        const PageParagraph& between = paragraphs[k];
        if ((between.parent && accepted.contains(*between.parent)) ||
            (through != nullptr && through->contains(between.id))) {
            accepted.insert(between.id);
            continue;
        }
        return std::nullopt;
    }
    return c;
}

// Builds an edit without applying it; nullopt means nothing would change. The first pass decides
// new parents and level steps for the topmost selected paragraphs, the second copies the affected
// range and carries those steps down to descendants.
std::optional<DocumentEdit> indent(std::span<const PageParagraph> paragraphs,
                                   const std::optional<ExGuid>& container, std::size_t start,
                                   std::size_t end, bool outdent) {
    quillmere_invariant(start <= end && end <= paragraphs.size(), "an indented run lies within its container");
    std::set<ExGuid> selected;
    for (std::size_t i = start; i < end; ++i) selected.insert(paragraphs[i].id);
    std::size_t w = end;
    std::map<ExGuid, std::pair<std::optional<ExGuid>, std::int64_t>> changes;
    std::map<ExGuid, ExGuid> outdented_under;
    for (std::size_t i = start; i < end; ++i) {
        const PageParagraph& p = paragraphs[i];
        // A paragraph whose parent is selected moves along with it in the second pass; a change of
        // its own would pull it out from under that parent.
        if (p.parent && selected.contains(*p.parent)) continue;
        // The edit must reach past the selection to the end of the subtree, or unselected
        // descendants would keep levels that no longer fit.
        w = std::max(w, subtree_end(paragraphs, i));
        if (outdent) {
            if (p.level <= 1) continue;
            std::optional<ExGuid> parent = p.parent;
            if (p.parent) {
                for (std::size_t k = i; k > 0; --k) {
                    const PageParagraph& candidate = paragraphs[k - 1];
                    if (candidate.id != *p.parent) continue;
                    // When the parent is exactly one level up, the paragraph moves to its
                    // grandparent. Across a wider gap it keeps its parent: level 3 under level 1
                    // becomes level 2 under the same parent.
                    if (candidate.level + 1 == p.level) {
                        parent = candidate.parent;
                        // Unselected siblings that follow are handed to the outdented paragraph.
                        // For A at level 1 with children B and C, outdenting B gives A, B at level
                        // 1 and C still at level 2, now under B. With several selected siblings
                        // the last one takes over, being the nearest above; the range grows so
                        // that those siblings are included.
                        outdented_under[candidate.id] = p.id;
                        w = std::max(w, subtree_end(paragraphs, k - 1));
                    }
                    break;
                }
            }
            changes[p.id] = {parent, -1};
        } else {
            // Skipping the selection makes selected siblings land side by side: with A, B, C at
            // one level and B and C selected, both go under A, not C under B. If there is no
            // earlier sibling, the level still rises and the parent stays.
            const auto s = previous_sibling(paragraphs, i, &selected);
            changes[p.id] = {s ? std::optional(paragraphs[*s].id) : p.parent, +1};
        }
    }
    if (changes.empty()) return std::nullopt;
    DocumentEdit edit;
    edit.container = container;
    edit.start = start;
    edit.end = w;
    std::map<ExGuid, std::int64_t> deltas;
    for (std::size_t i = start; i < w; ++i) {
        PageParagraph copy = paragraphs[i];
        std::int64_t delta = 0;
        if (auto change = changes.find(copy.id); change != changes.end()) {
            copy.parent = change->second.first;
            delta = change->second.second;
        } else if (copy.parent && !selected.contains(copy.id) &&
                   outdented_under.contains(*copy.parent)) {
            copy.parent = outdented_under.at(*copy.parent);
        } else if (copy.parent) {
            // Parents precede their children, so a parent inside the range already has its step
            // recorded here. One before the range has no entry, and the step stays 0.
            if (auto parent = deltas.find(*copy.parent); parent != deltas.end())
                delta = parent->second;
        }
        // The sum is made in 64 signed bits and clamped, so neither a step below 0 nor one past
        // the 32-bit maximum wraps around.
        const std::int64_t level = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(copy.level) + delta, 0,
            std::numeric_limits<std::uint32_t>::max());
        copy.level = static_cast<std::uint32_t>(level);
        deltas[copy.id] = delta;
        edit.paragraphs.push_back(std::move(copy));
    }
    return edit;
}

// Appends the leaf ranges around `leaf`, end exclusive, from the innermost outwards: first its
// subtree if it has descendants, then cell, row and table for each table around it. The loop goes
// from the outside in, one table per turn, and the order is reversed at the end.
void enclosing(std::span<const PageParagraph> nodes, std::uint64_t first_leaf, std::uint64_t leaf,
               std::vector<LeafRange>& out) {
    // Each level appends its ranges after those of the level inside it.
    struct Pending {
        std::vector<LeafRange> ranges;
    };
    std::vector<Pending> levels;
    while (!nodes.empty()) {
        const auto firsts = document::starts(nodes, first_leaf);
        const auto k = static_cast<std::size_t>(
            std::upper_bound(firsts.begin(), firsts.end(), leaf) - firsts.begin());
        if (k == 0) break;
        const std::size_t n = k - 1;
        const Table* table = nodes[n].content.table();
        if (table == nullptr) {
            const std::size_t e = subtree_end(nodes, n);
            // A paragraph without descendants adds no range, as it would cover nothing but the
            // leaf itself.
            if (e != n + 1) {
                std::uint64_t total = 0;
                for (std::size_t i = n; i < e; ++i) total += leaf_count(nodes[i]);
                out.emplace_back(firsts[n], firsts[n] + total);
            }
            break;
        }
        const std::uint64_t table_start = firsts[n];
        const std::uint64_t table_end = table_start + leaf_count(nodes[n]);
        std::uint64_t at = table_start;
        bool found = false;
        for (const auto& row : table->rows) {
            const std::uint64_t row_start = at;
            std::optional<std::pair<const onestore::page::TableCell*, std::uint64_t>> holder;
            for (const auto& cell : row.cells) {
                std::uint64_t cell_leaves = 0;
                for (const auto& p : cell.paragraphs) cell_leaves += leaf_count(p);
                // The loop runs on after the holder is found so that `at` ends at the row's end.
                // With a table from leaf 2 of two rows by two one-leaf cells, leaf 3 gives cell 3
                // to 4, row 2 to 4 and table 2 to 6.
                if (!holder && leaf >= at && leaf < at + cell_leaves) holder = {{&cell, at}};
                at += cell_leaves;
            }
            if (!holder) continue;
            std::uint64_t cell_leaves = 0;
            for (const auto& p : holder->first->paragraphs) cell_leaves += leaf_count(p);
            levels.push_back({{{holder->second, holder->second + cell_leaves},
                               {row_start, at},
                               {table_start, table_end}}});
            // The search goes on inside the cell, with leaf numbers still counted from the
            // outermost start, so nested ranges need no conversion.
            nodes = holder->first->paragraphs;
            first_leaf = holder->second;
            found = true;
            break;
        }
        if (!found) break;
    }
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        out.insert(out.end(), level->ranges.begin(), level->ranges.end());
}

}  // namespace canvas::document

/*
 * Translates between points in a laid-out outline and positions in its stored text. A point is
 * resolved to a layout paragraph, hit-tested in that paragraph's own coordinates to a byte of its
 * visible text, and turned into a stored UTF-16 offset plus a leaf number; carets and selection
 * rectangles take the opposite way. Layout indices and leaf numbers may differ, because a leaf can
 * be absent from the layout, so paragraphs are matched by id. The functions keep no state between
 * calls and need a layout that was built from the document passed with it.
 */
#include "canvas/editor/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/link.hpp"
#include "onestore/page/text/fail.hpp"

namespace canvas::editor {

namespace {

using Kind = EditError::Kind;
using onestore::page::ExGuid;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;
using outline::CellLayout;
using outline::OutlineLayout;
using outline::ParagraphLayout;
using outline::TableLayout;

using onestore::page::text::fail;

draw::edit::Affinity to_draw(TextAffinity affinity) {
    return affinity == TextAffinity::Upstream ? draw::edit::Affinity::Upstream
                                              : draw::edit::Affinity::Downstream;
}

// Hashed: a click builds them anew over every laid-out paragraph.
struct Maps {
    // Maps a paragraph's id to its index in the layout.
    std::unordered_map<ExGuid, std::size_t> paragraphs;
    // These point into the layout's own table list, so the maps must not outlive the layout or a
    // change to that list.
    std::unordered_map<ExGuid, const TableLayout*> tables;

    explicit Maps(const OutlineLayout& layout) {
        paragraphs.reserve(layout.paragraphs.size());
        for (std::size_t i = 0; i < layout.paragraphs.size(); ++i)
            paragraphs.emplace(layout.paragraphs[i].id, i);
        for (const auto& table : layout.tables) tables.emplace(table.id, &table);
    }
};

// Zero anywhere inside the closed interval, otherwise the gap to the nearer edge: for 10 to 20, a
// value of 5 gives 5 and 26 gives 6. A NaN edge compares false both times and would give 0, which
// is why `nearest_cell` checks each cell first.
float distance(float value, float low, float high) {
    if (value < low) return low - value;
    if (value > high) return value - high;
    return 0;
}

// Edges are left, top, right, bottom. An empty cell with equal edges passes.
void check_cell(const CellLayout& cell) {
    const auto& r = cell.rect;
    quillmere_invariant(!(std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) ||
                          std::isnan(r[3])) &&
                            r[0] <= r[2] && r[1] <= r[3],
                        "a laid-out cell has ordered edges");
}

// The two indices bound a half-open range of layout paragraphs, so equal values mean the cell has
// none.
bool shows_text(const CellLayout& cell) {
    return cell.end_paragraph > cell.first_paragraph;
}

// The cell of the table nearest the point, clamped into the table's box; the earlier on ties.
// Cells that show no text (a picture alone) are passed over, so that a click near one lands in
// the nearest text; the caller asks only of tables that show some.
const CellLayout& nearest_cell(const TableLayout& table, float x, float y) {
    const auto& first = table.cells.front().rect;
    const auto& last = table.cells.back().rect;
    // The box runs from the first cell's top left to the last cell's bottom right. The inner max
    // keeps the upper bound from falling below the lower one, which `std::clamp` requires.
    const float cx = std::clamp(x, first[0], std::max(first[0], last[2]));
    const float cy = std::clamp(y, first[1], std::max(first[1], last[3]));
    const CellLayout* best = nullptr;
    float best_v = 0;
    float best_h = 0;
    for (const auto& cell : table.cells) {
        check_cell(cell);
        if (!shows_text(cell)) continue;
        const float v = distance(cy, cell.rect[1], cell.rect[3]);
        const float h = distance(cx, cell.rect[0], cell.rect[2]);
        // Vertical distance decides first and horizontal distance only breaks ties, so the row
        // wins over the column: a cell at v 0, h 30 beats one at v 2, h 0.
        if (best == nullptr || v < best_v || (v == best_v && h < best_h)) {
            best = &cell;
            best_v = v;
            best_h = h;
        }
    }
    quillmere_invariant(best != nullptr, "a table shows text in a cell");
    return *best;
}

// The walk goes through descendants, so a paragraph in a table nested inside the cell is found
// too.
bool holds_paragraph(std::span<const PageParagraph> paragraphs, const ExGuid& id) {
    auto walk = document::descendants(paragraphs);
    while (auto entry = walk.next())
        if (entry->paragraph->id == id) return true;
    return false;
}

}  // namespace

// Goes from a stored offset to a visible one through the projection, then from UTF-16 units to
// UTF-8 bytes. In the visible text "éa", visible offset 1 is byte 2. An offset that has no byte
// position in the visible text fails with InvalidRange.
std::expected<std::size_t, EditError> visible_byte(const ParagraphLayout& paragraph,
                                                   std::uint32_t offset) {
    ASSIGN_OR_RETURN(const auto visible, paragraph.projection.visible_offset(offset));
    const auto byte = Paragraph::byte_offset(paragraph.projection.visible.text, visible);
    if (!byte) return fail(Kind::InvalidRange);
    return *byte;
}

// The reverse of `visible_byte`: byte 2 of "éa" becomes unit 1, which the projection then maps to
// the stored text. The affinity goes along because the projection takes it into account when
// choosing the stored offset.
std::expected<std::uint32_t, EditError> stored_offset(const ParagraphLayout& paragraph,
                                                      std::size_t byte, TextAffinity affinity) {
    ASSIGN_OR_RETURN(const auto units,
                     Paragraph::utf16_offset(paragraph.projection.visible.text, byte));
    return paragraph.projection.source_offset(units, affinity == TextAffinity::Downstream);
}

std::expected<draw::edit::Cursor, EditError> cursor(const ParagraphLayout& paragraph,
                                                    std::uint32_t offset, TextAffinity affinity) {
    ASSIGN_OR_RETURN(const auto byte, visible_byte(paragraph, offset));
    return paragraph.text_layout.editable().cursor_at(byte, to_draw(affinity));
}

// Finds the character under the point, then looks for a link around it: first among the
// paragraph's stored links, then among URLs readable in the visible text. Any failed lookup counts
// as no link.
std::optional<std::string> OutlineGeometry::link_under(const TextOutline& outline, float x,
                                                       float y) {
    const auto index = paragraph_at(outline.document, outline.layout, x, y);
    if (!index) return std::nullopt;
    const ParagraphLayout& p = outline.layout.paragraphs[*index];
    const float px = x - p.origin[0];
    const float py = y - p.origin[1];
    const std::string_view shown = p.projection.visible.text;
    // The character under the point: the one before the hit when the point lies left of its
    // caret.
    const auto hit = p.text_layout.hit_test(px, py);
    std::size_t byte = hit.offset;
    // A hit names a caret position, not a character. In "ab", a point on the right half of "a" can
    // hit offset 1 while lying left of that caret, so the character meant is at byte 0. Left of
    // the caret at 0 there is no character.
    if (px < p.text_layout.caret(hit.offset, hit.affinity, 1).x0) {
        if (byte == 0) return std::nullopt;
        // One byte back may land inside a multi-byte UTF-8 character, so the loop goes on past
        // continuation bytes: after "é" at bytes 0 and 1, offset 2 steps to 1 and then to 0.
        --byte;
        while (byte > 0 && (static_cast<unsigned char>(shown[byte]) & 0xC0) == 0x80) --byte;
    } else if (byte >= shown.size()) {
        return std::nullopt;
    }
    // Inside a line, not beyond its end.
    const auto& boxes = p.text_layout.lines;
    // The top is inclusive and the bottom exclusive, so a point on the border of two adjoining
    // lines belongs to the lower one.
    const auto line = std::ranges::find_if(boxes, [&](const layout::LineBox& box) {
        return box.top <= py && py < box.top + box.height;
    });
    if (line == boxes.end()) return std::nullopt;
    const auto& library = p.text_layout.layout->lines();
    // The line boxes and the library's lines are matched by position, so the number is checked
    // against the second list before it is used there.
    const auto number = static_cast<std::size_t>(line - boxes.begin());
    if (number >= library.size() ||
        px > library[number].offset + static_cast<float>(library[number].advance))
        return std::nullopt;

    const auto stored = stored_offset(p, byte, TextAffinity::Downstream);
    if (!stored) return std::nullopt;
    // The link lookup works on the stored paragraph, which is addressed by leaf number and not by
    // layout index.
    const std::uint64_t leaf = source_index(outline.document, outline.layout.paragraphs, *index);
    if (const auto* paragraph = outline.document.paragraph(leaf)) {
        for (const auto& found : link::links(*paragraph, leaf)) {
            if (found.start <= *stored && *stored < found.end) return found.url;
        }
    }
    // These ranges are in bytes of the visible text, so they are compared with `byte`, whereas the
    // stored links above use `stored`.
    for (const auto& range : link::shown_urls(p.projection.visible)) {
        if (range.start <= byte && byte < range.end)
            return std::string(shown.substr(range.start, range.end - range.start));
    }
    return std::nullopt;
}

// Gives the leaf number of a layout paragraph. The index must be in range and the paragraph must
// still be a leaf of this document; both are invariants, not errors returned to the caller.
std::uint64_t OutlineGeometry::source_index(const document::TextDocument& document,
                                            Paragraphs paragraphs, std::size_t index) {
    quillmere_invariant(index < paragraphs.size(), "a layout paragraph index is in range");
    const ExGuid& id = paragraphs[index].id;
    // While no earlier leaf is missing from the layout, both numbers are equal and the walk is
    // avoided. If leaf 2 isn't laid out, layout index 2 shows leaf 3: the ids differ here and the
    // walk below counts up to 3.
    if (const auto same = document.leaf(index); same && same->paragraph->id == id) return index;
    std::uint64_t count = 0;
    auto walk = document::leaves(document::descendants(document.nodes()));
    while (auto entry = walk.next()) {
        if (entry->paragraph->id == id) return count;
        ++count;
    }
    quillmere_invariant(false, "a layout paragraph shows a leaf");
    return 0;
}

// The reverse of `source_index`. InvalidRange stands both for a leaf number the document doesn't
// have and for a leaf that has no layout paragraph.
std::expected<std::size_t, EditError> OutlineGeometry::layout_of(
    const document::TextDocument& document, Paragraphs paragraphs, std::uint64_t leaf) {
    const auto entry = document.leaf(leaf);
    if (!entry) return fail(Kind::InvalidRange);
    const ExGuid& id = entry->paragraph->id;
    // Tries the same number first, which is right as long as no earlier leaf is missing from the
    // layout; otherwise the ids are searched in order.
    if (leaf < paragraphs.size() && paragraphs[leaf].id == id) return leaf;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        if (paragraphs[i].id == id) return i;
    return fail(Kind::InvalidRange);
}

// Finds the layout paragraph a point belongs to. Points above the first paragraph or below the
// last one still resolve, to the nearest end. With tables present the search goes down one
// container at a time, from the document's top level into the chosen cell, until it ends on a text
// paragraph.
std::expected<std::size_t, EditError> OutlineGeometry::paragraph_at(
    const document::TextDocument& document, const OutlineLayout& layout, float x, float y) {
    // NaN compares false with everything and would make the searches below meaningless.
    if (!std::isfinite(x) || !std::isfinite(y)) return fail(Kind::InvalidRange);
    const auto& paragraphs = layout.paragraphs;
    if (layout.tables.empty()) {
        if (paragraphs.empty()) return fail(Kind::InvalidStructure);
        // Without tables the paragraphs' tops ascend, so a binary search will do. For tops 0, 20,
        // 45 and y 30 the first greater top is at 2, which gives paragraph 1.
        const auto k = static_cast<std::size_t>(
            std::upper_bound(paragraphs.begin(), paragraphs.end(), y,
                             [](float v, const ParagraphLayout& p) { return v < p.origin[1]; }) -
            paragraphs.begin());
        return k == 0 ? 0 : k - 1;
    }
    std::unordered_map<ExGuid, const TableLayout*> tables;
    for (const auto& table : layout.tables) tables.emplace(table.id, &table);
    std::span<const PageParagraph> nodes = document.nodes();
    // Layout paragraphs follow the walk, so a container's text nodes are found by scanning
    // forward from where its paragraphs begin, past those of cells between them.
    std::size_t cursor = 0;
    // Each pass handles one container and keeps the last visible node whose top is not below the
    // point. A text node ends the search; a table narrows it to one cell, whose paragraphs are the
    // next pass's nodes.
    for (;;) {
        const PageParagraph* candidate = nullptr;
        const TableLayout* candidate_table = nullptr;
        std::size_t candidate_index = 0;
        for (const PageParagraph* shown : outline::visible_paragraphs(nodes)) {
            const PageParagraph& p = *shown;
            float top = 0;
            const TableLayout* table_layout = nullptr;
            std::size_t index = 0;
            if (p.content.holds<TextObject>()) {
                while (cursor < paragraphs.size() && paragraphs[cursor].id != p.id) ++cursor;
                if (cursor == paragraphs.size()) return fail(Kind::InvalidStructure);
                index = cursor++;
                top = paragraphs[index].origin[1];
            } else if (const auto* table = p.content.table()) {
                const auto found = tables.find(table->id);
                // The cells must not be empty, since the first and last are read below.
                if (found == tables.end() || found->second->cells.empty())
                    return fail(Kind::InvalidStructure);
                table_layout = found->second;
                // Skips the paragraphs inside the table, whether or not it is chosen, so that the
                // scan for the next text node of this container starts after them. The max keeps
                // the cursor from moving backwards.
                cursor = std::max(cursor, table_layout->cells.back().end_paragraph);
                // `nearest_cell` needs at least one cell with text, so a table without any can't
                // become the candidate.
                if (!std::any_of(table_layout->cells.begin(), table_layout->cells.end(),
                                 shows_text))
                    continue;
                // Raises the table's top, so a point slightly above its first row already belongs
                // to the table.
                top = table_layout->cells.front().rect[1] - TABLE_TOP_REACH;
            } else {
                continue;
            }
            // The first node is accepted even if it starts below the point, so a point above
            // everything still gets a paragraph.
            if (candidate != nullptr && top > y) break;
            candidate = &p;
            candidate_table = table_layout;
            candidate_index = index;
        }
        if (candidate == nullptr) return fail(Kind::InvalidStructure);
        if (candidate_table == nullptr) return candidate_index;
        const CellLayout& cell = nearest_cell(*candidate_table, x, y);
        ASSIGN_OR_RETURN(const auto inside, document.nested_container(cell.id));
        nodes = inside.paragraphs;
        // The cursor has already moved past the whole table, so it goes back to where the chosen
        // cell's paragraphs begin.
        cursor = cell.first_paragraph;
    }
}

// Works out anchor and focus as bytes of the visible text, widens them to the requested unit, and
// only then converts both to stored offsets. Any unit other than Word or Paragraph leaves both at
// the hit, a caret.
std::expected<Selection, EditError> OutlineGeometry::selection_at(
    const document::TextDocument& document, const OutlineLayout& layout, float x, float y,
    SelectionUnit unit) {
    if (!std::isfinite(x) || !std::isfinite(y)) return fail(Kind::InvalidRange);
    ASSIGN_OR_RETURN(const auto index, paragraph_at(document, layout, x, y));
    const ParagraphLayout& p = layout.paragraphs[index];
    const float px = x - p.origin[0];
    const float py = y - p.origin[1];
    const auto hit = p.text_layout.hit_test(px, py);
    const std::size_t end = p.projection.visible.text.size();
    layout::TextPosition anchor = hit;
    layout::TextPosition focus = hit;
    if (unit == SelectionUnit::Word) {
        const auto caret = p.text_layout.caret(hit.offset, hit.affinity, 1);
        const auto text = p.text_layout.editable();
        // The middle of the hit caret is used instead of the point's own y, so a point above or
        // below the text still finds a cluster on the line that was hit.
        const auto cluster = text.cluster_at(px, static_cast<float>((caret.y0 + caret.y1) / 2));
        if (!cluster) {
            anchor = focus = {end, TextAffinity::Upstream};
        } else {
            std::size_t start = cluster->bytes.start;
            // A cluster that doesn't begin at a word boundary lies within a word, so the start
            // moves back to the previous boundary, or to the start of the text if there is none.
            if (!cluster->word_boundary) {
                const auto previous = text.previous_logical_word(*cluster);
                start = previous ? previous->bytes.start : 0;
            }
            const auto next = text.next_logical_word(*cluster);
            anchor = {start, TextAffinity::Downstream};
            focus = next ? layout::TextPosition{next->bytes.start, TextAffinity::Downstream}
                         : layout::TextPosition{end, TextAffinity::Upstream};
        }
    } else if (unit == SelectionUnit::Paragraph) {
        anchor = {0, TextAffinity::Downstream};
        focus = {end, TextAffinity::Upstream};
    }
    const std::uint64_t leaf = source_index(document, layout.paragraphs, index);
    ASSIGN_OR_RETURN(const auto anchor_offset, stored_offset(p, anchor.offset, anchor.affinity));
    ASSIGN_OR_RETURN(const auto focus_offset, stored_offset(p, focus.offset, focus.affinity));
    Selection out{{TextPosition{leaf, anchor_offset}, TextPosition{leaf, focus_offset}},
                  {anchor.affinity, focus.affinity}};
    if (unit == SelectionUnit::Paragraph) {
        // Extends the selection over the paragraph's break by ending it at the start of the next
        // sibling. Without such a sibling it ends at the paragraph's own last character.
        if (auto next = next_sibling_start(document, layout.paragraphs, index)) {
            out.positions[1] = *next;
            out.affinities[1] = TextAffinity::Downstream;
        }
    }
    return out;
}

// The text layout gives the caret relative to its paragraph; adding the origin moves it into the
// outline's coordinates.
std::expected<layout::Rect, EditError> OutlineGeometry::caret_at(
    const document::TextDocument& document, Paragraphs paragraphs, std::uint64_t leaf,
    std::uint32_t offset, TextAffinity affinity, float width) {
    ASSIGN_OR_RETURN(const auto index, layout_of(document, paragraphs, leaf));
    const ParagraphLayout& p = paragraphs[index];
    ASSIGN_OR_RETURN(const auto byte, visible_byte(p, offset));
    auto rect = p.text_layout.caret(byte, affinity, width);
    rect.x0 += p.origin[0];
    rect.x1 += p.origin[0];
    rect.y0 += p.origin[1];
    rect.y1 += p.origin[1];
    return rect;
}

std::expected<std::vector<layout::Rect>, EditError> OutlineGeometry::range_rects(
    const document::TextDocument& document, const OutlineLayout& layout,
    const Selection& selection) {
    std::vector<layout::Rect> out;
    // These are copies, so putting a backward selection in order below doesn't change the
    // caller's. The affinities are swapped with their positions.
    auto [start, end] = selection.positions;
    auto [start_affinity, end_affinity] = selection.affinities;
    if (start == end) return out;
    if (end < start) {
        std::swap(start, end);
        std::swap(start_affinity, end_affinity);
    }
    const auto& paragraphs = layout.paragraphs;
    // `next` counts layout paragraphs and `leaf` counts document leaves. Both advance in one walk,
    // which relies on the layout following document order; a leaf whose id isn't the next one in
    // the layout is passed over without moving `next`.
    std::size_t next = 0;
    std::uint64_t leaf = 0;
    auto walk = document::leaves(document::descendants(document.nodes()));
    for (auto entry = walk.next(); entry && leaf <= end.paragraph; entry = walk.next(), ++leaf) {
        if (next >= paragraphs.size() || paragraphs[next].id != entry->paragraph->id) continue;
        const std::size_t index = next++;
        if (leaf < start.paragraph) continue;
        const ParagraphLayout& p = paragraphs[index];
        // By default the whole paragraph is covered; the first and last leaf of the selection
        // narrow this at their end.
        layout::TextPosition from{0, TextAffinity::Downstream};
        layout::TextPosition to{p.projection.visible.text.size(), TextAffinity::Upstream};
        if (leaf == start.paragraph) {
            ASSIGN_OR_RETURN(const auto byte, visible_byte(p, start.offset));
            from = {byte, start_affinity};
        }
        if (leaf == end.paragraph) {
            ASSIGN_OR_RETURN(const auto byte, visible_byte(p, end.offset));
            to = {byte, end_affinity};
        }
        auto rects = p.text_layout.selection({from, to});
        // The selection goes on past this paragraph, so its break is shown as a bar at the end of
        // the text. This also makes an empty paragraph visible in the selection.
        if (leaf < end.paragraph) rects.push_back(p.text_layout.caret(to.offset, to.affinity, BREAK_WIDTH));
        const CellLayout* cell = nullptr;
        for (auto table = layout.tables.rbegin(); table != layout.tables.rend() && !cell; ++table) {
            const auto& cells = table->cells;
            // Finds the first cell that ends after the index: with ends 2, 5, 7 and index 3 that
            // is the second. Its first paragraph is then checked, because the index may lie before
            // the cell's range.
            const auto found = std::upper_bound(
                cells.begin(), cells.end(), index,
                [](std::size_t i, const CellLayout& c) { return i < c.end_paragraph; });
            if (found != cells.end() && found->first_paragraph <= index) cell = &*found;
        }
        for (auto rect : rects) {
            rect.x0 += p.origin[0];
            rect.x1 += p.origin[0];
            rect.y0 += p.origin[1];
            rect.y1 += p.origin[1];
            if (cell != nullptr) {
                const auto& r = cell->rect;
                // An edge that is NaN leaves that side unclipped.
                if (!std::isnan(r[0])) rect.x0 = std::max(rect.x0, double{r[0]} - CELL_CLIP_LEFT);
                if (!std::isnan(r[1])) rect.y0 = std::max(rect.y0, double{r[1]});
                if (!std::isnan(r[2])) rect.x1 = std::min(rect.x1, double{r[2]} + CELL_CLIP_RIGHT);
                if (!std::isnan(r[3])) rect.y1 = std::min(rect.y1, double{r[3]});
                // A rectangle that lies wholly outside the cell has no area left after clipping
                // and is dropped.
                if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) continue;
            }
            out.push_back(rect);
        }
    }
    return out;
}

// Lists the layout indices of text paragraphs in document order, taking just one cell from each
// table row. That is the cell holding `paragraph` if the row has it, otherwise the one in the
// column nearest `x`.
std::expected<std::vector<std::size_t>, EditError> OutlineGeometry::column(
    std::span<const PageParagraph> nodes, const OutlineLayout& layout, float x,
    const ExGuid& paragraph) {
    const Maps maps(layout);
    struct Frame {
        std::vector<const PageParagraph*> nodes;  // the visible ones
        std::size_t next = 0;
    };
    // An explicit stack replaces recursion. A container's frame stays below those of its table
    // cells, so the nodes after a table come once its cells are done.
    std::vector<Frame> stack;
    stack.push_back({outline::visible_paragraphs(nodes), 0});
    std::vector<std::size_t> out;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.nodes.size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before any push, since growing the stack may invalidate `frame`. `p`
        // refers to the document's node and remains valid.
        const PageParagraph& p = *frame.nodes[frame.next++];
        if (p.content.holds<TextObject>()) {
            const auto found = maps.paragraphs.find(p.id);
            if (found == maps.paragraphs.end()) return fail(Kind::InvalidStructure);
            out.push_back(found->second);
            continue;
        }
        const auto* table = p.content.table();
        if (table == nullptr) continue;
        const auto found = maps.tables.find(table->id);
        const std::size_t columns = table->columns.size();
        if (found == maps.tables.end() || columns == 0 || found->second->cells.size() < columns)
            return fail(Kind::InvalidStructure);
        const auto& cells = found->second->cells;
        // The first row's cells give the horizontal extent of the columns, so the layout needs at
        // least one full row.
        const float low = cells.front().rect[0];
        const float high = std::max(low, cells[columns - 1].rect[2]);
        const float cx = std::clamp(x, low, high);
        std::size_t chosen = 0;
        float best = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            const float d = distance(cx, cells[c].rect[0], cells[c].rect[2]);
            // Ties go to the earlier column: with columns 0 to 50 and 50 to 100, x 50 picks the
            // first.
            if (c == 0 || d < best) {
                chosen = c;
                best = d;
            }
        }
        std::vector<std::span<const PageParagraph>> walked;
        for (const auto& row : table->rows) {
            const onestore::page::TableCell* pick = nullptr;
            for (const auto& cell : row.cells) {
                if (holds_paragraph(cell.paragraphs, paragraph)) {
                    pick = &cell;
                    break;
                }
            }
            // A row with too few cells for the chosen column contributes nothing.
            if (pick == nullptr && chosen < row.cells.size()) pick = &row.cells[chosen];
            if (pick != nullptr) walked.push_back(pick->paragraphs);
        }
        // Pushed in reverse, so the first row's cell is on top of the stack and is walked first.
        for (auto cell = walked.rbegin(); cell != walked.rend(); ++cell)
            stack.push_back({outline::visible_paragraphs(*cell), 0});
    }
    return out;
}

// The following layout paragraph counts only if it lies in the same container at the very next
// position. A table or an unshown paragraph in between, or the end of a cell, gives none.
std::optional<TextPosition> OutlineGeometry::next_sibling_start(
    const document::TextDocument& document, Paragraphs paragraphs, std::size_t index) {
    if (index + 1 >= paragraphs.size()) return std::nullopt;
    const std::uint64_t first = source_index(document, paragraphs, index);
    const std::uint64_t second = source_index(document, paragraphs, index + 1);
    const auto a = document.leaf(first);
    const auto b = document.leaf(second);
    if (!a || !b || a->container != b->container || b->position != a->position + 1)
        return std::nullopt;
    return TextPosition{second, 0};
}

}  // namespace canvas::editor

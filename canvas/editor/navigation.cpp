// Keyboard navigation: one step of the caret (or of the selection's moving end) inside an
// outline, and on the page: into the neighbouring outline at a left or right edge, a blank
// paragraph or a new outline at a top or bottom edge, grid steps of a new empty outline.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "draw/edit/cursor.hpp"
#include "onestore/page/text/fail.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using outline::ParagraphLayout;

// Both the step that an arrow key gives a new empty outline and the spacing of the rows on which
// new outlines open.
constexpr float GRID = 18.0F;
// Rows start this far down the page: row 2 lies at 2 * 18 + 14.4 = 50.4.
constexpr double GRID_OFFSET = 14.4;

using onestore::page::text::fail;

TextAffinity from_draw(draw::edit::Affinity a) {
    return a == draw::edit::Affinity::Upstream ? TextAffinity::Upstream : TextAffinity::Downstream;
}

// Line and paragraph movements are excluded, so they neither collapse a selection across
// paragraphs as a first step nor take the crossing into the next paragraph in `navigate`.
bool sideways(Movement m) {
    return m == Movement::Left || m == Movement::Right || m == Movement::WordLeft ||
           m == Movement::WordRight;
}
bool backward(Movement m) {
    return m == Movement::Left || m == Movement::WordLeft;
}

// A leaf without a text paragraph counts as length 0, so its start and its end are the same
// position.
std::uint32_t stored_units(const document::TextDocument& document, std::uint64_t leaf) {
    const auto* text = document.paragraph(leaf);
    return text == nullptr
               ? 0
               : static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text));
}

// Where a step lands, before it is known whether the selection collapses there or extends to it.
// The affinity picks the line when the offset sits at a soft wrap.
struct Stop {
    TextPosition position;
    TextAffinity affinity = TextAffinity::Downstream;
};

// A byte cursor of layout paragraph `index` as a stored position.
[[nodiscard]] std::expected<Stop, EditError> stop_at(const document::TextDocument& document,
                                                     OutlineGeometry::Paragraphs paragraphs,
                                                     std::size_t index, std::size_t byte,
                                                     TextAffinity affinity) {
    // Layout and document count differently on both axes: a byte of the shown text becomes a
    // stored UTF-16 offset, and a layout index becomes a document leaf.
    ASSIGN_OR_RETURN(const auto offset, stored_offset(paragraphs[index], byte, affinity));
    return Stop{{OutlineGeometry::source_index(document, paragraphs, index), offset}, affinity};
}

// Hit-tests one line of layout paragraph `index` at outline x `x`.
[[nodiscard]] std::expected<Stop, EditError> hit_line(const document::TextDocument& document,
                                                      OutlineGeometry::Paragraphs paragraphs,
                                                      std::size_t index,
                                                      const layout::LineBox& line, float x) {
    // Both callers subtract the paragraph's horizontal origin first, so `x` is measured from the
    // paragraph's own text.
    const ParagraphLayout& p = paragraphs[index];
    // The middle of the line keeps the hit inside this line; its top or bottom edge could belong
    // to a neighbour.
    const auto hit = p.text_layout.hit_test(x, line.top + line.height / 2);
    return stop_at(document, paragraphs, index, hit.offset, hit.affinity);
}

}  // namespace

// Computes the step without changing document or layout. The cases are tried in order: collapse
// across paragraphs, paragraph and document ends, vertical moves, collapse within one paragraph,
// then cursor moves that may cross into the next paragraph. The result also carries the column to
// keep for later vertical steps and whether the step was stopped at the outline's edge.
std::expected<Navigation, EditError> OutlineGeometry::navigate(
    const document::TextDocument& document, const outline::OutlineLayout& layout,
    const Selection& selection, Movement movement, bool extend, std::optional<float> goal) {
    const auto& paragraphs = layout.paragraphs;
    const auto [anchor, focus] = selection.positions;
    const auto [anchor_affinity, focus_affinity] = selection.affinities;
    // Extending keeps the anchor and its affinity and replaces just the focus. The default column
    // is none, so a step that isn't vertical drops the remembered column.
    const auto result = [&](Stop stop, std::optional<float> column = std::nullopt,
                            bool edge = false) {
        Selection s = Selection::at(stop.position, stop.affinity);
        if (extend) s = {{anchor, stop.position}, {anchor_affinity, stop.affinity}};
        return Navigation{s, column, edge};
    };

    // A selection across paragraphs collapses to its end in the step's direction.
    if (sideways(movement) && !extend && anchor.paragraph != focus.paragraph) {
        // With the anchor in paragraph 1 and the focus in 3, Left gives true == true and takes the
        // anchor; Right gives false == true and takes the focus. With the two swapped, Left takes
        // the focus, again the earlier end.
        const bool anchor_first = anchor.paragraph < focus.paragraph;
        const bool take_anchor = backward(movement) == anchor_first;
        return Navigation{take_anchor ? Selection::at(anchor, anchor_affinity)
                                      : Selection::at(focus, focus_affinity),
                          std::nullopt, false};
    }

    ASSIGN_OR_RETURN(const auto at, layout_of(document, paragraphs, focus.paragraph));
    const std::size_t index = at;

    if (movement == Movement::ParagraphStart || movement == Movement::ParagraphEnd ||
        movement == Movement::DocumentStart || movement == Movement::DocumentEnd) {
        // A caret already at the paragraph's start or end goes on to the same end of the
        // neighbouring paragraph, so repeated presses travel. In the first or last paragraph it
        // stays.
        std::size_t k = index;
        if (movement == Movement::ParagraphStart && focus.offset == 0 && k > 0) --k;
        if (movement == Movement::ParagraphEnd &&
            focus.offset == stored_units(document, focus.paragraph) && k + 1 < paragraphs.size())
            ++k;
        if (movement == Movement::DocumentStart) k = 0;
        if (movement == Movement::DocumentEnd) k = paragraphs.size() - 1;
        const auto leaf = source_index(document, paragraphs, k);
        const bool start =
            movement == Movement::ParagraphStart || movement == Movement::DocumentStart;
        // These ends are taken from the stored text, not from the layout, so they need no mapping
        // through the shown text.
        return result(start ? Stop{{leaf, 0}, TextAffinity::Downstream}
                            : Stop{{leaf, stored_units(document, leaf)}, TextAffinity::Upstream});
    }

    const ParagraphLayout& p = paragraphs[index];
    // From here on the moves work in bytes of the shown text; `stop_at` converts the outcome back
    // to a stored offset.
    ASSIGN_OR_RETURN(const auto byte, visible_byte(p, focus.offset));
    const auto text = p.text_layout.editable();
    const auto from = text.cursor_at(byte, focus_affinity == TextAffinity::Upstream
                                                ? draw::edit::Affinity::Upstream
                                                : draw::edit::Affinity::Downstream);

    if (movement == Movement::Up || movement == Movement::Down) {
        const auto caret = p.text_layout.caret(from.index, from_draw(from.affinity), 1);
        const auto& lines = p.text_layout.lines;
        // Exact comparison works only while the caret's `y0` is the line's `top` unrounded;
        // widening a float to double loses nothing.
        const auto line = std::ranges::find_if(lines, [&](const layout::LineBox& l) {
            return static_cast<double>(l.top) == caret.y0;
        });
        quillmere_invariant(line != lines.end(), "a caret stands on a line box");
        // The column is kept in outline coordinates so that it survives paragraphs with different
        // indents. A caret at 30 in a paragraph with origin 20 gives 50, which is then hit at 10
        // in a paragraph with origin 40.
        const float gx = goal ? *goal : static_cast<float>(caret.x0) + p.origin[0];
        const bool up = movement == Movement::Up;
        if (up ? line != lines.begin() : line + 1 != lines.end()) {
            ASSIGN_OR_RETURN(auto hit, hit_line(document, paragraphs, index,
                                                up ? *(line - 1) : *(line + 1), gx - p.origin[0]));
            // Returns the wanted column, not the x where the caret landed, so passing through a
            // short line doesn't pull later steps to the left.
            return result(hit, gx);
        }
        // Stays empty when no paragraph lies in that direction. Without tables the neighbour in
        // layout order is the one above or below.
        std::optional<std::size_t> target;
        if (layout.tables.empty()) {
            if (up && index > 0) target = index - 1;
            if (!up && index + 1 < paragraphs.size()) target = index + 1;
        } else {
            // With tables, layout order isn't vertical order, as cells stand side by side. The
            // neighbour comes from the sequence `column` gives for this x, and the current
            // paragraph must be in it.
            ASSIGN_OR_RETURN(auto order, column(document.nodes(), layout, gx, p.id));
            const auto here = std::ranges::find(order, index);
            if (here == order.end()) return fail(EditKind::InvalidStructure);
            if (up && here != order.begin()) target = *(here - 1);
            if (!up && here + 1 != order.end()) target = *(here + 1);
        }
        // Going up enters at the last line and going down at the first. A target without line
        // boxes can't be hit, so it is handled as an edge.
        if (target && !paragraphs[*target].text_layout.lines.empty()) {
            const auto& t = paragraphs[*target];
            const auto& l = up ? t.text_layout.lines.back() : t.text_layout.lines.front();
            ASSIGN_OR_RETURN(auto hit,
                             hit_line(document, paragraphs, *target, l, gx - t.origin[0]));
            return result(hit, gx);
        }
        // The caret stays, but the column is still returned: the caller needs it to place a new
        // paragraph or outline.
        return result({focus, focus_affinity}, gx, true);
    }

    draw::edit::Cursor to = from;
    const bool collapsed = anchor == focus;
    // Both ends are in this paragraph, since selections across paragraphs returned earlier. Word
    // moves aren't caught here; they start from the focus.
    if ((movement == Movement::Left || movement == Movement::Right) && !collapsed && !extend) {
        // The selection's visual start or end becomes the caret.
        ASSIGN_OR_RETURN(const auto a_byte, visible_byte(p, anchor.offset));
        const auto ra = p.text_layout.caret(a_byte, anchor_affinity, 0);
        const auto rf = p.text_layout.caret(from.index, from_draw(from.affinity), 0);
        // The ends are compared by where they are drawn, not by offset, so right-to-left text
        // collapses to the expected side. The row decides first, then x: with the anchor at x 80
        // and the focus at 20 on one row, Left takes the focus and Right the anchor. Equal places
        // take the focus.
        const bool left = movement == Movement::Left;
        bool choose_anchor = false;
        if (ra.y0 != rf.y0)
            choose_anchor = left ? ra.y0 < rf.y0 : ra.y0 > rf.y0;
        else if (ra.x0 != rf.x0)
            choose_anchor = left ? ra.x0 < rf.x0 : ra.x0 > rf.x0;
        return Navigation{choose_anchor ? Selection::at(anchor, anchor_affinity)
                                        : Selection::at(focus, focus_affinity),
                          std::nullopt, false};
    }
    switch (movement) {
        case Movement::Left:
            to = text.previous_visual(from);
            break;
        case Movement::Right:
            to = text.next_visual(from);
            break;
        case Movement::WordLeft:
        case Movement::WordRight:
            to = draw::edit::word_cursor(text, from, movement == Movement::WordLeft);
            break;
        case Movement::LineStart:
        case Movement::LineEnd: {
            const auto lines = text.lines();
            if (lines.empty()) break;
            const auto caret = p.text_layout.caret(from.index, from_draw(from.affinity), 1);
            // Finds the last line whose top isn't below the caret's middle. With tops 0, 20 and 40
            // and a middle of 30, the first greater top is at index 2, so `k` is 1. A middle above
            // all lines gives the first.
            const double middle = (caret.y0 + caret.y1) / 2;
            std::size_t k = 0;
            if (middle >= 0) {
                const auto after = std::ranges::upper_bound(
                    lines, middle, {}, [](const draw::edit::Line& l) { return double{l.top}; });
                k = after == lines.begin() ? 0
                                           : static_cast<std::size_t>(after - lines.begin()) - 1;
            }
            const auto& line = lines[k];
            if (movement == Movement::LineStart) {
                // At a soft wrap this offset is also the end of the line before; downstream
                // affinity keeps the caret on this line.
                to = text.cursor_at(line.start, draw::edit::Affinity::Downstream);
            } else if (line.ends_with_break && line.end > line.start) {
                // Before the break that ends the line.
                const std::string& shown = *p.text_layout.text;
                // `line.end` lies past the break, on the next line. Stepping back over UTF-8
                // continuation bytes lands on the break's first byte: one step for "\n", three for
                // a three-byte separator.
                std::size_t last = line.end - 1;
                while (last > line.start &&
                       (static_cast<unsigned char>(shown[last]) & 0xC0) == 0x80)
                    --last;
                to = text.cursor_at(last, draw::edit::Affinity::Downstream);
            } else {
                // Upstream for the opposite reason to the line start: at a soft wrap, downstream
                // would show the caret on the next line.
                to = text.cursor_at(line.end, draw::edit::Affinity::Upstream);
            }
            break;
        }
        default:
            break;
    }

    // The cursor couldn't move, so it stands at the paragraph's visual end and the step has to
    // leave the paragraph.
    if (sideways(movement) && to == from) {
        // Only a word move reaches this with a selection; it collapses to the focus instead of
        // crossing.
        if (!extend && !collapsed) return result({focus, focus_affinity});
        const bool back = backward(movement);
        if (back ? index == 0 : index + 1 == paragraphs.size()) {
            // Just a plain Left or Right with a bare caret may leave the outline. Word moves and
            // extending steps stop here without reporting an edge.
            const bool edge =
                !extend && collapsed && (movement == Movement::Left || movement == Movement::Right);
            return result({focus, focus_affinity}, std::nullopt, edge);
        }
        const std::size_t k = back ? index - 1 : index + 1;
        const auto& t = paragraphs[k];
        if (t.text_layout.lines.empty()) {
            ASSIGN_OR_RETURN(auto s, stop_at(document, paragraphs, k, 0, TextAffinity::Downstream));
            return result(s);
        }
        const auto& line = back ? t.text_layout.lines.back() : t.text_layout.lines.front();
        // An x beyond either side of the text makes the hit test land at the line's near end: far
        // right when entering backwards, left of the text when entering forwards.
        const float x = back ? std::numeric_limits<float>::max() : -1.0F;
        const auto hit = t.text_layout.hit_test(x, line.top + line.height / 2);
        std::size_t landed = hit.offset;
        TextAffinity affinity = hit.affinity;
        // Left and Right spend their step on crossing the boundary; a word move goes on by one
        // word from the place where it entered.
        if (movement == Movement::WordLeft || movement == Movement::WordRight) {
            const auto there = t.text_layout.editable();
            const auto moved = draw::edit::word_cursor(
                there,
                there.cursor_at(landed, affinity == TextAffinity::Upstream
                                            ? draw::edit::Affinity::Upstream
                                            : draw::edit::Affinity::Downstream),
                back);
            landed = moved.index;
            affinity = from_draw(moved.affinity);
        }
        ASSIGN_OR_RETURN(auto s, stop_at(document, paragraphs, k, landed, affinity));
        return result(s);
    }
    ASSIGN_OR_RETURN(auto s,
                     stop_at(document, paragraphs, index, to.index, from_draw(to.affinity)));
    return result(s);
}

// Applies one step to the focused outline. An arrow key in a detached empty outline moves that
// outline or enters one it meets; otherwise `navigate` decides, and only an unextended arrow
// stopped at the edge goes on to the page. `goal_x` is held relative to the focused outline's left
// edge, so each change of outline sets it anew or clears it.
std::expected<void, EditorError> CanvasEditor::move_selection_prepared(layout::TextEngine& engine,
                                                                       Movement movement,
                                                                       bool extend) {
    const bool arrow = movement == Movement::Left || movement == Movement::Right ||
                       movement == Movement::Up || movement == Movement::Down;
    const bool vertical = movement == Movement::Up || movement == Movement::Down;
    if (auto* d = std::get_if<Focus::Detached>(&focus.value); d != nullptr && arrow && !extend) {
        const auto* first = d->outline.document.paragraph(0);
        if (first != nullptr && first->text.empty()) {
            // A new empty outline moves by one grid step.
            const float dx = movement == Movement::Left    ? -GRID
                             : movement == Movement::Right ? GRID
                                                           : 0;
            const float dy = movement == Movement::Up     ? -GRID
                             : movement == Movement::Down ? GRID
                                                          : 0;
            const auto& o = d->outline;
            const auto caret = OutlineGeometry::caret_at(
                o.document, o.layout.paragraphs, o.selection.positions[1].paragraph,
                o.selection.positions[1].offset, o.selection.affinities[1], 1);
            if (!caret) return std::unexpected(EditorError::of(caret.error()));
            const float left = o.limits.x.value_or(0.0F) + dx;
            const float top = o.limits.y.value_or(0.0F) + dy;
            float px = left;
            // The probe is a point at the moved outline's left edge, half a caret height below its
            // top.
            const float py = top + static_cast<float>(caret->y1 - caret->y0) / 2;
            // Runs from the back, so where frames overlap the later outline in the list wins.
            for (auto listed = outlines.rbegin(); listed != outlines.rend(); ++listed) {
                const auto [fl, ft, fw, fh] = outline_frame(*listed);
                // Moving up, an outline is entered from as far as two grid steps below its frame:
                // with its bottom at 100, a probe at 136 still counts.
                const float reach = movement == Movement::Up ? 36.0F : 0.0F;
                if (!(px >= fl && px <= fl + fw && py >= ft && py <= ft + fh + reach)) continue;
                // Until now `px` was the outline's left edge. Adding the remembered column
                // restores the page x the caret came from, after the frame was chosen by the edge
                // alone.
                if (vertical) px += goal_x.value_or(0.0F);
                const ExGuid id = listed->id;
                const float local_x = px - fl;
                if (auto focused = focus_outline(id); !focused)
                    return edit_failure(EditKind::InvalidRange);
                if (auto selected = select_at(local_x, py - ft); !selected)
                    return std::unexpected(EditorError::of(selected.error()));
                goal_x = vertical ? std::optional(local_x) : std::nullopt;
                return {};
            }
            d->outline.limits.x = left;
            d->outline.limits.y = top;
            // A sideways move gives up the remembered column; vertical moves carry it along until
            // an outline is entered.
            if (!vertical) goal_x.reset();
            return {};
        }
    }

    auto& active = active_outline_mut();
    const bool caret_before = active.selection.positions[0] == active.selection.positions[1];
    auto step = OutlineGeometry::navigate(active.document, active.layout, active.selection,
                                          movement, extend, goal_x);
    if (!step) return std::unexpected(EditorError::of(step.error()));
    // Commits the step as `navigate` gave it. At an edge this leaves the caret in place, which
    // makes it the fallback when the page offers nothing.
    const auto store = [&]() -> std::expected<void, EditorError> {
        active_outline_mut().selection = step->selection;
        goal_x = step->column;
        return {};
    };
    if (!step->at_edge || extend || !arrow) return store();

    if (!vertical) {
        const auto& caret_at = step->selection.positions[1];
        const auto rect =
            OutlineGeometry::caret_at(active.document, active.layout.paragraphs, caret_at.paragraph,
                                      caret_at.offset, step->selection.affinities[1], 1);
        if (!rect) return std::unexpected(EditorError::of(rect.error()));
        // Caret coordinates are relative to the outline; adding its position makes them comparable
        // with the frames of the others.
        const float cx = static_cast<float>(rect->x0) + active.limits.x.value_or(0.0F);
        const float cy =
            static_cast<float>((rect->y0 + rect->y1) / 2) + active.limits.y.value_or(0.0F);
        const bool right = movement == Movement::Right;
        std::optional<std::pair<float, std::size_t>> nearest;
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            if (outlines[i].id == active.id) continue;
            const auto [fl, ft, fw, fh] = outline_frame(outlines[i]);
            // A candidate must span the height of the caret's middle; the bottom edge is excluded.
            if (!(ft <= cy && cy < ft + fh)) continue;
            // The gap runs from the caret to the facing edge. Moving right from 200, frames
            // starting at 260 and 320 give 60 and 120, so the first wins. Zero or negative gaps
            // are behind or around the caret and are skipped; ties keep the earlier outline.
            const float distance = right ? fl - cx : cx - (fl + fw);
            if (!(distance > 0)) continue;
            if (!nearest || distance < nearest->first) nearest = {distance, i};
        }
        if (!nearest) return store();
        const auto& target = outlines[nearest->second];
        const auto [fl, ft, fw, fh] = outline_frame(target);
        if (auto focused = focus_outline(target.id); !focused)
            return edit_failure(EditKind::InvalidRange);
        const float x = right ? -1.0F : std::numeric_limits<float>::max();
        if (auto selected = select_at(x, cy - ft); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        goal_x.reset();
        return {};
    }

    // Only a bare caret outside a title may add paragraphs or outlines; a selection or a title
    // just keeps the step's result.
    if (!caret_before || active.title) return store();
    quillmere_invariant(step->column.has_value(), "vertical navigation retains its column");
    const float t = *step->column;
    const bool up = movement == Movement::Up;
    const auto& nodes = active.document.nodes();
    // The node handed to `blank_paragraph`: the first for a step up, the last without a parent for
    // a step down, so a nested final node isn't used while a top-level one exists.
    const auto top_level = [&](bool first) -> const onestore::page::PageParagraph& {
        if (first) return nodes.front();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if (!it->parent) return *it;
        return nodes.back();
    };
    auto blank = blank_paragraph(definitions, top_level(up));
    if (!blank) return std::unexpected(EditorError::of(blank.error()));
    // Empty text and text of spaces alone are blank; a tab or an object isn't.
    const auto blank_text = [](const onestore::page::PageParagraph& p) {
        const auto* text = p.content.get_if<onestore::page::TextObject>();
        return text != nullptr && text->text.text.find_first_not_of(' ') == std::string::npos;
    };
    std::size_t trailing_blank = 0;
    for (auto it = nodes.rbegin(); it != nodes.rend() && !it->parent && blank_text(*it); ++it)
        ++trailing_blank;
    const bool near_left = !active.limits.x.has_value() || *active.limits.x < 180.0F;
    // Down appends blank paragraphs until two stand at the end. In an outline whose left edge is
    // at 200, counts 0 and 1 append and count 2 goes on to a new outline; with the edge below 180
    // or unset, it appends every time.
    if (!up && (trailing_blank < 2 || near_left)) {
        const auto leaves = active.document.leaf_count();
        const auto n = nodes.size();
        // Kept so that a failed edit can restore the focus, which turns provisional, with a copy
        // of the stored outline, before the edit runs.
        Focus previous = focus;
        if (const auto* index = std::get_if<Focus::Index>(&focus.value))
            focus.value = Focus::Provisional{index->index, outlines[index->index]};
        // The empty range [n, n) inserts after the last node without replacing any, and the old
        // leaf count is the index of the new paragraph, where the caret goes.
        auto applied = apply(engine, {std::nullopt, n, n, {std::move(*blank)}, {}},
                             Selection::at({leaves, 0}), false);
        if (!applied) {
            focus = std::move(previous);
            return std::unexpected(applied.error());
        }
        goal_x = t;
        return {};
    }
    // Going up, the new outline starts at the caret's column; going down, it lines up with the
    // left edge of the current one.
    const float x = active.limits.x.value_or(0.0F) + (up ? t : 0.0F);
    double row = 0;
    if (up) {
        // A top at 104.4 gives ceil(5.8) - 3 = 3, which is 68.4 on the page: two grid steps
        // higher.
        row = active.limits.y.has_value() ? std::ceil(*active.limits.y / GRID) - 3 : -3;
    } else {
        // The bottom of the last non-blank top-level node.
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].parent && !blank_text(nodes[i])) last = i;
        // If every top-level node is blank, the first node is measured.
        const std::size_t node = last.value_or(0);
        double bottom = 0;
        const auto leaf = active.document.starts()[node];
        if (const auto* table = nodes[node].content.table(); table != nullptr) {
            // A table ends at its lowest cell, so all its cells are searched.
            float b = 0;
            for (const auto& tl : active.layout.tables)
                if (tl.id == table->id)
                    for (const auto& cell : tl.cells) b = std::max(b, cell.rect[3]);
            bottom = b + 1.68;
        } else if (nodes[node].content.holds<onestore::page::TextObject>()) {
            const auto index =
                OutlineGeometry::layout_of(active.document, active.layout.paragraphs, leaf);
            if (!index) return std::unexpected(EditorError::of(index.error()));
            const auto& p = active.layout.paragraphs[*index];
            quillmere_invariant(!p.text_layout.lines.empty(),
                                "a text paragraph has line boxes where its bottom is needed");
            const auto& l = p.text_layout.lines.back();
            // Line boxes are relative to their paragraph, so its vertical origin is added to get
            // an outline coordinate like that of the other branches.
            bottom = static_cast<double>(l.top) + l.height + p.origin[1];
        } else {
            const auto found = std::ranges::find(active.layout.objects, nodes[node].id,
                                                 &outline::ObjectLayout::id);
            if (found == active.layout.objects.end())
                return edit_failure(EditKind::InvalidStructure);
            bottom = found->rect[3];
        }
        // The bottom as a grid row, rounded up, plus three. A page bottom of 110 gives q = 5.31,
        // so row 9 at 176.4.
        const double q = (active.limits.y.value_or(0.0F) + bottom - GRID_OFFSET) / GRID;
        const double nearest = std::round(q);
        // Float coordinates can put a bottom that lies on a row slightly past it, and `ceil` would
        // then skip a whole row. Within a relative 2^-23 the nearest row is used: 5.0000004 counts
        // as 5.
        const double snap = std::max(std::abs(q), 1.0) * std::ldexp(1.0, -23);
        row = (std::abs(q - nearest) <= snap ? nearest : std::ceil(q)) + 3;
    }
    // Made before the focus changes, so a failure leaves the focus as it was. The outline lives
    // only in the focus here, and while it stays empty, further arrow keys take the grid branch at
    // the top.
    ASSIGN_OR_RETURN(auto made, new_outline(engine, std::move(*blank), x,
                                            static_cast<float>(row * GRID + GRID_OFFSET)));
    focus.value = Focus::Detached{outlines.size(), std::move(made)};
    // Going up, `x` already contains the column, so none is left over; going down it is kept.
    // Either way the outline's left edge plus `goal_x` is the caret's page column, as the grid
    // branch expects.
    goal_x = up ? 0.0F : t;
    return {};
}

}  // namespace canvas::editor

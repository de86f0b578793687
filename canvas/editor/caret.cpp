// Caret placement: a new outline on empty page space, blank paragraphs shown under an outline's
// text, and leaving the page title for the body. New text stays off the stored page until a
// recorded change gives it content.

#include <algorithm>
#include <cmath>

#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::page::PageParagraph;

// The band under an outline's text in which a click adds blank paragraphs, and how many one
// click may add.
constexpr float BELOW_BAND = 27.0F;
// Ends the loop in `select_below` even if each blank adds only a sliver of height.
constexpr std::size_t MOST_BLANKS = 256;
// Vertical step, counted from the top margin, to which `leave_title_for_body` rounds a new
// outline's position.
constexpr float GRID = 18.0F;
constexpr char NORMAL_STYLE[] = "p";

// A definition that is no style, or a style without a name, does not match.
bool is_normal_style(const onestore::page::Definition& d) {
    const auto* style = d.kind.get<onestore::document::Kind::Style>();
    return style != nullptr && style->name.has_value() && *style->name == NORMAL_STYLE;
}

// As optionals, two absent sizes compare equal and an absent one differs from every present one.
std::optional<float> value_of(const onestore::document::Compact<float>& v) {
    return v.has_value() ? std::optional(*v) : std::nullopt;
}

}  // namespace

// The outline's left, top, width and height on the page; an absent coordinate counts as 0.
std::array<float, 4> outline_frame(const TextOutline& o) {
    const float left = o.limits.x.value_or(0.0F);
    const float top = o.limits.y.value_or(0.0F);
    float height = o.layout.height;
    // A title is at least as tall as its stored maximum height, however little text it holds.
    if (o.title && o.limits.max_height.has_value())
        height = std::max(height, static_cast<float>(*o.limits.max_height));
    const bool tables = !o.layout.tables.empty();
    const float natural = tables ? outline::table_width(o.layout.tables) : o.layout.width;
    float w = o.layout.width;
    // Unless the user set the width, the frame gets 36 spare beyond the natural width, is at least
    // 72 and stops at `layout_width()`, but is never narrower than the laid-out text. With a
    // layout width of 100 and a limit of 500 it becomes 136; with 20 it becomes 72. Tables whose
    // width comes out NaN or minus infinity keep the laid-out width.
    if (!o.limits.width_set_by_user.value_or(false) &&
        !(tables && (std::isnan(natural) || natural == -std::numeric_limits<float>::infinity())))
        w = std::max(o.layout.width, std::min(std::max(natural + 36.0F, 72.0F), o.layout_width()));
    // The minimum width holds for a width the user set as well.
    const float width = std::max(o.min_width.value_or(0.0F), w);
    return {left, top, width, height};
}

// An empty paragraph that continues `model`: same format, style and level, but fresh ids and no
// parent. `model.format` must be set.
std::expected<PageParagraph, EditError> CanvasEditor::blank_paragraph(
    const onestore::page::Definitions& definitions, const PageParagraph& model) {
    ASSIGN_OR_RETURN(auto format, style_format(definitions, model.style));
    // A style without a language borrows that of the model's first text span; if the model is a
    // table or has no spans, the language stays unset.
    if (!format.language.has_value())
        if (const auto* text = model.content.get_if<onestore::page::TextObject>();
            text != nullptr && !text->text.spans.empty())
            format.language = text->text.spans.front().format->language;
    auto out = document::node(onestore::page::text::Paragraph::create("", format), *model.format);
    if (!out) return out;
    auto& text = out->content.get_if<onestore::page::TextObject>()->text;
    text = onestore::op::model::inserted_text(text);
    out->style = model.style;
    out->level = model.level;
    // As the page stores it once inserted and styled, so that typing into it can be saved.
    ops::styled(*out, definitions);
    return out;
}

// Starts a new outline at page point (x, y) that lives only in the focus; `outlines` is not
// extended. The page's definitions may gain a normal style for it.
std::expected<void, EditorError> CanvasEditor::place_caret(layout::TextEngine& engine, float x,
                                                           float y) {
    onestore::page::Definition normal;
    if (const auto found = styles.find(NORMAL_STYLE); found != styles.end()) {
        normal = found->second;
    } else {
        normal = normal_style(default_font);
        // The alignment is changed on a copy, which is then wrapped as a new shared format.
        auto f = *normal.format;
        f.alignment = 0;
        normal.format = onestore::page::SharedFormat{f};
    }
    const auto& format = *normal.format;
    std::optional<ExGuid> style_id;
    // Reuses a normal style the page already defines if font and size agree; other differences,
    // such as alignment, do not count. The first match in the container's order is taken.
    for (const auto& [id, d] : definitions)
        if (is_normal_style(d) && d.format->font == format.font &&
            value_of(d.format->font_size) == value_of(format.font_size)) {
            style_id = id;
            break;
        }
    // The paragraph refers to its style by id, so a missing style must be defined before that id
    // is used.
    if (!style_id) {
        auto id = onestore::page::text::new_id();
        if (!id) return std::unexpected(EditorError::of(id.error()));
        definitions.emplace(*id, normal);
        style_id = *id;
    }
    auto paragraph = document::node(onestore::page::text::Paragraph::create("", format), {});
    if (!paragraph) return std::unexpected(EditorError::of(paragraph.error()));
    paragraph->style = style_id;
    // Built before the composition, focus and `goal_x` are touched, so a failure here leaves all
    // three as they were.
    ASSIGN_OR_RETURN(auto made, new_outline(engine, std::move(*paragraph), x, y));
    record_composition();
    // The index is one past the last stored outline, as this one is not among them.
    focus.value = Focus::Detached{outlines.size(), std::move(made)};
    goal_x.reset();
    return {};
}

// Here x and y are relative to the outline, not the page. The blanks go into a provisional copy
// held by the focus, so the stored outline stays unchanged. A point outside the band succeeds
// without adding anything.
std::expected<void, EditorError> CanvasEditor::select_below(layout::TextEngine& engine,
                                                            const ExGuid& id, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return edit_failure(EditKind::InvalidRange);
    record_composition();
    const auto listed = std::ranges::find(outlines, id, &TextOutline::id);
    if (listed == outlines.end() || listed->title) return {};
    const auto i = static_cast<std::size_t>(listed - outlines.begin());
    {
        // If this outline is active, its focused copy is measured, since earlier blanks may have
        // made it taller than the stored one.
        const auto& shown_outline = active_outline().id == id ? active_outline() : *listed;
        const auto& laid = shown_outline.layout;
        // With a height of 40, a y above 40 and up to 67 is accepted.
        if (x < 0 || x > laid.width || !(y > laid.height) || y > laid.height + BELOW_BAND)
            return {};
    }
    Focus previous = std::move(focus);
    const auto previous_goal = goal_x;
    const auto* held = std::get_if<Focus::Provisional>(&previous.value);
    // Continues from a provisional copy of the same outline, so blanks from an earlier click are
    // kept.
    TextOutline copy = held != nullptr && held->index == i ? held->outline : outlines[i];
    focus.value = Focus::Provisional{i, std::move(copy)};
    // Every failure from here on must go through this, or the half-extended copy would stay
    // focused.
    const auto restore = [&](EditorError error) -> std::expected<void, EditorError> {
        focus = std::move(previous);
        goal_x = previous_goal;
        return std::unexpected(error);
    };
    // Adds one blank per round until the text reaches y: from height 40 with y at 60 and blanks 15
    // tall, the height goes 55, 70 and two blanks are added.
    for (std::size_t added = 0; added < MOST_BLANKS && y > active_outline().layout.height;
         ++added) {
        const auto& working = active_outline();
        const auto& nodes = working.document.nodes();
        // The last paragraph without a parent is the model, so blanks do not take on the indent of
        // children below it.
        const auto last = std::ranges::find_if(nodes.rbegin(), nodes.rend(),
                                               [](const PageParagraph& p) { return !p.parent; });
        auto blank = blank_paragraph(definitions, *last);
        if (!blank) return restore(EditorError::of(blank.error()));
        // Height and count are read before `apply`, which changes the outline they come from. The
        // empty range [n, n) makes the edit a pure insertion at the end.
        const float height = working.layout.height;
        const auto n = nodes.size();
        auto applied =
            apply(engine, {std::nullopt, n, n, {std::move(*blank)}, {}}, working.selection, false);
        if (!applied) return restore(applied.error());
        // A blank that adds no height can never bring the text down to y, so the loop gives up at
        // once.
        if (!(active_outline().layout.height > height))
            return restore(EditorError::of(EditError{EditKind::InvalidStructure}));
    }
    if (active_outline().layout.height < y)
        return restore(EditorError::of(EditError{EditKind::TextTooLong}));
    auto hit = selection_at(x, y, SelectionUnit::Caret);
    if (!hit) return restore(EditorError::of(hit.error()));
    if (auto selected = select(*hit); !selected) return restore(EditorError::of(selected.error()));
    return {};
}

// Moves the caret from the title to the outline covering the body's start, or to a new outline
// there. Without a body start, or outside the title, nothing happens.
std::expected<void, EditorError> CanvasEditor::leave_title(layout::TextEngine& engine) {
    if (!active_outline().title) return {};
    const auto start = body_start();
    if (!start) return {};
    whole.reset();
    const auto [px, py] = *start;
    // Where frames overlap, the later outline wins.
    for (auto o = outlines.rbegin(); o != outlines.rend(); ++o) {
        if (o->title) continue;
        const auto [left, top, width, height] = outline_frame(*o);
        if (!(px >= left && px <= left + width && py >= top && py <= top + height)) continue;
        if (auto focused = focus_outline(o->id); !focused)
            return edit_failure(EditKind::InvalidRange);
        // The hit test takes outline coordinates, hence the frame's corner is subtracted.
        auto hit = selection_at(px - left, py - top, SelectionUnit::Caret);
        if (!hit) return std::unexpected(EditorError::of(hit.error()));
        if (auto selected = select(*hit); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        return {};
    }
    return place_caret(engine, px, py);
}

// True when the caret lands at the body's start, false when a new outline had to go below existing
// content.
std::expected<bool, EditorError> CanvasEditor::leave_title_for_body(layout::TextEngine& engine) {
    const auto start = body_start();
    if (!start) return edit_failure(EditKind::InvalidRange);
    const auto [px, py] = *start;
    for (const auto& o : outlines) {
        // Only an outline placed exactly at the body's start counts; the caret then goes to the
        // end of its text.
        if (o.title || o.limits.x.value_or(0.0F) != px || o.limits.y.value_or(0.0F) != py) continue;
        if (auto focused = focus_outline(o.id); !focused)
            return edit_failure(EditKind::InvalidRange);
        record_composition();
        whole.reset();
        burst.reset();
        const auto end = active_outline().whole().positions[1];
        if (auto selected = select(Selection::at(end, TextAffinity::Upstream)); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        return true;
    }
    std::optional<float> lowest;
    // y grows downwards, so the largest bottom edge is the lowest; a bottom that is not finite is
    // ignored.
    const auto lower = [&](float bottom) {
        if (std::isfinite(bottom)) lowest = lowest ? std::max(*lowest, bottom) : bottom;
    };
    for (const auto& o : outlines)
        if (!o.title) lower(o.limits.y.value_or(0.0F) + o.layout.height);
    using page::Content;
    // Stored objects count only when both their top and their height are known.
    const auto positioned = [&](const onestore::document::Layout& l) {
        if (l.y.has_value() && l.max_height.has_value()) lower(*l.y + *l.max_height);
    };
    for (const auto& item : content) {
        if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
            positioned(o->outline.layout);
        } else if (const auto* p = std::get_if<Content::Picture>(&item.value)) {
            // Background images do not push the new outline down.
            if (!p->image.background) positioned(p->image.layout);
        } else if (const auto* f = std::get_if<Content::File>(&item.value)) {
            positioned(f->attachment.layout);
        } else if (const auto* k = std::get_if<Content::Ink>(&item.value)) {
            positioned(k->ink.layout);
        } else if (const auto* r = std::get_if<Content::ReadOnly>(&item.value)) {
            const auto* image = std::get_if<onestore::page::Image>(&r->object->object.value);
            if (image != nullptr && image->background) continue;
            std::visit([&](const auto& object) { positioned(object.layout); },
                       r->object->object.value);
        }
    }
    if (!lowest) {
        RETURN_IF_ERROR(place_caret(engine, px, py));
        return true;
    }
    const float m = margin_origin.y;
    // Leaves more than one and at most two grid steps free below the content. With m at 10 and the
    // lowest edge at 99, 89 / 18 rounds down to 4, and (4 + 2) * 18 + 10 gives 118.
    const float y = (std::floor((*lowest - m) / GRID) + 2.0F) * GRID + m;
    RETURN_IF_ERROR(place_caret(engine, px, y));
    return false;
}

}  // namespace canvas::editor

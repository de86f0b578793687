// Recording changes: a document edit of the active outline is applied (validated, laid out again,
// spliced, objects moved), then recorded as one undo entry and as pending page operations.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::page::PageParagraph;

// Calls `visit` with every paragraph of `paragraphs`, those of table cells included.
template <class Paragraphs, class Visit>
void each_paragraph(Paragraphs& paragraphs, Visit&& visit) {
    for (auto& p : paragraphs) {
        visit(p);
        if (auto* table = p.content.table())
            for (auto& row : table->rows)
                for (auto& cell : row.cells) each_paragraph(cell.paragraphs, visit);
    }
}

// The top-level node holding leaf `leaf`.
std::size_t node_of(const document::TextDocument& document, std::uint64_t leaf) {
    const auto& starts = document.starts();
    // The last entry of `starts` closes the list and is left out of the search. With starts 0, 1,
    // 5, 6, leaf 3 finds the 5 at place 2, so node 1 holds it; a leaf past the end gives the last
    // node.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, leaf);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts.begin() - 1, 0));
}

bool empty_text(const PageParagraph& p) {
    const auto* text = p.content.get_if<onestore::page::TextObject>();
    return text != nullptr && text->text.text.empty();
}

// A relayout that may only reuse or drop paragraph layouts.
[[nodiscard]] std::expected<outline::ParagraphLayout, layout::LayoutError> shapes_nothing(
    const PageParagraph&, const outline::ListNumber*, float, std::span<const float>) {
    return std::unexpected(layout::LayoutError{layout::LayoutError::Kind::InvalidWidth});
}

// Drops the trailing empty paragraphs a working copy shows below its text and below the
// selection, which the listed outline does not hold.
void drop_provisional_suffix(TextOutline& copy, const TextOutline& listed) {
    const auto& nodes = copy.document.nodes();
    quillmere_invariant(!nodes.empty() && copy.document.paragraph(std::max(
                                              copy.selection.positions[0].paragraph,
                                              copy.selection.positions[1].paragraph)) != nullptr,
                        "selection addresses a text leaf");
    const auto end_leaf =
        std::max(copy.selection.positions[0].paragraph, copy.selection.positions[1].paragraph);
    const std::size_t holder = node_of(copy.document, end_leaf);
    std::set<ExGuid> stored;
    for (const auto& p : listed.document.nodes())
        if (!p.parent) stored.insert(p.id);
    std::size_t from = nodes.size();
    // Walks up from the end and stops at the node holding the later selection end, at a child, at
    // a paragraph with content, or at one the listed outline has. With 6 nodes, the selection in
    // node 2, text in node 3 and unlisted empty paragraphs in 4 and 5, `from` ends at 4 and the
    // last two go.
    while (from > holder + 1) {
        const auto& p = nodes[from - 1];
        if (p.parent || !empty_text(p) || stored.contains(p.id)) break;
        --from;
    }
    if (from == nodes.size()) return;
    const document::DocumentEdit removal{std::nullopt, from, nodes.size(), {}, {}};
    auto relaid =
        copy.layout.relayout(nodes, removal, from, nodes.size(), copy.indents, copy.layout_width(),
                             copy.limits.width_set_by_user.value_or(false), shapes_nothing);
    quillmere_invariant(relaid.has_value(), "removing trailing text lays nothing out anew");
    quillmere_invariant(copy.document.validate_edit(removal).has_value(),
                        "removing a provisional suffix preserves a valid document");
    (void)copy.document.splice(removal);
    copy.layout.commit(std::move(*relaid));
}

bool is_blank(const TextOutline& outline) {
    return TextOutline::is_empty(outline.document.nodes());
}

bool sets_a_language(const onestore::page::text::Paragraph& text) {
    return std::any_of(text.spans.begin(), text.spans.end(),
                       [](const auto& span) { return span.format->language.has_value(); });
}

// The text a kept paragraph is put back to, over `now`: a text that goes keeps its format for an
// emptied paragraph, and text typed over text takes the format there, so a language of `now` can
// reach text that sets none, and no operation takes it away again.
onestore::page::text::Paragraph restored_text(const onestore::page::text::Paragraph& text,
                                              const onestore::page::text::Paragraph& now) {
    // Text that is unchanged, text whose spans each set a language, and text put over one that
    // sets none go back as they are. Past this check both `text` and `now` have at least one span,
    // since `all_of` over none is true and `any_of` over none is false, so `back()` below is
    // valid.
    if (text == now || !sets_a_language(now) ||
        std::all_of(text.spans.begin(), text.spans.end(),
                    [](const auto& span) { return span.format->language.has_value(); }))
        return text;
    if (!text.text.empty()) return onestore::op::model::with_inserted_language(text);
    const auto language = now.spans.back().format->language;
    if (!language) return text;
    auto f = *text.spans.back().format;
    f.language = *language;
    return onestore::page::text::Paragraph::create("", std::move(f));
}

// An undo puts `paragraphs` back over the outline's `present` ones; an operation can give a text
// a language but never take it away, so they are kept in the form the undo's operations leave
// them in, and the page the undo shows is the one the store keeps: one no longer on the page
// comes back through an insertion, which gives a language to every text that sets none; one
// still there as `restored_text` says. Nothing else of them changes.
void in_reinserted_form(std::vector<PageParagraph>& paragraphs,
                        const std::map<ExGuid, const PageParagraph*>& present) {
    for (auto& p : paragraphs) {
        const auto found = present.find(p.id);
        const bool back = found == present.end();
        if (auto* text = p.content.get_if<onestore::page::TextObject>()) {
            if (back) {
                text->text = onestore::op::model::with_inserted_language(text->text);
            } else if (const auto* now = found->second->content.get_if<onestore::page::TextObject>()) {
                text->text = restored_text(text->text, now->text);
            }
        }
        // A table that comes back brings its cells in anew, so their paragraphs are matched
        // against an empty map and count as back too.
        if (auto* table = p.content.table())
            for (auto& row : table->rows)
                for (auto& cell : row.cells)
                    in_reinserted_form(cell.paragraphs,
                                       back ? std::map<ExGuid, const PageParagraph*>{} : present);
    }
}

}  // namespace

// Runs on an undo's edit before it is applied: its range names paragraphs now in `outline`, and
// its `paragraphs` are what will replace them. A container that cannot be found leaves the edit
// untouched.
void in_reinserted_form(document::DocumentEdit& inverse, const TextOutline& outline) {
    const auto container = outline.document.nested_container(inverse.container);
    if (!container) return;
    // What the undo replaces: a paragraph it puts back is there or nowhere.
    const auto size = container->paragraphs.size();
    const auto from = std::min(inverse.start, size);
    const auto range = container->paragraphs.subspan(from, std::min(inverse.end, size) - from);
    std::map<ExGuid, const PageParagraph*> present;
    each_paragraph(range, [&](const PageParagraph& p) { present.emplace(p.id, &p); });
    in_reinserted_form(inverse.paragraphs, present);
}

// Applies `edit` to an outline in its stored form, without any layout. `record_change` runs an
// inverse edit over a snapshot this way to get the outline as it was before the change. A missing
// cell or a range outside the list gives false before anything is altered.
bool edited(onestore::page::Outline& outline, const document::DocumentEdit& edit) {
    std::vector<PageParagraph>* list = &outline.paragraphs;
    if (edit.container) {
        list = document::cell_mut(outline.paragraphs, *edit.container);
        if (list == nullptr) return false;
    }
    if (edit.start > edit.end || edit.end > list->size()) return false;
    const auto at = list->begin() + static_cast<std::ptrdiff_t>(edit.start);
    list->erase(at, list->begin() + static_cast<std::ptrdiff_t>(edit.end));
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(edit.start), edit.paragraphs.begin(),
                 edit.paragraphs.end());
    auto widths = edit.column_swaps;
    document::swap_columns(outline.paragraphs, widths);
    return true;
}

std::expected<TextOutline, EditorError> CanvasEditor::new_outline(layout::TextEngine& engine,
                                                                  PageParagraph paragraph, float x,
                                                                  float y) const {
    auto& text = paragraph.content.get_if<onestore::page::TextObject>()->text;
    text = onestore::op::model::inserted_text(text);
    // The store keeps an outline's own paragraphs one level below it.
    paragraph.level = 2;
    auto document = document::TextDocument::from_nodes({std::move(paragraph)});
    if (!document) return std::unexpected(EditorError::of(document.error()));
    auto made =
        TextOutline::create(engine, std::move(*document), outline::DEFAULT_OUTLINE_WIDTH, x, y);
    if (!made) return made;
    // Laid out in the form adding it stores, so the page reads back what the editor shows.
    auto form = made->snapshot();
    if (!ops::stored_form(form, definitions)) return made;
    return TextOutline::from_outline(engine, form, definitions);
}

// The change is moved out and the composition cleared before recording, so that `record_change`
// runs with none in progress.
void CanvasEditor::record_composition() {
    if (!composition) return;
    auto change = std::move(composition->change);
    composition.reset();
    record_change(std::move(change));
}

// Collects each place that keeps a position for `id`, as an outline can be both in the list and in
// a working copy in focus. `apply` reads the current position from the first and writes the new
// one to all, so that the copies stay equal. The pointers lead into the editor's own members and
// hold only until those change; an unknown id gives an empty list.
std::vector<onestore::document::Layout*> CanvasEditor::positions_of(const ExGuid& id) {
    using page::Content;
    std::vector<onestore::document::Layout*> out;
    for (auto& o : outlines)
        if (o.id == id) out.push_back(&o.limits);
    std::visit(
        [&](auto& f) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(f)>, Focus::Index>)
                if (f.outline.id == id) out.push_back(&f.outline.limits);
        },
        focus.value);
    if (date && date->id() == id) out.push_back(&date->outline.layout);
    for (auto& item : content) {
        if (auto* o = std::get_if<Content::Outline>(&item.value)) {
            if (o->outline.id == id) out.push_back(&o->outline.layout);
        } else if (auto* p = std::get_if<Content::Picture>(&item.value)) {
            if (p->image.id == id) out.push_back(&p->image.layout);
        } else if (auto* f = std::get_if<Content::File>(&item.value)) {
            if (f->attachment.id == id) out.push_back(&f->attachment.layout);
        } else if (auto* k = std::get_if<Content::Ink>(&item.value)) {
            if (k->ink.id == id) out.push_back(&k->ink.layout);
        } else if (auto* r = std::get_if<Content::ReadOnly>(&item.value)) {
            std::visit(
                [&](auto& object) {
                    if (object.id == id) out.push_back(&object.layout);
                },
                r->object->object.value);
        }
    }
    return out;
}

// Lists and columns are put in order first, then `apply` changes the outline and gives back the
// inverse, which goes to `record_change`. A failure in one of these steps returns before this edit
// is recorded.
std::expected<void, EditorError> CanvasEditor::commit(layout::TextEngine& engine,
                                                      document::DocumentEdit edit,
                                                      const Selection& selection) {
    if (auto owned = own_lists(edit); !owned) return owned;
    if (auto fitted = fit_columns(engine, edit); !fitted) return fitted;
    ASSIGN_OR_RETURN(auto change, apply(engine, std::move(edit), selection, true));
    // An edit that changed nothing (typing nothing over nothing) is no step to undo.
    if (change.placements.empty() && change.edit.column_swaps.empty()) {
        // `change.edit` is the inverse, so its range names the new paragraphs and its `paragraphs`
        // are the old ones. When they are equal, history and redo stay as they are, but the
        // selection that `apply` set remains.
        const auto container = active_outline().document.nested_container(change.edit.container);
        if (container && change.edit.end <= container->paragraphs.size() &&
            std::ranges::equal(container->paragraphs.subspan(change.edit.start,
                                                             change.edit.end - change.edit.start),
                               change.edit.paragraphs))
            return {};
    }
    record_change(std::move(change));
    return {};
}

// Edits the active outline and returns what undoes it: the inverse edit, the old positions and the
// old selection. The edit, its layout and its placements are checked before the splice, so an
// error in them leaves this outline's text and layout alone. Placements from the caller, as when a
// composition is withdrawn, are used as given; otherwise `title_flow` works them out from the new
// height.
std::expected<TextChange, EditorError> CanvasEditor::apply(
    layout::TextEngine& engine, document::DocumentEdit edit, const Selection& selection,
    bool record_composition_first, std::optional<std::vector<Placement>> placements) {
    auto& outline = active_outline_mut();
    if (auto valid = outline.document.validate_edit(edit); !valid)
        return std::unexpected(EditorError::of(valid.error()));
    std::size_t start = edit.start;
    std::size_t end = edit.end;
    // Layout works on top-level nodes, so an edit in a table cell lays out the one root node that
    // holds the table: for root 3 the range is 3 to 4.
    if (edit.container) {
        auto root = outline.document.root(*edit.container);
        if (!root) return std::unexpected(EditorError::of(root.error()));
        start = *root;
        end = *root + 1;
    }
    outline::Shaper shaper{engine, definitions};
    auto relaid = outline.layout.relayout(
        outline.document.nodes(), edit, start, end, outline.indents, outline.layout_width(),
        outline.limits.width_set_by_user.value_or(false),
        [&](const PageParagraph& p, const outline::ListNumber* n, float w,
            std::span<const float> i) { return shaper.shape(p, n, w, i); });
    if (!relaid) return std::unexpected(EditorError::of(relaid.error()));

    if (!placements) {
        ASSIGN_OR_RETURN(auto flow, title_flow(relaid->height));
        placements = std::move(flow);
    }
    std::vector<Placement> inverse;
    inverse.reserve(placements->size());
    for (const auto& placement : *placements) {
        const auto found = positions_of(placement.id);
        if (found.empty()) return edit_failure(EditKind::InvalidStructure);
        if ((placement.x && !std::isfinite(*placement.x)) ||
            (placement.y && !std::isfinite(*placement.y)))
            return std::unexpected(EditorError::invalid_geometry());
        const auto& now = *found.front();
        inverse.push_back({now.x.has_value() ? std::optional(*now.x) : std::nullopt,
                           now.y.has_value() ? std::optional(*now.y) : std::nullopt, placement.id});
    }
    // An open composition becomes an undo entry of its own ahead of this edit, but only once the
    // edit is known to be valid and laid out. Recording it may move the active outline between the
    // list and the focus, which leaves `outline` and `relaid` out of date, so everything is worked
    // out again. The flag is now false, so this happens only once.
    if (record_composition_first && composition) {
        record_composition();
        return apply(engine, std::move(edit), selection, false, std::move(placements));
    }

    auto undo_edit = outline.document.splice(std::move(edit));
    outline.layout.commit(std::move(*relaid));
    // The new selection must stand on the edited text; a refusal puts everything back.
    const Selection previous = outline.selection;
    outline.selection = selection;
    if (auto checked = check_selection(outline, selection); !checked) {
        outline.selection = previous;
        // The way back keeps the same order: lay out the inverse against the edited nodes, splice,
        // then commit the layout. For a cell the root's range still holds; at top level the
        // inverse has a range of its own, as the number of paragraphs may have changed.
        auto back = outline.layout.relayout(
            outline.document.nodes(), undo_edit, undo_edit.container ? start : undo_edit.start,
            undo_edit.container ? end : undo_edit.end, outline.indents, outline.layout_width(),
            outline.limits.width_set_by_user.value_or(false),
            [&](const PageParagraph& p, const outline::ListNumber* n, float w,
                std::span<const float> i) { return shaper.shape(p, n, w, i); });
        quillmere_invariant(back.has_value(), "an outline lays out again as it was");
        (void)outline.document.splice(std::move(undo_edit));
        outline.layout.commit(std::move(*back));
        return std::unexpected(EditorError::of(checked.error()));
    }
    goal_x.reset();
    // Positions are written last, so a refused selection has none to put back.
    for (const auto& placement : *placements)
        for (auto* position : positions_of(placement.id)) {
            position->x = placement.x;
            position->y = placement.y;
        }
    return TextChange{std::move(undo_edit), std::move(inverse), previous};
}

// Turns a change already applied into an undo entry and page operations, depending on the focus. A
// working copy replaces its listed outline or, when blank, takes it off the list. A detached
// outline joins the list once it is not blank. A listed one records the change itself or, when
// blank and not a title, is removed. An earlier outline that the entry needs is rebuilt by running
// the inverse edit over a snapshot.
void CanvasEditor::record_change(TextChange change) {
    pending_format.reset();
    if (auto* p = std::get_if<Focus::Provisional>(&focus.value)) {
        // Index and outline are taken out before `focus` is assigned, as that destroys what `p`
        // points to.
        const std::size_t i = p->index;
        TextOutline copy = std::move(p->outline);
        focus.value = Focus::Index{i};
        quillmere_invariant(i < outlines.size(), "a working copy stands for a listed outline");
        auto before = copy.snapshot();
        // This comes before the suffix is dropped, because the inverse's positions count the
        // paragraphs the working copy had when it was edited.
        quillmere_invariant(edited(before, change.edit), "inverse edit container exists");
        drop_provisional_suffix(copy, outlines[i]);
        // The edit led back to the listed text, so there is no step to undo: only the selection is
        // taken over, and history and redo stay as they are.
        if (copy.document == outlines[i].document) {
            outlines[i].selection = copy.selection;
            return;
        }
        TextOutline listed = outlines[i];
        const ExGuid id = listed.id;
        History::Replaced entry{i, {listed, copy}, std::move(before), change.selection, true};
        // A blank outline leaves the list but stays in focus with its old index, so that typing
        // again puts it back in the same place.
        if (is_blank(copy)) {
            outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(i));
            focus.value = Focus::Detached{i, std::move(copy)};
        } else {
            outlines[i] = std::move(copy);
        }
        ops::record(*this, ops::outline_ops(*this, id, std::optional(std::move(listed))));
        history.push_back({std::move(entry)});
    } else if (auto* d = std::get_if<Focus::Detached>(&focus.value)) {
        // Spaces typed into a new outline leave no trace.
        if (is_blank(d->outline)) return;
        const std::size_t i = d->index;
        TextOutline attached = std::move(d->outline);
        focus.value = Focus::Index{i};
        auto before = attached.snapshot();
        quillmere_invariant(edited(before, change.edit), "inverse edit container exists");
        quillmere_invariant(i <= outlines.size(), "a detached outline joins within the list");
        // The entry reads `attached.id` before the outline is moved into the list, and holds the
        // detached outline as it stood before this change.
        history.push_back({History::Added{
            {Restore::Detached{i, std::move(before), change.selection}}, attached.id}});
        outlines.insert(outlines.begin() + static_cast<std::ptrdiff_t>(i), std::move(attached));
        ops::record(*this, ops::added(*this, outlines[i].snapshot()));
    } else {
        const std::size_t i = std::get<Focus::Index>(focus.value).index;
        quillmere_invariant(i < outlines.size(), "the focused outline is listed");
        auto& listed = outlines[i];
        // A blank title stays listed and records an ordinary change; another outline that becomes
        // blank is deleted from the page but stays in focus as a detached one.
        if (!listed.title && is_blank(listed)) {
            TextOutline removed = std::move(listed);
            outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(i));
            ops::record(*this, std::vector<ops::PageOp>{{ops::PageOp::Delete{removed.id}}});
            auto after = removed.snapshot();
            auto before = after;
            quillmere_invariant(edited(before, change.edit), "inverse edit container exists");
            history.push_back(
                {History::Emptied{i,
                                  std::move(before),
                                  {Restore::Detached{i, std::move(after), removed.selection}},
                                  change.selection}});
            focus.value = Focus::Detached{i, std::move(removed)};
        } else {
            ops::record(*this, ops::change_ops(*this, listed, change));
            history.push_back({History::Text{std::move(change), listed.id}});
        }
    }
    // Undone steps no longer fit the page after a new change. The early returns above recorded
    // nothing and so keep them.
    redo.clear();
}

namespace {

// Typing one paragraph replaces the same range again and again: the older entry's inverse
// already restores what stood before both, so the newer one adds nothing to keep.
bool folds(const History& older, const History& newer) {
    const auto* a = std::get_if<History::Text>(&older.value);
    const auto* b = std::get_if<History::Text>(&newer.value);
    if (a == nullptr || b == nullptr || a->outline != b->outline) return false;
    const auto& x = a->change;
    const auto& y = b->change;
    // The newer edit must have replaced exactly the paragraphs the older one left, with no object
    // moved and no columns swapped. An older inverse over 3 to 4 fits a newer one at 3 that puts
    // back one paragraph, since 4 - 3 = 1.
    return x.placements.empty() && y.placements.empty() && x.edit.column_swaps.empty() &&
           y.edit.column_swaps.empty() && x.edit.container == y.edit.container &&
           x.edit.start == y.edit.start && y.edit.paragraphs.size() == x.edit.end - x.edit.start;
}

void push_folded(std::vector<History>& entries, History entry) {
    if (!entries.empty() && folds(entries.back(), entry)) {
        // Only the end moves: if the newer edit left two paragraphs, the range 3 to 4 becomes 3 to
        // 5, and undoing puts the older entry's paragraphs over all of it. The older selection
        // stays as well.
        std::get<History::Text>(entries.back().value).change.edit.end =
            std::get<History::Text>(entry.value).change.edit.end;
        return;
    }
    entries.push_back(std::move(entry));
}

}  // namespace

// Joins the entries from `mark` on into one undo step and tells whether there were any. With mark
// 5 and three entries that fold into one, the history goes from 8 entries to 6; entries that do
// not fold become a group.
bool CanvasEditor::group(std::size_t mark, bool select_all) {
    quillmere_invariant(mark <= history.size(), "a history mark lies within the history");
    std::vector<History> taken;
    for (auto it = history.begin() + static_cast<std::ptrdiff_t>(mark); it != history.end(); ++it) {
        // Groups are taken apart so that their entries can fold with their neighbours; a
        // `select_all` set on one of them carries over to the result.
        if (auto* g = std::get_if<History::Group>(&it->value)) {
            select_all |= g->select_all;
            for (auto& entry : g->entries) push_folded(taken, std::move(entry));
        } else {
            push_folded(taken, std::move(*it));
        }
    }
    history.erase(history.begin() + static_cast<std::ptrdiff_t>(mark), history.end());
    if (taken.empty()) return false;
    if (taken.size() == 1 && !select_all) {
        history.push_back(std::move(taken.front()));
        return true;
    }
    history.push_back({History::Group{std::move(taken), select_all}});
    return true;
}

// Gives a paragraph that is new to the replaced range its own copy of each list definition it
// names, so that a later change to one does not reach the paragraphs it came from. Paragraphs
// whose id already stood in that range, table cells included, keep their definitions.
std::expected<void, EditorError> CanvasEditor::own_lists(document::DocumentEdit& edit) {
    const auto container = active_outline().document.nested_container(edit.container);
    if (!container) return std::unexpected(EditorError::of(container.error()));
    std::set<ExGuid> replaced;
    const auto range =
        container->paragraphs.subspan(std::min(edit.start, container->paragraphs.size()),
                                      std::min(edit.end, container->paragraphs.size()) -
                                          std::min(edit.start, container->paragraphs.size()));
    each_paragraph(range, [&](const PageParagraph& p) { replaced.insert(p.id); });
    std::optional<EditorError> failure;
    each_paragraph(edit.paragraphs, [&](PageParagraph& p) {
        // The walk cannot be stopped from here, so after a failure each further visit returns at
        // once and the first error is the one reported.
        if (failure || replaced.contains(p.id)) return;
        for (auto& list : p.lists) {
            const auto found = definitions.find(list);
            if (found == definitions.end()) {
                failure = EditorError::of(EditError{EditKind::InvalidStructure});
                return;
            }
            auto id = onestore::page::text::new_id();
            if (!id) {
                failure = EditorError::of(id.error());
                return;
            }
            auto copy = found->second;
            definitions.emplace(*id, std::move(copy));
            list = *id;
        }
    });
    if (failure) return std::unexpected(*failure);
    return {};
}

// Deletes the outlines that are not titles, or all but the last of them. The blank outline is made
// before the first deletion, so a failure there leaves the outlines in place.
std::expected<void, EditorError> CanvasEditor::remove_page(layout::TextEngine& engine,
                                                           bool leave_last) {
    record_composition();
    whole.reset();
    std::vector<std::size_t> body;
    for (std::size_t i = 0; i < outlines.size(); ++i)
        if (!outlines[i].title) body.push_back(i);
    if (body.empty()) return {};
    const auto& first = outlines[body.front()].limits;
    auto paragraph = document::node(onestore::page::text::Paragraph::create("", {}), {});
    if (!paragraph) return std::unexpected(EditorError::of(paragraph.error()));
    ASSIGN_OR_RETURN(auto blank, new_outline(engine, std::move(*paragraph),
                                             first.x.has_value() ? *first.x : 0.0F,
                                             first.y.has_value() ? *first.y : 0.0F));
    const std::size_t removed = body.size() - (leave_last ? 1 : 0);
    const std::size_t remaining = outlines.size() - removed;
    const Restore restore{Restore::Detached{remaining, blank.snapshot(), blank.selection}};
    // From the last to the first, so that the indices in `body` stay right while outlines are
    // erased. With body 1, 2, 3 the entries are pushed as 3, 2, 1, and undoing them newest first
    // puts each back at an index that exists.
    for (std::size_t k = removed; k-- > 0;) {
        const std::size_t i = body[k];
        TextOutline gone = std::move(outlines[i]);
        outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(i));
        ops::record(*this, std::vector<ops::PageOp>{{ops::PageOp::Delete{gone.id}}});
        history.push_back({History::Removed{i, std::move(gone), restore}});
    }
    redo.clear();
    goal_x.reset();
    if (leave_last) {
        // The removed outlines all stood before the kept one: if it was at index 3 and two were
        // removed, it is now at 1.
        const ExGuid kept = outlines[body.back() - removed].id;
        if (auto focused = focus_outline(kept); !focused)
            return std::unexpected(EditorError::of(focused.error()));
        if (auto selected = select(active_outline().whole()); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        return {};
    }
    focus.value = Focus::Detached{outlines.size(), std::move(blank)};
    return {};
}

std::expected<void, EditorError> CanvasEditor::cancel_composition(layout::TextEngine& engine) {
    if (!composition) return {};
    // A failed withdrawal keeps the composition, so that nothing of it is lost.
    const auto& change = composition->change;
    // The stored inverse runs with its old placements and without recording the composition first,
    // which would turn the text being withdrawn into an undo step. `apply` takes the edit by
    // value, so the composition is still whole if it fails.
    RETURN_IF_ERROR(apply(engine, change.edit, change.selection, false, change.placements));
    composition.reset();
    return {};
}

// No style gives an empty format, while an id that is unknown or names something other than a
// style is an error.
std::expected<onestore::document::Format, EditError> CanvasEditor::style_format(
    const onestore::page::Definitions& definitions, const std::optional<ExGuid>& style) {
    if (!style) return onestore::document::Format{};
    const auto found = definitions.find(*style);
    if (found == definitions.end() ||
        found->second.kind.get<onestore::document::Kind::Style>() == nullptr)
        return std::unexpected(EditError{EditKind::InvalidStructure});
    return *found->second.format;
}

}  // namespace canvas::editor

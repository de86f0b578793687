// Undo and redo: applying an entry changes the editor, queues the page operations of that change
// and yields the entry that takes it back.

#include <algorithm>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;

// The entry travels back inside the failure, because callers have already popped or moved it out
// of their list and need it to put it back.
[[nodiscard]] std::unexpected<HistoryFailure> failed(History entry, EditorError error,
                                                     bool stale = false) {
    return std::unexpected(HistoryFailure{std::move(entry), error, std::nullopt, stale});
}

// Reports a precondition that does not hold. With stale set, the entry's target no longer exists,
// so undo, redo_last and apply_group drop the entry and carry on; without it they stop and keep
// the entry.
[[nodiscard]] std::unexpected<HistoryFailure> unmet(History entry, bool stale = false) {
    return failed(std::move(entry), EditorError::of(EditError{EditKind::InvalidRange}), stale);
}

// Entries name outlines by identity and look the index up anew, since insertions and removals
// shift it.
std::optional<std::size_t> position(const std::vector<TextOutline>& outlines, const ExGuid& id) {
    const auto found = std::ranges::find(outlines, id, &TextOutline::id);
    if (found == outlines.end()) return std::nullopt;
    return static_cast<std::size_t>(found - outlines.begin());
}

bool blank(const TextOutline& outline) {
    return TextOutline::is_empty(outline.document.nodes());
}

}  // namespace

// Lays a stored outline out again and then sets its selection. The outline list and the focus are
// left alone, so callers run this before their first change and can still return the entry whole
// on an error.
std::expected<TextOutline, EditorError> CanvasEditor::restored(
    layout::TextEngine& engine, const onestore::page::Outline& before, const Selection& selection) {
    auto laid = TextOutline::from_outline(engine, before, definitions);
    if (!laid) return std::unexpected(laid.error());
    laid->selection = selection;
    return laid;
}

// Dispatches on the kind of entry, and each branch checks its target before changing outlines or
// content. Success returns the opposite entry, which apply_history accepts in turn; that is how
// undo and redo share this method. A failure hands the entry back, although pending_format and
// burst are cleared by then.
std::expected<History, HistoryFailure> CanvasEditor::apply_history(layout::TextEngine& engine,
                                                                   History entry) {
    pending_format.reset();
    burst.reset();
    // A placeholder: each branch that reaches the end of the method has assigned out, the others
    // return directly.
    std::expected<History, HistoryFailure> out = std::unexpected(HistoryFailure{});
    if (auto* text = std::get_if<History::Text>(&entry.value)) {
        const auto at = position(outlines, text->outline);
        // Identities are never used again: an outline that is gone stays gone.
        if (!at) return unmet(std::move(entry), true);
        // apply is not told which outline to edit, so the focus must point at this one first. The
        // former focus is kept for the error path; after success the focus stays on the edited
        // outline.
        Focus previous = std::move(focus);
        focus.value = Focus::Index{*at};
        // This is a copy, so adapting it to reinserted content leaves the entry's own edit as
        // recorded if apply fails.
        auto edit = text->change.edit;
        in_reinserted_form(edit, outlines[*at]);
        auto change = apply(engine, std::move(edit), text->change.selection, false,
                            text->change.placements);
        if (!change) {
            focus = std::move(previous);
            return failed(std::move(entry), change.error());
        }
        ops::record(*this, ops::change_ops(*this, outlines[*at], *change));
        out = History{History::Text{std::move(*change), text->outline}};
    } else if (auto* r = std::get_if<History::Replaced>(&entry.value)) {
        const ExGuid id = r->outlines.first.id;
        const auto at = position(outlines, id);
        // An index equal to the size is valid and appends: with three outlines, 3 passes and 4 is
        // refused. If the outline is still listed it must stand exactly at the index, or the erase
        // and insert below would move it.
        if (r->index > outlines.size() || (at && *at != r->index)) return unmet(std::move(entry));
        std::optional<TextOutline> working;
        // The layout is made before anything is taken out of the list, so an error here leaves the
        // outlines unchanged.
        if (r->restore_old) {
            auto laid = restored(engine, r->before, r->selection);
            if (!laid) return failed(std::move(entry), laid.error());
            working = std::move(*laid);
        }
        // Copied rather than moved, because the same entry is returned as the opposite and needs
        // both versions again.
        TextOutline listed = r->restore_old ? r->outlines.first : r->outlines.second;
        std::optional<TextOutline> taken;
        if (at) {
            taken = std::move(outlines[*at]);
            outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(*at));
        }
        // An outline without content is not put in the list; the focus alone holds it, together
        // with its index.
        if (blank(listed)) {
            focus.value = Focus::Detached{r->index, std::move(listed)};
        } else {
            outlines.insert(outlines.begin() + static_cast<std::ptrdiff_t>(r->index),
                            std::move(listed));
            // When going back to the old version, the list holds the recorded outline while the
            // focus carries the separately laid out working version.
            if (working)
                focus.value = Focus::Provisional{r->index, std::move(*working)};
            else
                focus.value = Focus::Index{r->index};
        }
        // Recorded once the list and focus are final. taken is the outline as it stood before, or
        // empty if it was not listed.
        ops::record(*this, ops::outline_ops(*this, id, taken));
        // Flipping the flag turns the entry into its own opposite: applied with true it puts back
        // outlines.first, applied again with false it puts back outlines.second.
        r->restore_old = !r->restore_old;
        out = std::move(entry);
    } else if (auto* a = std::get_if<History::Added>(&entry.value)) {
        // Taking back an addition removes the outline, then returns the focus to a listed outline
        // or to a detached one.
        const auto at = position(outlines, a->outline);
        if (!at) return unmet(std::move(entry), true);
        std::optional<TextOutline> laid;
        if (const auto* named = std::get_if<ExGuid>(&a->restore.value)) {
            // The outline to focus must be another one that is still listed. The unchecked lookup
            // after the removal relies on this test.
            if (*named == a->outline || !position(outlines, *named)) return unmet(std::move(entry));
        } else {
            const auto& detached = std::get<Restore::Detached>(a->restore.value);
            // Laid out before the removal, so a failure still finds the added outline in place.
            auto made = restored(engine, detached.before, detached.selection);
            if (!made) return failed(std::move(entry), made.error());
            laid = std::move(*made);
        }
        TextOutline gone = std::move(outlines[*at]);
        outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(*at));
        ops::record(*this, std::vector<ops::PageOp>{{ops::PageOp::Delete{gone.id}}});
        if (laid) {
            const auto& detached = std::get<Restore::Detached>(a->restore.value);
            // The list has just become shorter, so the index is limited to its new size: with two
            // outlines and index 2, one removal leaves size 1 and the index becomes 1.
            focus.value =
                Focus::Detached{std::min(detached.index, outlines.size()), std::move(*laid)};
        } else {
            // Looked up after the erase because positions may have shifted: removing the outline
            // at 0 moves the one at 2 to 1.
            focus.value = Focus::Index{*position(outlines, std::get<ExGuid>(a->restore.value))};
        }
        // The removed outline and the restore target both move into the opposite, so a later redo
        // and undo need nothing else.
        out = History{History::Removed{*at, std::move(gone), std::move(a->restore)}};
    } else if (auto* removed = std::get_if<History::Removed>(&entry.value)) {
        // An index equal to the size appends. An identity that is already listed is refused, as
        // position would find just the first of two.
        if (removed->index > outlines.size() || position(outlines, removed->outline.id))
            return unmet(std::move(entry));
        // Copied now, since the outline is moved into the list before the opposite needs its
        // identity.
        const ExGuid id = removed->outline.id;
        const std::size_t i = removed->index;
        outlines.insert(outlines.begin() + static_cast<std::ptrdiff_t>(i),
                        std::move(removed->outline));
        ops::record(*this, ops::added(*this, outlines[i].snapshot()));
        focus.value = Focus::Index{i};
        out = History{History::Added{std::move(removed->restore), id}};
    } else if (auto* emptied = std::get_if<History::Emptied>(&entry.value)) {
        if (emptied->index > outlines.size()) return unmet(std::move(entry));
        auto laid = restored(engine, emptied->before, emptied->selection);
        if (!laid) return failed(std::move(entry), laid.error());
        // Once laid out, this is the same as putting back a removed outline, so that branch does
        // the work and the opposite is an Added entry. The restore target is copied, not moved, so
        // that a failure can return the original Emptied entry.
        auto back = apply_history(
            engine, History{History::Removed{emptied->index, std::move(*laid), emptied->restore}});
        if (!back) return failed(std::move(entry), back.error().error);
        return back;
    } else if (auto* drawn = std::get_if<History::Ink>(&entry.value)) {
        // A drawing in the entry means insert it, none means remove the ink at the index. The two
        // forms are each other's opposite and share the index.
        if (drawn->drawing) {
            // The index may equal the content size, which appends; an ink identity already on the
            // page is refused.
            if (drawn->index > content.size() || ink_index(drawn->drawing->id))
                return unmet(std::move(entry), true);
            add_ink(drawn->index, std::move(*drawn->drawing));
            out = History{History::Ink{drawn->index, std::nullopt}};
        } else {
            // The bounds test must come first, as it guards the access to content.
            const bool held = drawn->index < content.size() &&
                              std::holds_alternative<page::Content::Ink>(content[drawn->index].value);
            if (!held) return unmet(std::move(entry), true);
            out = History{History::Ink{drawn->index, remove_ink(drawn->index)}};
        }
    } else if (auto* strokes = std::get_if<History::Strokes>(&entry.value)) {
        if (!ink_index(strokes->ink)) return unmet(std::move(entry), true);
        // set_strokes puts the recorded strokes in and supplies the opposite entry itself.
        out = set_strokes(strokes->ink, std::move(strokes->strokes));
    } else if (auto* placed = std::get_if<History::Placed>(&entry.value)) {
        const auto at = ink_index(placed->previous.id);
        if (!at) return unmet(std::move(entry), true);
        auto& layout = std::get<page::Content::Ink>(content[*at].value).ink.layout;
        // Taken before the assignments below, as it becomes the opposite. A coordinate that is not
        // stored is kept as absent here, not as 0.
        const Placement now{layout.x.has_value() ? std::optional(*layout.x) : std::nullopt,
                            layout.y.has_value() ? std::optional(*layout.y) : std::nullopt,
                            placed->previous.id};
        // A stored position cannot be taken away again; a missing coordinate stood at 0.
        layout.x = placed->previous.x.value_or(0.0F);
        layout.y = placed->previous.y.value_or(0.0F);
        ops::record(*this, ops::placement_ops(*this, now));
        out = History{History::Placed{now}};
    } else if (auto* dated = std::get_if<History::Dated>(&entry.value)) {
        // A page whose date line went away with another copy's change has nothing to set.
        if (!date) return unmet(std::move(entry), true);
        // After the swap the entry holds the date just replaced, so it can be returned as its own
        // opposite. The operations are queued afterwards, when the editor has the new date.
        std::swap(*date, dated->date);
        ops::record(*this, ops::date_ops(*this));
        out = std::move(entry);
    } else {
        // Group is the one kind left here. apply_group resets goal_x itself, so returning past the
        // reset below is fine.
        return apply_group(engine, std::get<History::Group>(std::move(entry.value)));
    }
    goal_x.reset();
    return out;
}

// Makes a new date change, as opposed to replaying one. After the swap, replacement holds the old
// date, which is what the history entry must keep; redo is cleared because its entries followed
// from the state before this change. Without a date line nothing changes and the result is false.
bool CanvasEditor::replace_date(date::PageDate replacement) {
    if (!date) return false;
    pending_format.reset();
    burst.reset();
    std::swap(*date, replacement);
    history.push_back(History{History::Dated{std::move(replacement)}});
    redo.clear();
    ops::record(*this, ops::date_ops(*this));
    return true;
}

// Applies the entries from last to first and collects their opposites in that order. [A, B, C]
// runs C, B, A and gives [C', B', A'], which, again run from its end, applies A', B', C' and so
// restores the original sequence.
std::expected<History, HistoryFailure> CanvasEditor::apply_group(layout::TextEngine& engine,
                                                                 History::Group group) {
    auto& entries = group.entries;
    // The opposites in the order of application, newest entry's first.
    std::vector<History> opposites;
    // The entry at left - 1 is the next to apply; those at left and beyond have been moved from
    // and must not be read.
    std::size_t left = entries.size();
    std::optional<HistoryFailure> failure;
    while (left > 0) {
        auto done = apply_history(engine, std::move(entries[left - 1]));
        if (done) {
            opposites.push_back(std::move(*done));
            --left;
            continue;
        }
        if (done.error().stale) {
            // What it changed is gone for good; the rest of the command still undoes.
            ++stale_skipped;
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(left - 1));
            --left;
            continue;
        }
        failure = std::move(done.error());
        break;
    }
    if (!failure) {
        // Nothing could be applied, either because each entry was stale or because the group was
        // empty. Marking the whole group stale makes the caller drop it and try the next one.
        if (opposites.empty()) {
            failure = HistoryFailure{{History::Group{}},
                                     EditorError::of(EditError{EditKind::InvalidRange}),
                                     std::nullopt,
                                     true};
            return std::unexpected(std::move(*failure));
        }
        goal_x.reset();
        return History{History::Group{std::move(opposites), group.select_all}};
    }
    // All or nothing: the steps already applied are taken back, the newest applied first.
    entries[left - 1] = std::move(failure->entry);
    // The failed entry is back in its slot and the moved-from ones behind it go. If B fails in [A,
    // B, C], this leaves [A, B] with C' in opposites.
    entries.resize(left);
    while (!opposites.empty()) {
        // Applying an opposite yields the original entry again, which is appended: taking back C'
        // turns [A, B] into [A, B, C], the order the group had.
        auto back = apply_history(engine, std::move(opposites.back()));
        if (!back) {
            // Some steps stay applied: their opposites go to the other list, the rest stays here.
            opposites.back() = std::move(back.error().entry);
            // For example, B fails in [A, B, C, D] and C' is taken back but D' is not: applied
            // becomes [D'] and the returned entry [A, B, C], so each step is in exactly one of the
            // two groups.
            failure->applied = History{History::Group{std::move(opposites), group.select_all}};
            break;
        }
        entries.push_back(std::move(*back));
        opposites.pop_back();
    }
    failure->entry = History{History::Group{std::move(entries), group.select_all}};
    return std::unexpected(std::move(*failure));
}

// Undoes one entry, dropping stale ones on the way, and returns how many steps were skipped. A
// running composition is cancelled instead, with the history left as it is. An empty history is no
// error.
std::expected<std::size_t, EditorError> CanvasEditor::undo(layout::TextEngine& engine) {
    stale_skipped = 0;
    if (composition) {
        RETURN_IF_ERROR(cancel_composition(engine));
        return 0;
    }
    while (!history.empty()) {
        auto entry = std::move(history.back());
        history.pop_back();
        auto done = apply_history(engine, std::move(entry));
        if (!done) {
            if (done.error().stale) {
                ++stale_skipped;
                continue;
            }
            // The entry returns to the history so the undo can be tried again. Steps of a group
            // that could not be taken back go to redo, where they can be reapplied.
            history.push_back(std::move(done.error().entry));
            if (done.error().applied) redo.push_back(std::move(*done.error().applied));
            return std::unexpected(done.error().error);
        }
        // The undo may have left a stored provisional paragraph empty again. Its deletion is
        // queued and the flag cleared, so the next undo does not delete it a second time. The
        // identities come from the map itself, so at finds them.
        for (const auto& id : unstore_provisional()) {
            auto& [paragraph, stored] = provisional.at(id);
            ops::record(*this, std::vector<ops::PageOp>{{ops::PageOp::Delete{paragraph.id}}});
            stored = false;
        }
        // Read before the entry moves to redo, since g points into it.
        const auto* g = std::get_if<History::Group>(&done->value);
        const bool select_all = g != nullptr && g->select_all;
        redo.push_back(std::move(*done));
        if (select_all) {
            // Searching from the back finds the last outline that is not a title. It must be
            // focused before whole and select, which work on the active outline. An error from
            // here on is reported with the undo already done and its opposite on redo.
            const auto last = std::ranges::find_if(outlines.rbegin(), outlines.rend(),
                                                   [](const TextOutline& o) { return !o.title; });
            if (last != outlines.rend()) {
                if (auto focused = focus_outline(last->id); !focused)
                    return std::unexpected(EditorError::of(focused.error()));
                const Selection all = active_outline().whole();
                if (auto selected = select(all); !selected)
                    return std::unexpected(EditorError::of(selected.error()));
                whole = Whole{active_outline().id, all, WholeKind::Page};
            }
        }
        return stale_skipped;
    }
    return stale_skipped;
}

// Mirrors undo with the two lists exchanged, but neither removes provisional paragraphs nor
// restores a selection of everything. The redo list is not cleared on success, so further steps
// can follow.
std::expected<std::size_t, EditorError> CanvasEditor::redo_last(layout::TextEngine& engine) {
    stale_skipped = 0;
    record_composition();
    while (!redo.empty()) {
        auto entry = std::move(redo.back());
        redo.pop_back();
        auto done = apply_history(engine, std::move(entry));
        if (!done) {
            if (done.error().stale) {
                ++stale_skipped;
                continue;
            }
            redo.push_back(std::move(done.error().entry));
            if (done.error().applied) history.push_back(std::move(*done.error().applied));
            return std::unexpected(done.error().error);
        }
        history.push_back(std::move(*done));
        return stale_skipped;
    }
    return stale_skipped;
}

// Collects the outlines whose stored provisional paragraph is still as bare as a fresh one; undo
// then queues the deletions and resets the flags.
std::vector<ExGuid> CanvasEditor::unstore_provisional() const {
    std::vector<ExGuid> out;
    for (const auto& [outline_id, entry] : provisional) {
        if (!entry.second) continue;
        const auto at = position(outlines, outline_id);
        if (!at) continue;
        std::size_t matches = 0;
        bool fits = true;
        auto walk = document::descendants(outlines[*at].document.nodes());
        while (auto step = walk.next()) {
            const auto& p = *step->paragraph;
            if (p.id != entry.first.id) continue;
            ++matches;
            const auto* text = p.content.get_if<onestore::page::TextObject>();
            // One tag, list, medium, parent or container is enough to keep the paragraph. The null
            // test comes before the text is read, because the content may be something other than
            // text.
            fits = fits && !step->container && !p.parent && text != nullptr &&
                   text->text.text.empty() && text->tags.empty() && p.lists.empty() &&
                   p.tags.empty() && p.media == onestore::page::MediaIndex{};
        }
        // The count is needed besides fits, which stays true when the paragraph is not found at
        // all; an identity that occurs twice is left alone too.
        if (matches == 1 && fits) out.push_back(outline_id);
    }
    return out;
}

}  // namespace canvas::editor

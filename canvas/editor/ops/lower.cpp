/*
 * Turns one changed run of paragraphs into an ordered list of page operations by building a before
 * and an after window and handing both to the differencing. `lower` picks the route: paragraphs
 * that turn up in cells the before window lacks go through `moved_in`, and if that fails, or there
 * are none, `attempt` deletes what must go and lowers the rest. A failed attempt is repeated once
 * with the paragraphs whose text object changed added to the removal. On each route the explicit
 * operations come first and the differencing starts from the state they leave, so the list has to
 * be applied in order.
 */
#include "canvas/editor/ops/lower.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/document/document.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"

namespace canvas::editor::ops {
namespace {

using onestore::page::TextObject;

[[nodiscard]] std::unexpected<OpError> lost_track() {
    return std::unexpected(OpError::structure_changed(LOST_TRACK));
}

// The level the store gives a container's own paragraphs: one below the container.
constexpr std::uint32_t OWN_LEVEL = 2;

// An empty paragraph at the level of the top of `list`, which it joins or stands in for.
[[nodiscard]] std::expected<PageParagraph, OpError> blank(std::span<const PageParagraph> list) {
    // The node is built fresh on each call. A caller that queues it for insertion must put that
    // same node into its own copy of the list, so that later operations and the differencing name
    // the same identity.
    auto made = document::node(onestore::page::text::Paragraph::create("", {}), {});
    if (!made) return lost_track();
    const auto top = std::ranges::find_if(list, [](const auto& p) { return !p.parent; });
    made->level = top != list.end() ? top->level : OWN_LEVEL;
    return std::move(*made);
}

// Content that is not text gives no identity, so two such contents compare equal and a paragraph
// that stays a table or an image does not count as retyped in `lower`.
std::optional<ExGuid> text_id(const PageParagraph& p) {
    const auto* text = p.content.get_if<TextObject>();
    return text != nullptr ? std::optional(text->id) : std::nullopt;
}

void content_tags(const PageParagraph& p, std::vector<ExGuid>& out) {
    const auto add = [&](std::span<const onestore::document::Tag> tags) {
        for (const auto& t : tags)
            if (t.definition) out.push_back(*t.definition);
    };
    if (const auto* t = p.content.get_if<TextObject>()) add(t->tags.span());
    if (const auto* t = p.content.table()) add(t->tags);
    if (const auto* i = p.content.get_if<onestore::page::Image>()) add(i->tags.span());
    if (const auto* a = p.content.get_if<onestore::page::Attachment>()) add(a->tags.span());
}

// The paragraphs of `list` without those of `removal` and their descendants; cells it empties
// get a blank paragraph, inserted by an operation of their own.
[[nodiscard]] std::expected<std::vector<PageParagraph>, OpError> without(
    std::span<const PageParagraph> list, const std::set<ExGuid>& removal, std::vector<PageOp>& ops,
    std::vector<ExGuid>& deleted) {
    // Holds what has been dropped so far, roots and descendants alike. One forward pass is enough
    // because a parent stands before its children: removing A from A, B (child of A), C (child of
    // B) drops B through A and then C through B.
    std::set<ExGuid> gone;
    std::vector<PageParagraph> kept;
    kept.reserve(list.size());
    for (const auto& p : list) {
        // A descendant is dropped without an entry in `deleted`. Only the root of a removed
        // subtree is listed, so `attempt` issues one Delete for the whole subtree.
        if (p.parent && gone.contains(*p.parent)) {
            gone.insert(p.id);
            continue;
        }
        if (removal.contains(p.id)) {
            gone.insert(p.id);
            deleted.push_back(p.id);
            continue;
        }
        kept.push_back(p);
        // The cells rewritten below belong to the copy in `kept`; the caller's window keeps its
        // paragraphs, which `moved_in` needs later as the start of its replay.
        auto* table = kept.back().content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows)
            for (auto& cell : row.cells) {
                ASSIGN_OR_RETURN(auto inner, without(cell.paragraphs, removal, ops, deleted));
                if (inner.empty()) {
                    // `cell.paragraphs` still holds the old list here, so the blank takes the
                    // level of the paragraphs it stands in for. The cell is overwritten only after
                    // this.
                    ASSIGN_OR_RETURN(auto filler, blank(cell.paragraphs));
                    // The operation gets a copy of the blank and `inner` the node itself, so the
                    // stored cell and the reduced window agree on its identity.
                    ops.push_back({PageOp::Insert{cell.id, std::nullopt, {filler}}});
                    inner.push_back(std::move(filler));
                }
                cell.paragraphs = std::move(inner);
            }
    }
    return kept;
}

struct Window {
    std::vector<PageParagraph> before;
    std::vector<PageParagraph> after;
};

// Appends the differencing's operations from `before` to `after` of `container`.
[[nodiscard]] std::expected<void, OpError> differenced(std::vector<PageOp>& ops,
                                                       const ExGuid& container,
                                                       const onestore::page::Definitions& definitions,
                                                       std::span<const PageParagraph> before,
                                                       std::span<const PageParagraph> after) {
    ASSIGN_OR_RETURN(auto lowered,
                     onestore::op::lower::lower(container, definitions, before, after));
    ops.insert(ops.end(), std::make_move_iterator(lowered.begin()),
               std::make_move_iterator(lowered.end()));
    return {};
}

// The before window without `removal`, with the operations that refill what it empties (a
// container gets a blank paragraph first) and the identities it took out.
struct Reduced {
    std::vector<PageParagraph> before;
    std::vector<PageOp> ops;
    std::vector<ExGuid> deleted;
};

// The blanks for emptied cells and for the container are already in `ops`, while the removed roots
// are only listed in `deleted`. The caller decides their fate: `attempt` deletes them, `moved_in`
// leaves them alone because it moves them.
[[nodiscard]] std::expected<Reduced, OpError> reduced_before(const ExGuid& container,
                                                             const Window& window,
                                                             const std::set<ExGuid>& removal) {
    Reduced out;
    auto kept = without(window.before, removal, out.ops, out.deleted);
    if (!kept) return lost_track();
    out.before = std::move(*kept);
    if (out.before.empty()) {
        ASSIGN_OR_RETURN(auto filler, blank(window.before));
        out.ops.push_back({PageOp::Insert{container, std::nullopt, {filler}}});
        out.before.push_back(std::move(filler));
    }
    return out;
}

// With an empty `removal` no paragraph is taken out and this is in essence the plain differencing
// of the two windows. Otherwise the removed paragraphs are missing from the reduced before window,
// so any that `window.after` still holds come back as insertions.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> attempt(
    const ExGuid& container, const onestore::page::Definitions& definitions, const Window& window,
    const std::set<ExGuid>& removal) {
    ASSIGN_OR_RETURN(auto reduced, reduced_before(container, window, removal));
    auto& ops = reduced.ops;
    // The deletions follow the blanks queued by `reduced_before`, so a cell or container that
    // loses all its paragraphs already holds its blank when they go.
    for (const auto& id : reduced.deleted) ops.push_back({PageOp::Delete{id}});
    RETURN_IF_ERROR(differenced(ops, container, definitions, reduced.before, window.after));
    return std::move(ops);
}

// A paragraph that now sits in a new cell, and the blank that holds its place there until it
// is moved in.
struct Moved {
    ExGuid paragraph;
    ExGuid cell;
    ExGuid blank;
};

// `list` with each paragraph of `moved` (cells included) replaced by a blank of its level and
// parent, its descendants left out: they travel with it.
[[nodiscard]] std::expected<std::vector<PageParagraph>, OpError> stand_ins(
    std::span<const PageParagraph> list, const std::optional<ExGuid>& cell,
    const std::set<ExGuid>& moved, std::vector<Moved>& out) {
    // Works like the set in `without`: a descendant of a replaced paragraph is skipped here, and
    // its own descendants after it, since the Move of the root brings them along.
    std::set<ExGuid> gone;
    std::vector<PageParagraph> kept;
    kept.reserve(list.size());
    for (const auto& p : list) {
        if (p.parent && gone.contains(*p.parent)) {
            gone.insert(p.id);
            continue;
        }
        // At the top level `cell` is empty, so a paragraph there is kept even if its identity is
        // in `moved`; only paragraphs inside a cell get a blank.
        if (cell && moved.contains(p.id)) {
            gone.insert(p.id);
            ASSIGN_OR_RETURN(auto filler, blank({}));
            auto& text = filler.content.get_if<TextObject>()->text;
            text = onestore::op::model::inserted_text(text);
            // Level and parent are copied from the paragraph replaced, so the tree around the
            // blank has the same shape as the final one and the Move finds its place ready.
            filler.level = p.level;
            filler.parent = p.parent;
            // Recorded before `filler` is moved into `kept`. The identity is what later ties the
            // Move and the Delete to this blank.
            out.push_back({p.id, *cell, filler.id});
            kept.push_back(std::move(filler));
            continue;
        }
        kept.push_back(p);
        auto* table = kept.back().content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows)
            for (auto& c : row.cells) {
                ASSIGN_OR_RETURN(auto inner, stand_ins(c.paragraphs, c.id, moved, out));
                c.paragraphs = std::move(inner);
            }
    }
    return kept;
}

// Paragraphs moved into cells of new tables keep their identity and everything they hold: the
// tables come in with blanks in their places, the paragraphs move in and the blanks go; what
// still differs is lowered from there.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> moved_in(
    const ExGuid& container, const onestore::page::Definitions& definitions, const Window& window,
    const std::set<ExGuid>& moved) {
    // `reduced.deleted` is left unused on this route: a Delete would destroy the paragraphs that
    // the Move operations below still have to name.
    ASSIGN_OR_RETURN(auto reduced, reduced_before(container, window, moved));
    auto& ops = reduced.ops;
    std::vector<Moved> places;
    ASSIGN_OR_RETURN(auto held, stand_ins(window.after, std::nullopt, moved, places));
    // `reduced.before` and `held` both lack the moved paragraphs, so the differencing brings in
    // the new tables with their blanks and neither inserts nor deletes what is about to move.
    RETURN_IF_ERROR(differenced(ops, container, definitions, reduced.before, held));
    for (const auto& m : places)
        ops.push_back({PageOp::Move{m.paragraph, m.cell, m.blank}});
    // The blanks go in a second loop, after all the moves. Each Move names its blank as the place
    // to move to, and a cell whose only paragraph is a blank would be empty if the blank went
    // first.
    for (const auto& m : places) ops.push_back({PageOp::Delete{m.blank}});

    // The window as those operations leave it, the start of the rest.
    onestore::page::Page page;
    page.definitions = definitions;
    onestore::page::Outline outline;
    outline.id = container;
    // The replay starts from the full before window, not the reduced one, because `ops` already
    // contains the blanks that `reduced_before` put in and the moved paragraphs must be there to
    // be moved. The container is modelled as an outline here even when it is a table cell.
    outline.paragraphs = window.before;
    page.objects.push_back({std::move(outline)});
    // Each operation must apply to the scratch page. If one does not, the route fails as a whole
    // and `lower` falls back to `attempt`.
    for (const auto& op : ops)
        if (!onestore::op::model::apply(page, op))
            return std::unexpected(OpError::structure_changed(LOST_TRACK));
    const auto* now = page.objects.size() == 1
                          ? std::get_if<onestore::page::Outline>(&page.objects.front().value)
                          : nullptr;
    if (now == nullptr) return lost_track();
    // The second differencing picks up what the moves did not settle, such as edits inside a moved
    // paragraph. It starts from the replayed state, so its operations follow on from those already
    // queued.
    RETURN_IF_ERROR(differenced(ops, container, definitions, now->paragraphs, window.after));
    return std::move(ops);
}

// Compares identity, parent and level in order and ignores content. When these match, the change
// lies within paragraphs that stay where they are, and `lower` uses the stretch without
// neighbours.
bool same_shape(std::span<const PageParagraph> a, std::span<const PageParagraph> b) {
    return std::ranges::equal(a, b, [](const PageParagraph& x, const PageParagraph& y) {
        return x.id == y.id && x.parent == y.parent && x.level == y.level;
    });
}

// The indices outside [start, end) that keep the windows' trees whole.
std::set<std::size_t> context(std::span<const PageParagraph> paragraphs, std::size_t start,
                              std::size_t end, std::span<const PageParagraph> old,
                              const ExGuid& container) {
    std::set<std::size_t> out;
    const auto fresh = paragraphs.subspan(start, end - start);
    if (start > 0) out.insert(start - 1);
    if (end < paragraphs.size()) out.insert(end);
    std::set<ExGuid> changed;
    std::vector<ExGuid> work;
    // Both sides count: a paragraph only in `old` may be the parent of one that follows the
    // stretch, and a parent of either side has to be in the window unless it is itself part of the
    // change.
    for (const auto side : {old, fresh})
        for (const auto& p : side) {
            changed.insert(p.id);
            if (p.parent) work.push_back(*p.parent);
        }
    for (const auto i : out)
        if (paragraphs[i].parent) work.push_back(*paragraphs[i].parent);
    // Ancestors whose next child after the stretch is still to be found, with their levels. The
    // container takes part at level 0, below that of its own paragraphs.
    std::map<ExGuid, std::uint32_t> open{{container, 0}};
    while (!work.empty()) {
        const ExGuid id = work.back();
        work.pop_back();
        // A changed paragraph is already in the middle of the window. One already in `out` needs
        // no second look either, because its parent was queued when it was added.
        if (changed.contains(id)) continue;
        if (std::ranges::any_of(out, [&](std::size_t i) { return paragraphs[i].id == id; }))
            continue;
        // Searches backwards from the stretch, since an ancestor stands before its descendants,
        // and queues the parent of each one found until the chain reaches the top.
        for (std::size_t i = start; i-- > 0;) {
            if (paragraphs[i].id != id) continue;
            out.insert(i);
            open.insert_or_assign(id, paragraphs[i].level);
            if (paragraphs[i].parent) work.push_back(*paragraphs[i].parent);
            break;
        }
    }
    std::size_t i = end;
    for (; i < paragraphs.size(); ++i) {
        const auto& p = paragraphs[i];
        // Takes the unbroken run of descendants right after the stretch. Each one joins `changed`,
        // so its own children qualify too, and the first paragraph with another parent ends the
        // run.
        if (!p.parent || !changed.contains(*p.parent)) break;
        changed.insert(p.id);
        out.insert(i);
    }
    for (; i < paragraphs.size() && !open.empty(); ++i) {
        const auto& p = paragraphs[i];
        // The first later child of an open ancestor marks where the changed children end. One per
        // ancestor is enough, so the entry is closed once it is found.
        if (const auto parent = open.find(p.parent.value_or(container)); parent != open.end()) {
            open.erase(parent);
            out.insert(i);
        }
        // A paragraph at an ancestor's level or above ends that ancestor's subtree. With the
        // container at 0 and A at 2 open, a parentless paragraph at level 2 closes the container
        // as its next child and A by level, and the loop stops.
        std::erase_if(open, [&](const auto& entry) { return entry.second >= p.level; });
    }
    return out;
}

// Every paragraph of `list`, cells included, with the cell it sits in (none at the top).
template <class F>
void each(std::span<const PageParagraph> list, F&& visit) {
    auto walk = document::descendants(list);
    while (auto entry = walk.next()) visit(entry->container, *entry->paragraph);
}

}  // namespace

std::vector<ExGuid> references(const PageParagraph& paragraph) {
    std::vector<ExGuid> out(paragraph.lists.begin(), paragraph.lists.end());
    if (paragraph.style) out.push_back(*paragraph.style);
    for (const auto& t : paragraph.tags)
        if (t.definition) out.push_back(*t.definition);
    content_tags(paragraph, out);
    return out;
}

onestore::page::Definitions named(const onestore::page::Definitions& definitions,
                                  std::initializer_list<std::span<const PageParagraph>> lists) {
    // The map keeps one entry for an identity that several paragraphs refer to and yields the
    // entries in the sorted order that `from_sorted` is given.
    std::map<ExGuid, onestore::page::Definition> found;
    for (const auto list : lists)
        each(list, [&](const auto&, const PageParagraph& p) {
            for (const auto& id : references(p))
                if (const auto d = definitions.find(id); d != definitions.end())
                    found.try_emplace(id, d->second);
        });
    std::vector<onestore::page::Definitions::value_type> entries;
    entries.reserve(found.size());
    for (auto& [id, d] : found) entries.emplace_back(id, std::move(d));
    return onestore::page::Definitions::from_sorted(std::move(entries));
}

std::vector<std::pair<ExGuid, onestore::page::Definition>> tags(
    const std::set<ExGuid>& ids, const onestore::page::Definitions& definitions) {
    std::vector<std::pair<ExGuid, onestore::page::Definition>> out;
    for (const auto& id : ids)
        if (const auto d = definitions.find(id); d != definitions.end())
            out.emplace_back(id, d->second);
    return out;
}

std::expected<std::vector<PageOp>, OpError> lower(const ExGuid& container,
                                                  std::span<const PageParagraph> paragraphs,
                                                  std::size_t start, std::size_t end,
                                                  std::span<const PageParagraph> old,
                                                  const onestore::page::Definitions& definitions) {
    quillmere_invariant(start <= end && end <= paragraphs.size(),
                        "a changed stretch lies within its container");
    if (old.empty() && start == end) return std::vector<PageOp>{};
    const auto fresh = paragraphs.subspan(start, end - start);
    Window window;
    if (same_shape(old, fresh)) {
        window.before.assign(old.begin(), old.end());
        window.after.assign(fresh.begin(), fresh.end());
    } else {
        // The neighbours go into both windows unchanged. With `start` 2, `end` 4 and context {1,
        // 4}, before is paragraph 1, `old`, paragraph 4, and after is paragraph 1, `fresh`,
        // paragraph 4, so only the middle can differ.
        const auto around = context(paragraphs, start, end, old, container);
        const auto fill = [&](std::vector<PageParagraph>& out,
                              std::span<const PageParagraph> middle) {
            for (const auto i : around)
                if (i < start) out.push_back(paragraphs[i]);
            out.insert(out.end(), middle.begin(), middle.end());
            for (const auto i : around)
                if (i >= end) out.push_back(paragraphs[i]);
        };
        fill(window.before, old);
        fill(window.after, fresh);
    }
    const auto defs = named(definitions, {window.before, window.after});

    std::map<ExGuid, std::optional<ExGuid>> before_text;
    std::set<ExGuid> before_cells;
    each(window.before, [&](const std::optional<ExGuid>& cell, const PageParagraph& p) {
        before_text.try_emplace(p.id, text_id(p));
        if (cell) before_cells.insert(*cell);
    });
    std::set<ExGuid> removal;
    each(window.after, [&](const std::optional<ExGuid>& cell, const PageParagraph& p) {
        // The paragraph existed before, but the cell it is in now did not, so it was carried into
        // a cell that the change brought in.
        if (cell && before_text.contains(p.id) && !before_cells.contains(*cell))
            removal.insert(p.id);
    });
    // A failure here is not reported. The same `removal` goes on to `attempt`, where these
    // paragraphs are deleted and inserted again instead of moved.
    if (!removal.empty())
        if (auto moved = moved_in(container, defs, window, removal)) return moved;
    auto first = attempt(container, defs, window, removal);
    if (first) return first;

    std::set<ExGuid> retyped;
    each(window.after, [&](const auto&, const PageParagraph& p) {
        const auto was = before_text.find(p.id);
        if (was == before_text.end()) return;
        const auto now = text_id(p);
        if (now == was->second) return;
        // Added to the same `removal`, so a second attempt also deletes the paragraphs that
        // changed cells.
        removal.insert(p.id);
        if (now) retyped.insert(*now);
    });
    // No known paragraph holds a different text object now, so a second attempt has nothing to
    // offer and the first error stands.
    if (retyped.empty()) return first;
    // Whoever held such a text object before has to go as well. If P held T1 and Q held T2, and
    // now Q holds T1, the loop above adds Q and this one adds P, so T1 is free when Q comes back.
    each(window.before, [&](const auto&, const PageParagraph& p) {
        if (const auto t = text_id(p); t && retyped.contains(*t)) removal.insert(p.id);
    });
    return attempt(container, defs, window, removal);
}

}  // namespace canvas::editor::ops

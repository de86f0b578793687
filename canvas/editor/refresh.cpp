// Following a newer stored page of the page being edited (a sync pass took in another copy's
// change): the editor is built again from it, and whatever the change did not touch carries on
// from the old editor: unchanged outlines with their layouts and selections, the focus, the
// untouched undo and redo entries, the typing burst, the queued operations.

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/editor/changed_span.hpp"
#include "canvas/editor/editor.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::editor {
namespace {

using onestore::page::Outline;
using onestore::page::Page;
using onestore::page::PageObject;
using Changed = std::set<ExGuid>;

// Finds outlines by id, whether they stand on the page or inside its title. The pointers lead into
// `objects`, so the map is good only while that vector lives unchanged.
std::map<ExGuid, const Outline*> outline_map(const std::vector<PageObject>& objects) {
    std::map<ExGuid, const Outline*> out;
    for (const auto& object : objects) {
        if (const auto* o = std::get_if<Outline>(&object.value)) {
            out[o->id] = o;
        } else if (const auto* t = std::get_if<onestore::page::Title>(&object.value)) {
            for (const auto& inner : t->outlines) out[inner.id] = &inner;
        }
    }
    return out;
}

// An id counts as changed when its outline was removed, added, or differs in any compared field.
// The first loop finds the removed and the differing ones, the second those only `after` has.
Changed changed_outlines(const Page& before, const Page& after) {
    const auto a = outline_map(before.objects), b = outline_map(after.objects);
    Changed changed;
    for (const auto& [id, o] : a) {
        const auto other = b.find(id);
        if (other == b.end() || !(*other->second == *o)) changed.insert(id);
    }
    for (const auto& [id, o] : b)
        if (!a.contains(id)) changed.insert(id);
    return changed;
}

// Everything but the id stays at its default, so two bare outlines compare equal exactly when
// their ids do.
Outline bare(const Outline& o) {
    Outline out;
    out.id = o.id;
    return out;
}

// The page with every outline reduced to its identity.
std::vector<PageObject> skeleton(const Page& page) {
    // Comparing two skeletons shows whether objects were added, removed or reordered, or whether
    // something other than an outline changed. An edit inside an outline leaves the skeleton
    // equal, because that is the work of `changed_outlines`.
    std::vector<PageObject> out;
    out.reserve(page.objects.size());
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<Outline>(&object.value)) {
            out.push_back(PageObject{bare(*o)});
        } else if (const auto* t = std::get_if<onestore::page::Title>(&object.value)) {
            // The title keeps its own id, date and layout, so a change to any of these counts as a
            // change of structure even when its outlines are the same.
            onestore::page::Title kept{t->id, t->date, t->layout, {}};
            for (const auto& inner : t->outlines) kept.outlines.push_back(bare(inner));
            out.push_back(PageObject{std::move(kept)});
        } else {
            out.push_back(object);
        }
    }
    return out;
}

// Decides which undo and redo entries the change reached. It only borrows the set and the new
// editor, and `gone` looks into `next.outlines`, so it has to be built after those outlines are
// settled.
struct Touch {
    const Changed& changed;
    bool structure = false;
    bool date = false;
    const CanvasEditor& next;

    bool in(const ExGuid& id) const { return changed.contains(id); }
    // True when undoing would have to go back to an outline that the new editor does not hold. A
    // restore that holds no outline id is never gone.
    bool gone(const Restore& restore) const {
        const auto* id = std::get_if<ExGuid>(&restore.value);
        if (id == nullptr) return false;
        return std::ranges::none_of(next.outlines, [&](const auto& o) { return o.id == *id; });
    }
    bool touched(const History& entry) const {
        return std::visit(
            [&](const auto& e) -> bool {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, History::Text>) {
                    // A text entry falls with its own outline. If it also carries placements, any
                    // change of structure drops it, as does a change to one of the placed ids.
                    if (in(e.outline)) return true;
                    if (e.change.placements.empty()) return false;
                    return structure || std::ranges::any_of(e.change.placements,
                                                            [&](const auto& p) { return in(p.id); });
                } else if constexpr (std::is_same_v<E, History::Replaced>) {
                    return in(e.outlines.first.id);
                } else if constexpr (std::is_same_v<E, History::Added>) {
                    return in(e.outline) || gone(e.restore);
                } else if constexpr (std::is_same_v<E, History::Removed>) {
                    return in(e.outline.id) || gone(e.restore);
                } else if constexpr (std::is_same_v<E, History::Emptied>) {
                    return in(e.before.id) || gone(e.restore);
                } else if constexpr (std::is_same_v<E, History::Ink> ||
                                     std::is_same_v<E, History::Strokes> ||
                                     std::is_same_v<E, History::Placed>) {
                    // Drawings are compared whole with the page's structure, not one by one.
                    return structure;
                } else if constexpr (std::is_same_v<E, History::Dated>) {
                    return date;
                } else {
                    // One reached member drops the whole group, since a group undone in part would
                    // leave a state that never existed.
                    return std::ranges::any_of(e.entries, [&](const History& inner) {
                        quillmere_invariant(!std::holds_alternative<History::Group>(inner.value),
                                            "groups do not nest");
                        return touched(inner);
                    });
                }
            },
            entry.value);
    }
};

// Keeps the survivors in their old order and moves them out, so the list passed in is used up.
std::vector<History> untouched(std::vector<History> list, const Touch& touch) {
    std::vector<History> out;
    for (auto& entry : list)
        if (!touch.touched(entry)) out.push_back(std::move(entry));
    return out;
}

// The text of a text leaf, none for another paragraph.
std::optional<std::string_view> leaf_text(const document::TextDocument& document, std::uint64_t leaf) {
    const auto entry = document.leaf(leaf);
    if (!entry || entry->paragraph == nullptr) return std::nullopt;
    const auto* text = entry->paragraph->content.get_if<onestore::page::TextObject>();
    if (text == nullptr) return std::nullopt;
    return std::string_view(text->text.text);
}

// `built` was made from an earlier form of `after`: edits made since were replayed over the page it
// was read from. The outlines those edits reached that the old editor cannot stand in for (the
// change reached them too, or it has none of them) are laid out again from `after`, where
// `built` placed them. False when that cannot be done in place (an outline added or moved, one
// shown read-only or grown with an empty paragraph): the editor is then built from `after`.
bool caught_up(CanvasEditor& built, const Page& after, const Changed& changed,
               const std::vector<TextOutline>& old, layout::TextEngine& engine) {
    const Page& read = built.base->page;
    // Only outlines can be laid out again in place. Any other difference, such as a changed
    // drawing or a new order, sends the caller back to a full build.
    if (skeleton(read) != skeleton(after)) return false;
    const auto was = outline_map(read.objects), now = outline_map(after.objects);
    for (const auto& [id, outline] : now) {
        const auto earlier = was.find(id);
        if (earlier == was.end()) return false;
        if (*earlier->second == *outline) continue;
        // `refresh` later moves the old editor's outline over this one, so laying it out here
        // would be wasted work.
        const bool kept = !changed.contains(id) &&
                          std::ranges::any_of(old, [&](const TextOutline& o) { return o.id == id; });
        if (kept) continue;
        const auto laid = std::ranges::find(built.outlines, id, &TextOutline::id);
        if (laid == built.outlines.end() || built.provisional.contains(id)) return false;
        // The outline takes its content from `after` but its position from where `built` laid it,
        // so it does not jump on the page.
        Outline placed = *outline;
        placed.layout.x = laid->limits.x;
        placed.layout.y = laid->limits.y;
        auto made = TextOutline::from_outline(engine, placed, after.definitions);
        // A false here may come after earlier outlines were already replaced, so `built` is then
        // half updated and the caller has to discard it.
        if (!made || made->is_grouped()) return false;
        *laid = std::move(*made);
    }
    // This comes last because `read`, and the pointers in `was`, lead into the base being
    // replaced.
    built.base = Base{after, {}};
    return true;
}

}  // namespace

// Finds the one stretch that differs by cutting off the common start and the common end. Texts are
// compared by whole code points, so a surrogate pair is never split, but the results count UTF-16
// units. From "abcd" to "aXd" the common start is 1 and the common end 1, which gives start 1, end
// 3 and delta -1.
ChangedSpan changed_span(std::string_view was, std::string_view now) {
    std::vector<char32_t> a, b;
    for (std::size_t at = 0; at < was.size();) a.push_back(base::unicode::decode_utf8(was, at));
    for (std::size_t at = 0; at < now.size();) b.push_back(base::unicode::decode_utf8(now, at));
    const auto units = [](char32_t c) -> std::int64_t { return c >= 0x10000 ? 2 : 1; };
    std::int64_t bl = 0, dl = 0;
    for (char32_t c : a) bl += units(c);
    for (char32_t c : b) dl += units(c);
    std::size_t p = 0;
    std::int64_t c = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) c += units(a[p++]);
    std::int64_t s = 0;
    // The end may only use what the common start left over in both texts. From "aa" to "aaa" the
    // start takes both letters, nothing is left for the end, and the span is the empty one at 2
    // with delta 1.
    for (std::size_t k = 0; k < a.size() - p && k < b.size() - p; ++k) {
        const char32_t x = a[a.size() - 1 - k];
        if (x != b[b.size() - 1 - k] || c + s + units(x) > std::min(bl, dl)) break;
        s += units(x);
    }
    // Start and end are offsets in the old text; adding delta to the end gives the matching offset
    // in the new one.
    return {c, bl - s, dl - bl};
}

// Carries a position over to the changed outline. The paragraph is found by its id, so paragraphs
// added or removed before it do not mislead it; the offset then moves with the changed span.
TextPosition follow(const document::TextDocument& previous, const TextOutline& now,
                    TextPosition at) {
    const std::uint64_t leaves = now.document.leaf_count();
    // Used when the paragraph is gone or is not text on either side: the same paragraph number,
    // held within the new document, at its start.
    const TextPosition fallback{leaves == 0 ? 0 : std::min<std::uint64_t>(at.paragraph, leaves - 1),
                                0};
    const auto was = previous.leaf(at.paragraph);
    const auto old_text = leaf_text(previous, at.paragraph);
    if (!was || !old_text) return fallback;
    for (std::uint64_t i = 0; i < leaves; ++i) {
        const auto entry = now.document.leaf(i);
        if (!entry || entry->paragraph->id != was->paragraph->id) continue;
        const auto new_text = leaf_text(now.document, i);
        if (!new_text) return fallback;
        const ChangedSpan span = changed_span(*old_text, *new_text);
        const std::int64_t t = at.offset;
        // A position right at the start of the change stays in front of it. With the span 1 to 3
        // and delta -1, offset 1 stays 1, offset 2 lies inside and goes to 3 - 1 = 2, and offset 4
        // goes to 3.
        if (t <= span.start) return {i, at.offset};
        // After the change it moves by what the change added; inside it, to its new end.
        const std::int64_t moved = t >= span.end ? t + span.delta : span.end + span.delta;
        return {i, static_cast<std::uint32_t>(moved)};
    }
    return fallback;
}

// Builds a second editor from `after`, moves into it whatever the change did not reach, and then
// replaces this one with it. The result is false when the page already matched and nothing was
// rebuilt, true when the editor was replaced. `built` may be an editor prepared beforehand;
// without a usable one it is made here.
std::expected<bool, EditorError> CanvasEditor::refresh(Page after, layout::TextEngine& engine,
                                                       std::optional<CanvasEditor> built) {
    std::optional<Base> held = std::exchange(base, std::nullopt);
    std::optional<Page> before;
    // The comparison needs the page with the recorded operations applied, not as it was read. If
    // they cannot be applied, the page is taken from the editor itself.
    if (held && onestore::op::model::apply_all(held->page, held->ops))
        before = std::move(held->page);
    if (!before) {
        ASSIGN_OR_RETURN(auto own, page());
        before = std::move(own);
    }
    // Set before the comparison, so that the newer page becomes the base even when it brings no
    // change.
    base = Base{after, {}};
    if (*before == after) return false;

    const Changed changed = changed_outlines(*before, after);
    const bool structure = skeleton(*before) != skeleton(after);
    const bool date_changed = before->created != after.created || (date && changed.contains(date->id()));

    // An editor prepared from another form of the page is brought up to `after` or dropped.
    if (built && built->base && built->base->page != after &&
        !caught_up(*built, after, changed, outlines, engine))
        built.reset();
    if (!built) {
        // The last step that can return an error. State is moved out of this editor only further
        // down, so a failure here leaves its outlines, focus and history in place.
        ASSIGN_OR_RETURN(auto made, from_page(after, engine));
        built.emplace(std::move(made));
    }
    CanvasEditor next = std::move(*built);

    // The focused outline: identity, selection, and its text when the change reached it.
    const TextOutline* focused = active();
    std::optional<ExGuid> focus_id;
    Selection focus_selection;
    std::optional<document::TextDocument> previous;
    // Copied now because the outlines are moved away below, after which `focused` would point at
    // an emptied one. The old document is needed only to map the selection through a change, so an
    // unchanged outline skips that copy.
    if (focused != nullptr) {
        focus_id = focused->id;
        focus_selection = focused->selection;
        if (changed.contains(focused->id)) previous = focused->document;
    }
    const bool detached = std::holds_alternative<Focus::Detached>(focus.value);
    const bool focus_provisional = std::holds_alternative<Focus::Provisional>(focus.value);

    // Unchanged outlines keep their text outlines, selections and working lines.
    std::map<ExGuid, TextOutline> old_outlines;
    for (auto& o : outlines) old_outlines.insert_or_assign(o.id, std::move(o));
    for (auto& o : next.outlines) {
        // A reached outline stays as newly laid out from the page; the old one would hide the
        // change.
        if (changed.contains(o.id)) continue;
        auto kept = old_outlines.find(o.id);
        if (kept == old_outlines.end()) continue;
        const ExGuid id = o.id;
        o = std::move(kept->second);
        // The provisional mark belongs to the outline it came with: the old mark comes along, and
        // one that only the new build set is removed.
        if (auto entry = provisional_entry(id)) {
            next.provisional.insert_or_assign(id, std::move(*entry));
        } else {
            next.provisional.erase(id);
        }
    }

    // The focus, as the old one stood.
    std::optional<std::size_t> p;
    // Looks up the focused outline by id, as its index may differ in the new editor. `p` stays
    // empty when the outline is gone, and the new editor then keeps the focus it was built with.
    if (focus_id)
        for (std::size_t i = 0; i < next.outlines.size(); ++i)
            if (next.outlines[i].id == *focus_id) p = i;
    bool keep_pending = false;
    if (detached) {
        auto& d = std::get<Focus::Detached>(focus.value);
        // A detached outline carries its own content along. Its index is limited to the new count,
        // so it can at most stand at the end.
        next.focus.value =
            Focus::Detached{std::min(d.index, next.outlines.size()), std::move(d.outline)};
        keep_pending = true;
    } else if (p && !changed.contains(*focus_id)) {
        if (focus_provisional) {
            next.focus.value =
                Focus::Provisional{*p, std::move(std::get<Focus::Provisional>(focus.value).outline)};
        } else {
            next.focus.value = Focus::Index{*p};
        }
        keep_pending = true;
    } else if (p) {
        quillmere_invariant(previous.has_value(), "a reached outline's document was kept");
        // The focus is set before the selection, since `select` is not told which outline is
        // meant. Both ends of the selection are mapped separately.
        next.focus.value = Focus::Index{*p};
        Selection mapped = focus_selection;
        for (auto& end : mapped.positions) end = follow(*previous, next.outlines[*p], end);
        (void)next.select(mapped);
        // A pending format holds only for the caret it was set at. Text inserted before that caret
        // in its paragraph moves it and drops the format; a change further on leaves it.
        keep_pending = pending_format &&
                       follow(*previous, next.outlines[*p], pending_format->caret) ==
                           pending_format->caret;
    }

    // If the date was reached, the one built from `after` stays.
    if (!date_changed) next.date = std::move(date);
    // With an equal skeleton no drawing or other object differs, so the old content can be taken
    // whole.
    if (!structure) {
        next.content = std::move(content);
    } else {
        // Drawings the change left as they were keep their revision, and with it what the page
        // view made of them.
        std::map<ExGuid, const page::Content::Ink*> earlier;
        // The pointers lead into the old `content`, which stays in place until the editor is
        // replaced at the end.
        for (const auto& item : content)
            if (const auto* k = std::get_if<page::Content::Ink>(&item.value))
                earlier.try_emplace(k->ink.id, k);
        for (auto& item : next.content)
            if (auto* k = std::get_if<page::Content::Ink>(&item.value))
                if (const auto found = earlier.find(k->ink.id); found != earlier.end())
                    k->adopt(*found->second);
    }
    // Carried-over outlines and entries may still name definitions that the new page no longer
    // has. Where both have an id, the new page's definition wins.
    for (auto& [id, definition] : definitions)
        if (!next.definitions.contains(id)) next.definitions.emplace(id, std::move(definition));

    const Touch touch{changed, structure, date_changed, next};
    // Asked before the history is moved out below, since `back()` would not give the entry
    // afterwards.
    const bool newest_untouched = !history.empty() && !touch.touched(history.back());
    next.history = untouched(std::move(history), touch);
    next.redo = untouched(std::move(redo), touch);
    // Typing can go on only into the entry it was filling, so the burst survives only with the
    // newest entry.
    if (burst && newest_untouched) {
        next.burst = burst;
        // The count is taken again because older entries may have been dropped: of five entries
        // with two reached, the burst now stands at 3.
        next.burst->history = next.history.size();
    }

    // Without this the format is dropped, as when the focused outline is gone or its caret moved.
    if (keep_pending) next.pending_format = std::move(pending_format);
    next.goal_x = goal_x;
    // The replacement below overwrites every member, so operations still queued have to be handed
    // over here or they would be lost.
    next.ops = std::move(ops);
    // This is the base set from `after` near the top, with no operations recorded on it yet.
    next.base = std::move(base);
    next.default_font = std::move(default_font);
    next.styles = std::move(styles);
    next.theme_styles = std::move(theme_styles);
    *this = std::move(next);
    return true;
}

// Returns a copy, so `refresh` can move from it while the old editor's own entry stays whole.
// Empty when the outline is not provisional.
std::optional<std::pair<onestore::page::PageParagraph, bool>> CanvasEditor::provisional_entry(
    const ExGuid& id) const {
    const auto found = provisional.find(id);
    if (found == provisional.end()) return std::nullopt;
    return found->second;
}

}  // namespace canvas::editor

/*
 * Replays queued edits, operation by operation, onto a newer version of a section. `rebase` drives
 * one `Rebase` through the edits in order; a page operation is judged against the page's `Diff`
 * and goes in as queued, goes in adjusted, is dropped or becomes a conflict, while a section
 * operation is first formed anew by `Replay`. What goes in is applied to `new_base` at once, so
 * later operations meet the result of earlier ones. Change sets, conflicts and unjudged pages
 * carry over between edits, which makes the order of the edits matter.
 */
#include "notebook/merge/rebase.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <optional>
#include <variant>

#include "notebook/merge/diff.hpp"
#include "notebook/merge/replay.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/text/text.hpp"

namespace notebook::merge {

namespace {

using onestore::op::Edit;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::op::TableEdit;
using onestore::section::Section;
using Kind = Diff::Outcome::Kind;

// What the rules make of one page operation on a page both sides changed.
struct Verdict {
    // Queued and Adjusted both go on to the section, which may still refuse them; Dropped leaves
    // the operation out without a conflict; Conflict records the objects it touches.
    enum class Is : std::uint8_t { Queued, Adjusted, Dropped, Conflict };
    Is is = Is::Queued;
    // For Adjusted.
    PageOp op;
    // Run once the section took the adjusted operation: the change sets then count it.
    std::function<void()> taken;
};

Verdict as_queued() {
    return {Verdict::Is::Queued, {}, {}};
}
Verdict dropped() {
    return {Verdict::Is::Dropped, {}, {}};
}
Verdict conflict() {
    return {Verdict::Is::Conflict, {}, {}};
}
Verdict adjusted(PageOp op, std::function<void()> taken = {}) {
    return {Verdict::Is::Adjusted, std::move(op), std::move(taken)};
}
Verdict when(bool holds) {
    return holds ? as_queued() : conflict();
}

const Node* node_in(const Index& index, const ExGuid& id) {
    const auto at = index.nodes.find(id);
    return at == index.nodes.end() ? nullptr : &at->second;
}

// The children of `parent` in `index`; the page objects for the nil identity.
const std::vector<ExGuid>* siblings(const Index& index, const ExGuid& parent) {
    if (parent.is_zero()) return &index.order;
    const Node* above = node_in(index, parent);
    return above == nullptr ? nullptr : &above->children;
}

// The element is among both lists and every sibling in both stands on the same side of it.
bool same_side(const std::vector<ExGuid>& before, const std::vector<ExGuid>& after,
               const ExGuid& id) {
    const auto at_before = std::ranges::find(before, id);
    const auto at_after = std::ranges::find(after, id);
    if (at_before == before.end() || at_after == after.end()) return false;
    // Only siblings present in both lists are compared, so additions and removals by the other
    // side do not count as a move. From A, B, C to B, A, C, element C keeps its place, while for B
    // the sibling A has changed sides and the answer is false.
    for (auto each = before.begin(); each != before.end(); ++each) {
        if (*each == id) continue;
        const auto other = std::ranges::find(after, *each);
        if (other == after.end()) continue;
        if ((each < at_before) != (other < at_after)) return false;
    }
    return true;
}

// The note tags of an element, for the kinds that hold them.
std::optional<std::vector<onestore::document::Tag>> tags_of(const Node& node) {
    // Kinds without tags give no value, and two such answers compare equal in the Tags rule; a
    // kind with an empty tag list gives an empty vector, which is a different answer.
    const Own& own = node.own;
    if (const auto* p = own.get_if<Own::Paragraph>()) return p->tags.vector();
    if (const auto* t = own.get_if<Own::Text>()) return t->value.tags.vector();
    if (const auto* t = own.get_if<Own::Table>()) return t->value.tags;
    if (const auto* i = own.get_if<Own::Image>()) return i->value.tags.vector();
    if (const auto* a = own.get_if<Own::Attachment>()) return a->value.tags.vector();
    return std::nullopt;
}

bool near(const std::optional<float>& held, float wanted) {
    // An unset number is near nothing. The tolerance is absolute: 72.0005 counts as 72, while
    // 72.01 does not.
    return held && std::fabs(*held - wanted) <= 0.001F;
}

// Whether `values` already are what `edit` sets.
bool holds(const OutlineValues& values, const onestore::outline::OutlineEdit& edit) {
    using onestore::outline::OutlineEdit;
    // The slots are shared between kinds: `numbers[0]` is x for a position and the points for a
    // width, `flags[0]` belongs to a width and `flags[1]` to the collapsed state. `values` must
    // therefore have been read for the same kind as `edit`.
    if (const auto* position = std::get_if<OutlineEdit::Position>(&edit.value)) {
        return near(values.numbers[0], position->x) && near(values.numbers[1], position->y);
    }
    if (const auto* width = std::get_if<OutlineEdit::Width>(&edit.value)) {
        return near(values.numbers[0], width->points) && values.flags[0] == width->user_set;
    }
    return values.flags[1] == std::get<OutlineEdit::Collapsed>(edit.value).value;
}

// A text range carried into the other side's text, or a conflict.
template <class T>
Verdict mapped(Diff& diff, const T& op, std::function<void(Changes&)> after = {}) {
    const auto outcome = diff.region(op.text);
    if (outcome.kind == Kind::Unmergeable) return conflict();
    if (outcome.kind == Kind::Unchanged) return as_queued();
    Changes* changes = outcome.changes;
    const auto range = changes->map(op.range.start, op.range.end);
    if (!range) return conflict();
    T moved = op;
    moved.range = {range->first, range->second};
    std::function<void()> taken;
    // The pointer may be captured because the change set sits in a `std::map`, whose entries do
    // not move when others are added. The caller runs this only after the section took the
    // operation.
    if (after) taken = [changes, after] { after(*changes); };
    return adjusted(PageOp{std::move(moved)}, std::move(taken));
}

Verdict judge_table(const Diff& diff, const PageOp::Table& op) {
    const auto& edit = op.edit.value;
    // Deleting a row takes its cells along, so the row must be the same down to its content; other
    // rows may differ.
    if (const auto* row = std::get_if<TableEdit::DeleteRow>(&edit)) {
        return when(diff.kept(op.table) && diff.untouched(row->row));
    }
    if (std::holds_alternative<TableEdit::DeleteColumn>(edit))
        return when(diff.untouched(op.table));
    // A cell edit needs only the cell's own properties unchanged; text typed into it by the other
    // side does not matter.
    if (const auto* cell = std::get_if<TableEdit::Cell>(&edit)) {
        return when(diff.kept(cell->cell) && diff.new_has(cell->cell));
    }
    return when(diff.kept(op.table) && diff.new_has(op.table));
}

// The rule of the operation's kind, for a page with a difference.
Verdict judge(Diff& diff, const PageOp& op) {
    // For operations that set an element's own properties: changes to its parent or children do
    // not stand in the way, a changed property or a removal does.
    const auto target = [&](const ExGuid& id) { return when(diff.kept(id) && diff.new_has(id)); };
    const auto& value = op.value;
    if (const auto* text = std::get_if<PageOp::Text>(&value)) {
        // Later queued operations count this one's change in length: the other side's ranges
        // after it move with it.
        const std::int64_t delta =
            static_cast<std::int64_t>(onestore::page::text::utf16_length(text->with)) -
            (static_cast<std::int64_t>(text->range.end) - text->range.start);
        const std::uint32_t end = text->range.end;
        return mapped(diff, *text, [delta, end](Changes& changes) {
            for (Region& region : changes.regions) {
                // A region starting at or past the end of the replaced range shifts, one before it
                // stays. Replacing 4 to 10 with two UTF-16 units gives a delta of 2 - 6 = -4, so a
                // region at 12 to 15 becomes 8 to 11.
                if (region.start < end) continue;
                region.start = static_cast<std::uint32_t>(region.start + delta);
                region.end = static_cast<std::uint32_t>(region.end + delta);
            }
        });
    }
    if (const auto* format = std::get_if<PageOp::Format>(&value)) return mapped(diff, *format);
    // Links, equations and dates are not carried into a changed text; one change anywhere in the
    // text is a conflict.
    if (const auto* link = std::get_if<PageOp::Link>(&value)) {
        return when(diff.region(link->text).kind == Kind::Unchanged);
    }
    if (const auto* equation = std::get_if<PageOp::Equation>(&value)) {
        return when(diff.region(equation->text).kind == Kind::Unchanged);
    }
    if (const auto* date = std::get_if<PageOp::Date>(&value)) {
        return when(std::ranges::all_of(date->fields, [&](const auto& field) {
            return diff.region(field.first).kind == Kind::Unchanged;
        }));
    }
    // The difference has no say over these; the section may still refuse one, and `page_op` then
    // records the conflict.
    if (std::holds_alternative<PageOp::Color>(value) ||
        std::holds_alternative<PageOp::RuleLines>(value) ||
        std::holds_alternative<PageOp::Insert>(value) ||
        std::holds_alternative<PageOp::Add>(value)) {
        return as_queued();
    }
    if (const auto* split = std::get_if<PageOp::Split>(&value)) {
        // A text that is not in `old`, such as one an earlier queued operation made, has no shape
        // to compare, so `region` alone decides.
        if (const Node* text = node_in(diff.old, split->text)) {
            if (!diff.splits_alike(text->parent)) return conflict();
        }
        const auto outcome = diff.region(split->text);
        if (outcome.kind == Kind::Unmergeable) return conflict();
        if (outcome.kind == Kind::Unchanged) return as_queued();
        Changes* changes = outcome.changes;
        // The split point travels as the one-unit range that starts at it: 7 goes in as 7 to 8,
        // and if that maps to 9 to 10 the split moves to 9.
        const auto range = changes->map(split->at, split->at + 1);
        if (!range) return conflict();
        PageOp::Split moved = *split;
        moved.at = range->first;
        return adjusted(PageOp{std::move(moved)},
                        [&diff, changes, at = split->at, right = split->right] {
                            // The change set is cut at the queued offset, not the moved one,
                            // because its regions are in the queued edits' coordinates. What falls
                            // right of the cut is stored for the new text, so that later
                            // operations on it can be mapped; an empty rest is not stored, so it
                            // does not stand in the way of a later join.
                            Changes rest = changes->split(at);
                            if (!rest.regions.empty()) {
                                diff.changes.insert_or_assign(right, std::move(rest));
                            }
                        });
    }
    if (const auto* join = std::get_if<PageOp::Join>(&value)) {
        // The joined paragraph must be as the local side saw it, with no change set of its own
        // (the other side's, or one a local split left) that the join would lose.
        bool ok = diff.untouched(join->right) && Diff::unmapped(diff.changes, join->right);
        // Change sets are kept by text identity, so the paragraph's content object is looked up as
        // well.
        if (const auto held = Diff::holder_text(diff.old.nodes, join->right)) {
            ok = ok && Diff::unmapped(diff.changes, *held);
        }
        // The left side may have changed, as long as it can still be merged as text.
        ok = ok && diff.region(join->left).kind != Kind::Unmergeable;
        if (const auto held = Diff::holder_text(diff.old.nodes, join->left)) {
            ok = ok && diff.region(*held).kind != Kind::Unmergeable;
        }
        return when(ok);
    }
    if (const auto* move = std::get_if<PageOp::Move>(&value)) {
        const Node* before = node_in(diff.old, move->object);
        if (before == nullptr) return as_queued();
        const Node* after = node_in(diff.new_, move->object);
        if (after != nullptr && after->parent == before->parent) {
            const auto* old_list = siblings(diff.old, before->parent);
            const auto* new_list = siblings(diff.new_, after->parent);
            if (old_list != nullptr && new_list != nullptr &&
                same_side(*old_list, *new_list, move->object)) {
                return as_queued();
            }
        }
        // The other side moved it: fine only where this move puts it anyway.
        return when(diff.placed_at(move->object, move->parent, move->before));
    }
    if (const auto* deletion = std::get_if<PageOp::Delete>(&value)) {
        if (diff.old.nodes.contains(deletion->object) &&
            !diff.new_.nodes.contains(deletion->object)) {
            return dropped();
        }
        // An element the other side changed anywhere inside is not deleted with its changes; the
        // deletion becomes a conflict.
        return when(diff.untouched(deletion->object));
    }
    if (const auto* level = std::get_if<PageOp::Level>(&value)) {
        if (!diff.old.nodes.contains(level->paragraph)) return as_queued();
        // Parent and level are compared together: a level set on a paragraph that now hangs
        // elsewhere is a conflict even if the number is the same.
        const auto before = Diff::placement(diff.old.nodes, level->paragraph);
        const auto after = Diff::placement(diff.new_.nodes, level->paragraph);
        return when(before && after && *before == *after);
    }
    if (const auto* outline = std::get_if<PageOp::Outline>(&value)) {
        if (!diff.old.nodes.contains(outline->object)) return as_queued();
        // Only the values this kind of edit sets are compared, so a moved outline does not stop a
        // width change. If the width was 180 and still is, a queued 200 goes in; if the other side
        // made it 200 as well, the edit is dropped; at 250 it conflicts.
        const auto before = Diff::outline_values(diff.old.nodes, outline->object, outline->edit);
        const auto after = Diff::outline_values(diff.new_.nodes, outline->object, outline->edit);
        if (!before || !after) return conflict();
        if (*before == *after) return as_queued();
        return holds(*after, outline->edit) ? dropped() : conflict();
    }
    if (const auto* restyle = std::get_if<PageOp::Restyle>(&value)) {
        // Restyling a style the other side removed has nothing to act on; a style missing from
        // `old` was not removed by it and passes.
        const bool removed =
            diff.old.styles.contains(restyle->style) && !diff.new_.styles.contains(restyle->style);
        return removed ? dropped() : as_queued();
    }
    if (const auto* tags = std::get_if<PageOp::Tags>(&value)) {
        const Node* before = node_in(diff.old, tags->target);
        if (before == nullptr) return as_queued();
        const Node* after = node_in(diff.new_, tags->target);
        return when(after != nullptr && tags_of(*before) == tags_of(*after));
    }
    if (const auto* table = std::get_if<PageOp::Table>(&value)) return judge_table(diff, *table);
    if (const auto* p = std::get_if<PageOp::Paragraph>(&value)) return target(p->paragraph);
    if (const auto* p = std::get_if<PageOp::Style>(&value)) return target(p->paragraph);
    if (const auto* p = std::get_if<PageOp::Unstyle>(&value)) return target(p->paragraph);
    if (const auto* p = std::get_if<PageOp::Media>(&value)) return target(p->paragraph);
    if (const auto* p = std::get_if<PageOp::List>(&value)) return target(p->paragraph);
    if (const auto* p = std::get_if<PageOp::Picture>(&value)) return target(p->picture);
    if (const auto* p = std::get_if<PageOp::Attachment>(&value)) return target(p->attachment);
    if (const auto* p = std::get_if<PageOp::Strokes>(&value)) return target(p->ink);
    // A kind without a rule above does not go in unjudged; it conflicts.
    return conflict();
}

// The page a creation, import or conflict copy makes.
std::optional<ExGuid> made_page(const SectionOp& op) {
    // The identity is derived from the creation's GUID, so it is known whether or not the section
    // takes the operation; `apply_one` and `section_op` rely on this.
    if (const auto* create = std::get_if<SectionOp::Create>(&op.value)) {
        return ExGuid{create->creation.guid, 1};
    }
    if (const auto* import = std::get_if<SectionOp::Import>(&op.value)) {
        return ExGuid{import->creation.guid, 1};
    }
    if (const auto* copy = std::get_if<SectionOp::Conflict>(&op.value)) {
        return ExGuid{copy->creation.guid, 1};
    }
    return std::nullopt;
}

class Rebase {
  public:
    // The sections and `skipped` are held by reference and must outlive the object; operations are
    // applied to `new_base` alone.
    Rebase(Section& old_base, const Section& snapshot, Section& new_base, Replay replay,
           const std::set<ExGuid>& skipped)
        : old_base_(old_base),
          snapshot_(snapshot),
          new_base_(new_base),
          replay_(std::move(replay)),
          skipped_(skipped) {
        merged_.moved = replay_.moved;
    }

    [[nodiscard]] std::expected<void, Error> edit(const Queued& queued) {
        if (queued.edit.ops.empty()) return {};
        // Per-edit state is reset here; `author_` points into `queued` and must not be used once
        // this call is over.
        author_ = &queued.author;
        at_ = queued.edit.at;
        changed_ = false;
        replayed_.clear();
        for (const Op& op : queued.edit.ops) {
            std::expected<void, Error> done;
            if (const auto* page = std::get_if<Op::Page>(&op.value)) {
                done = page_op(*page);
            } else {
                done = section_op(std::get<Op::Section>(op.value).op);
            }
            if (!done) return done;
        }
        // Only an edit that did not go in exactly as queued is reported, with an empty list if
        // nothing of it remained.
        if (changed_) merged_.edits.emplace_back(queued.key, Edit{at_, std::move(replayed_)});
        replayed_.clear();
        return {};
    }

    Merged take() { return std::move(merged_); }

  private:
    // The page's difference, computed at the first operation that reaches it: null when the
    // other side left the page as it was. Read from the snapshot, never from `new_base`, which
    // by then may hold the local side's own edits of the page (a restored version).
    [[nodiscard]] std::expected<Diff*, Error> diff_of(const ExGuid& page) {
        if (auto found = replay_.diffs.find(page); found != replay_.diffs.end()) {
            return found->second ? &*found->second : nullptr;
        }
        std::optional<Diff> entry;
        const auto before = replay_.base_revisions.find(page);
        const auto after = replay_.new_revisions.find(page);
        // A page absent from either revision map gets no difference, and its operations are then
        // not judged by the rules.
        if (before != replay_.base_revisions.end() && after != replay_.new_revisions.end()) {
            auto old_page = old_base_.page(page);
            if (!old_page) return std::unexpected(Error::document(old_page.error()));
            auto new_page = snapshot_.page(page);
            if (!new_page) return std::unexpected(Error::document(new_page.error()));
            // Differing revisions are enough; with equal ones the pages' contents are compared as
            // well.
            if (before->second != after->second || !(*old_page == *new_page)) {
                entry = Diff::of(*old_page, *new_page);
            }
        }
        // The returned pointer is to the stored diff, not the local one, so change sets edited for
        // one operation are seen by the next on this page.
        auto& stored = replay_.diffs[page];
        stored = std::move(entry);
        return stored ? &*stored : nullptr;
    }

    void conflict(const ExGuid& page, const std::vector<ExGuid>& objects) {
        // The first conflict on a page fixes the author; later ones only add objects. An empty
        // list still marks the page.
        auto [entry, _] = merged_.conflicts.try_emplace(page, Conflict{*author_, {}});
        entry->second.objects.insert(objects.begin(), objects.end());
        changed_ = true;
    }

    // Writes one operation into `new_base` as an edit of its own: whether the section took it.
    [[nodiscard]] std::expected<bool, Error> apply_one(const Op& op) {
        // One operation per edit keeps a refusal from taking others with it. A refusal returns
        // false and is for the caller to record; any other error ends the rebase.
        const Edit edit{at_, {op}};
        if (auto applied = onestore::op::apply::apply(new_base_, *author_, edit); !applied) {
            if (applied.error().is_refusal()) return false;
            return std::unexpected(Error::document(applied.error().store));
        }
        if (const auto* section = std::get_if<Op::Section>(&op.value)) {
            if (const auto made = made_page(section->op)) replay_.created.insert(*made);
        }
        return true;
    }

    [[nodiscard]] std::expected<void, Error> page_op(const Op::Page& queued) {
        const ExGuid& page = queued.space;
        // Operations on a skipped page are left out without a conflict, so the edit has to be
        // reported as changed.
        if (skipped_.contains(page)) {
            changed_ = true;
            return {};
        }
        const std::vector<ExGuid> objects = touched(queued.op);
        if (const auto entry = merged_.conflicts.find(page); entry != merged_.conflicts.end()) {
            // Conflicts spread: if A is in conflict, a join of A and B adds B, and a later edit of
            // B alone conflicts too. An operation that touches no object, such as Color, never
            // matches here.
            const bool shared = std::ranges::any_of(
                objects, [&](const ExGuid& id) { return entry->second.objects.contains(id); });
            if (shared) {
                conflict(page, objects);
                return {};
            }
        }
        // After a restored version that did not go in, the local side's page is not the one
        // its later edits can be judged on.
        if (unjudged_.contains(page) || !replay_.listed(page)) {
            conflict(page, objects);
            return {};
        }
        auto diff = diff_of(page);
        if (!diff) return std::unexpected(std::move(diff.error()));
        Verdict verdict = *diff == nullptr ? as_queued() : judge(**diff, queued.op);
        switch (verdict.is) {
            case Verdict::Is::Dropped:
                changed_ = true;
                return {};
            case Verdict::Is::Conflict:
                conflict(page, objects);
                return {};
            case Verdict::Is::Queued:
                verdict.op = queued.op;
                break;
            case Verdict::Is::Adjusted:
                break;
        }
        Op op{Op::Page{page, verdict.op}};
        auto accepted = apply_one(op);
        if (!accepted) return std::unexpected(std::move(accepted.error()));
        if (!*accepted) {
            conflict(page, objects);
            return {};
        }
        // Runs only after the section took the operation; counting a refused one would shift the
        // regions for text that never changed.
        if (verdict.taken) verdict.taken();
        if (!(verdict.op == queued.op)) changed_ = true;
        replayed_.push_back(std::move(op));
        return {};
    }

    [[nodiscard]] std::expected<void, Error> section_op(const SectionOp& queued) {
        replay_.record(queued);
        auto formed = replay_.form(queued, old_base_, snapshot_, new_base_);
        if (!formed) return std::unexpected(std::move(formed.error()));
        for (const ExGuid& page : formed->unformed) conflict(page, {});
        const auto* restore = std::get_if<SectionOp::RestoreVersion>(&queued.value);
        // A restore that does not go in as queued leaves the local page to be kept whole.
        const auto restore_lost = [&] {
            conflict(restore->page, {});
            unjudged_.insert(restore->page);
            return std::expected<void, Error>{};
        };
        if (!formed->op) {
            changed_ = true;
            if (restore != nullptr) return restore_lost();
            return {};
        }
        // A restore is applied only if the page was not changed elsewhere; otherwise later
        // operations on that page conflict as well.
        if (restore != nullptr &&
            !replay_.unchanged_elsewhere(restore->page, old_base_, snapshot_)) {
            return restore_lost();
        }
        Op op{Op::Section{*formed->op}};
        auto accepted = apply_one(op);
        if (!accepted) return std::unexpected(std::move(accepted.error()));
        if (!*accepted) {
            changed_ = true;
            if (restore != nullptr) return restore_lost();
            // A page made whole by one operation is not lost with it: its local side is kept.
            if (const auto made = made_page(*formed->op)) {
                std::vector<ExGuid> objects;
                if (const auto* copy = std::get_if<SectionOp::Conflict>(&formed->op->value)) {
                    objects = copy->objects;
                }
                conflict(*made, objects);
            }
            return {};
        }
        if (!(*formed->op == queued)) changed_ = true;
        replayed_.push_back(std::move(op));
        return {};
    }

    Section& old_base_;
    const Section& snapshot_;
    Section& new_base_;
    Replay replay_;
    const std::set<ExGuid>& skipped_;
    Merged merged_;
    // Pages whose restore was lost; `page_op` turns later operations on them into conflicts.
    std::set<ExGuid> unjudged_;
    // The edit being replayed.
    const std::string* author_ = nullptr;
    std::uint64_t at_ = 0;
    bool changed_ = false;
    std::vector<Op> replayed_;
};

}  // namespace

// The objects a conflict over the operation is recorded for, also used to find operations that
// meet an earlier conflict. An empty list stands for an operation that names no object.
std::vector<ExGuid> touched(const PageOp& op) {
    const auto& value = op.value;
    if (const auto* date = std::get_if<PageOp::Date>(&value)) {
        std::vector<ExGuid> out;
        for (const auto& field : date->fields) out.push_back(field.first);
        return out;
    }
    if (std::holds_alternative<PageOp::Color>(value) ||
        std::holds_alternative<PageOp::RuleLines>(value) ||
        std::holds_alternative<PageOp::Restyle>(value)) {
        return {};
    }
    if (const auto* join = std::get_if<PageOp::Join>(&value)) return {join->left, join->right};
    if (const auto* add = std::get_if<PageOp::Add>(&value)) {
        return {std::visit([](const auto& object) { return object.id; }, add->object.value)};
    }
    if (const auto* table = std::get_if<PageOp::Table>(&value)) {
        // A conflict over one row or cell names just that, so operations on other cells can still
        // go in; the remaining table edits name the table.
        if (const auto* row = std::get_if<TableEdit::DeleteRow>(&table->edit.value)) {
            return {row->row};
        }
        if (const auto* cell = std::get_if<TableEdit::Cell>(&table->edit.value)) {
            return {cell->cell};
        }
        return {table->table};
    }
    return {std::visit(
        [](const auto& each) -> ExGuid {
            // The first matching field name wins, so the order of the tests matters: a move has
            // both `object` and `parent` and yields the object, a split yields its `text` and not
            // `right`.
            if constexpr (requires {
                              { each.text } -> std::convertible_to<ExGuid>;
                          }) {
                return each.text;
            } else if constexpr (requires {
                                     { each.object } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.object;
            } else if constexpr (requires {
                                     { each.container } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.container;
            } else if constexpr (requires {
                                     { each.paragraph } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.paragraph;
            } else if constexpr (requires {
                                     { each.target } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.target;
            } else if constexpr (requires {
                                     { each.picture } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.picture;
            } else if constexpr (requires {
                                     { each.attachment } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.attachment;
            } else if constexpr (requires {
                                     { each.ink } -> std::convertible_to<ExGuid>;
                                 }) {
                return each.ink;
            } else {
                // The kinds without such a field are answered above.
                return ExGuid{};
            }
        },
        value)};
}

std::expected<Merged, Error> rebase(Section& old_base, const Section& snapshot, Section& new_base,
                                    std::span<const Queued> edits,
                                    const std::set<ExGuid>& skipped) {
    // Started before any queued operation goes in, so it sees `new_base` without the local side's
    // edits.
    auto replay = Replay::start(old_base, new_base);
    if (!replay) return std::unexpected(std::move(replay.error()));
    Rebase run(old_base, snapshot, new_base, std::move(*replay), skipped);
    for (const Queued& queued : edits) {
        // The first store error ends the run; operations already applied stay in `new_base`.
        if (auto done = run.edit(queued); !done) return std::unexpected(std::move(done.error()));
    }
    return run.take();
}

}  // namespace notebook::merge

/*
 * Fits queued section operations, such as creating, moving or deleting pages, to a section that
 * changed elsewhere. `start` takes the page orders, the revisions and the other side's moves from
 * both versions, and everything later is judged against these. For each operation, `form` reads
 * the new section as it stands at that moment and returns the operation to write instead of
 * writing it. `record` carries an operation into `working_order`, the page order as the local side
 * saw it, and `anchor` translates positions from that order into the new one. The calls must
 * therefore follow the queue's order, or later anchors are looked up in the wrong arrangement.
 */
#include "notebook/merge/replay.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "notebook/merge/conflict.hpp"

namespace notebook::merge {

namespace {

using onestore::op::SectionOp;
using onestore::pages::PageCreation;
using onestore::pages::PageEdit;
using onestore::pages::PagePosition;
using onestore::section::Section;

bool in(const Order& order, const ExGuid& page) {
    return std::ranges::any_of(order, [&](const OrderEntry& entry) { return entry.page == page; });
}

// Gives `end()` for a page that is not listed, so a caller must test the result before using it as
// an entry.
Order::iterator find(Order& order, const ExGuid& page) {
    return std::ranges::find_if(order, [&](const OrderEntry& entry) { return entry.page == page; });
}

// Inserts `entry` before the first entry of `anchor`, or appends it without one.
void place(Order& order, OrderEntry entry, const std::optional<ExGuid>& anchor) {
    // An anchor that is not in the order also yields `end()`, so the entry is appended in that
    // case too.
    const auto at = anchor ? find(order, *anchor) : order.end();
    order.insert(at, entry);
}

// What the new version holds at this moment, read before each section operation is formed.
struct Readings {
    // The spaces of the conflict copies themselves, not of the pages they belong to.
    std::set<ExGuid> conflict_pages;
    Order order;
    SeriesMap series;
};

[[nodiscard]] std::expected<Readings, Error> read(Section& section) {
    Readings out;
    auto conflicts = section.conflicts();
    if (!conflicts) return std::unexpected(Error::document(conflicts.error()));
    for (const auto& [page, list] : *conflicts) {
        for (const auto& conflict : list) out.conflict_pages.insert(conflict.space);
    }
    // Qualified because the variable being declared is already in scope in its own initializer and
    // hides the function.
    auto order = merge::order(section);
    if (!order) return std::unexpected(std::move(order.error()));
    out.order = std::move(*order);
    auto series = section.series();
    if (!series) return std::unexpected(Error::document(series.error()));
    out.series = std::move(*series);
    return out;
}

}  // namespace

// Must run before the first operation is written into `new_base`. The order, revisions and moves
// read here stand for the other side's work, and replayed local edits would otherwise be counted
// as its changes.
std::expected<Replay, Error> Replay::start(Section& old_base, Section& new_base) {
    Replay replay;
    replay.base_revisions = old_base.revisions();
    replay.new_revisions = new_base.revisions();
    auto base_order = order(old_base);
    if (!base_order) return std::unexpected(std::move(base_order.error()));
    replay.base_order = std::move(*base_order);
    auto new_order = order(new_base);
    if (!new_order) return std::unexpected(std::move(new_order.error()));
    replay.new_order = std::move(*new_order);
    // The queued edits were made on the old version, so the local view starts from its order and
    // not from the new one.
    replay.working_order = replay.base_order;
    auto moved = merge::moved(old_base, new_base);
    if (!moved) return std::unexpected(std::move(moved.error()));
    replay.moved = std::move(*moved);
    return replay;
}

// Goes by the order taken in `start`, not the current one, plus the pages the replay created.
bool Replay::listed(const ExGuid& page) const {
    return created.contains(page) || in(new_order, page);
}

// Walks the local order from `position` towards the end and takes the first page that can still
// serve as an anchor in `order`. With a local order of A, B, C, D and a position before B, if the
// other side removed B and moved C, the result is D. No result means the end of the section, which
// is also the answer when `position` is not in the local order.
std::optional<ExGuid> Replay::anchor(const Order& order, const ExGuid& page,
                                     const std::optional<ExGuid>& position) const {
    if (!position || working_order.empty()) return std::nullopt;
    const auto from = std::ranges::find_if(
        working_order, [&](const OrderEntry& entry) { return entry.page == *position; });
    for (auto at = from; at != working_order.end(); ++at) {
        // A page cannot stand before itself, and a page the other side moved no longer marks the
        // place the local side meant.
        if (at->page == page || moved.contains(at->page)) continue;
        if (in(order, at->page)) return at->page;
    }
    return std::nullopt;
}

void Replay::record(const SectionOp& op) {
    const auto created_page = [&](const PageCreation& creation) {
        const auto anchored = creation.before && in(working_order, *creation.before);
        // The page's identity is the creation's guid paired with 1, the same as `form` builds, so
        // later operations find the entry.
        place(working_order, {ExGuid{creation.guid, 1}, 1},
              anchored ? creation.before : std::nullopt);
    };
    if (const auto* create = std::get_if<SectionOp::Create>(&op.value)) {
        created_page(create->creation);
    } else if (const auto* import = std::get_if<SectionOp::Import>(&op.value)) {
        created_page(import->creation);
    } else if (const auto* pages = std::get_if<SectionOp::Pages>(&op.value)) {
        for (const PageEdit& edit : pages->edits) {
            auto at = find(working_order, edit.space);
            if (at == working_order.end()) continue;
            at->level = edit.level;
            const auto* before = std::get_if<PagePosition::Before>(&edit.position.value);
            // Keep changes the level only.
            if (before == nullptr) continue;
            // Copied first because erasing ends the iterator's validity, and erased before placing
            // so that the page is never listed twice. Moving C before A in A, B, C goes through A,
            // B to C, A, B.
            const OrderEntry entry = *at;
            working_order.erase(at);
            place(working_order, entry, before->anchor);
        }
    } else if (const auto* deleted = std::get_if<SectionOp::Delete>(&op.value)) {
        std::erase_if(working_order, [&](const OrderEntry& entry) {
            return std::ranges::find(deleted->pages, entry.page) != deleted->pages.end();
        });
    }
}

// Compares revisions first and page contents only when those agree. A page without a revision on
// either side is still compared by content.
bool Replay::unchanged_elsewhere(const ExGuid& page, const Section& old_base,
                                 const Section& snapshot) const {
    const auto before = base_revisions.find(page);
    const auto after = new_revisions.find(page);
    // A revision on one side only counts as a change. Past this test both iterators are valid or
    // neither is, which the next line relies on when it dereferences `after`.
    if ((before == base_revisions.end()) != (after == new_revisions.end())) return false;
    if (before != base_revisions.end() && before->second != after->second) return false;
    auto old_page = old_base.page(page);
    // A page that cannot be read counts as changed, so a deletion is withheld rather than made on
    // a guess.
    if (!old_page) return false;
    auto new_page = snapshot.page(page);
    return new_page && *old_page == *new_page;
}

// An empty `op` with nothing in `unformed` means the operation is dropped. Pages in `unformed`
// could not be given a valid form, and a `Pages` operation can return both a reduced `op` and such
// pages.
std::expected<Formed, Error> Replay::form(const SectionOp& op, Section& old_base,
                                          const Section& snapshot, Section& new_base) const {
    auto readings = read(new_base);
    if (!readings) return std::unexpected(std::move(readings.error()));
    const Order& current = readings->order;

    // A creation placed where the local side put it, on a series start of the new version. One
    // that no longer validates leaves its page to be kept as a conflict.
    const auto reform = [&](const PageCreation& queued) -> std::optional<PageCreation> {
        const ExGuid page{queued.guid, 1};
        PageCreation creation = queued;
        creation.before =
            starting(current, &readings->series, anchor(current, page, queued.before));
        // Validated after the anchor is replaced, since the check has to cover the creation as it
        // will be written.
        if (!creation.validate()) return std::nullopt;
        return creation;
    };

    Formed formed;
    if (const auto* create = std::get_if<SectionOp::Create>(&op.value)) {
        if (auto creation = reform(create->creation)) {
            formed.op = SectionOp{SectionOp::Create{std::move(*creation)}};
        } else {
            formed.unformed.push_back(ExGuid{create->creation.guid, 1});
        }
    } else if (const auto* import = std::get_if<SectionOp::Import>(&op.value)) {
        if (auto creation = reform(import->creation)) {
            formed.op = SectionOp{SectionOp::Import{std::move(*creation), import->page}};
        } else {
            formed.unformed.push_back(ExGuid{import->creation.guid, 1});
        }
    } else if (const auto* conflict = std::get_if<SectionOp::Conflict>(&op.value)) {
        // A copy whose page is gone becomes an ordinary page.
        formed.op = listed(conflict->of)
                        ? op
                        : SectionOp{SectionOp::Import{conflict->creation, conflict->page}};
    } else if (const auto* pages = std::get_if<SectionOp::Pages>(&op.value)) {
        SectionOp::Pages kept;
        for (const PageEdit& edit : pages->edits) {
            // A page the other side moved stays where it put it.
            if (moved.contains(edit.space) || !in(current, edit.space)) continue;
            if (std::holds_alternative<PagePosition::Keep>(edit.position.value)) {
                // Only the level changes here, so there is no anchor to translate.
                kept.edits.push_back(edit);
                continue;
            }
            const auto& before = std::get<PagePosition::Before>(edit.position.value);
            const auto found = anchor(current, edit.space, before.anchor);
            // Levels run from 1 to 3, so an edit with level 0 or 4 fails. A failing edit puts only
            // its own page in `unformed`, and the loop goes on with the rest.
            const bool valid_page = edit.level >= 1 && edit.level <= 3 &&
                                    edit.guid != onestore::revisions::Guid{} &&
                                    edit.space.guid != onestore::revisions::Guid{};
            const bool valid_anchor =
                !found || (found->guid != onestore::revisions::Guid{} && *found != edit.space);
            if (!valid_page || !valid_anchor) {
                formed.unformed.push_back(edit.space);
                continue;
            }
            PageEdit moved_edit = edit;
            moved_edit.position = PagePosition{PagePosition::Before{found}};
            kept.edits.push_back(std::move(moved_edit));
        }
        // `op` stays empty when no edit is left, so no operation without edits is handed on.
        if (!kept.edits.empty()) formed.op = SectionOp{std::move(kept)};
    } else if (const auto* deleted = std::get_if<SectionOp::Delete>(&op.value)) {
        // A page the other side changed is not deleted: its changes would go with it. The local
        // side's own edits of the page, already replayed into `new_base`, are no change of the
        // other side's, so the page is judged in the snapshot; and a page the replay made is the
        // local side's to delete.
        SectionOp::Delete kept;
        for (const ExGuid& page : deleted->pages) {
            // The tests short-circuit, so contents are compared only for pages that are neither
            // created by the replay nor conflict copies. For a deletion of A, B and C where the
            // other side left A alone, edited B and removed C, only A is kept.
            const bool keep =
                created.contains(page) || readings->conflict_pages.contains(page) ||
                (in(new_order, page) && unchanged_elsewhere(page, old_base, snapshot));
            if (keep) kept.pages.push_back(page);
        }
        if (!kept.pages.empty()) formed.op = SectionOp{std::move(kept)};
    } else if (std::holds_alternative<SectionOp::Color>(op.value)) {
        // Taken as queued, without a comparison with the other side's colour.
        formed.op = op;
    } else if (const auto* restore = std::get_if<SectionOp::RestoreVersion>(&op.value)) {
        if (listed(restore->page)) {
            auto versions = listed_versions(new_base, restore->page);
            if (!versions) return std::unexpected(std::move(versions.error()));
            // The versions come from `new_base`, so one that is already gone there leaves the
            // restore dropped.
            if (std::ranges::find(*versions, restore->version) != versions->end()) formed.op = op;
        }
    } else if (const auto* drop = std::get_if<SectionOp::DeleteVersions>(&op.value)) {
        auto versions = listed_versions(new_base, drop->page);
        if (!versions) return std::unexpected(std::move(versions.error()));
        // Narrowed to the versions that still exist: a request for V1 and V2 where only V1 is left
        // deletes V1 alone.
        SectionOp::DeleteVersions kept{drop->page, {}};
        for (const ExGuid& version : drop->versions) {
            if (std::ranges::find(*versions, version) != versions->end()) {
                kept.versions.push_back(version);
            }
        }
        if (!kept.versions.empty()) formed.op = SectionOp{std::move(kept)};
    }
    return formed;
}

// A page without versions, or one the section does not know, gives an empty list and not an error.
// `form` relies on this to drop version deletions for such pages.
std::expected<std::vector<ExGuid>, Error> listed_versions(Section& section, const ExGuid& page) {
    auto versions = section.versions();
    if (!versions) return std::unexpected(Error::document(versions.error()));
    std::vector<ExGuid> out;
    for (const auto& [listed, list] : *versions) {
        if (listed != page) continue;
        for (const auto& version : list) out.push_back(version.version);
    }
    return out;
}

}  // namespace notebook::merge

/*
 * Carries out the changes that belong to one section and returns, for each, the change that
 * reverses it. Site::change reads the listing once and hands it to the method for the kind of
 * change, which checks that the change still fits, gathers its operations and applies them to the
 * section as one edit. An empty optional means the change no longer fits and no edit was applied.
 * Where a page passes between two places, the copy is written before the original is removed, so a
 * failure between the two leaves it twice rather than nowhere. Changes that touch the recycle bin
 * also replace the library with one built on the reopened notebook.
 */
#include "quillmere/undo/site.hpp"

#include <algorithm>
#include <iostream>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "notebook/session/stored_pages.hpp"
#include "onestore/pages/edit.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/rename/retitled.hpp"

namespace quillmere::undo {

namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::pages::PageEdit;
using onestore::pages::PagePosition;

template <class T>
[[nodiscard]] Result<T> failed(notebook::Error error) {
    return std::unexpected(Error::notebook(std::move(error)));
}

Op section_op(SectionOp::Value value) {
    return Op{Op::Section{SectionOp{std::move(value)}}};
}

Op delete_op(std::vector<ExGuid> pages) {
    return section_op(SectionOp::Delete{std::move(pages)});
}

bool listed(const Listing& listing, const ExGuid& id) {
    return std::any_of(listing.begin(), listing.end(),
                       [&](const auto& entry) { return entry.space == id; });
}

bool among(const std::vector<ExGuid>& ids, const ExGuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The import that brings `page` in as a move, and the id the page gets by it.
[[nodiscard]] Result<std::pair<Op, ExGuid>> import_of(const onestore::page::Page& page,
                                                      std::string_view author) {
    auto op = notebook::session::moved(page, author);
    if (!op) return failed<std::pair<Op, ExGuid>>(std::move(op.error()));
    const auto* import = std::get_if<SectionOp::Import>(&op->value);
    quillmere_invariant(import != nullptr, "notebook::session::moved and copied import");
    // The id follows from the import's own creation guid, so it is known before the import is
    // applied. Callers can therefore place the page by this id later in the same edit.
    const ExGuid id{import->creation.guid, 1};
    return std::pair{section_op(std::move(op->value)), id};
}

// The move of `page` before `anchor` (kept where it lands without one) at `level`.
[[nodiscard]] Result<Op> placed(const ExGuid& page, const std::optional<ExGuid>& anchor,
                                std::uint32_t level) {
    // Keep leaves the page where it is but still sets the level, which is how raise changes a
    // level alone.
    const PagePosition position =
        anchor ? PagePosition{PagePosition::Before{*anchor}} : PagePosition{PagePosition::Keep{}};
    auto edit = PageEdit::move_to(page, position, level);
    if (!edit) return std::unexpected(Error::store(edit.error()));
    return section_op(SectionOp::Pages{{std::move(*edit)}});
}

using Levels = std::vector<std::pair<ExGuid, std::uint32_t>>;

// The page that comes first once `leaving` leave, with its level, when the first page leaves and
// that one is a subpage: it takes level 1, as a section's first page must.
Levels lowered(const Listing& listing, const std::vector<ExGuid>& leaving) {
    // With levels 1, 2, 2 and the first page leaving, the result is the second page with level 2.
    // It is empty when the first page stays, when no page stays, or when the next one to stay has
    // level 1 already.
    if (listing.empty() || !among(leaving, listing.front().space)) return {};
    const auto first = std::find_if(listing.begin(), listing.end(),
                                    [&](const auto& entry) { return !among(leaving, entry.space); });
    if (first == listing.end() || first->level == 1) return {};
    return {{first->space, first->level}};
}

// Gives a page that took level 1 its level back once a page returns directly before it (one of
// `anchors`), while it is still the first page at level 1; one moved or given another level since
// keeps that.
[[nodiscard]] Result<void> raise(const Listing& listing, const Levels& levels,
                                 const std::vector<std::optional<ExGuid>>& anchors, Ops& ops) {
    // The listing is the one from before the returning pages were added. For example, A at level 1
    // leaves and its subpage B drops from 2 to 1; when A comes back anchored on B, B is set to 2
    // again. Callers add these operations after the placements, when B is no longer first.
    for (const auto& [page, level] : levels) {
        const bool first =
            !listing.empty() && listing.front().space == page && listing.front().level == 1;
        const bool before =
            std::find(anchors.begin(), anchors.end(), std::optional<ExGuid>(page)) != anchors.end();
        if (!first || !before) continue;
        auto raised = placed(page, std::nullopt, level);
        if (!raised) return std::unexpected(std::move(raised.error()));
        ops.push_back(std::move(*raised));
    }
    return {};
}

// Cuts white space from both ends by code point, so spaces of several bytes are recognised too.
// For " ab " begin ends at 1 and end at 3, giving "ab". Text of white space alone never moves
// begin or end from their starting values, so begin stays past end and the result is empty.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = ::base::unicode::decode_utf8(text, at);
        // A decoder that does not advance would otherwise keep this loop running forever.
        if (at == start) break;
        if (::base::unicode::is_white_space(c)) continue;
        begin = std::min(begin, start);
        end = at;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

onestore::op::Edit edit_of(Ops ops) {
    return onestore::op::Edit{filetime(), std::move(ops)};
}

}  // namespace

Result<void> Site::apply(Ops ops) const {
    auto applied = replica->apply(author, edit_of(std::move(ops)));
    if (!applied) return failed<void>(std::move(applied.error()));
    return {};
}

// Picks the page to show once the leaving ones are gone: the preferred page if it stays, else the
// first staying page after the first leaving one, else the nearest before it. With A B C D, losing
// B and C shows D, losing C and D shows B. When the section empties and a creation is at hand, a
// new page is added to ops and returned as both shown and created. Callers put the delete into ops
// beforehand, so the new page comes after it.
After Site::after(const Listing& listing, const std::vector<ExGuid>& leaving,
                  const std::optional<ExGuid>& preferred, Ops& ops) const {
    quillmere_invariant(!leaving.empty(), "pages leave");
    if (preferred && !among(leaving, *preferred) && listed(listing, *preferred)) {
        return {*preferred, std::nullopt};
    }
    const auto first = std::find_if(listing.begin(), listing.end(),
                                    [&](const auto& entry) { return among(leaving, entry.space); });
    const auto start = first == listing.end() ? listing.begin() : first;
    const auto stays = [&](const auto& entry) { return !among(leaving, entry.space); };
    if (auto later = std::find_if(start, listing.end(), stays); later != listing.end()) {
        return {later->space, std::nullopt};
    }
    for (auto earlier = start; earlier != listing.begin();) {
        --earlier;
        if (stays(*earlier)) return {earlier->space, std::nullopt};
    }
    if (creation) {
        ops.push_back(section_op(SectionOp::Create{*creation}));
        const ExGuid made{creation->guid, 1};
        return {made, made};
    }
    return {leaving.front(), std::nullopt};
}

// Adds the deletion of the page that was made when the section emptied, but only while it is still
// listed, readable and blank. The returned ids tell the caller which pages go. Callers run this
// after their imports are in ops, so the section has its returning pages before this one is
// deleted.
std::vector<ExGuid> Site::take_added(const notebook::Replica& replica,
                                     const std::optional<ExGuid>& created, const Listing& listing,
                                     Ops& ops) {
    if (!created || !listed(listing, *created)) return {};
    auto page = replica.page(*created);
    if (!page || !notebook::session::blank(*page)) return {};
    ops.push_back(delete_op({*created}));
    return {*created};
}

// The listing is taken before any edit, so each method sees the levels and neighbours as they
// were, which the reverse change is built from. Only a restore uses shown: it becomes the page to
// go back to when the restored pages are taken out again.
Result<std::optional<Applied>> Site::change(Change change, ExGuid shown) {
    auto listing = replica->pages();
    if (!listing) return failed<std::optional<Applied>>(std::move(listing.error()));
    // Only a notebook with a listing has a recycle bin.
    const bool binned = library->session() != nullptr;
    return std::visit(
        [&](auto&& held) -> Result<std::optional<Applied>> {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, Remove>) {
                return remove(*listing, std::move(held), binned);
            } else if constexpr (std::is_same_v<Held, Restore>) {
                return restore(*listing, std::move(held), binned, shown);
            } else if constexpr (std::is_same_v<Held, Arrange>) {
                return arrange(*listing, std::move(held));
            } else if constexpr (std::is_same_v<Held, Retitle>) {
                return retitle(*listing, std::move(held));
            } else if constexpr (std::is_same_v<Held, Send>) {
                return send(*listing, std::move(held));
            } else if constexpr (std::is_same_v<Held, Recall>) {
                return recall(*listing, std::move(held));
            } else {
                // A rename, reorder, recolour, properties or theme change must be handled before
                // it gets here; the return below only gives this branch its type.
                quillmere_invariant(false, "a section's own change is the notebook's");
                return std::optional<Applied>{};
            }
        },
        std::move(change));
}

Result<std::optional<Applied>> Site::remove(const Listing& listing, Remove change, bool binned) {
    // Pages that have left the listing and repeated ids are dropped, and the change goes on with
    // the rest. The ids keep the order of the request, not that of the listing.
    std::vector<ExGuid> ids;
    for (const auto& id : change.pages) {
        if (listed(listing, id) && !among(ids, id)) ids.push_back(id);
    }
    std::vector<onestore::page::Page> pages;
    for (const auto& id : ids) {
        auto page = replica->page(id);
        if (!page) return failed<std::optional<Applied>>(std::move(page.error()));
        pages.push_back(std::move(*page));
    }
    if (ids.empty()) return std::optional<Applied>{};
    // A new page the user has written in is not taken away.
    if (change.added && !std::all_of(pages.begin(), pages.end(), notebook::session::blank)) {
        return std::optional<Applied>{};
    }
    // A page is taken out only when it can be put back: the import that restores it is built
    // now, so a page the store cannot recreate stays where it is. The bin's copy is written
    // through the same import; without a bin the writer is asked on a section of its own.
    if (!change.added) {
        for (const auto& page : pages) {
            auto import = notebook::session::moved(page, author);
            if (!import) return failed<std::optional<Applied>>(std::move(import.error()));
            if (binned) continue;
            if (auto taken = notebook::session::importable(*import, author); !taken) {
                return failed<std::optional<Applied>>(std::move(taken.error()));
            }
        }
    }
    std::vector<Kept> kept;
    // Each page remembers the first later page that stays. When B and C leave A B C D, both
    // remember D; putting back B and then C, each before D, gives A B C D again. This holds
    // because restore follows the order of kept, so neighbours must be requested in listing order.
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const auto at = std::find_if(listing.begin(), listing.end(),
                                     [&](const auto& entry) { return entry.space == ids[k]; });
        quillmere_invariant(at != listing.end(), "listed");
        const auto next = std::find_if(std::next(at), listing.end(),
                                       [&](const auto& entry) { return !among(ids, entry.space); });
        // The page is copied here because pages itself is moved into the recycle bin call further
        // down.
        Kept made{pages[k], std::nullopt, at->level};
        if (next != listing.end()) {
            made.next = next->space;
            made.next_title = next->title;
            // A page that cannot be read now is found by its id alone.
            if (auto read = replica->page(next->space)) made.next_identity = read->identity;
        }
        kept.push_back(std::move(made));
    }
    Levels levels = lowered(listing, ids);
    // The deletion is only prepared here and is applied at the very end, after the recycle bin has
    // its copies.
    Ops ops{delete_op(ids)};
    const After shown = after(listing, ids, change.show, ops);
    // The bin is filled before the section loses anything: an error in any step of this block
    // returns with the pages still in the section. New blank pages skip it.
    if (!change.added && binned) {
        auto refreshed = library->reopen();
        if (!refreshed) return std::unexpected(std::move(refreshed.error()));
        auto recycled =
            notebook::task::complete(refreshed->recycle_pages_async(std::move(pages), author));
        if (!recycled) return failed<std::optional<Applied>>(std::move(recycled.error()));
        library = std::make_shared<library::Library>(
            library::Library::with(*library, std::move(*refreshed)));
        auto written = notebook::task::complete(replica->written_async());
        if (!written) return failed<std::optional<Applied>>(std::move(written.error()));
    }
    RETURN_IF_ERROR(apply(std::move(ops)));
    return Applied{ids,
                   Change{Restore{std::move(kept), shown.created, change.added, std::move(levels)}},
                   shown.show};
}

// Finds the page to put a restored page before. A page that was itself removed and put back has a
// new id, so the old one no longer matches: if B leaves and then C, undoing both brings C back
// first under a new id, and B finds it by title and identity. Without a match the restored page
// stays where the import puts it.
std::optional<ExGuid> Site::anchor_of(const Listing& listing, const Kept& kept) const {
    if (!kept.next) return std::nullopt;
    if (listed(listing, *kept.next)) return kept.next;
    // Taken out too and put back since: a new page with the same title and identity.
    if (!kept.next_identity) return std::nullopt;
    for (const auto& entry : listing) {
        // Comparing titles first means that only pages with the same title have to be read.
        if (entry.title != kept.next_title) continue;
        auto page = replica->page(entry.space);
        if (page && page->identity == kept.next_identity) return entry.space;
    }
    return std::nullopt;
}

Result<std::optional<Applied>> Site::restore(const Listing& listing, Restore change, bool binned,
                                             ExGuid shown) {
    // Pages already back (another device restored them) keep their place.
    const auto back = [&](const Kept& kept) {
        // Without an identity there is nothing to recognise the page by, so it is put back in any
        // case.
        if (!kept.page.identity) return false;
        return std::any_of(listing.begin(), listing.end(), [&](const auto& entry) {
            if (entry.title != kept.page.title) return false;
            auto page = replica->page(entry.space);
            return page && page->identity == kept.page.identity;
        });
    };
    // These pointers refer into change.kept, which must stay untouched until the loop below has
    // built the operations.
    std::vector<const Kept*> restoring;
    for (const auto& kept : change.kept) {
        if (!back(kept)) restoring.push_back(&kept);
    }
    // Only when every page is back already is there nothing to do; otherwise the missing ones are
    // restored alone.
    if (restoring.empty()) return std::optional<Applied>{};

    Ops ops;
    std::vector<ExGuid> ids;
    std::vector<onestore::revisions::Guid> identities;
    std::vector<std::optional<ExGuid>> anchors;
    for (const Kept* kept : restoring) {
        auto import = import_of(kept->page, author);
        if (!import) return std::unexpected(std::move(import.error()));
        const ExGuid id = import->second;
        // The import has to come before the placement, which names the page that the import
        // creates.
        ops.push_back(std::move(import->first));
        const auto anchor = anchor_of(listing, *kept);
        auto move = placed(id, anchor, kept->level);
        if (!move) return std::unexpected(std::move(move.error()));
        ops.push_back(std::move(*move));
        ids.push_back(id);
        // The recycle bin finds its copies by identity, as the pages now have new ids.
        if (kept->page.identity) identities.push_back(*kept->page.identity);
        anchors.push_back(anchor);
    }
    if (auto raised = raise(listing, change.levels, anchors, ops); !raised) {
        return std::unexpected(std::move(raised.error()));
    }
    auto gone = take_added(*replica, change.created, listing, ops);
    RETURN_IF_ERROR(apply(std::move(ops)));
    // The reverse of the order in remove: the pages are in the section before their copies leave
    // the bin, so a failure here costs no page. It is still returned as an error, although the
    // edit above has been applied.
    if (!change.added && binned) {
        auto refreshed = library->reopen();
        if (!refreshed) return std::unexpected(std::move(refreshed.error()));
        auto taken =
            notebook::task::complete(refreshed->unrecycle_pages_async(std::move(identities)));
        if (!taken) return failed<std::optional<Applied>>(std::move(taken.error()));
        library = std::make_shared<library::Library>(
            library::Library::with(*library, std::move(*refreshed)));
    }
    // Taken before ids is moved into the reverse change on the next line.
    const ExGuid first = ids.front();
    return Applied{std::move(gone), Change{Remove{std::move(ids), shown, change.added}}, first};
}

// Reorders pages and sets their levels. The session works out which edits lead from the present
// listing to the wanted order, and no edits means that nothing changes.
Result<std::optional<Applied>> Site::arrange(const Listing& listing, Arrange change) {
    auto edits = notebook::session::arrange(listing, change.order, change.moved);
    if (!edits) return failed<std::optional<Applied>>(std::move(edits.error()));
    if (edits->empty()) return std::optional<Applied>{};
    // Read now, since the edits are moved into the operation on the next line.
    const ExGuid show = edits->front().space;
    RETURN_IF_ERROR(apply({section_op(SectionOp::Pages{std::move(*edits)})}));
    Arrange undo{{}, std::move(change.moved)};
    // The listing predates the edit, so it holds the full former order with its levels, and the
    // same moved pages lead back to it.
    for (const auto& entry : listing) undo.order.emplace_back(entry.space, entry.level);
    return Applied{{}, Change{std::move(undo)}, show};
}

// Sets a title only while the page still bears the one the change expects. Both are trimmed first,
// so added white space around the title does not count as a new title. The reverse swaps the two:
// a change from "Plan" to "Draft" yields one that expects "Draft" and gives "Plan".
Result<std::optional<Applied>> Site::retitle(const Listing& listing, Retitle change) {
    const auto at = std::find_if(listing.begin(), listing.end(),
                                 [&](const auto& entry) { return entry.space == change.page; });
    // Retitled since: that later title stays.
    if (at == listing.end() || trimmed(at->title) != trimmed(change.from)) {
        return std::optional<Applied>{};
    }
    auto page = replica->page(change.page);
    if (!page) return failed<std::optional<Applied>>(std::move(page.error()));
    auto op = rename::retitled(page->objects, change.page, change.to);
    if (!op) return std::unexpected(std::move(op.error()));
    RETURN_IF_ERROR(apply({std::move(*op)}));
    return Applied{{},
                   Change{Retitle{std::move(change.to), std::move(change.from), change.page}},
                   change.page};
}

// Looks for the notebook by address, first in this site's own library and then in the others. The
// section is found by identity, so the path returned is its present one even after a rename or a
// move within the notebook. The result is empty when the notebook is not among them, has no
// session or does not list the identity.
std::optional<Destination> Site::section(std::string_view notebook, const Identity& section) const {
    LibraryHandle found;
    if (library->address() == notebook) {
        found = library;
    } else {
        const auto other = std::find_if(others.begin(), others.end(), [&](const auto& open) {
            return open->address() == notebook;
        });
        if (other != others.end()) found = *other;
    }
    if (!found || found->session() == nullptr) return std::nullopt;
    auto entry = entry_of(found->session()->root(), section);
    if (!entry) return std::nullopt;
    return Destination{found, std::move(entry->path)};
}

// Gives access to a section of another notebook or of this one. One that is reached already is
// shared, and the result has no session, so the caller must not close it. Otherwise a session is
// opened under a deadline and passed to the caller, who hands it to release once an edit has gone
// through it.
Result<Reach> Site::reach(const LibraryHandle& other, std::string_view path) const {
    for (const auto& open : reached) {
        if (open.notebook == other->address() && open.section == path) {
            return Reach{open.replica, std::nullopt};
        }
    }
    auto opened = library::Library::open_by(other, path, std::make_shared<library::Wake>(),
                                            library::Clock::now() + REACH_DEADLINE);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto section_replica = opened->replica();
    if (!section_replica) return failed<Reach>(std::move(section_replica.error()));
    return Reach{std::move(*section_replica), std::move(*opened)};
}

// Moves a page into another section in two edits: the import there, then the removal here. No edit
// is applied when the page has left the listing or the destination cannot be found.
Result<std::optional<Applied>> Site::send(const Listing& listing, Send change) {
    const auto at = std::find_if(listing.begin(), listing.end(),
                                 [&](const auto& entry) { return entry.space == change.page; });
    auto destination = section(change.notebook, change.section);
    if (at == listing.end() || !destination) return std::optional<Applied>{};
    // What is read here serves twice: its page becomes the import, and the whole is handed to
    // retire_async for the removal, so it must not be moved from earlier.
    auto moving = replica->moving(change.page);
    if (!moving) return failed<std::optional<Applied>>(std::move(moving.error()));
    auto import = import_of(moving->page, author);
    if (!import) return std::unexpected(std::move(import.error()));
    const ExGuid there = import->second;
    const auto after_page = std::next(at);
    // Only one page leaves, so the page right after it is sure to stay and can serve as the anchor
    // for its return.
    const std::optional<ExGuid> next =
        after_page == listing.end() ? std::nullopt : std::optional<ExGuid>(after_page->space);
    const std::uint32_t level = at->level;
    Levels levels = lowered(listing, {change.page});

    // Holds the deletion and, if the section empties, the page made in its place. It is applied
    // only after the other section has accepted the import.
    Ops source{delete_op({change.page})};
    const After shown = after(listing, {change.page}, std::nullopt, source);
    auto reached_section = reach(destination->library, destination->path);
    if (!reached_section) return std::unexpected(std::move(reached_section.error()));
    // The import goes without a placement, so the page lands where the import puts it in that
    // section.
    auto imported = reached_section->replica->apply(author, edit_of({std::move(import->first)}));
    // The import was handed to the section: even refused, it may still be written, so the
    // session is let go of as after any edit rather than dropped.
    if (reached_section->session) {
        release(destination->library, destination->path, std::move(*reached_section->session));
    }
    if (!imported) return failed<std::optional<Applied>>(std::move(imported.error()));

    auto retired = notebook::task::complete(
        replica->retire_async(author, edit_of(std::move(source)), std::move(*moving)));
    if (!retired) {
        // The copy has arrived but the original could not be removed. The result carries a message
        // in place of a reverse change, lists no page as gone and keeps showing the original.
        return Applied{{}, plain(Error::notebook(std::move(retired.error())), "page"), change.page};
    }
    return Applied{{change.page},
                   Change{Recall{std::move(change.notebook), next, shown.created, change.section,
                                 there, level, std::move(levels)}},
                   shown.show};
}

// Brings a sent page back: import and placement here first, then the removal there. It takes the
// page as it is now in the other section, so edits made there come along.
Result<std::optional<Applied>> Site::recall(const Listing& listing, Recall change) {
    // Tells apart two reasons for a missing destination: an open notebook that no longer offers
    // the section leaves nothing to do, while a notebook that is not open is an error the user can
    // act on.
    const bool open = library->address() == change.notebook ||
                      std::any_of(others.begin(), others.end(), [&](const auto& other) {
                          return other->address() == change.notebook;
                      });
    auto destination = section(change.notebook, change.section);
    if (!destination) {
        if (open) return std::optional<Applied>{};
        return std::unexpected(Error::plain(std::string(DESTINATION_CLOSED)));
    }
    auto reached_section = reach(destination->library, destination->path);
    if (!reached_section) return std::unexpected(std::move(reached_section.error()));
    // Until the removal below nothing is applied through a session opened here: a failure
    // before it drops the session.
    auto& other = *reached_section->replica;
    auto there = other.pages();
    if (!there) return failed<std::optional<Applied>>(std::move(there.error()));
    // The page may have been deleted or moved on since it was sent, and then there is nothing to
    // bring back.
    if (!listed(*there, change.page)) {
        if (reached_section->session) {
            release(destination->library, destination->path, std::move(*reached_section->session));
        }
        return std::optional<Applied>{};
    }
    auto moving = other.moving(change.page);
    if (!moving) return failed<std::optional<Applied>>(std::move(moving.error()));
    auto import = import_of(moving->page, author);
    if (!import) return std::unexpected(std::move(import.error()));
    const ExGuid back = import->second;
    // The neighbour is looked up by id alone, unlike in restore; if it is gone, the page stays
    // where the import puts it.
    const auto anchor =
        change.next && listed(listing, *change.next) ? change.next : std::optional<ExGuid>{};
    auto move = placed(back, anchor, change.level);
    if (!move) return std::unexpected(std::move(move.error()));
    Ops ops{std::move(import->first), std::move(*move)};
    if (auto raised = raise(listing, change.levels, {anchor}, ops); !raised) {
        return std::unexpected(std::move(raised.error()));
    }
    auto gone = take_added(*replica, change.created, listing, ops);
    RETURN_IF_ERROR(apply(std::move(ops)));

    // The original leaves only after the edit above was accepted here.
    auto retired = notebook::task::complete(
        other.retire_async(author, edit_of({delete_op({change.page})}), std::move(*moving)));
    // The session is released whether or not the removal succeeded, so this comes before the check
    // below.
    if (reached_section->session) {
        release(destination->library, destination->path, std::move(*reached_section->session));
    }
    if (!retired) {
        // As in send, a failed removal leaves the page in both sections and gives a message
        // instead of a reverse change; the returned page is shown.
        return Applied{std::move(gone), plain(Error::notebook(std::move(retired.error())), "page"),
                       back};
    }
    // The page has a new id since its return, so the reverse must name that one and not the id it
    // had before it was sent.
    return Applied{std::move(gone), Change{Send{std::move(change.notebook), change.section, back}},
                   back};
}

// Ends a session that an edit went through. It blocks until the edits are written and closes the
// session only then; if writing fails or the replica cannot be had, the library keeps the session
// under its path. The section is consumed either way.
void release(const LibraryHandle& library, std::string path, notebook::session::Section section) {
    auto replica = section.replica();
    const bool written =
        replica && notebook::task::complete((*replica)->written_async()).has_value();
    if (!written) {
        // Its edits can still reach the file from among the notebook's sessions.
        library->keep(std::move(path), std::move(section));
        return;
    }
    auto closed =
        notebook::task::complete(notebook::session::Section::close_async(std::move(section)));
    // The edits are written by now, so a failed close is only logged and the caller's change still
    // stands.
    if (!closed) std::cerr << SYNCHRONIZATION_STOPPED << closed.error().to_string() << '\n';
}

}  // namespace quillmere::undo

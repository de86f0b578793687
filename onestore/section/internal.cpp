/*
 * Carries a live revision over to the stored form that readers see, and prepares edits for a
 * commit. A full rebuild pairs the live objects with their counts; `reshow` avoids it by patching
 * the shown revision in place while the space alone holds it. An edit runs `declarations`, the
 * commit, `settle` and then `reshow`, so that readers receive trimmed ID tables.
 */
#include "onestore/section/internal.hpp"

#include <memory>
#include <set>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/section/live.hpp"

namespace onestore::section::detail {

namespace {

std::shared_ptr<objects::ResolvedRevision> resolved_of(const store::Store& store,
                                                       const write::LiveRevision& live) {
    auto resolved = std::make_shared<objects::ResolvedRevision>(
        objects::ResolvedRevision{store, live.roots, live.objects});
    // Both maps are sorted by identity, and every counted object is held: one walk through both
    // instead of a search per object.
    auto count = live.counts.begin();
    for (auto& [id, object] : resolved->objects) {
        while (count != live.counts.end() && count->first < id) ++count;
        // With objects A, B, C and counts A=2, C=1, B gets 0: an object without a count is
        // unreachable but still declared.
        object.ref_count = count != live.counts.end() && count->first == id ? count->second : 0;
    }
    return resolved;
}

}  // namespace

Stored shown(const store::Store& store, const write::LiveRevision& live) {
    return Stored{live.depth, resolved_of(store, live)};
}

void reshow(Space& space, const std::set<ExGuid>* changed) {
    quillmere_invariant(space.live != nullptr, "a reshown space is live");
    const write::LiveRevision& live = space.live->page.revision;
    auto& own = space.live->shown;
    // Two holders: the space's state and `own`. Any other (a batch's copy, a reader's snapshot)
    // keeps what it holds unchanged.
    if (changed != nullptr && own != nullptr && space.state.revision.get() == own.get() &&
        own.use_count() == 2) {
        own->roots = live.roots;
        for (const ExGuid& id : *changed) {
            const auto object = live.objects.find(id);
            if (object == live.objects.end()) continue;
            const auto count = live.counts.find(id);
            auto& slot = own->objects.insert_or_assign(id, object->second).first->second;
            // The count is written after the object is copied, since the copy brings along its own
            // `ref_count`, while the live revision keeps the current one in `counts`.
            slot.ref_count = count == live.counts.end() ? 0 : count->second;
        }
        space.state.depth = live.depth;
        return;
    }
    // The store is read from the old state before that state is replaced. Afterwards `own` and the
    // state hold the same revision, the two holders that let the next edit patch it in place.
    own = resolved_of(space.state.revision->store, live);
    space.state = Stored{live.depth, own};
}

std::expected<write::Declarations, store::Error> declarations(const write::Edits& prepared,
                                                              write::ByteStore& bytes) {
    write::Declarations out;
    for (const auto& [id, edit] : prepared) {
        if (write::is_file_data_jcid(edit.jcid)) {
            // Called just for its check: a body that does not split into its two texts stops the
            // edit before it is declared.
            RETURN_IF_ERROR(write::file_declaration(edit.data));
        }
        ASSIGN_OR_RETURN(auto object, write::declaration(edit, bytes));
        out.emplace_back(id, std::move(object));
    }
    return out;
}

std::expected<void, store::Error> settle(write::LiveRevision& live, const write::Commit& commit) {
    // A dependent commit trims the objects it declared; a full one needs the IDs of the whole
    // revision gathered first.
    if (!commit.full) return live.settle(commit.declared);
    std::set<ExGuid> all;
    for (const auto& [id, object] : live.objects) all.insert(all.end(), id);
    return live.settle(all);
}

}  // namespace onestore::section::detail

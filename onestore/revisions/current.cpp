/*
 * Finds the current revision of an object space and checks that the labelled revisions of all
 * spaces fit together. The check visits each labelled revision, takes its references that lead out
 * of the space, and resolves each referenced space to its active revision. The resulting pairs of
 * space and revision form a graph that must have no cycle. The first failure met ends the check.
 */
#include <map>
#include <set>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/revisions/index.hpp"

#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {

namespace {

using store::Error;
using store::FormatKind;

constexpr std::uint32_t CURRENT_ROLE = 1;

using store::fail;

// (object space, revision)
using SpaceRevision = std::pair<ExGuid, ExGuid>;

}  // namespace

bool RevisionIndex::unwritten() const {
    return spaces_.size() == 1 && spaces_.begin()->first == root_ &&
           spaces_.begin()->second.revisions.empty();
}

std::expected<ExGuid, Error> RevisionIndex::active(const ExGuid& space) const {
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    const auto label = found->second.labels.find(LabelKey{DEFAULT_CONTEXT, CURRENT_ROLE});
    if (label == found->second.labels.end()) return fail(FormatKind::NoActiveRevision);
    return label->second;
}

std::expected<void, Error> RevisionIndex::validate_current() const {
    // Every space is replayed here, one after the other: they share the replays' scratch.
    struct Holding {
        // Tied to scope because the loops below return early on errors, and the scratch must be
        // let go on each of those paths.
        explicit Holding(const RevisionIndex& held) : index(held) { index.hold_scratch(true); }
        ~Holding() { index.hold_scratch(false); }
        const RevisionIndex& index;
    } holding(*this);

    std::map<SpaceRevision, std::set<SpaceRevision>> references;
    std::map<SpaceRevision, std::size_t> in_degree;

    for (const auto& [space_id, space] : spaces_) {
        std::set<ExGuid> labelled;
        for (const auto& [key, revision] : space.labels) labelled.insert(revision);
        for (const auto& revision_id : labelled) {
            // Checked once per index, all labelled revisions of a space together; a document
            // read of the same index shares the work.
            ASSIGN_OR_RETURN(auto outward, checked(space_id, revision_id));

            std::set<SpaceRevision> targets;
            for (const auto& refs : outward.value_or(std::span<const Outward::value_type>{})) {
                for (const auto& other : refs->spaces) {
                    if (other == space_id) return fail(FormatKind::OwnSpaceReference);
                    ASSIGN_OR_RETURN(auto current, active(other));
                    // active answers with a labelled revision, so this target gets its own entry
                    // in references when its space is visited. The set makes two objects naming
                    // the same space add one edge only.
                    targets.emplace(other, current);
                }
                for (const auto& context : refs->contexts) {
                    if (space.labels.contains(LabelKey{context, CURRENT_ROLE})) continue;
                    if (context != EXEMPT_CONTEXT) return fail(FormatKind::ContextWithoutRevision);
                }
            }
            for (const auto& target : targets) ++in_degree[target];
            // Keeps the count that revisions visited earlier may have added; an assignment would
            // wipe it.
            in_degree.try_emplace(SpaceRevision{space_id, revision_id}, 0);
            references[SpaceRevision{space_id, revision_id}] = std::move(targets);
        }
    }

    // Peel off pairs nothing references; whatever is left lies on a cycle.
    std::vector<SpaceRevision> ready;
    for (const auto& [pair, degree] : in_degree) {
        if (degree == 0) ready.push_back(pair);
    }
    std::size_t counted = 0;
    // With A referring to B and B to C, A starts at degree 0 and frees B, then C, so counted
    // reaches 3. If C also referred to A, no pair would start at 0 and counted would stay 0.
    while (!ready.empty()) {
        const auto pair = ready.back();
        ready.pop_back();
        ++counted;
        for (const auto& target : references[pair]) {
            if (--in_degree[target] == 0) ready.push_back(target);
        }
    }
    if (counted < references.size()) return fail(FormatKind::SpaceCycle);
    return {};
}

}  // namespace onestore::revisions

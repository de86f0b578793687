/*
 * Compares stored object data, lists an object's references and checks the reference counts of a
 * resolved revision. The check walks the graph from the roots and counts the references it meets,
 * then rules out cycles by peeling, and last compares its counts with the stored ones. The set of
 * reachable objects comes from the same walk, so asking for it fails wherever the check fails.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/objects/references.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {

namespace {

using store::Error;
using store::FormatKind;

bool same_bytes(Bytes a, Bytes b) {
    return std::ranges::equal(a, b);
}

}  // namespace

Error encrypted_references() {
    return Error{FormatKind::EncryptedReferences, 0};
}

Error missing_global_id(std::uint64_t at) {
    return Error{FormatKind::MissingGlobalId, at};
}

Bytes stored_bytes(const ObjectData& data) {
    if (const auto* file = std::get_if<File>(&data)) return file->reference;
    if (const auto* encrypted = std::get_if<Encrypted>(&data)) return encrypted->bytes;
    return std::get<Properties>(data).bytes;
}

bool operator==(const Properties& a, const Properties& b) {
    return same_bytes(a.bytes, b.bytes);
}
bool operator==(const Encrypted& a, const Encrypted& b) {
    return same_bytes(a.bytes, b.bytes);
}
bool operator==(const File& a, const File& b) {
    return same_bytes(a.reference, b.reference) && same_bytes(a.extension, b.extension);
}

std::expected<ObjectReferences, Error> Object::references() const {
    const revisions::GlobalIdTable* table = global_ids.get();
    // An object without a table behaves like one with an empty table: no index resolves.
    return references_of(data, [table](std::uint32_t index) -> const revisions::Guid* {
        if (table == nullptr) return nullptr;
        const auto found = table->find(index);
        return found == table->end() ? nullptr : &found->second;
    });
}

std::expected<std::map<ExGuid, std::uint32_t>, Error> ResolvedRevision::checked_counts() const {
    std::map<ExGuid, std::uint32_t> absent;
    return checked_counts(absent);
}

// Adds to `absent` without clearing it, so a caller can sum over several revisions; after a
// failure it may hold part of a tally.
std::expected<std::map<ExGuid, std::uint32_t>, Error> ResolvedRevision::checked_counts(
    std::map<ExGuid, std::uint32_t>& absent) const {
    std::map<ExGuid, std::uint32_t> counts;
    std::vector<ExGuid> stack;
    for (const auto& [role, root] : roots) {
        // A role counts as one reference, so a root that one object also points at must have a
        // stored count of 2.
        if (!counts.emplace(root, 1).second) {
            return std::unexpected(Error{FormatKind::RootOfMultipleRoles, 0});
        }
        stack.push_back(root);
    }

    // Each visited object with its object references, kept for the cycle check.
    std::map<ExGuid, std::vector<ExGuid>> visited;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An object is pushed once per reference to it, but its own references are counted on the
        // first visit alone.
        if (visited.contains(id)) continue;
        // Only a root can be missing here, because undeclared targets are erased below before they
        // are pushed.
        const auto found = objects.find(id);
        if (found == objects.end())
            return std::unexpected(Error{FormatKind::ReachableUndeclared, 0});
        ASSIGN_OR_RETURN(auto refs, found->second.references());
        // A reference to an object the revision does not declare is absent: real files hold
        // them, to kinds nothing here models. Roots must still be declared.
        std::erase_if(refs.objects, [this, &absent](const ExGuid& target) {
            if (objects.contains(target)) return false;
            ++absent[target];
            return true;
        });
        for (const auto& target : refs.objects) {
            auto& count = counts[target];
            if (count == std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(Error{FormatKind::ReferenceCountOverflow, 0});
            }
            ++count;
            stack.push_back(target);
        }
        visited.emplace(id, std::move(refs.objects));
    }

    // Peel off objects nothing unpeeled points at; whatever remains lies on a cycle.
    auto pending = counts;
    for (const auto& [role, root] : roots) --pending[root];
    std::vector<ExGuid> unblocked;
    for (const auto& [id, count] : pending) {
        if (count == 0) unblocked.push_back(id);
    }
    std::size_t processed = 0;
    while (!unblocked.empty()) {
        const ExGuid id = unblocked.back();
        unblocked.pop_back();
        ++processed;
        const auto refs = visited.find(id);
        quillmere_invariant(refs != visited.end(), "every counted object was visited");
        for (const auto& target : refs->second) {
            auto& count = pending[target];
            quillmere_invariant(count != 0, "a peeled object's count does not go below zero");
            if (--count == 0) unblocked.push_back(target);
        }
    }
    // If root A points at B while B and C point at each other, only A is peeled, so 1 of 3 objects
    // is processed.
    if (processed < visited.size()) return std::unexpected(Error{FormatKind::ObjectCycle, 0});

    // Objects that the roots do not reach have no entry in `counts`, so their stored counts are
    // not compared.
    for (const auto& [id, count] : counts) {
        const auto found = objects.find(id);
        quillmere_invariant(found != objects.end(), "every counted object is declared");
        if (found->second.ref_count != count) {
            return std::unexpected(Error{FormatKind::StoredCountDisagrees, 0});
        }
    }
    return counts;
}

std::expected<std::set<ExGuid>, Error> ResolvedRevision::reachable() const {
    ASSIGN_OR_RETURN(auto counts, checked_counts());
    std::set<ExGuid> ids;
    // The map yields its keys in ascending order, so the hint at the end is right for each
    // insertion and spares a search.
    for (const auto& [id, count] : counts) ids.insert(ids.end(), id);
    return ids;
}

}  // namespace onestore::objects

/*
 * Builds the next revision of an object space in memory and keeps its reference counts right by
 * following what an edit changes. Edits are first checked and reduced against the current state
 * without altering it. Those that survive become objects whose bytes live in long-term storage,
 * and a commit then puts the objects and new roots in place. The commit turns differences between
 * old and new reference lists into increments and decrements, works them off as two stacks, and
 * reports what has to be written.
 */
#include "onestore/write/live.hpp"

#include <algorithm>
#include <ranges>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/tables.hpp"

namespace onestore::write {

using store::Error;
using store::FormatKind;
using store::WriteKind;

namespace {

using store::fail;

// Null means the object carries no property set, as with file data, and callers use that to leave
// it out. The pointer leads into `object` itself, so it lasts until that object is replaced.
const objects::Bytes* property_bytes(const objects::Object& object) {
    const auto* properties = std::get_if<objects::Properties>(&object.data);
    return properties == nullptr ? nullptr : &properties->bytes;
}


// Whether `wider` holds every entry of `narrower` under the same index.
bool holds_all(const revisions::GlobalIdTable& wider, const revisions::GlobalIdTable& narrower) {
    // One direction is enough for `commit_as`: if the new table keeps the old indexes with their
    // GUIDs, a compact ID found in both reference lists names the same object in both. An empty
    // `narrower` gives true.
    for (const auto& [index, guid] : narrower) {
        const auto found = wider.find(index);
        if (found == wider.end() || found->second != guid) return false;
    }
    return true;
}

[[nodiscard]] std::expected<std::vector<ExGuid>, Error> object_references(
    const objects::Object& object) {
    ASSIGN_OR_RETURN(auto references, object.references());
    return std::move(references.objects);
}

}  // namespace

bool is_file_data_jcid(std::uint32_t jcid) {
    namespace kind = store::object_kind;
    return jcid == kind::EMBEDDED_FILE_DATA || jcid == kind::FILE_DATA ||
           jcid == kind::XPS_FILE_DATA;
}

bool BytesLess::operator()(objects::Bytes a, objects::Bytes b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void index(ReadOnlyIndex& index, const ExGuid& id, const objects::Object& object, bool add) {
    const auto* bytes = property_bytes(object);
    if (bytes == nullptr || (object.jcid & READ_ONLY_BIT) == 0) return;
    // The key is a view of the bytes of whichever object came first and stays after that object is
    // removed, so those bytes must outlive the index. A lookup has to allow for an empty set.
    auto& ids = index[object.jcid][*bytes];
    if (add) {
        ids.insert(id);
    } else {
        ids.erase(id);
    }
}

objects::Bytes ByteStore::keep(std::vector<std::uint8_t> bytes) {
    return objects::Bytes(blocks_.emplace_back(std::move(bytes)));
}

std::expected<LiveRevision, Error> LiveRevision::create(objects::ResolvedRevision resolved,
                                                        std::uint64_t depth) {
    LiveRevision live;
    if (depth != 0) {
        ASSIGN_OR_RETURN(auto counts, resolved.checked_counts(live.absent));
        live.counts = std::move(counts);
        for (const auto& [id, count] : live.counts) {
            // Indexed before the objects are moved out below. Moving a map hands over its nodes
            // and leaves the viewed bytes in place, so the keys stay good.
            write::index(live.index, id, resolved.objects.at(id), true);
        }
    }
    live.roots = std::move(resolved.roots);
    live.objects = std::move(resolved.objects);
    live.depth = depth;
    // The store moves in along with the objects; otherwise the bytes they view could go away with
    // `resolved` when this function returns.
    live.base_ = std::move(resolved.store);
    return live;
}

std::expected<void, Error> LiveRevision::settle(const std::set<ExGuid>& ids) {
    const std::vector<ExGuid> list(ids.begin(), ids.end());
    return settle(list);
}

std::expected<void, Error> LiveRevision::settle(std::span<const ExGuid> ids) {
    // Groups by table content, in table order; within a group the ids keep the given order.
    std::map<const revisions::GlobalIdTable*, std::vector<ExGuid>, tables::ContentLess> groups;
    for (const ExGuid& id : ids) {
        const auto found = objects.find(id);
        quillmere_invariant(found != objects.end(), "a settled object is in the revision");
        // Keyed by content, so objects whose tables are equal but separate fall into one group and
        // end up sharing one trimmed table.
        groups[&tables::of(found->second.global_ids)].push_back(id);
    }
    for (const auto& [table, members] : groups) {
        // Sorted and unique once gathered: a long page's outline refers to every paragraph, and
        // a keystroke settles it.
        std::vector<std::uint32_t> used;
        for (const ExGuid& id : members) {
            const auto own = tables::index_of(*table, id.guid);
            if (!own) return fail(WriteKind::IdentityAbsentFromIdTable);
            // A compact ID packs the table index above a low byte that holds `n`, so 255 is the
            // largest value it can carry.
            if (id.n > 255) return fail(WriteKind::ExtensionExceedsCompactId);
            used.push_back(*own);
            if (const auto* bytes = property_bytes(objects.at(id))) {
                ASSIGN_OR_RETURN(auto entries, table_entries(*bytes));
                used.insert(used.end(), entries.begin(), entries.end());
            }
        }
        std::ranges::sort(used);
        used.erase(std::ranges::unique(used).begin(), used.end());
        // Both sequences are sorted, so equal size and equal keys mean that nothing can go. A
        // table with keys 0, 1, 2 of which 0 and 2 are used differs in size and gets trimmed.
        const bool exact = used.size() == table->size() &&
                           std::ranges::equal(used, *table | std::views::keys);
        if (exact) continue;
        auto trimmed = std::make_shared<revisions::GlobalIdTable>();
        for (const std::uint32_t at : used) {
            // Entries keep their old index, so the property bytes need no rewriting and gaps are
            // fine. An index the table lacks is passed over here, not treated as an error.
            if (const auto entry = table->find(at); entry != table->end()) {
                trimmed->insert(*entry);
            }
        }
        const objects::SharedIdTable shared = std::move(trimmed);
        // `table` belongs to one of these members and may be released once they all point to the
        // new one, so nothing reads it after this.
        for (const ExGuid& id : members) objects.at(id).global_ids = shared;
    }
    return {};
}

// Works on its own copy of the edits and leaves the revision alone. The order matters: the checks
// give later steps data that parses, folding decides which references to rewrite, and the
// comparison with stored objects comes last so that it sees the rewritten references.
std::expected<Edits, Error> LiveRevision::prepare(Edits edits, bool section) const {
    // 1. Checks.
    for (const auto& [id, edit] : edits) {
        const auto existing = objects.find(id);
        if (existing != objects.end()) {
            if ((existing->second.jcid & READ_ONLY_BIT) != 0) {
                return fail(WriteKind::ReadOnlyNeedsNewIdentity);
            }
            if (edit.jcid != existing->second.jcid ||
                property_bytes(existing->second) == nullptr) {
                return fail(WriteKind::ObjectTypeCannotChange);
            }
        } else if (!section && edit.jcid != TOC_ENTRY_JCID) {
            return fail(WriteKind::TocNewObjectNotEntry);
        }
        const auto& table = tables::of(edit.table);
        // The last key of the ordered map is the largest index. It must fit the 24 bits a compact
        // ID leaves above the byte for `n`.
        if (!table.empty() && table.rbegin()->first > 0xFFFFFF) {
            return fail(WriteKind::InvalidPropertyObjectDeclaration);
        }
        if (!tables::index_of(table, id.guid)) return fail(WriteKind::IdentityAbsentFromIdTable);
        if (id.n > 255) return fail(WriteKind::ExtensionExceedsCompactId);
        if (is_file_data_jcid(edit.jcid)) {
            if (!section) return fail(WriteKind::FileDataNeedsSection);
            RETURN_IF_ERROR(file_declaration(edit.data));
        } else {
            if ((edit.jcid & PROPERTY_SET_BIT) == 0) {
                return fail(WriteKind::InvalidPropertyObjectDeclaration);
            }
            RETURN_IF_ERROR(properties::PropertySets::parse(edit.data));
        }
    }

    // 2. New read-only objects without references that equal an existing one or a smaller new
    // one are folded into it.
    std::map<ExGuid, ExGuid> replaced;
    for (const auto& [id, edit] : edits) {
        if (objects.contains(id) || (edit.jcid & READ_ONLY_BIT) == 0 ||
            is_file_data_jcid(edit.jcid)) {
            continue;
        }
        ASSIGN_OR_RETURN(auto entries, table_entries(edit.data));
        // A compact ID has meaning only together with its table. Without any, equal JCID and bytes
        // are enough to call two objects equal.
        if (!entries.empty()) continue;
        const objects::Bytes data(edit.data);
        if (const auto by_jcid = index.find(edit.jcid); by_jcid != index.end()) {
            if (const auto same = by_jcid->second.find(data);
                same != by_jcid->second.end() && !same->second.empty()) {
                replaced.emplace(id, *same->second.begin());
                continue;
            }
        }
        for (const auto& [other, candidate] : edits) {
            // Stopping at `id` makes the smallest of several equal edits the survivor: of equal
            // new A < B < C, both B and C fold into A.
            if (!(other < id)) break;
            if (candidate.jcid == edit.jcid && std::ranges::equal(candidate.data, edit.data)) {
                const auto earlier = replaced.find(other);
                // If the match was itself folded, its target is taken, so `replaced` never leads
                // to an edit that is about to be erased.
                replaced.emplace(id, earlier != replaced.end() ? earlier->second : other);
                break;
            }
        }
    }
    for (const auto& [id, by] : replaced) edits.erase(id);

    // 3. References to folded objects lead to what they were folded into.
    if (!replaced.empty()) {
        for (auto& [id, edit] : edits) {
            if (is_file_data_jcid(edit.jcid)) continue;
            std::map<std::uint32_t, ExGuid> noted;
            for (const auto& [from, to] : replaced) {
                if (from.n > 255) continue;
                if (const auto at = tables::index_of(tables::of(edit.table), from.guid)) {
                    // The compact ID this edit would use for the folded object: index 3 with `n` 5
                    // gives 0x305.
                    noted.emplace(*at << 8 | from.n, to);
                }
            }
            if (noted.empty()) continue;
            bytes::Cursor cursor(edit.data, 0);
            ASSIGN_OR_RETURN(auto streams, properties::reference_streams(cursor));
            std::vector<std::pair<std::size_t, ExGuid>> occurrences;
            const auto& ids = streams.objects;
            for (std::size_t at = 0; at + 4 <= ids.ids.size(); at += 4) {
                const std::uint32_t compact_id = bytes::load_u32(ids.ids.data() + at);
                if (const auto hit = noted.find(compact_id); hit != noted.end()) {
                    occurrences.emplace_back(ids.offset + at, hit->second);
                }
            }
            for (const auto& [position, to] : occurrences) {
                ASSIGN_OR_RETURN(auto compact_id, edit.reference(to));
                // Compact IDs are four bytes wide, so the new one overwrites the old in place and
                // the data keeps its length and offsets.
                bytes::store_u32(edit.data.data() + position, compact_id);
            }
        }
    }

    // 4. Edits that change nothing are dropped.
    for (auto it = edits.begin(); it != edits.end();) {
        const auto& [id, edit] = *it;
        const auto existing = objects.find(id);
        bool unchanged = false;
        if (existing != objects.end() && is_reachable(id)) {
            const auto* bytes = property_bytes(existing->second);
            if (bytes != nullptr && std::ranges::equal(*bytes, edit.data)) {
                unchanged = existing->second.global_ids == edit.table;
                if (!unchanged) {
                    // Equal bytes may still mean different objects: compact ID 0x201 names another
                    // one if index 2 holds another GUID. So the entries in use are compared, while
                    // differences in unused entries do not count.
                    ASSIGN_OR_RETURN(auto entries, table_entries(edit.data));
                    const auto& old_table = tables::of(existing->second.global_ids);
                    const auto& new_table = tables::of(edit.table);
                    unchanged = std::ranges::all_of(entries, [&](std::uint32_t at) {
                        const auto a = old_table.find(at);
                        const auto b = new_table.find(at);
                        if (a == old_table.end() || b == new_table.end()) {
                            return (a == old_table.end()) == (b == new_table.end());
                        }
                        return a->second == b->second;
                    });
                }
            }
        }
        it = unchanged ? edits.erase(it) : std::next(it);
    }
    return edits;
}

// Changes this revision in place, step by step, so after a failure it is partly updated and its
// counts can no longer be relied on; `clone` gives a copy to work on.
std::expected<Commit, Error> LiveRevision::commit_as(Declarations declarations,
                                                     std::map<std::uint32_t, ExGuid> new_roots) {
    Commit commit;

    // 1. Roots.
    const bool role_removed = std::ranges::any_of(
        roots, [&](const auto& entry) { return !new_roots.contains(entry.first); });
    std::map<std::uint32_t, ExGuid> changed_roots;
    for (const auto& [role, object] : new_roots) {
        const auto old = roots.find(role);
        if (old == roots.end() || old->second != object) changed_roots.emplace(role, object);
    }
    // Roots counted before: an uncounted revision (depth 0) has roots that were never counted,
    // and they are counted now as if new.
    std::set<ExGuid> old_root_objects;
    for (const auto& [role, object] : roots) {
        if (counts.contains(object)) old_root_objects.insert(object);
    }
    roots = std::move(new_roots);

    // 2. Declarations.
    std::map<ExGuid, bool> touched;
    std::set<ExGuid> declared_ids;
    std::vector<ExGuid> increments;
    std::vector<ExGuid> decrements;
    for (auto& [id, object] : declarations) {
        commit.declared.insert(id);
        declared_ids.insert(id);
        // References that were absent while nothing declared `id` now reach it.
        if (const auto named = absent.find(id); named != absent.end() && !objects.contains(id)) {
            // One increment for each absent occurrence: a target named three times is pushed three
            // times.
            increments.insert(increments.end(), named->second, id);
            absent.erase(named);
        }
        const bool was_reachable = counts.contains(id);
        touched.insert_or_assign(id, was_reachable);
        // An unreachable object has no counted references, so there is nothing to compare. Should
        // step 5 reach it, its whole list is counted then.
        if (was_reachable) {
            const auto old = objects.find(id);
            quillmere_invariant(old != objects.end(), "a reachable declared object is known");
            const auto& old_table = tables::of(old->second.global_ids);
            const auto& new_table = tables::of(object.global_ids);
            std::vector<ExGuid> old_middle;
            std::vector<ExGuid> new_middle;
            // Where the new table keeps the old indexes, compact IDs can be compared raw and just
            // the differing middle resolved. Otherwise one compact ID may name two objects, so
            // both lists are resolved in full.
            if (old->second.global_ids == object.global_ids || holds_all(new_table, old_table)) {
                ASSIGN_OR_RETURN(auto old_ids, raw_references(old->second));
                ASSIGN_OR_RETURN(auto new_ids, raw_references(object));
                // Old references 1 2 3 4 and new 1 5 3 4 leave 2 and 5, so one change in a long
                // list costs one decrement and one increment.
                const auto [a, b] = differing<std::uint32_t>(old_ids, new_ids);
                ASSIGN_OR_RETURN(auto resolved_old, resolve_ids(a, old_table));
                ASSIGN_OR_RETURN(auto resolved_new, resolve_ids(b, new_table));
                old_middle = std::move(resolved_old);
                new_middle = std::move(resolved_new);
            } else {
                ASSIGN_OR_RETURN(auto old_refs, object_references(old->second));
                ASSIGN_OR_RETURN(auto new_refs, object_references(object));
                const auto [a, b] = differing<ExGuid>(old_refs, new_refs);
                old_middle.assign(a.begin(), a.end());
                new_middle.assign(b.begin(), b.end());
            }
            // An object that merely changed place within the middle is in both lists, and its
            // increment and decrement cancel out.
            decrements.insert(decrements.end(), old_middle.begin(), old_middle.end());
            increments.insert(increments.end(), new_middle.begin(), new_middle.end());
        }
        // From here on steps 5 and 6 read references from the new version. The index is not
        // updated, which relies on declarations leaving reachable read-only objects alone;
        // `prepare` refuses such edits.
        objects.insert_or_assign(id, std::move(object));
    }

    // 3. One object roots at most one role.
    std::set<ExGuid> new_root_objects;
    for (const auto& [role, object] : roots) {
        if (!new_root_objects.insert(object).second) return fail(FormatKind::RootOfMultipleRoles);
    }
    // A root must be declared; only references may name what the revision does not hold.
    for (const ExGuid& root : new_root_objects) {
        if (!objects.contains(root)) return fail(FormatKind::ReachableUndeclared);
    }

    // 4. Roots that went and came.
    for (const ExGuid& old : old_root_objects) {
        if (!new_root_objects.contains(old)) decrements.push_back(old);
    }
    for (const ExGuid& root : new_root_objects) {
        if (!old_root_objects.contains(root)) increments.push_back(root);
    }

    // 5. Increments first, so that an object moved between parents never passes through zero.
    while (!increments.empty()) {
        const ExGuid g = increments.back();
        increments.pop_back();
        const auto object = objects.find(g);
        if (object == objects.end()) {
            ++absent[g];
            continue;
        }
        std::uint32_t& count = counts[g];
        // Noted before the count is raised, and an earlier note stands: step 7 needs to know
        // whether the object was reachable before this commit.
        touched.try_emplace(g, count != 0);
        // Tested before adding, since the count would otherwise wrap round to 0.
        if (count == 0xFFFFFFFFu) return fail(FormatKind::ReferenceCountOverflow);
        ++count;
        // References are followed on the step from 0 to 1 and not on later ones, so they are
        // counted once however many parents there are, and cycles come to an end.
        if (count == 1) {
            ASSIGN_OR_RETURN(auto references, object_references(object->second));
            increments.insert(increments.end(), references.begin(), references.end());
            write::index(index, g, object->second, true);
        }
    }

    // 6. Decrements.
    while (!decrements.empty()) {
        const ExGuid g = decrements.back();
        decrements.pop_back();
        if (!objects.contains(g)) {
            const auto named = absent.find(g);
            quillmere_invariant(named != absent.end() && named->second != 0,
                                "a dropped absent reference was counted as absent");
            if (--named->second == 0) absent.erase(named);
            continue;
        }
        // An object without a note was not raised in this commit, so its count dates from before
        // and `true` is right.
        touched.try_emplace(g, true);
        const auto count = counts.find(g);
        quillmere_invariant(count != counts.end() && count->second != 0,
                            "a decremented object has a count");
        if (--count->second != 0) continue;
        counts.erase(count);
        const auto& object = objects.at(g);
        // The differences of replaced objects were pushed in step 2, so the counts stand for the
        // new version, and its references are the ones to give back.
        ASSIGN_OR_RETURN(auto references, object_references(object));
        decrements.insert(decrements.end(), references.begin(), references.end());
        write::index(index, g, object, false);
    }

    // 7. Declared counts.
    for (const auto& [g, was_reachable] : touched) {
        const auto count = counts.find(g);
        if (declared_ids.contains(g) && count == counts.end()) {
            return fail(WriteKind::EditedObjectUnreachable);
        }
        if (!was_reachable && count == counts.end()) continue;
        const std::uint32_t k = count == counts.end() ? 0 : count->second;
        auto& object = objects.at(g);
        // A count that went up and back down compares equal and is not declared again, while one
        // that fell to nothing is declared with 0. Objects fresh from `declaration` carry 0 and
        // get their count here.
        if (object.ref_count != k) {
            object.ref_count = k;
            commit.declared.insert(g);
        }
    }

    // 8. Dependent while the chain is short and every role stays; full otherwise.
    if (depth >= 1 && depth < MAX_CHAIN_DEPTH && !role_removed) {
        ++depth;
        commit.roots = std::move(changed_roots);
        commit.full = false;
    } else {
        depth = 1;
        commit.roots = roots;
        commit.full = true;
    }
    for (const auto& [g, was] : touched) commit.touched.insert(g);
    return commit;
}

std::expected<std::vector<std::uint32_t>, Error> raw_references(const objects::Object& object) {
    std::vector<std::uint32_t> out;
    const auto* bytes = property_bytes(object);
    if (bytes == nullptr) return out;
    ASSIGN_OR_RETURN(auto parsed, properties::PropertySets::parse(*bytes));
    for (const auto& set : parsed.sets) {
        for (const auto& property : set) {
            const auto* refs = std::get_if<properties::References>(&property.value);
            if (refs == nullptr || refs->stream != properties::ReferenceStream::Objects) continue;
            // Occurrences are kept in order and with repeats, as each one counts. Fewer than four
            // bytes left at the end are ignored.
            for (std::size_t at = 0; at + 4 <= refs->ids.size(); at += 4) {
                out.push_back(bytes::load_u32(refs->ids.data() + at));
            }
        }
    }
    return out;
}

std::expected<std::vector<ExGuid>, Error> resolve_ids(std::span<const std::uint32_t> ids,
                                                      const revisions::GlobalIdTable& table) {
    std::vector<ExGuid> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto entry = table.find(ids[i] >> 8);
        if (entry == table.end()) return fail(FormatKind::MissingGlobalId, 4 * i);
        out.push_back(ExGuid{entry->second, ids[i] & 0xFF});
    }
    return out;
}

std::expected<objects::Object, Error> declaration(const PropertyObject& edit, ByteStore& storage) {
    objects::Object object;
    object.global_ids = edit.table;
    object.jcid = edit.jcid;
    object.ref_count = 0;
    const objects::Bytes kept = storage.keep(edit.data);
    if (is_file_data_jcid(edit.jcid)) {
        // Parsed from the kept copy, so whatever the parts view lies in `storage` and not in the
        // caller's edit.
        ASSIGN_OR_RETURN(auto parts, file_declaration(kept));
        object.data = objects::File{parts.reference, parts.extension};
    } else {
        object.data = objects::Properties{kept};
    }
    return object;
}

std::uint64_t chain_depth(const std::map<ExGuid, revisions::ObjectSpace>& spaces,
                          const ExGuid& space, const ExGuid& revision) {
    const auto found = spaces.find(space);
    quillmere_invariant(found != spaces.end(), "the object space of a chain exists");
    const auto& revisions = found->second.revisions;
    auto at = revisions.find(revision);
    quillmere_invariant(at != revisions.end(), "the revision of a chain exists");
    std::uint64_t depth = 1;
    // Stopping at the limit bounds the walk on long chains; `commit_as` needs to know no more than
    // that the limit is reached.
    while (depth < MAX_CHAIN_DEPTH && at->second.dependency) {
        at = revisions.find(*at->second.dependency);
        quillmere_invariant(at != revisions.end(), "a dependency of a chain exists");
        ++depth;
    }
    return depth;
}

}  // namespace onestore::write

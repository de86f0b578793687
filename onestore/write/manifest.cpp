/*
 * Turns a committed revision into the nodes that declare it, and file payloads into data objects
 * with a list that names them. A section puts each group of objects with equal tables into a list
 * of its own, which is written first and then referenced from the manifest. A table of contents
 * renumbers its objects to one merged table and keeps their declarations inline. Object bytes are
 * either appended or located in what the file already holds, through regions that pair memory with
 * file offsets.
 */
#include "onestore/write/manifest.hpp"

#include <algorithm>
#include <map>

#include "base/crypto/crypto.hpp"
#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/files/files.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/tables.hpp"

namespace onestore::write {

using store::Chunk;
using store::Error;
using store::FormatKind;
using store::WriteKind;
using store::Reference;
namespace node_id = store::node_id;

namespace {

using store::fail;

std::uint64_t address(const std::uint8_t* data) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
}


// Adds one node with a body and no reference.
[[nodiscard]] std::expected<void, Error> add(std::vector<ByteVector>& nodes, std::uint16_t id,
                                             Bytes body, const Reference& reference = {}) {
    ASSIGN_OR_RETURN(auto encoded, node(id, reference, body));
    nodes.push_back(std::move(encoded));
    return {};
}

[[nodiscard]] std::expected<revisions::ExGuid, Error> fresh_exguid(const RandomSource& random) {
    ASSIGN_OR_RETURN(auto guid, fresh_guid(random));
    return revisions::ExGuid{guid, 1};
}

// The property set with every object-reference compact ID renumbered from `own` to `merged`.
[[nodiscard]] std::expected<ByteVector, Error> renumbered(
    Bytes bytes, const revisions::GlobalIdTable& own,
    const revisions::GlobalIdTable& merged_index) {
    if (bytes.empty()) return fail(FormatKind::Truncated);
    ByteVector copy(bytes.begin(), bytes.end());
    RETURN_IF_ERROR(properties::PropertySets::parse(copy));
    bytes::Cursor cursor(copy, 0);
    ASSIGN_OR_RETURN(auto streams, properties::reference_streams(cursor));
    const auto& ids = streams.objects;
    for (std::size_t at = 0; at + 4 <= ids.ids.size(); at += 4) {
        const std::uint64_t position = ids.offset + at;
        const std::uint32_t id = bytes::load_u32(copy.data() + position);
        const auto guid = own.find(id >> 8);
        quillmere_invariant(guid != own.end(), "a stored reference's index is in its table");
        const auto index = tables::index_of(merged_index, guid->second);
        quillmere_invariant(index.has_value(), "the merged table holds every GUID");
        // The index is exchanged by way of the GUID and the low byte stays: if the same GUID has
        // index 2 in `own` and 7 in the merged table, 0x205 becomes 0x705. The width is the same,
        // so nothing else in the copy moves.
        bytes::store_u32(copy.data() + position, *index << 8 | (id & 0xFF));
    }
    return copy;
}

}  // namespace

Region region_of(Bytes buffer, std::uint64_t file_offset) {
    // Pairs the buffer's memory address with its place in the file, so that a view into it can
    // later be turned into a file position. It holds as long as the buffer is not moved or
    // reallocated.
    return Region{file_offset, address(buffer.data()), buffer.size()};
}

ByteVector label_payload(const ExGuid& revision, const ExGuid& context) {
    ByteVector body;
    revision.encode(body);
    bytes::append_u32(body, 1);
    context.encode(body);
    return body;
}

std::uint32_t count_checksum(std::span<const std::uint32_t> counts) {
    // The register starts at all ones, takes in each count as four bytes and is inverted at the
    // end. The order of the counts matters, and no counts at all give 0.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const std::uint32_t count : counts) {
        std::uint8_t le[4];
        bytes::store_u32(le, count);
        reg = store::crc(reg, le, false);
    }
    return ~reg;
}

// Emits nodes into `input.nodes` and appends object data on the way, so a failure may leave some
// of both behind. The result carries the revision's identity and the places of the property data
// written here.
std::expected<Manifested, Error> Appending::manifest(const ManifestInput& input,
                                                     const RandomSource& random) {
    quillmere_invariant(input.live != nullptr && input.commit != nullptr && input.nodes != nullptr,
                        "a manifest is given its revision, commit and node list");
    const LiveRevision& live = *input.live;
    const Commit& commit = *input.commit;
    std::vector<ByteVector>& out = *input.nodes;
    const bool toc = state_.kind == store::FileKind::TableOfContents;

    // 1. What the revision declares.
    std::vector<std::pair<ExGuid, const objects::Object*>> declared;
    if (commit.full) {
        // Includes unreachable objects, as none is removed from `live.objects`. The list holds
        // pointers into the live revision, which must stay unchanged until this method is done.
        for (const auto& [id, object] : live.objects) declared.emplace_back(id, &object);
    } else {
        for (const ExGuid& id : commit.declared) {
            const auto found = live.objects.find(id);
            quillmere_invariant(found != live.objects.end(), "a declared object is in the revision");
            declared.emplace_back(id, &found->second);
        }
    }

    // 2. A table of contents has one table for the whole revision.
    revisions::GlobalIdTable merged;
    if (toc) {
        std::set<revisions::Guid> guids;
        for (const auto& [id, object] : declared) {
            // The body written for a table-of-contents object does not depend on its JCID, so an
            // object of another type could not be told apart there.
            if (commit.full && (object->jcid != TOC_ENTRY_JCID ||
                                !std::holds_alternative<objects::Properties>(object->data))) {
                return fail(WriteKind::TocCheckpointNeedsTocObjects);
            }
            for (const auto& [index, guid] : tables::of(object->global_ids)) guids.insert(guid);
        }
        // 0x1000000 GUIDs take the indexes 0 to 0xFFFFFF, which just fit the 24 bits of a compact
        // ID.
        if (guids.size() > 0x1000000) return fail(WriteKind::GlobalIdTableTooLarge);
        std::uint32_t next = 0;
        // The set is sorted and free of repeats, so the numbering depends on the GUIDs alone: for
        // A < B < C, tables holding A, C and A, B merge into 0 A, 1 B, 2 C.
        for (const auto& guid : guids) merged.emplace(next++, guid);
    }

    // 3. Groups by table content, in table order.
    std::vector<std::pair<const revisions::GlobalIdTable*,
                          std::vector<std::pair<ExGuid, const objects::Object*>>>>
        groups;
    if (toc) {
        groups.emplace_back(&merged, declared);
    } else {
        std::map<const revisions::GlobalIdTable*,
                 std::vector<std::pair<ExGuid, const objects::Object*>>, tables::ContentLess>
            by_table;
        for (const auto& entry : declared) {
            by_table[&tables::of(entry.second->global_ids)].push_back(entry);
        }
        for (auto& [table, members] : by_table) groups.emplace_back(table, std::move(members));
    }

    // 4. The revision's identity.
    Manifested result;
    if (input.revision) {
        result.revision = *input.revision;
    } else {
        ASSIGN_OR_RETURN(auto fresh, fresh_exguid(random));
        result.revision = fresh;
    }

    // 5. A new space's list opens with its identity.
    if (input.first) {
        ByteVector body;
        input.space.encode(body);
        bytes::append_u32(body, 0);
        RETURN_IF_ERROR(add(out, node_id::REVISION_MANIFEST_LIST_START, body));
    }

    // 6. The start node.
    revisions::ExGuid dependency{};
    if (!commit.full) {
        if (!input.dependency) return fail(WriteKind::DependentRevisionNeedsBase);
        dependency = *input.dependency;
    }
    const std::uint16_t odcs = input.protection != nullptr ? 2 : 0;
    {
        ByteVector body;
        result.revision.encode(body);
        dependency.encode(body);
        // A section uses one of two forms: the longer one when the context is not zero, because
        // that form alone ends with the context. The form for a table of contents has eight more
        // bytes before the role.
        std::uint16_t id = node_id::REVISION_MANIFEST_START_6;
        if (toc) {
            id = node_id::REVISION_MANIFEST_START_4;
            bytes::append_u64(body, 0);
        } else if (!input.context.is_zero()) {
            id = node_id::REVISION_MANIFEST_START_7;
        }
        bytes::append_u32(body, input.role);
        bytes::append_u16(body, odcs);
        if (id == node_id::REVISION_MANIFEST_START_7) input.context.encode(body);
        RETURN_IF_ERROR(add(out, id, body));
    }

    // 7. A protected revision names the file's key.
    if (input.protection != nullptr) {
        RETURN_IF_ERROR(add(out, node_id::OBJECT_DATA_ENCRYPTION_KEY_V2, {},
                            Reference{Reference::Type::Data, input.key_chunk}));
    }

    // 8. The groups.
    for (const auto& [table, members] : groups) {
        std::vector<ByteVector> group_nodes;
        // Inline in the manifest for a table of contents; otherwise collected apart, to become a
        // list that the manifest references.
        std::vector<ByteVector>& into = toc ? out : group_nodes;
        revisions::ExGuid group_id;
        if (toc) {
            const std::uint8_t zero[1] = {0};
            RETURN_IF_ERROR(add(into, node_id::GLOBAL_ID_TABLE_START, zero));
        } else {
            ASSIGN_OR_RETURN(auto fresh, fresh_exguid(random));
            // Kept for later: the reference to the group's list has to repeat the identity its
            // start node carries.
            group_id = fresh;
            ByteVector body;
            group_id.encode(body);
            RETURN_IF_ERROR(add(into, node_id::OBJECT_GROUP_START, body));
            RETURN_IF_ERROR(add(into, node_id::GLOBAL_ID_TABLE_START_2, {}));
        }

        // Identities and the entries they and their references use.
        std::vector<std::uint32_t> compact_ids;
        std::set<std::uint32_t> used;
        for (const auto& [id, object] : members) {
            const auto own = tables::index_of(*table, id.guid);
            if (!own) return fail(WriteKind::IdentityAbsentFromIdTable);
            if (id.n > 255) return fail(WriteKind::ExtensionExceedsCompactId);
            compact_ids.push_back(*own << 8 | id.n);
            used.insert(*own);
            // A table of contents writes its merged table whole, so there is no need to gather the
            // entries its references use.
            if (!toc) {
                if (const auto* properties = std::get_if<objects::Properties>(&object->data)) {
                    ASSIGN_OR_RETURN(auto entries, table_entries(properties->bytes));
                    used.insert(entries.begin(), entries.end());
                }
            }
        }
        for (const auto& [index, guid] : *table) {
            // Entries no member needs are left out, but the others keep their index, since the
            // stored bytes of the objects still refer to it.
            if (!toc && !used.contains(index)) continue;
            ByteVector body;
            bytes::append_u32(body, index);
            bytes::append(body, guid);
            RETURN_IF_ERROR(add(into, node_id::GLOBAL_ID_TABLE_ENTRY, body));
        }
        RETURN_IF_ERROR(add(into, node_id::GLOBAL_ID_TABLE_END, {}));

        std::vector<std::uint32_t> counts;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& [id, object] = members[i];
            // Added before the branches, so file data is included and the checksum covers the
            // counts in declaration order.
            counts.push_back(object->ref_count);
            if (std::holds_alternative<objects::Encrypted>(object->data)) {
                return fail(WriteKind::EncryptedObjectsCannotBeCheckpointed);
            }
            if (toc) {
                const auto& bytes = std::get<objects::Properties>(object->data).bytes;
                // The stored bytes use the object's own table, so they are renumbered and written
                // anew even if the object's content did not change.
                ASSIGN_OR_RETURN(auto copy,
                                 renumbered(bytes, tables::of(object->global_ids), merged));
                ASSIGN_OR_RETURN(auto references, object->references());
                ASSIGN_OR_RETURN(auto chunk, append(copy));
                result.chunks.emplace_back(id, chunk);
                // A full revision has nothing before it to revise, so it declares every object; a
                // dependent one declares those introduced here and writes a revision node for the
                // rest.
                const bool declares = commit.full || (input.introduced != nullptr &&
                                                      input.introduced->contains(id));
                const bool oids = !references.objects.empty();
                const bool osids = !references.spaces.empty() || !references.contexts.empty();
                ByteVector body;
                bytes::append_u32(body, compact_ids[i]);
                std::uint16_t node = node_id::OBJECT_REVISION_WITH_REF_COUNT_2;
                if (declares) {
                    node = node_id::OBJECT_DECLARATION_WITH_REF_COUNT_2;
                    bytes::append_u16(body, 1);
                    bytes::append_u32(body, oids ? 1 : 0);
                } else {
                    // The two bits combine: object references alone give 1, spaces or contexts
                    // alone 2, both together 3.
                    bytes::append_u32(body, (oids ? 1u : 0u) | (osids ? 2u : 0u));
                }
                bytes::append_u32(body, object->ref_count);
                RETURN_IF_ERROR(add(out, node, body, Reference{Reference::Type::Data, chunk}));
                continue;
            }

            if (const auto* file = std::get_if<objects::File>(&object->data)) {
                ByteVector body;
                bytes::append_u32(body, compact_ids[i]);
                bytes::append_u32(body, object->jcid);
                bytes::append_u32(body, object->ref_count);
                // Lengths are counted in two-byte units, so 8 bytes are recorded as 4.
                bytes::append_u32(body, static_cast<std::uint32_t>(file->reference.size() / 2));
                bytes::append(body, file->reference);
                bytes::append_u32(body, static_cast<std::uint32_t>(file->extension.size() / 2));
                bytes::append(body, file->extension);
                RETURN_IF_ERROR(
                    add(into, node_id::OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT, body));
                continue;
            }

            const Bytes plain = std::get<objects::Properties>(object->data).bytes;
            ASSIGN_OR_RETURN(auto references, object->references());
            const std::uint8_t flags =
                (references.objects.empty() ? 0 : 1) |
                (references.spaces.empty() && references.contexts.empty() ? 0 : 2);
            Chunk chunk;
            // Rewritten objects get new bytes in the file and are reported in `result.chunks`; the
            // others point to the bytes they already have there.
            if (input.rewritten != nullptr && input.rewritten->contains(id)) {
                std::expected<Chunk, Error> placed;
                if (input.protection != nullptr) {
                    ASSIGN_OR_RETURN(auto sealed, input.protection->seal_property(plain));
                    placed = append(sealed);
                } else {
                    placed = append(plain);
                }
                if (!placed) return std::unexpected(placed.error());
                chunk = *placed;
                result.chunks.emplace_back(id, chunk);
            } else {
                Bytes stored = plain;
                if (input.protection != nullptr) {
                    // The live object views plain bytes while the file holds the sealed ones, so
                    // those are looked up first. Without a stored form there is nothing to point
                    // to.
                    const auto sealed = input.protection->stored(plain);
                    if (!sealed) return fail(WriteKind::ProtectedObjectHasNoStoredForm);
                    stored = *sealed;
                }
                // The file position is found from the memory address, so the bytes must be the
                // very ones in a given region; an equal copy elsewhere would not do.
                ASSIGN_OR_RETURN(auto placed,
                                 located(input.regions, address(stored.data()), stored.size()));
                chunk = placed;
            }
            const bool read_only = (object->jcid & READ_ONLY_BIT) != 0;
            ByteVector body;
            bytes::append_u32(body, compact_ids[i]);
            bytes::append_u32(body, object->jcid);
            bytes::append_u8(body, flags);
            bytes::append_u32(body, object->ref_count);
            // Taken over the plain bytes, so the hash does not vary with encryption. Its presence
            // has to go together with the read-only node form chosen below.
            if (read_only) bytes::append(body, base::crypto::md5(plain));
            RETURN_IF_ERROR(add(into,
                                read_only ? node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT
                                          : node_id::OBJECT_DECLARATION_2_LARGE_REF_COUNT,
                                body, Reference{Reference::Type::Data, chunk}));
        }

        if (!toc) {
            RETURN_IF_ERROR(add(group_nodes, node_id::OBJECT_GROUP_END, {}));
            // The list has to be placed before the manifest can name it, since the node below
            // carries a reference to it.
            ASSIGN_OR_RETURN(auto listed, list(group_nodes));
            ByteVector body;
            group_id.encode(body);
            RETURN_IF_ERROR(add(out, node_id::OBJECT_GROUP_LIST_REFERENCE, body,
                                Reference{Reference::Type::List, listed.reference}));
            ByteVector overrides;
            bytes::append_u32(overrides, 0);
            bytes::append_u32(overrides, 0);
            // Covers the counts of this group alone; one such node follows the reference to each
            // group.
            bytes::append_u32(overrides, count_checksum(counts));
            RETURN_IF_ERROR(add(out, node_id::OBJECT_INFO_DEPENDENCY_OVERRIDES, overrides,
                                Reference{Reference::Type::Data, Chunk::nil()}));
        }
    }

    // 9. Root references.
    for (const auto& [role, object] : commit.roots) {
        ByteVector body;
        std::uint16_t id = node_id::ROOT_OBJECT_REFERENCE_3;
        if (toc) {
            id = node_id::ROOT_OBJECT_REFERENCE_2;
            // A table of contents names the root through the merged table written above. A section
            // keeps its tables inside the group lists, so the manifest itself writes the full
            // identity.
            ASSIGN_OR_RETURN(auto compact_id, compact(object.guid, object.n, merged));
            bytes::append_u32(body, compact_id);
        } else {
            object.encode(body);
        }
        bytes::append_u32(body, role);
        RETURN_IF_ERROR(add(out, id, body));
    }

    // 10. The end.
    RETURN_IF_ERROR(add(out, node_id::REVISION_MANIFEST_END, {}));
    return result;
}

std::expected<void, Error> Appending::payloads(std::span<const Payload> payloads,
                                               const Protection* protection) {
    // Comes before the kind test, so an empty call succeeds for a table of contents as well and
    // creates no list.
    if (payloads.empty()) return {};
    if (state_.kind == store::FileKind::TableOfContents)
        return fail(WriteKind::PayloadsNeedSection);
    std::vector<ByteVector> declarations;
    for (const Payload& payload : payloads) {
        ByteVector sealed;
        Bytes stored = payload.bytes;
        if (protection != nullptr && !payload.bytes.empty()) {
            ASSIGN_OR_RETURN(auto encrypted, protection->seal_file(payload.bytes));
            // `stored` is a view, so the sealed bytes are held in a variable that lives until the
            // object has been appended.
            sealed = std::move(encrypted);
            stored = sealed;
        }
        ByteVector object;
        object.reserve(36 + stored.size() + 24);
        bytes::append(object, files::FILE_DATA_HEADER);
        // The length after sealing and without the padding, so the end of the stored bytes can be
        // told from the zeros that follow.
        bytes::append_u64(object, stored.size());
        bytes::append_u32(object, 0);
        bytes::append_u64(object, 0);
        bytes::append(object, stored);
        while (object.size() % 8 != 0) object.push_back(0);
        // The zeros above bring the footer to a multiple of eight from the object's start: 41
        // bytes so far get 7 more, and it begins at 48.
        bytes::append(object, files::FILE_DATA_FOOTER);
        ASSIGN_OR_RETURN(auto chunk, append(object));
        RETURN_IF_ERROR(add(declarations, node_id::FILE_DATA_STORE_OBJECT_REFERENCE, payload.guid,
                            Reference{Reference::Type::Data, chunk}));
    }
    // An existing list grows at its remembered tail, and the root nodes need no second reference
    // to it. Without one, the list is created below and its tail kept for the next call.
    if (state_.file_data) return extend(*state_.file_data, declarations);
    ASSIGN_OR_RETURN(auto listed, list(declarations));
    state_.file_data = listed.tail;
    ASSIGN_OR_RETURN(auto reference, node(node_id::FILE_DATA_STORE_LIST_REFERENCE,
                                          Reference{Reference::Type::List, listed.reference}, {}));
    root_nodes_.push_back(std::move(reference));
    return {};
}

}  // namespace onestore::write

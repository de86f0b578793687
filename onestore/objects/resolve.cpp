#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/revisions/index.hpp"

namespace onestore::objects {

namespace {

using store::Error;
using store::Kind;
using store::Node;

std::unexpected<Error> fail(Kind kind, std::uint64_t offset) {
    return std::unexpected(Error{kind, offset});
}

// A cursor at a fixed field offset of a node's data; a field past the end fails where it would
// begin.
bytes::Cursor field(const Node& node, std::size_t at) {
    const std::size_t start = std::min(at, node.data.size());
    return bytes::Cursor(node.data.subspan(start), node.data_offset + at);
}

namespace node_id = store::node_id;

enum class JcidSource : std::uint8_t { TableOfContents, Declared, Stored };

// Where the fields of a declaring node lie.
struct Layout {
    JcidSource jcid;
    std::size_t ref_count_at;
    std::size_t ref_count_width;
    std::optional<std::size_t> strings_at;  // file data
    std::optional<std::size_t> md5_at;      // read-only objects
};

std::optional<Layout> declaration_layout(std::uint16_t id) {
    switch (id) {
        case node_id::OBJECT_DECLARATION_WITH_REF_COUNT:
            return Layout{JcidSource::TableOfContents, 10, 1, {}, {}};
        case node_id::OBJECT_DECLARATION_WITH_REF_COUNT_2:
            return Layout{JcidSource::TableOfContents, 10, 4, {}, {}};
        case node_id::OBJECT_REVISION_WITH_REF_COUNT:
            return Layout{JcidSource::Declared, 4, 1, {}, {}};
        case node_id::OBJECT_REVISION_WITH_REF_COUNT_2:
            return Layout{JcidSource::Declared, 8, 4, {}, {}};
        case node_id::OBJECT_DECLARATION_FILE_DATA_3_REF_COUNT:
            return Layout{JcidSource::Stored, 8, 1, 9, {}};
        case node_id::OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT:
            return Layout{JcidSource::Stored, 8, 4, 12, {}};
        case node_id::OBJECT_DECLARATION_2_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 1, {}, {}};
        case node_id::OBJECT_DECLARATION_2_LARGE_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 4, {}, {}};
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 1, {}, 10};
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 4, {}, 13};
        default:
            return std::nullopt;
    }
}

// The JCID every table-of-contents object has.
constexpr std::uint32_t TOC_JCID = 0x00020001;
// The JCID bits a redeclaration may not change: all but IsGraphNode and the reserved bits.
constexpr std::uint32_t JCID_TYPE_BITS = 0x1BFFFF;
constexpr std::uint32_t JCID_IMMUTABLE = jcid::IS_FILE_DATA | jcid::IS_READ_ONLY;
constexpr std::uint32_t JCID_FLAG_BITS = 0x1FFFFF;

// A u32 count of UTF-16 code units, then the units; the span holds the units.
std::expected<Bytes, Error> utf16_text(bytes::Cursor& cursor) {
    auto units = cursor.u32();
    if (!units) return std::unexpected(units.error());
    return cursor.take(std::size_t{*units} * 2);
}

std::expected<void, Error> declare(Replay& replay, const Node& node, const Layout& layout,
                                   bool encrypted) {
    if (replay.ids.open()) return fail(Kind::DeclaredInsideIdTable, node.offset);

    auto id_cursor = field(node, 0);
    auto id = id_cursor.compact(replay.ids.current().get());
    if (!id) return std::unexpected(id.error());

    const auto existing = replay.objects.find(*id);
    std::uint32_t type = 0;
    switch (layout.jcid) {
        case JcidSource::TableOfContents: {
            auto cursor = field(node, 4);
            auto stored = cursor.u16();
            if (!stored) return std::unexpected(stored.error());
            // jci 1 with odc 0; the two top bits are not part of the type.
            if ((*stored & 0x3FFF) != 1) return fail(Kind::InvalidTocObjectType, node.offset);
            type = TOC_JCID;
            break;
        }
        case JcidSource::Declared:
            if (existing == replay.objects.end()) {
                return fail(Kind::RevisionWithoutDeclaration, node.offset);
            }
            type = existing->second.jcid;
            break;
        case JcidSource::Stored: {
            auto cursor = field(node, 4);
            auto stored = cursor.u32();
            if (!stored) return std::unexpected(stored.error());
            type = *stored;
            break;
        }
    }

    auto count_cursor = field(node, layout.ref_count_at);
    auto stored_count = count_cursor.uint(layout.ref_count_width);
    if (!stored_count) return std::unexpected(stored_count.error());
    auto ref_count = static_cast<std::uint32_t>(*stored_count);
    // The short object revision keeps its count in the top six bits of its byte.
    if (node.id == node_id::OBJECT_REVISION_WITH_REF_COUNT) ref_count >>= 2;
    if (replay.in_group || replay.toc) {
        const std::uint8_t le[4] = {
            static_cast<std::uint8_t>(ref_count), static_cast<std::uint8_t>(ref_count >> 8),
            static_cast<std::uint8_t>(ref_count >> 16), static_cast<std::uint8_t>(ref_count >> 24)};
        replay.advance_checksum(le);
    }

    ObjectData data;
    if (layout.strings_at) {
        if ((type & JCID_FLAG_BITS) != ((type & jcid::INDEX_MASK) | jcid::IS_FILE_DATA)) {
            return fail(Kind::InvalidFileDataFlags, node.offset);
        }
        auto cursor = field(node, *layout.strings_at);
        auto reference = utf16_text(cursor);
        if (!reference) return std::unexpected(reference.error());
        auto extension = utf16_text(cursor);
        if (!extension) return std::unexpected(extension.error());
        data = File{*reference, *extension};
    } else {
        if (node.reference.type != store::Reference::Type::Data) {
            return fail(Kind::ObjectLacksDataReference, node.offset);
        }
        const store::Chunk chunk = node.reference.chunk;
        const auto image = replay.store.bytes();
        if (!store::in_data_area(chunk, image.size())) {
            return fail(Kind::OutsideDataArea, chunk.offset);
        }
        const bool read_only_kind = layout.md5_at.has_value();
        const bool read_only_type = (type & jcid::IS_READ_ONLY) != 0;
        if ((type & jcid::IS_PROPERTY_SET) == 0 || read_only_type != read_only_kind) {
            return fail(Kind::PropertySetFlagsMismatch, node.offset);
        }
        const Bytes stored = image.subspan(chunk.offset, chunk.size);
        if (read_only_kind) {
            // The field is read for its bounds only. Files saved by the desktop program hold a
            // random GUID in it, different for identical data, not a digest of the data, so
            // comparing it with the MD5 of the bytes would refuse every real section; the data
            // stays guarded by the rule that read-only data never changes.
            auto cursor = field(node, *layout.md5_at);
            auto hash = cursor.take(16);
            if (!hash) return std::unexpected(hash.error());
        }
        if (encrypted) {
            data = Encrypted{stored};
        } else {
            data = Properties{stored};
        }
    }

    if (existing != replay.objects.end()) {
        if (((existing->second.jcid ^ type) & JCID_TYPE_BITS) != 0) {
            return fail(Kind::ObjectTypeChanged, node.offset);
        }
        if ((type & JCID_IMMUTABLE) != 0 && !(existing->second.data == data)) {
            return fail(Kind::ImmutableDataChanged, node.offset);
        }
    }

    if (replay.signature_group) {
        const auto [record, added] =
            replay.signatures.try_emplace(std::pair{*id, *replay.signature_group}, data);
        if (!added && !(record->second == data)) {
            return fail(Kind::SignatureDataChanged, node.offset);
        }
    }

    replay.objects.insert_or_assign(*id, Object{data, replay.ids.current(), type, ref_count});
    return {};
}

std::expected<void, Error> root(Replay& replay, const Node& node) {
    auto cursor = field(node, 0);
    auto id = node.id == node_id::ROOT_OBJECT_REFERENCE_2
                  ? cursor.compact(replay.ids.current().get())
                  : cursor.exguid();
    if (!id) return std::unexpected(id.error());
    auto role = cursor.u32();
    if (!role) return std::unexpected(role.error());
    replay.roots.insert_or_assign(*role, *id);
    return {};
}

std::expected<void, Error> signature_group(Replay& replay, const Node& node) {
    auto cursor = field(node, 0);
    auto group = cursor.exguid();
    if (!group) return std::unexpected(group.error());
    if (group->is_zero()) {
        replay.signature_group.reset();
    } else {
        replay.signature_group = *group;
    }
    return {};
}

std::expected<void, Error> handle_node(Replay& replay, const Node& node, bool encrypted) {
    if (is_global_id_node(node.id)) return replay.ids.handle(node);
    if (const auto layout = declaration_layout(node.id)) {
        return declare(replay, node, *layout, encrypted);
    }
    switch (node.id) {
        case node_id::ROOT_OBJECT_REFERENCE_2:
        case node_id::ROOT_OBJECT_REFERENCE_3:
            return root(replay, node);
        case node_id::OBJECT_DATA_ENCRYPTION_KEY_V2:
            // The index checked it where it matters, as the manifest's first node.
            return {};
        case node_id::DATA_SIGNATURE_GROUP_DEFINITION:
            return signature_group(replay, node);
        case node_id::OBJECT_INFO_DEPENDENCY_OVERRIDES:
            return handle_overrides(replay, node);
        case node_id::OBJECT_GROUP_LIST_REFERENCE:
            return handle_object_group(replay, node);
        case node_id::OBJECT_GROUP_END:
            handle_group_end(replay);
            return {};
        default:
            return fail(Kind::UnsupportedManifestNode, node.offset);
    }
}

std::expected<void, Error> replay_revision(Replay& replay, const revisions::Revision& revision) {
    replay.signature_group.reset();
    replay.in_group = false;
    replay.groups_seen.clear();
    replay.checksum = replay.initial_checksum();
    replay.ids.start_revision();

    // Object groups push their nodes on top, so they are replayed before the rest of the
    // manifest; an explicit stack keeps deep input off the call stack.
    replay.work.clear();
    for (std::size_t i = revision.nodes.size(); i-- > 0;) replay.work.push_back(&revision.nodes[i]);
    while (!replay.work.empty()) {
        const Node& node = *replay.work.back();
        replay.work.pop_back();
        auto handled = handle_node(replay, node, revision.encrypted);
        if (!handled) return handled;
    }
    return replay.ids.end_revision();
}

}  // namespace

}  // namespace onestore::objects

namespace onestore::revisions {

std::expected<objects::ResolvedRevision, store::Error> RevisionIndex::resolve(
    const ExGuid& space, const ExGuid& revision) const {
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return objects::fail(store::Kind::UnknownSpace, 0);
    const auto& revisions = found->second.revisions;

    // From the requested revision back to the one without dependency.
    std::vector<const Revision*> chain;
    std::set<ExGuid> members;
    std::optional<ExGuid> next = revision;
    while (next) {
        const auto entry = revisions.find(*next);
        if (entry == revisions.end()) return objects::fail(store::Kind::UnknownDependency, 0);
        if (!members.insert(*next).second) return objects::fail(store::Kind::DependencyCycle, 0);
        chain.push_back(&entry->second);
        next = entry->second.dependency;
    }

    objects::Replay replay(store_);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto replayed = objects::replay_revision(replay, **it);
        if (!replayed) return std::unexpected(replayed.error());
    }
    return objects::ResolvedRevision{store_, std::move(replay.roots), std::move(replay.objects)};
}

}  // namespace onestore::revisions

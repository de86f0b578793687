#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/invariant/invariant.hpp"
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

// (object space, revision)
using SpaceRevision = std::pair<ExGuid, ExGuid>;

// Replay states are kept only at labelled revisions, the points later chains start from; resolved
// revisions and their reachable sets once per revision asked for.
struct ResolveCache {
    // A stored blob read under one ID table.
    struct Blob {
        std::size_t kind;
        const void* data;
        std::size_t size;
        const void* table;
        friend bool operator==(const Blob&, const Blob&) = default;
    };
    struct BlobHash {
        std::size_t operator()(const Blob& b) const noexcept {
            const auto mix = [](std::size_t h, std::size_t v) {
                return (h ^ v) * 0x100000001B3ull;
            };
            std::size_t h = 0xCBF29CE484222325ull;
            h = mix(h, b.kind);
            h = mix(h, reinterpret_cast<std::uintptr_t>(b.data));
            h = mix(h, b.size);
            return mix(h, reinterpret_cast<std::uintptr_t>(b.table));
        }
    };
    using References =
        std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>;

    std::unordered_map<Blob, References, BlobHash> references;
    std::map<SpaceRevision, std::shared_ptr<const objects::Replay>> states;
    std::map<SpaceRevision, std::shared_ptr<const objects::ResolvedRevision>> resolved;
    std::map<SpaceRevision, std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error>>
        reachable;
};

RevisionIndex::RevisionIndex(store::Store store)
    : store_(std::move(store)), cache_(std::make_shared<ResolveCache>()) {}

void RevisionIndex::release_replay_states() const {
    cache_->states.clear();
}

namespace {

// The chain of `revision` back to the revision without dependency, or to the nearest revision
// whose replay state is kept (then `start` is that state).
struct Chain {
    std::vector<std::pair<ExGuid, const Revision*>> revisions;  // newest first
    std::shared_ptr<const objects::Replay> start;
};

std::expected<Chain, store::Error> chain_of(const ObjectSpace& space, const ExGuid& space_id,
                                            const ExGuid& revision, const ResolveCache* cache) {
    Chain chain;
    std::set<ExGuid> members;
    std::optional<ExGuid> next = revision;
    while (next) {
        const auto entry = space.revisions.find(*next);
        if (entry == space.revisions.end()) {
            return objects::fail(store::Kind::UnknownDependency, 0);
        }
        if (!members.insert(*next).second) return objects::fail(store::Kind::DependencyCycle, 0);
        if (cache != nullptr) {
            const auto kept = cache->states.find(SpaceRevision{space_id, *next});
            if (kept != cache->states.end()) {
                chain.start = kept->second;
                return chain;
            }
        }
        chain.revisions.emplace_back(*next, &entry->second);
        next = entry->second.dependency;
    }
    return chain;
}

}  // namespace

std::expected<objects::ResolvedRevision, store::Error> RevisionIndex::resolve(
    const ExGuid& space, const ExGuid& revision) const {
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return objects::fail(store::Kind::UnknownSpace, 0);
    auto chain = chain_of(found->second, space, revision, nullptr);
    if (!chain) return std::unexpected(chain.error());

    objects::Replay replay(store_);
    for (auto it = chain->revisions.rbegin(); it != chain->revisions.rend(); ++it) {
        auto replayed = objects::replay_revision(replay, *it->second);
        if (!replayed) return std::unexpected(replayed.error());
    }
    return objects::ResolvedRevision{store_, std::move(replay.roots), std::move(replay.objects)};
}

std::expected<std::shared_ptr<const objects::ResolvedRevision>, store::Error>
RevisionIndex::resolved(const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->resolved.find(key); done != cache_->resolved.end()) {
        return done->second;
    }
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return objects::fail(store::Kind::UnknownSpace, 0);
    auto chain = chain_of(found->second, space, revision, cache_.get());
    if (!chain) return std::unexpected(chain.error());

    std::set<ExGuid> labelled;
    for (const auto& [label, id] : found->second.labels) labelled.insert(id);
    auto replay = chain->start ? std::make_shared<objects::Replay>(*chain->start)
                               : std::make_shared<objects::Replay>(store_);
    for (auto it = chain->revisions.rbegin(); it != chain->revisions.rend(); ++it) {
        auto replayed = objects::replay_revision(*replay, *it->second);
        if (!replayed) return std::unexpected(replayed.error());
        // Later chains through a labelled revision start from its state.
        if (labelled.contains(it->first) && std::next(it) != chain->revisions.rend()) {
            cache_->states.emplace(SpaceRevision{space, it->first},
                                   std::make_shared<const objects::Replay>(*replay));
        }
    }
    if (labelled.contains(revision)) cache_->states.emplace(key, replay);
    auto result = std::make_shared<const objects::ResolvedRevision>(
        objects::ResolvedRevision{store_, replay->roots, replay->objects});
    cache_->resolved.emplace(key, result);
    return result;
}

std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>
RevisionIndex::references(const objects::Object& object) const {
    const auto bytes = objects::stored_bytes(object.data);
    const ResolveCache::Blob key{object.data.index(), bytes.data(), bytes.size(),
                                 object.global_ids.get()};
    if (const auto done = cache_->references.find(key); done != cache_->references.end()) {
        return done->second;
    }
    auto read = object.references();
    ResolveCache::References result =
        read ? ResolveCache::References(
                   std::make_shared<const objects::ObjectReferences>(std::move(*read)))
             : std::unexpected(read.error());
    cache_->references.emplace(key, result);
    return result;
}

namespace {

// ResolvedRevision::checked_counts on dense indices, with the same faults in the same order, and
// each object's references read once per blob through the index.
std::expected<std::set<ExGuid>, store::Error> counted(const RevisionIndex& index,
                                                      const objects::ResolvedRevision& revision) {
    using store::Error;
    using store::Kind;
    std::unordered_map<ExGuid, std::uint32_t> slots;
    std::vector<ExGuid> ids;
    std::vector<std::uint32_t> counts;
    std::vector<std::vector<std::uint32_t>> edges;
    std::vector<const objects::Object*> declared;
    std::vector<bool> visited;
    const auto slot_of = [&](const ExGuid& id) {
        const auto [at, added] = slots.try_emplace(id, static_cast<std::uint32_t>(ids.size()));
        if (added) {
            ids.push_back(id);
            counts.push_back(0);
            edges.emplace_back();
            declared.push_back(nullptr);
            visited.push_back(false);
        }
        return at->second;
    };

    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> roots;
    for (const auto& [role, root] : revision.roots) {
        const auto slot = slot_of(root);
        if (counts[slot] != 0) return std::unexpected(Error{Kind::RootOfMultipleRoles, 0});
        counts[slot] = 1;
        stack.push_back(slot);
        roots.push_back(slot);
    }
    std::size_t visits = 0;
    while (!stack.empty()) {
        const auto slot = stack.back();
        stack.pop_back();
        if (visited[slot]) continue;
        const auto found = revision.objects.find(ids[slot]);
        if (found == revision.objects.end()) {
            return std::unexpected(Error{Kind::ReachableUndeclared, 0});
        }
        auto refs = index.references(found->second);
        if (!refs) return std::unexpected(refs.error());
        for (const auto& target : (*refs)->objects) {
            // References to objects the revision does not declare are absent.
            if (!revision.objects.contains(target)) continue;
            const auto to = slot_of(target);
            if (counts[to] == std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(Error{Kind::ReferenceCountOverflow, 0});
            }
            ++counts[to];
            stack.push_back(to);
            edges[slot].push_back(to);
        }
        visited[slot] = true;
        declared[slot] = &found->second;
        ++visits;
    }

    // Peel off objects nothing unpeeled points at; whatever remains lies on a cycle.
    auto pending = counts;
    for (const auto root : roots) --pending[root];
    std::vector<std::uint32_t> unblocked;
    for (std::uint32_t slot = 0; slot < pending.size(); ++slot) {
        if (pending[slot] == 0) unblocked.push_back(slot);
    }
    std::size_t processed = 0;
    while (!unblocked.empty()) {
        const auto slot = unblocked.back();
        unblocked.pop_back();
        ++processed;
        for (const auto to : edges[slot]) {
            quillmere_invariant(pending[to] != 0, "a peeled object's count does not go below zero");
            if (--pending[to] == 0) unblocked.push_back(to);
        }
    }
    if (processed < visits) return std::unexpected(Error{Kind::ObjectCycle, 0});

    for (std::uint32_t slot = 0; slot < ids.size(); ++slot) {
        quillmere_invariant(declared[slot] != nullptr, "every counted object is declared");
        if (declared[slot]->ref_count != counts[slot]) {
            return std::unexpected(Error{Kind::StoredCountDisagrees, 0});
        }
    }
    return std::set<ExGuid>(ids.begin(), ids.end());
}

}  // namespace

std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error> RevisionIndex::reachable(
    const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->reachable.find(key); done != cache_->reachable.end()) {
        return done->second;
    }
    auto resolution = resolved(space, revision);
    if (!resolution) return std::unexpected(resolution.error());
    auto ids = counted(*this, **resolution);
    std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error> result =
        ids ? std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error>(
                  std::make_shared<const std::set<ExGuid>>(std::move(*ids)))
            : std::unexpected(ids.error());
    cache_->reachable.emplace(key, result);
    return result;
}

}  // namespace onestore::revisions

#include <algorithm>
#include <deque>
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
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/revisions/walk.hpp"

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
    auto id = replay.ids.lookup().compact(id_cursor);
    if (!id) return std::unexpected(id.error());

    const std::uint32_t slot = replay.declared->slots.slot_of(*id);
    const Object* existing = replay.object(slot);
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
            if (existing == nullptr) return fail(Kind::RevisionWithoutDeclaration, node.offset);
            type = existing->jcid;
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

    if (existing != nullptr) {
        if (((existing->jcid ^ type) & JCID_TYPE_BITS) != 0) {
            return fail(Kind::ObjectTypeChanged, node.offset);
        }
        if ((type & JCID_IMMUTABLE) != 0 && !(existing->data == data)) {
            return fail(Kind::ImmutableDataChanged, node.offset);
        }
    }

    std::optional<std::uint32_t> signed_record;
    if (replay.signature_group) {
        const auto [record, added] =
            replay.signatures.insert(std::uint64_t{slot} << 32 | *replay.signature_group);
        if (added) {
            replay.signed_data.push_back(0);
            signed_record = record;
        } else if (!(replay.declared->at(replay.signed_data[record]).data == data)) {
            return fail(Kind::SignatureDataChanged, node.offset);
        }
    }

    const auto held = replay.hold(slot, Object{data, replay.ids.current(), type, ref_count});
    if (signed_record) replay.signed_data[*signed_record] = held;
    return {};
}

std::expected<void, Error> root(Replay& replay, const Node& node) {
    auto cursor = field(node, 0);
    auto id = node.id == node_id::ROOT_OBJECT_REFERENCE_2 ? replay.ids.lookup().compact(cursor)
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
        replay.signature_group = replay.declared->groups.insert(*group).first;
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

}  // namespace

std::expected<void, Error> replay_revision(Replay& replay, const revisions::Revision& revision) {
    replay.signature_group.reset();
    replay.in_group = false;
    replay.groups_seen.clear();
    replay.checksum = replay.initial_checksum();
    replay.ids.start_revision();

    // Object groups push their nodes on top, so they are replayed before the rest of the
    // manifest; an explicit stack keeps deep input off the call stack.
    replay.work.clear();
    for (std::size_t i = revision.nodes.size(); i-- > 0;) {
        replay.work.push_back(revision.nodes.number(i));
    }
    while (!replay.work.empty()) {
        const Node node = replay.store.node(replay.work.back());
        replay.work.pop_back();
        auto handled = handle_node(replay, node, revision.encrypted);
        if (!handled) return handled;
    }
    return replay.ids.end_revision();
}

bool same_declaration(const Object& a, const Object& b) {
    if (a.data.index() != b.data.index() || a.global_ids != b.global_ids || a.jcid != b.jcid ||
        a.ref_count != b.ref_count) {
        return false;
    }
    const auto same = [](Bytes x, Bytes y) { return x.data() == y.data() && x.size() == y.size(); };
    if (const auto* file = std::get_if<File>(&a.data)) {
        const auto& other = std::get<File>(b.data);
        return same(file->reference, other.reference) && same(file->extension, other.extension);
    }
    return same(stored_bytes(a.data), stored_bytes(b.data));
}

}  // namespace onestore::objects

namespace onestore::revisions {

// (object space, revision)
using SpaceRevision = std::pair<ExGuid, ExGuid>;

// What one index has resolved, each thing once. The labelled revisions of a space are replayed in
// one pass over its tree of revisions, the replay state copied only where the tree branches. The
// state is dense: every object ID of a space gets a slot once, every distinct declaration a number
// once, and a state is a vector of declaration numbers by slot; a labelled revision keeps a copy of
// that vector. Every stored blob gets its targets as slots once, kept in one pool.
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
            const auto mix = [](std::uint64_t h, std::uint64_t v) {
                h ^= v * 0x9E3779B97F4A7C15ull;
                return (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
            };
            std::uint64_t h = mix(b.kind, reinterpret_cast<std::uintptr_t>(b.data));
            h = mix(h, b.size);
            return static_cast<std::size_t>(mix(h, reinterpret_cast<std::uintptr_t>(b.table)));
        }
    };
    static Blob blob_of(const objects::Object& object) {
        const auto bytes = objects::stored_bytes(object.data);
        return Blob{object.data.index(), bytes.data(), bytes.size(), object.global_ids.get()};
    }
    using References =
        std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>;

    // The references of one blob: its object targets as slots of its space, [first, first +
    // count) of the pool, and the whole references only when some leave the space or name a
    // context.
    struct Targets {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::shared_ptr<const objects::ObjectReferences> outward;
    };
    using ReadTargets = std::expected<Targets, store::Error>;

    using Snapped = std::expected<std::shared_ptr<const Snapshot>, store::Error>;

    // One object space on dense indices.
    struct Dense {
        std::shared_ptr<objects::Declarations> declared = std::make_shared<objects::Declarations>();
        // The blobs read, by number, with their targets.
        objects::FlatIndex<Blob, BlobHash> blobs;
        std::vector<ReadTargets> targets;
        std::vector<std::uint32_t> pool;
        // Per declaration, 1 + the number of its blob once read; 0 before.
        std::vector<std::uint32_t> by_declaration;
        // The lookups of the ID tables blobs are read under.
        std::unordered_map<const GlobalIdTable*, objects::IdLookup> lookups;
        // The slots in ID order; slots given after the last ranking are not in it.
        std::vector<std::uint32_t> by_rank;
        // The buffers of a walk, kept from one walk to the next.
        struct Scratch {
            std::vector<std::uint32_t> stack;
            std::vector<std::uint32_t> counts;
            std::vector<std::uint32_t> visited;
            std::vector<std::uint32_t> stored;
            std::vector<std::uint32_t> unblocked;
        } scratch;
        // Whether the labelled revisions have been replayed into `snapshots`.
        bool replayed = false;
        std::map<ExGuid, Snapped> snapshots;

        // The number of the blob of declaration `entry`, its targets read when new.
        std::uint32_t blob_of_entry(std::uint32_t entry);
        ReadTargets read(const objects::Object& object);
        // Ranks every slot when some have none.
        void rank_all();
    };

    using Walked = std::expected<std::shared_ptr<const Walk>, store::Error>;

    std::unordered_map<Blob, References, BlobHash> references;
    std::map<ExGuid, Dense> dense;
    std::map<SpaceRevision, std::shared_ptr<const objects::ResolvedRevision>> resolved;
    std::map<SpaceRevision, Walked> walks;
    std::map<SpaceRevision, std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error>>
        reachable;
};

std::uint32_t ResolveCache::Dense::blob_of_entry(std::uint32_t entry) {
    if (entry > by_declaration.size()) {
        by_declaration.resize(declared->objects.size(), 0);
        targets.reserve(declared->objects.size());
        blobs.reserve(declared->objects.size());
    }
    if (const auto known = by_declaration[entry - 1]; known != 0) return known - 1;
    const objects::Object& object = declared->at(entry);
    const auto [number, added] = blobs.insert(blob_of(object));
    if (added) targets.push_back(read(object));
    by_declaration[entry - 1] = number + 1;
    return number;
}

ResolveCache::ReadTargets ResolveCache::Dense::read(const objects::Object& object) {
    const auto first = static_cast<std::uint32_t>(pool.size());
    // A sound blob whose only references are to objects: its object stream, resolved straight
    // into slots. Anything else takes `Object::references`, which says what is wrong and where.
    if (const auto* properties = std::get_if<objects::Properties>(&object.data)) {
        const auto streams = properties::checked_streams(properties->bytes);
        if (streams && streams->spaces.ids.empty() && streams->contexts.ids.empty()) {
            auto lookup = lookups.find(object.global_ids.get());
            if (lookup == lookups.end()) {
                lookup = lookups.emplace(object.global_ids.get(), objects::IdLookup(object.global_ids))
                             .first;
            }
            const auto ids = streams->objects.ids;
            bool resolved = true;
            pool.resize(first + ids.size() / 4);
            std::uint32_t* into = pool.data() + first;
            for (std::size_t at = 0; at < ids.size(); at += 4) {
                const std::uint32_t value = bytes::load_u32(ids.data() + at);
                const Guid* guid = lookup->second.find(value >> 8);
                if (guid == nullptr) {
                    resolved = false;
                    break;
                }
                *into++ = declared->slots.slot_of(ExGuid{*guid, value & 0xFF});
            }
            if (resolved) {
                return Targets{first, static_cast<std::uint32_t>(pool.size() - first), nullptr};
            }
            pool.resize(first);
        }
    }
    auto refs = object.references();
    if (!refs) return std::unexpected(refs.error());
    for (const auto& target : refs->objects) pool.push_back(declared->slots.slot_of(target));
    Targets made{first, static_cast<std::uint32_t>(pool.size() - first), nullptr};
    if (!refs->spaces.empty() || !refs->contexts.empty()) {
        made.outward = std::make_shared<const objects::ObjectReferences>(std::move(*refs));
    }
    return made;
}

void ResolveCache::Dense::rank_all() {
    const auto& ids = declared->slots.ids();
    if (by_rank.size() == ids.size()) return;
    by_rank.resize(ids.size());
    for (std::uint32_t slot = 0; slot < by_rank.size(); ++slot) by_rank[slot] = slot;
    std::sort(by_rank.begin(), by_rank.end(),
              [&ids](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
}

bool Walk::declares(const ExGuid& id) const {
    const auto slot = declared->slots.find(id);
    return slot != objects::SlotTable::NONE && snapshot->object(slot) != nullptr;
}

RevisionIndex::RevisionIndex(store::Store store)
    : store_(std::move(store)), cache_(std::make_shared<ResolveCache>()) {}

namespace {

// The chain of `revision` back to the revision without dependency, newest first.
std::expected<std::vector<const Revision*>, store::Error> chain_of(const ObjectSpace& space,
                                                                  const ExGuid& revision) {
    std::vector<const Revision*> chain;
    std::set<ExGuid> members;
    std::optional<ExGuid> next = revision;
    while (next) {
        const auto entry = space.revisions.find(*next);
        if (entry == space.revisions.end()) {
            return objects::fail(store::Kind::UnknownDependency, 0);
        }
        if (!members.insert(*next).second) return objects::fail(store::Kind::DependencyCycle, 0);
        chain.push_back(&entry->second);
        next = entry->second.dependency;
    }
    return chain;
}

std::shared_ptr<const Snapshot> snapshot_of(const objects::Replay& replay) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->roots = replay.roots;
    snapshot->entries = replay.entries;
    snapshot->declarations = replay.declared.get();
    return snapshot;
}

// Replays a chain, oldest first, onto `replay`.
std::expected<void, store::Error> replay_chain(objects::Replay& replay,
                                               const std::vector<const Revision*>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto replayed = objects::replay_revision(replay, **it);
        if (!replayed) return replayed;
    }
    return {};
}

}  // namespace

void RevisionIndex::replay_space(const ExGuid& space_id) const {
    ResolveCache::Dense& dense = cache_->dense[space_id];
    if (dense.replayed) return;
    dense.replayed = true;
    const ObjectSpace& space = spaces_.at(space_id);

    std::set<ExGuid> labelled;
    for (const auto& [label, id] : space.labels) labelled.insert(id);

    // The tree of the revisions labelled revisions depend on: children by parent, and the
    // revisions without dependency.
    std::map<ExGuid, std::vector<ExGuid>> children;
    std::vector<ExGuid> starts;
    std::set<ExGuid> needed;
    for (const auto& revision : labelled) {
        // A sound index has no broken chain; should one appear, its revision fails as a plain
        // resolution would.
        if (auto chain = chain_of(space, revision); !chain) {
            dense.snapshots.emplace(revision, std::unexpected(chain.error()));
            continue;
        }
        ExGuid at = revision;
        while (needed.insert(at).second) {
            const auto& dependency = space.revisions.at(at).dependency;
            if (!dependency) {
                starts.push_back(at);
                break;
            }
            children[*dependency].push_back(at);
            at = *dependency;
        }
    }

    // Marks every labelled revision of the subtree at `from` with the failure of its replay.
    const auto fail_subtree = [&](const ExGuid& from, const store::Error& error) {
        std::vector<ExGuid> pending{from};
        while (!pending.empty()) {
            const ExGuid at = pending.back();
            pending.pop_back();
            if (labelled.contains(at)) dense.snapshots.emplace(at, std::unexpected(error));
            const auto below = children.find(at);
            if (below != children.end()) {
                pending.insert(pending.end(), below->second.begin(), below->second.end());
            }
        }
    };

    struct Step {
        ExGuid revision;
        std::unique_ptr<objects::Replay> replay;
    };
    std::vector<Step> steps;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        steps.push_back(Step{*it, std::make_unique<objects::Replay>(store_, dense.declared)});
    }
    while (!steps.empty()) {
        Step step = std::move(steps.back());
        steps.pop_back();
        auto replayed = objects::replay_revision(*step.replay, space.revisions.at(step.revision));
        if (!replayed) {
            fail_subtree(step.revision, replayed.error());
            continue;
        }
        if (labelled.contains(step.revision)) {
            dense.snapshots.emplace(step.revision, snapshot_of(*step.replay));
        }
        const auto below = children.find(step.revision);
        if (below == children.end()) continue;
        // The state is copied only where the tree branches: a vector of numbers by slot.
        const auto& next = below->second;
        for (std::size_t i = next.size(); i-- > 0;) {
            auto state = i == 0 ? std::move(step.replay)
                                : std::make_unique<objects::Replay>(*step.replay);
            steps.push_back(Step{next[i], std::move(state)});
        }
    }
}

std::expected<std::shared_ptr<const Snapshot>, store::Error> RevisionIndex::snapshot(
    const ExGuid& space, const ExGuid& revision) const {
    if (!spaces_.contains(space)) return objects::fail(store::Kind::UnknownSpace, 0);
    replay_space(space);
    const auto& snapshots = cache_->dense.at(space).snapshots;
    const auto found = snapshots.find(revision);
    if (found == snapshots.end()) return nullptr;
    return found->second;
}

std::expected<objects::ResolvedRevision, store::Error> RevisionIndex::resolve(
    const ExGuid& space, const ExGuid& revision) const {
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return objects::fail(store::Kind::UnknownSpace, 0);
    auto chain = chain_of(found->second, revision);
    if (!chain) return std::unexpected(chain.error());

    objects::Replay replay(store_, std::make_shared<objects::Declarations>());
    if (auto replayed = replay_chain(replay, *chain); !replayed) {
        return std::unexpected(replayed.error());
    }
    objects::ResolvedRevision result{store_, std::move(replay.roots), {}};
    const auto& ids = replay.declared->slots.ids();
    for (std::uint32_t slot = 0; slot < replay.entries.size(); ++slot) {
        if (const auto* object = replay.object(slot)) result.objects.emplace(ids[slot], *object);
    }
    return result;
}

std::expected<std::shared_ptr<const objects::ResolvedRevision>, store::Error>
RevisionIndex::resolved(const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->resolved.find(key); done != cache_->resolved.end()) {
        return done->second;
    }
    auto snapped = snapshot(space, revision);
    if (!snapped) return std::unexpected(snapped.error());
    std::shared_ptr<const objects::ResolvedRevision> result;
    if (*snapped == nullptr) {
        // Not labelled: replayed on its own.
        auto plain = resolve(space, revision);
        if (!plain) return std::unexpected(plain.error());
        result = std::make_shared<const objects::ResolvedRevision>(std::move(*plain));
    } else {
        const Snapshot& table = **snapped;
        const auto& ids = table.declarations->slots.ids();
        objects::ResolvedRevision made{store_, table.roots, {}};
        for (std::uint32_t slot = 0; slot < table.entries.size(); ++slot) {
            if (const auto* object = table.object(slot)) made.objects.emplace(ids[slot], *object);
        }
        result = std::make_shared<const objects::ResolvedRevision>(std::move(made));
    }
    cache_->resolved.emplace(key, result);
    return result;
}

std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>
RevisionIndex::references(const objects::Object& object) const {
    const auto key = ResolveCache::blob_of(object);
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

// ResolvedRevision::checked_counts on the dense indices of the revision's space, with the same
// faults in the same order; each blob's references are read once per space.
ResolveCache::Walked walk_of(ResolveCache::Dense& dense, std::shared_ptr<const Snapshot> snapshot) {
    using store::Error;
    using store::Kind;
    auto& slots = dense.declared->slots;
    std::vector<std::uint32_t> roots;
    roots.reserve(snapshot->roots.size());
    for (const auto& [role, root] : snapshot->roots) roots.push_back(slots.slot_of(root));

    const auto& entries = snapshot->entries;
    // Slots given after the snapshot was taken are declared by none of it.
    const auto entry_of = [&entries](std::uint32_t slot) -> std::uint32_t {
        return slot < entries.size() ? entries[slot] : 0;
    };
    const std::size_t size = slots.size();
    auto& scratch = dense.scratch;
    auto& stack = scratch.stack;
    stack.clear();
    auto& counts = scratch.counts;
    counts.assign(size, 0);
    // 1 + the blob number of each visited slot.
    auto& visited = scratch.visited;
    visited.assign(size, 0);
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());

    for (const auto slot : roots) {
        if (counts[slot] != 0) return std::unexpected(Error{Kind::RootOfMultipleRoles, 0});
        counts[slot] = 1;
        stack.push_back(slot);
    }
    while (!stack.empty()) {
        const auto slot = stack.back();
        stack.pop_back();
        if (visited[slot] != 0) continue;
        const std::uint32_t entry = entry_of(slot);
        if (entry == 0) return std::unexpected(Error{Kind::ReachableUndeclared, 0});
        const std::uint32_t blob = dense.blob_of_entry(entry);
        const auto& read = dense.targets[blob];
        if (!read) return std::unexpected(read.error());
        const ResolveCache::Targets& targets = *read;
        const std::uint32_t* to = dense.pool.data() + targets.first;
        for (std::uint32_t i = 0; i < targets.count; ++i) {
            // References to objects the revision does not declare are absent.
            if (entry_of(to[i]) == 0) continue;
            if (counts[to[i]] == std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(Error{Kind::ReferenceCountOverflow, 0});
            }
            ++counts[to[i]];
            stack.push_back(to[i]);
        }
        visited[slot] = blob + 1;
        order.push_back(slot);
    }

    // Peel off objects nothing unpeeled points at; whatever remains lies on a cycle. The counts
    // go down to zero here; `stored` keeps them for the count check after.
    auto& pending = counts;
    auto& stored = scratch.stored;
    stored.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) stored[i] = counts[order[i]];
    for (const auto root : roots) --pending[root];
    auto& unblocked = scratch.unblocked;
    unblocked.clear();
    for (const auto slot : order) {
        if (pending[slot] == 0) unblocked.push_back(slot);
    }
    std::size_t processed = 0;
    while (!unblocked.empty()) {
        const auto slot = unblocked.back();
        unblocked.pop_back();
        ++processed;
        const ResolveCache::Targets& targets = *dense.targets[visited[slot] - 1];
        const std::uint32_t* to = dense.pool.data() + targets.first;
        for (std::uint32_t i = 0; i < targets.count; ++i) {
            if (entry_of(to[i]) == 0) continue;
            quillmere_invariant(pending[to[i]] != 0,
                                "a peeled object's count does not go below zero");
            if (--pending[to[i]] == 0) unblocked.push_back(to[i]);
        }
    }
    if (processed < order.size()) return std::unexpected(Error{Kind::ObjectCycle, 0});

    for (std::size_t i = 0; i < order.size(); ++i) {
        if (snapshot->object(order[i])->ref_count != stored[i]) {
            return std::unexpected(Error{Kind::StoredCountDisagrees, 0});
        }
    }

    auto walk = std::make_shared<Walk>();
    // What was reached, in ID order: every slot it holds was given before the walk, so the
    // ranking covers it.
    dense.rank_all();
    walk->reached.reserve(order.size());
    for (const auto slot : dense.by_rank) {
        if (slot >= size || visited[slot] == 0) continue;
        walk->reached.push_back(slot);
        const auto& outward = dense.targets[visited[slot] - 1]->outward;
        if (outward) walk->outward.push_back(outward);
    }
    quillmere_invariant(walk->reached.size() == order.size(), "every reached slot is ranked");
    walk->declared = dense.declared.get();
    walk->snapshot = std::move(snapshot);
    return std::shared_ptr<const Walk>(std::move(walk));
}

}  // namespace

std::expected<void, store::Error> RevisionIndex::check_counts(const ExGuid& space,
                                                              const ExGuid& revision) const {
    auto walked = walk(space, revision);
    if (!walked) return std::unexpected(walked.error());
    return {};
}

std::expected<std::shared_ptr<const Walk>, store::Error> RevisionIndex::walk(
    const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->walks.find(key); done != cache_->walks.end()) {
        return done->second;
    }
    ResolveCache::Walked result = std::unexpected(store::Error{store::Kind::Truncated, 0});
    auto snapped = snapshot(space, revision);
    if (!snapped) {
        result = std::unexpected(snapped.error());
    } else if (*snapped != nullptr) {
        result = walk_of(cache_->dense.at(space), std::move(*snapped));
    } else {
        // Not labelled: its chain is replayed on its own, on the space's slots.
        auto& dense = cache_->dense.at(space);
        auto chain = chain_of(spaces_.at(space), revision);
        objects::Replay replay(store_, dense.declared);
        if (!chain) {
            result = std::unexpected(chain.error());
        } else if (auto replayed = replay_chain(replay, *chain); !replayed) {
            result = std::unexpected(replayed.error());
        } else {
            result = walk_of(dense, snapshot_of(replay));
        }
    }
    return cache_->walks.emplace(key, std::move(result)).first->second;
}

std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error> RevisionIndex::reachable(
    const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->reachable.find(key); done != cache_->reachable.end()) {
        return done->second;
    }
    const auto walked = walk(space, revision);
    std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error> result =
        std::unexpected(store::Error{store::Kind::Truncated, 0});
    if (walked) {
        auto ids = std::make_shared<std::set<ExGuid>>();
        for (std::size_t i = 0; i < (*walked)->size(); ++i) ids->insert(ids->end(), (*walked)->id(i));
        result = std::shared_ptr<const std::set<ExGuid>>(std::move(ids));
    } else {
        result = std::unexpected(walked.error());
    }
    cache_->reachable.emplace(key, result);
    return result;
}

}  // namespace onestore::revisions

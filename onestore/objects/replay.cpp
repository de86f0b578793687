/*
 * Replays the nodes of one revision's manifest on top of the state left by earlier revisions.
 * replay_revision resets what belongs to a single revision, then takes node numbers from a work
 * stack and passes each node to handle_node, which picks the handler. A declaration that passes
 * its checks becomes a numbered record, and the replay state maps each slot to the record it now
 * holds. Records name their node instead of copying its data, so later lookups decode the node
 * again and rely on the checks made when it was declared.
 */
#include "onestore/objects/replay.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "base/crypto/crypto.hpp"
#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {

namespace {

using store::Error;
using store::FormatKind;
using store::Node;

namespace node_id = store::node_id;

using store::fail;

// A cursor at a fixed field offset of a node's data; a field past the end fails where it would
// begin.
bytes::Cursor field(const Node& node, std::size_t at) {
    // A subspan may not start past the end, so the start is clamped, while the reported offset is
    // not. For 6 bytes of data and `at` 10 the span is empty and a failure names data_offset + 10.
    const std::size_t start = std::min(at, node.data.size());
    return bytes::Cursor(node.data.subspan(start), node.data_offset + at);
}

// Whether a read-only declaration's hash field vouches for its data: the MD5 of the data, or a
// version-4 GUID, which some versions of the desktop program store in its place (the files they
// write hold GUIDs in every such field, different for identical data). Any other value is damage.
bool holds_digest_of(Bytes hash, Bytes data) {
    // A stored GUID has its version in the high half of byte 7 and its variant in the top two bits
    // of byte 8, so 0x4A and 0x9F in those places pass. The hash must have at least 9 bytes;
    // declare hands in 16. The MD5 is computed only if this test fails.
    const bool guid = (hash[7] & 0xF0) == 0x40 && (hash[8] & 0xC0) == 0x80;
    return guid || std::ranges::equal(hash, base::crypto::md5(data));
}

// How a declaration gets its type: a fixed one for a table of contents, the type of the record the
// slot already holds for an object revision, or a u32 stored at offset 4 of the node's data.
enum class JcidSource : std::uint8_t { TableOfContents, Declared, Stored };

// Where the fields of a declaring node lie.
struct Layout {
    // The offsets below count from the start of the node's data, and the width is in bytes.
    JcidSource jcid;
    std::size_t ref_count_at;
    std::size_t ref_count_width;
    std::optional<std::size_t> strings_at;  // file data
    std::optional<std::size_t> md5_at;      // read-only objects
};

// An empty result tells handle_node that the node declares nothing. Records are made from
// declaring nodes alone, so the lookups by record number dereference the result without a test.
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
        // The hash follows the count directly, so the width of the count moves it: 9 + 1 = 10 here
        // and 9 + 4 = 13 in the large form.
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 1, {}, 10};
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT:
            return Layout{JcidSource::Stored, 9, 4, {}, 13};
        default:
            return std::nullopt;
    }
}

// The JCID bits a redeclaration may not change: all but IsGraphNode and the reserved bits.
constexpr std::uint32_t JCID_TYPE_BITS = 0x1BFFFF;
// An object with either flag must keep its data when it is declared again.
constexpr std::uint32_t JCID_IMMUTABLE = jcid::IS_FILE_DATA | jcid::IS_READ_ONLY;
// The index and the five flags, which are the low 21 bits. The reserved bits above them are
// ignored when a file-data type is checked.
constexpr std::uint32_t JCID_FLAG_BITS = 0x1FFFFF;

// A u32 count of UTF-16 code units, then the units; the span holds the units.
[[nodiscard]] std::expected<Bytes, Error> utf16_text(bytes::Cursor& cursor) {
    ASSIGN_OR_RETURN(auto units, cursor.u32());
    // Widened before doubling, so that with a 64-bit size_t a count of 0x80000000 asks for
    // 0x100000000 bytes and fails, where 32-bit arithmetic would wrap to 0.
    return cursor.take(std::size_t{units} * 2);
}

// The two texts of a file-data declaration.
[[nodiscard]] std::expected<File, Error> file_texts(const Node& node, std::size_t at) {
    auto cursor = field(node, at);
    // The extension starts where the reference ends, so the two reads must stay in this order.
    ASSIGN_OR_RETURN(auto reference, utf16_text(cursor));
    ASSIGN_OR_RETURN(auto extension, utf16_text(cursor));
    return File{reference, extension};
}

// The data of a declaring node whose checks have passed.
ObjectData data_of(const Node& node, const Layout& layout, Bytes image, bool encrypted) {
    // The result is dereferenced untested because declare has already read the same texts with
    // success. It has also checked the chunk's range for the subspan below. File data comes first,
    // so a file-data object is a File even in an encrypted revision.
    if (layout.strings_at) return *file_texts(node, *layout.strings_at);
    const store::Chunk chunk = node.reference.chunk;
    const Bytes stored = image.subspan(chunk.offset, chunk.size);
    if (encrypted) return Encrypted{stored};
    return Properties{stored};
}

// Checks one declaring node and makes it the record its slot holds. It finds the slot from the ID,
// then the type, the count and the data, and then applies the rules that compare the node with
// earlier declarations. The record is added after the last check, so a refused node leaves no
// record, although the checksum may already have advanced.
[[nodiscard]] std::expected<void, Error> declare(Replay& replay, const Node& node,
                                                 std::uint32_t number, const Layout& layout) {
    // IDs are resolved through the revision's table, which must be complete before the first
    // declaration uses it.
    if (replay.ids.open()) return fail(FormatKind::DeclaredInsideIdTable, node.offset);

    auto id_cursor = field(node, 0);
    const auto id_at = id_cursor.offset();
    ASSIGN_OR_RETURN(auto id, id_cursor.u32());
    std::uint32_t guid_number = 0;
    const revisions::Guid* guid = replay.ids.table().find(id >> 8, guid_number);
    if (guid == nullptr) return fail(FormatKind::MissingGlobalId, id_at);

    Declarations& declared = replay.declared;
    const std::uint32_t slot = declared.slot_of(guid_number, id, *guid);
    // Record numbers start at 1, so 0 means that the slot holds no declaration yet.
    const std::uint32_t existing = replay.held(slot);
    std::uint32_t type = 0;
    std::optional<std::uint32_t> revised_type;
    switch (layout.jcid) {
        case JcidSource::TableOfContents: {
            auto cursor = field(node, 4);
            // The mask below keeps 14 bits: 0xC001 gives 1 and passes, while 0x4002 gives 2 and is
            // refused.
            ASSIGN_OR_RETURN(auto stored, cursor.u16());
            // jci 1 with odc 0; the two top bits are not part of the type.
            if ((stored & 0x3FFF) != 1) return fail(FormatKind::InvalidTocObjectType, node.offset);
            type = TOC_JCID;
            break;
        }
        case JcidSource::Declared:
            if (existing == 0) return fail(FormatKind::RevisionWithoutDeclaration, node.offset);
            type = declared.jcid(existing);
            // Stored with the new record, since its node carries no type from which jcid could
            // read it later.
            revised_type = type;
            break;
        case JcidSource::Stored: {
            auto cursor = field(node, 4);
            ASSIGN_OR_RETURN(auto stored, cursor.u32());
            type = stored;
            break;
        }
    }

    auto count_cursor = field(node, layout.ref_count_at);
    ASSIGN_OR_RETURN(auto stored_count, count_cursor.uint(layout.ref_count_width));
    auto ref_count = static_cast<std::uint32_t>(stored_count);
    // The short object revision keeps its count in the top six bits of its byte.
    if (node.id == node_id::OBJECT_REVISION_WITH_REF_COUNT) ref_count >>= 2;
    if (replay.in_group || replay.toc) {
        // The checksum takes the count as four little-endian bytes whatever its stored width, and
        // after the shift above. A short revision byte of 0x0E means a count of 3 and adds 03 00
        // 00 00.
        const std::uint8_t le[4] = {
            static_cast<std::uint8_t>(ref_count), static_cast<std::uint8_t>(ref_count >> 8),
            static_cast<std::uint8_t>(ref_count >> 16), static_cast<std::uint8_t>(ref_count >> 24)};
        replay.advance_checksum(le);
    }

    const auto image = replay.store.bytes();
    if (layout.strings_at) {
        // Besides the index, IsFileData must be the one flag set: 0x80036 passes, and 0xA0036,
        // with IsPropertySet added, does not.
        if ((type & JCID_FLAG_BITS) != ((type & jcid::INDEX_MASK) | jcid::IS_FILE_DATA)) {
            return fail(FormatKind::InvalidFileDataFlags, node.offset);
        }
        // The texts themselves are dropped here; the call proves that both fit in the node, which
        // data_of depends on.
        RETURN_IF_ERROR(file_texts(node, *layout.strings_at));
    } else {
        if (node.reference.type != store::Reference::Type::Data) {
            return fail(FormatKind::ObjectLacksDataReference, node.offset);
        }
        const store::Chunk chunk = node.reference.chunk;
        if (!store::in_data_area(chunk, image.size())) {
            return fail(FormatKind::OutsideDataArea, chunk.offset);
        }
        const bool read_only_kind = layout.md5_at.has_value();
        const bool read_only_type = (type & jcid::IS_READ_ONLY) != 0;
        // The flag and the node kind must agree both ways: a read-only type needs the node form
        // with a hash, and that form needs a read-only type.
        if ((type & jcid::IS_PROPERTY_SET) == 0 || read_only_type != read_only_kind) {
            return fail(FormatKind::PropertySetFlagsMismatch, node.offset);
        }
        if (read_only_kind) {
            auto cursor = field(node, *layout.md5_at);
            // Read even in an encrypted revision, so a node too short for its hash fails there as
            // well.
            ASSIGN_OR_RETURN(auto hash, cursor.take(16));
            // An encrypted revision hashes its clear data, which the protection checks.
            if (!replay.encrypted &&
                !holds_digest_of(hash, image.subspan(chunk.offset, chunk.size))) {
                return fail(FormatKind::ReadOnlyChecksumMismatch, node.offset);
            }
        }
    }

    // The data is compared only where a rule asks for it.
    std::optional<ObjectData> data;
    // Decodes the node's data on the first call and reuses it after that. It may be called only
    // from here on, where the checks that data_of needs have passed.
    const auto new_data = [&]() -> const ObjectData& {
        if (!data) data = data_of(node, layout, image, replay.encrypted);
        return *data;
    };
    if (existing != 0) {
        // The XOR leaves the bits that differ. Going from 0x20001 to 0x60001 changes IsGraphNode
        // alone and is allowed; going to 0x120001 changes IsReadOnly and is refused.
        if (((declared.jcid(existing) ^ type) & JCID_TYPE_BITS) != 0) {
            return fail(FormatKind::ObjectTypeChanged, node.offset);
        }
        // The comparison includes the variant, so clear and encrypted data count as different even
        // when their bytes match.
        if ((type & JCID_IMMUTABLE) != 0 && !(declared.data(existing) == new_data())) {
            return fail(FormatKind::ImmutableDataChanged, node.offset);
        }
    }

    // Declarations of one object under the same signature group must have equal data. Each slot
    // has a chain of links, with one link for each group it was signed in. If the current group is
    // not in the chain, the link is added further down, once the record's number is known.
    bool sign = false;
    if (replay.signature_group) {
        const ReplayState& state = replay.state;
        const std::uint32_t group = *replay.signature_group;
        // Link numbers start at 1 and 0 ends the chain. The array may be shorter than the number
        // of slots, and a slot beyond its end has no links.
        std::uint32_t link = slot < state.signed_head.size() ? state.signed_head[slot] : 0;
        while (link != 0 && state.signed_links[link - 1].group != group) {
            link = state.signed_links[link - 1].next;
        }
        if (link == 0) {
            sign = true;
        } else if (!(declared.data(state.signed_links[link - 1].declaration) == new_data())) {
            return fail(FormatKind::SignatureDataChanged, node.offset);
        }
    }

    std::uint32_t table = replay.ids.number();
    // The encryption mark travels inside the table number, so data and object can tell from the
    // record alone how to present the bytes.
    if (replay.encrypted) table |= Declared::ENCRYPTED;
    // May return the number of the record already held, if the new one is equal to it.
    const auto held = replay.hold(Declared{slot, number, table, ref_count}, revised_type);
    if (!layout.strings_at && !replay.encrypted) {
        const store::Chunk chunk = node.reference.chunk;
        declared.note(held, type, image.subspan(chunk.offset, chunk.size));
    } else {
        declared.note(held, type);
    }
    if (sign) {
        ReplayState& state = replay.state;
        // The new link goes in front of the chain and points at the old head. After the push, the
        // vector's size is the new link's number. The head is written through the log, so that
        // restore can put the old one back.
        const std::uint32_t next = slot < state.signed_head.size() ? state.signed_head[slot] : 0;
        state.signed_links.push_back(ReplayState::Signed{*replay.signature_group, held, next});
        state.set(ReplayState::SIGNED, slot, static_cast<std::uint32_t>(state.signed_links.size()),
                  replay.log);
    }
    return {};
}

[[nodiscard]] std::expected<void, Error> root(Replay& replay, const Node& node) {
    // One node kind stores the root's ID in compact form, which needs the current ID table; the
    // other stores it in full.
    auto cursor = field(node, 0);
    ASSIGN_OR_RETURN(auto id, node.id == node_id::ROOT_OBJECT_REFERENCE_2
                                  ? replay.ids.table().compact(cursor)
                                  : cursor.exguid());
    ASSIGN_OR_RETURN(auto role, cursor.u32());
    auto& roots = replay.state.roots;
    // The roots stay sorted by role for this search. A later root for the same role replaces the
    // earlier one, also across revisions, because replay_revision does not clear them.
    const auto at =
        std::lower_bound(roots.begin(), roots.end(), role,
                         [](const auto& entry, std::uint32_t r) { return entry.first < r; });
    if (at != roots.end() && at->first == role) {
        at->second = id;
    } else {
        roots.insert(at, {role, id});
    }
    return {};
}

[[nodiscard]] std::expected<void, Error> signature_group(Replay& replay, const Node& node) {
    auto cursor = field(node, 0);
    ASSIGN_OR_RETURN(auto group, cursor.exguid());
    // A zero ID ends the current group, and the declarations that follow skip the signature check.
    if (group.is_zero()) {
        replay.signature_group.reset();
    } else {
        replay.signature_group = replay.state.groups.insert(group).first;
    }
    return {};
}

[[nodiscard]] std::expected<void, Error> handle_node(Replay& replay, const Node& node,
                                                     std::uint32_t number) {
    if (is_global_id_node(node.id)) return replay.ids.handle(node);
    if (const auto layout = declaration_layout(node.id)) {
        return declare(replay, node, number, *layout);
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
        // This pushes the group's nodes on the work stack instead of handling them here. Groups do
        // not nest, because allowed_in_group does not admit this node kind.
        case node_id::OBJECT_GROUP_LIST_REFERENCE:
            return handle_object_group(replay, node);
        case node_id::OBJECT_GROUP_END:
            handle_group_end(replay);
            return {};
        default:
            return fail(FormatKind::UnsupportedManifestNode, node.offset);
    }
}

}  // namespace

// Inline into the replay, its one caller: a record is added for nearly every node replayed.
[[gnu::always_inline]] inline std::uint32_t Declarations::add(
    const Declared& declared, std::optional<std::uint32_t> revised_type, std::uint32_t origin) {
    quillmere_invariant(records_.size() < 0xFFFFFFFEu, "fewer declarations than numbers");
    records_.push_back(declared);
    // Read after the push, so the first record gets number 1 and record n lies at index n - 1.
    const auto number = static_cast<std::uint32_t>(records_.size());
    // Numbers only grow, so this list stays sorted and revised_type can use a binary search.
    if (revised_type) revised_types_.emplace_back(number, *revised_type);
    if (memory_ != nullptr) {
        // With working memory there is one origin per record, and a record that has no earlier one
        // is its own. Without it, only the records that do have an earlier origin are listed,
        // again in ascending order.
        memory_->origins.push_back(origin != 0 ? origin : number);
    } else if (origin != 0) {
        origins_.emplace_back(number, origin);
    }
    return number;
}

// Gives up spare capacity and the data needed only while replaying. Once the noted types are gone,
// jcid decodes the node instead. If the origins were kept in the working memory they go with it,
// and origins_known_ records that.
void Declarations::shrink() {
    records_.shrink_to_fit();
    revised_types_.shrink_to_fit();
    origins_.shrink_to_fit();
    slots.shrink();
    tables.shrink();
    if (memory_ != nullptr) {
        memory_->clear();
        origins_known_ = false;
    }
    memory_ = nullptr;
    noted_.clear();
    noted_.shrink_to_fit();
}

std::uint32_t Declarations::origin_of_override(std::uint32_t number) const {
    const auto found =
        std::lower_bound(origins_.begin(), origins_.end(), number,
                         [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    // A record without an entry is its own origin.
    return found != origins_.end() && found->first == number ? found->second : number;
}

std::optional<std::uint32_t> Declarations::revised_type(std::uint32_t number) const {
    const auto found =
        std::lower_bound(revised_types_.begin(), revised_types_.end(), number,
                         [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    if (found == revised_types_.end() || found->first != number) return std::nullopt;
    return found->second;
}

namespace {

// The JCID of record `number`, made from `node` of layout `layout`.
std::uint32_t jcid_of(const Declarations& declared, std::uint32_t number, const Node& node,
                      const Layout& layout) {
    switch (layout.jcid) {
        case JcidSource::TableOfContents:
            return TOC_JCID;
        // Present for each record of this layout: declare passes the type when it adds the record,
        // and an override copies it to the replacement.
        case JcidSource::Declared:
            return *declared.revised_type(number);
        case JcidSource::Stored:
            break;
    }
    // Needs no length check, since declare has read the same four bytes through a checked cursor.
    return bytes::load_u32(node.data.data() + 4);
}

}  // namespace

std::uint32_t Declarations::jcid(std::uint32_t number) const {
    // A noted type of 0 means that none was noted. The list may also be shorter than the records,
    // so the length is tested first.
    if (number <= noted_.size() && noted_[number - 1].type != 0) return noted_[number - 1].type;
    const Node node = store_.node(at(number).node);
    return jcid_of(*this, number, node, *declaration_layout(node.id));
}

ObjectData Declarations::data(std::uint32_t number) const {
    const Declared& record = at(number);
    const Node node = store_.node(record.node);
    return data_of(node, *declaration_layout(node.id), store_.bytes(), record.encrypted());
}

// Builds the object on the first request and returns the same one afterwards, filling its caches
// although it is const. A new block is started when the last one reaches its reserved capacity, so
// a block does not reallocate and the references handed out stay valid.
const Object& Declarations::object(std::uint32_t number) const {
    // Blocks of FIRST objects, then 2 * FIRST, then LAST each.
    constexpr std::uint32_t FIRST = 8;
    constexpr std::uint32_t LAST = 32;
    if (made_.size() < records_.size()) made_.resize(records_.size(), 0);
    // Holds the position at which the object was built, counted from 1, or 0 if it has not been
    // built. Objects lie in the order of their first request, not in that of their record numbers.
    std::uint32_t& made = made_[number - 1];
    if (made == 0) {
        // One decoding of the node serves the data and the type.
        const Declared& record = at(number);
        const Node node = store_.node(record.node);
        const Layout layout = *declaration_layout(node.id);
        if (objects_.empty() || objects_.back().size() == objects_.back().capacity()) {
            const std::size_t blocks = objects_.size();
            objects_.emplace_back().reserve(blocks == 0 ? FIRST : (blocks == 1 ? 2 * FIRST : LAST));
        }
        objects_.back().emplace_back(
            Object{data_of(node, layout, store_.bytes(), record.encrypted()),
                   tables.shared(record.table_number()), jcid_of(*this, number, node, layout),
                   record.ref_count});
        made = ++made_count_;
    }
    // The block sizes 8, 16, 32, 32 and so on must match the reserves above. The 60th object built
    // has `at` 59; 59 - 24 = 35, which is block 2 + 35 / 32 = 3 at place 35 % 32 = 3.
    const std::uint32_t at = made - 1;
    if (at < FIRST) return objects_[0][at];
    if (at < 3 * FIRST) return objects_[1][at - FIRST];
    return objects_[2 + (at - 3 * FIRST) / LAST][(at - 3 * FIRST) % LAST];
}

// Undoes one logged write to either the slots' records or the heads of their signature chains.
// Changes to the roots do not pass through the log in this code, so they are not put back here.
void ReplayState::restore(const UndoLog::Entry& entry) {
    std::vector<std::uint32_t>& into = entry.array == ENTRIES ? entries : signed_head;
    into[entry.index] = static_cast<std::uint32_t>(entry.old);
}

std::uint32_t Replay::hold(const Declared& record, std::optional<std::uint32_t> revised_type,
                           std::uint32_t origin) {
    const std::uint32_t entry = held(record.slot);
    // Repeating what the slot already holds adds no record and writes nothing to the log.
    if (entry != 0 && declared.at(entry) == record) return entry;
    const std::uint32_t number = declared.add(record, revised_type, origin);
    state.set(ReplayState::ENTRIES, record.slot, number, log);
    return number;
}

std::expected<void, Error> replay_revision(Replay& replay, const store::NodeSpan& nodes,
                                           bool encrypted) {
    // These fields belong to one revision and are reset. The slots' records, the roots and the
    // signature links in `state` carry over, since a revision builds on those before it.
    replay.encrypted = encrypted;
    replay.signature_group.reset();
    replay.in_group = false;
    replay.groups_seen.clear();
    replay.checksum = replay.initial_checksum();
    replay.ids.start_revision_after(replay.state.last_table);

    // Object groups push their nodes on top, so they are replayed before the rest of the
    // manifest; an explicit stack keeps deep input off the call stack.
    replay.work.clear();
    // Pushed last to first, so that the first node is on top: nodes 10, 11, 12 are pushed as 12,
    // 11, 10. The loop's test also copes with an empty list, although the index is unsigned.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        replay.work.push_back(nodes.number(i));
    }
    while (!replay.work.empty()) {
        const std::uint32_t number = replay.work.back();
        // Popped before the node is handled, because a group reference pushes its own nodes and a
        // later pop would drop the first of them.
        replay.work.pop_back();
        auto handled = handle_node(replay, replay.store.node(number), number);
        if (!handled) return handled;
    }
    if (auto ended = replay.ids.end_revision(); !ended) return ended;
    // Recorded only when the whole revision has succeeded; the next one starts its ID table from
    // this number.
    replay.state.last_table = replay.ids.number();
    return {};
}

}  // namespace onestore::objects

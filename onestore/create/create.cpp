/*
 * Builds complete new store files as byte images in memory. Chunks are laid down from the inside
 * out, because a reference needs the offset of something already placed: property sets first, then
 * the list declaring them, the revision list, the space list and finally the root list. Each list
 * leaves an entry with its node count, and finish turns these entries into the transaction log and
 * fills the header reserved at the front. create then parses its own result before returning it,
 * while skeleton builds the same frame around a space that has no revision yet.
 */
#include "onestore/create/create.hpp"

#include <algorithm>

#include "base/crypto/crypto.hpp"
#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::create {

using store::Chunk;
using store::Error;
using store::WriteKind;
using store::Reference;
using ByteVector = std::vector<std::uint8_t>;
namespace id = store::node_id;
namespace header_at = store::header_at;

namespace {

namespace property = store::property;

constexpr std::uint16_t HASHED_CHUNK_DESCRIPTOR_2 = 0x0C2;
constexpr std::uint32_t READ_ONLY = 0x00100000;
// List numbers run upward from here. In create, space k takes 16 + 3k for its object group, the
// next for its revisions and the one after for its manifest; the root list follows the last space.
// With two spaces the root is list 22 and the hashed chunks are list 23.
constexpr std::uint32_t FIRST_LIST = 16;
// Chunk sizes are stored in 32 bits, so a chunk of this size or more cannot be referenced.
constexpr std::uint64_t MAX_CHUNK = std::uint64_t{1} << 32;

constexpr std::uint32_t TYPE_OBJECT_ID = 0x8;
constexpr std::uint32_t TYPE_OBJECT_IDS = 0x9;
constexpr std::uint32_t TYPE_SPACE_ID = 0xA;
constexpr std::uint32_t TYPE_CONTEXT_IDS = 0xD;

namespace object_kind = store::object_kind;
constexpr std::uint32_t SCHEMA_REVISION = 40;
constexpr std::uint32_t NO_COLOUR = 0xFFFFFFFF;

constexpr std::string_view TABLE_OF_CONTENTS_NAME = "Open Notebook.onetoc2";

using store::fail;

std::uint32_t property_type(std::uint32_t prid) {
    // The type sits in the five bits from bit 26 up, and the mask drops bit 31 above them. For
    // example, 0x24000000 and 0xA4000000 both give 9, a list of object ids.
    return (prid >> 26) & 0x1F;
}

revisions::ExGuid local(std::span<const revisions::Guid> guids, std::uint32_t identity) {
    // The upper 24 bits of an identity pick the GUID and the low 8 bits are the number within it:
    // 10 means number 10 of GUID 0, and 0x0203 means number 3 of GUID 2. The index must lie inside
    // the table, which create sizes from the identities it is given.
    return revisions::ExGuid{guids[identity >> 8], identity & 0xFF};
}

ByteVector encoded(const revisions::ExGuid& value) {
    ByteVector out;
    value.encode(out);
    return out;
}

ByteVector u32_bytes(std::uint32_t value) {
    ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

// The full CRC-32 (preset, reflected, complemented), as crcName and the dependency overrides use.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return store::crc(0xFFFFFFFFu, bytes, false) ^ 0xFFFFFFFFu;
}

// Encodes one node and collects it, keeping the first failure.
class Nodes {
  public:
    void add(std::uint16_t node_id, const Reference& reference,
             std::span<const std::uint8_t> body) {
        // After a failure further nodes are ignored, so callers can add a whole run without
        // testing each one; the stored error comes out of append_to.
        if (failure_) return;
        auto node = write::node(node_id, reference, body);
        if (!node) {
            failure_ = node.error();
            return;
        }
        nodes_.push_back(std::move(*node));
    }
    void add(std::uint16_t node_id, std::span<const std::uint8_t> body = {}) {
        add(node_id, Reference{}, body);
    }

    // Takes over the nodes of `other` after these.
    void merge(const Nodes& other) {
        // A failure already held here wins over one carried by the other collection, which keeps
        // the earliest in list order.
        if (failure_) return;
        if (other.failure_) {
            failure_ = other.failure_;
            return;
        }
        nodes_.insert(nodes_.end(), other.nodes_.begin(), other.nodes_.end());
    }

    // Appends the collected nodes as list `list`, adding its log entry.
    [[nodiscard]] std::expected<Chunk, Error> append_to(ByteVector& image, std::uint32_t list,
                                                        std::vector<Entry>& entries) const {
        if (failure_) return std::unexpected(*failure_);
        auto chunk = write::append_list(image, list, nodes_);
        if (!chunk) return std::unexpected(chunk.error());
        // Recorded only once the list is in the image, because the log must give the number of
        // nodes that were really written for each list.
        entries.emplace_back(list, static_cast<std::uint32_t>(nodes_.size()));
        return chunk;
    }

  private:
    std::vector<ByteVector> nodes_;
    std::optional<Error> failure_;
};

Reference list_ref(Chunk chunk) {
    return Reference{Reference::Type::List, chunk};
}
Reference data_ref(Chunk chunk) {
    return Reference{Reference::Type::Data, chunk};
}

// The property set of one object placed at the next multiple of 8 of the image.
[[nodiscard]] std::expected<Chunk, Error> place_properties(ByteVector& image,
                                                           const PropertyList& list) {
    ASSIGN_OR_RETURN(auto encoded_set, properties(list));
    if (encoded_set.size() >= MAX_CHUNK) return fail(WriteKind::ChunkTooLong);
    bytes::pad_to(image, 8);
    // Taken after the padding and before the append, so it points at the first byte of the set and
    // leaves the padding out of the size.
    const Chunk chunk{image.size(), encoded_set.size()};
    bytes::append(image, encoded_set);
    return chunk;
}

// Which kinds of reference an object's properties hold; the declarations carry these as flags.
struct References {
    bool objects = false;
    bool spaces = false;
};

References references_of(const NewObject& object) {
    References refs;
    for (const auto& property : object.properties) {
        const std::uint32_t type = property_type(property.id);
        // A reference property with an empty value names nothing and must not raise a flag.
        if (property.value.empty()) continue;
        if (type == TYPE_OBJECT_ID || type == TYPE_OBJECT_IDS) refs.objects = true;
        // Space and context references share one flag, so the whole type range from 0xA to 0xD
        // counts.
        if (type >= TYPE_SPACE_ID && type <= TYPE_CONTEXT_IDS) refs.spaces = true;
    }
    return refs;
}

// How often each local identity is named among the space's roots and object references.
std::vector<std::uint32_t> reference_counts(const NewSpace& space) {
    std::vector<std::uint32_t> counts;
    // The result runs parallel to the space's objects. An object that is one root and is named by
    // two references gets 3, and a reference from an object to itself counts as well. All
    // properties are searched again for each object, so the work grows with the square of the
    // object count.
    for (const auto& object : space.objects) {
        std::uint32_t count = 0;
        for (const auto& [role, root] : space.roots) count += root == object.id ? 1 : 0;
        for (const auto& other : space.objects) {
            for (const auto& property : other.properties) {
                const std::uint32_t type = property_type(property.id);
                if (type != TYPE_OBJECT_ID && type != TYPE_OBJECT_IDS) continue;
                // Reference values are arrays of 32-bit identities, so single ids and lists are
                // read by the same loop; a tail shorter than four bytes is ignored.
                for (std::size_t at = 0; at + 4 <= property.value.size(); at += 4) {
                    count += bytes::load_u32(property.value.data() + at) == object.id ? 1 : 0;
                }
            }
        }
        counts.push_back(count);
    }
    return counts;
}

void put_guid(ByteVector& image, std::size_t at, const revisions::Guid& guid) {
    std::copy(guid.begin(), guid.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes 12 bytes, a 64-bit offset and a 32-bit size. The narrowing relies on callers keeping
// chunks below MAX_CHUNK.
void put_chunk(ByteVector& image, std::size_t at, Chunk chunk) {
    bytes::store_u64(image.data() + at, chunk.offset);
    bytes::store_u32(image.data() + at + 8, static_cast<std::uint32_t>(chunk.size));
}

bool valid_section_name(std::string_view name) {
    // The explicit length 3 keeps the zero byte in the search set; without it the literal would
    // end at that byte and leave nothing to search for.
    if (name.empty() ||
        name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) {
        return false;
    }
    if (name.size() < 4) return false;
    std::string ending(name.substr(name.size() - 4));
    // Lower-cases ASCII letters only, independent of the locale, so "Notes.ONE" is accepted like
    // "Notes.one".
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return ending == ".one";
}

}  // namespace

Placement placement(const revisions::Guid& ancestor, std::string_view name) {
    ByteVector utf16;
    base::unicode::append_utf16le(utf16, name);
    // The checksum covers the terminating UTF-16 zero as well. A name of five ASCII characters is
    // therefore hashed as 12 bytes.
    utf16.push_back(0);
    utf16.push_back(0);
    return Placement{ancestor, crc32(utf16)};
}

// Call this last, on an image whose first HEADER_SIZE bytes are reserved and whose lists are all
// appended. The log goes at the end, and the header then records its place and the final length.
// If it fails, the image may already have the log but no usable header, so it has to be dropped.
std::expected<void, Error> finish(ByteVector& image, bool toc, std::span<const Entry> entries,
                                  std::optional<Chunk> hashed_chunks, Chunk root,
                                  const Placement& placement, const write::RandomSource& random) {
    ByteVector log;
    for (const auto& [list, count] : entries) {
        bytes::append_u32(log, list);
        bytes::append_u32(log, count);
    }
    // Computed before the closing entry is added, so it covers the list entries alone: two lists
    // give 16 checked bytes. The two file kinds use different CRC variants.
    const std::uint32_t checksum = toc ? store::crc(0, log, true) : crc32(log);
    // The closing entry carries the checksum where the others carry a node count. A nil chunk
    // reference, offset and zero size, ends the log.
    bytes::append_u32(log, 1);
    bytes::append_u32(log, checksum);
    bytes::append_u64(log, Chunk::NIL_OFFSET);
    bytes::append_u32(log, 0);
    if (log.size() >= MAX_CHUNK) return fail(WriteKind::ChunkTooLong);
    bytes::pad_to(image, 8);
    const Chunk log_chunk{image.size(), log.size()};
    bytes::append(image, log);

    ASSIGN_OR_RETURN(const auto file, write::fresh_guid(random));
    ASSIGN_OR_RETURN(const auto version, write::fresh_guid(random));
    ASSIGN_OR_RETURN(const auto deny_read, write::fresh_guid(random));

    // Clears the whole header first, so a field not set below stays zero, as the hashed chunk
    // reference does when there is none.
    std::fill_n(image.begin(), store::HEADER_SIZE, 0);
    put_guid(image, header_at::FILE_TYPE,
             toc ? store::TABLE_OF_CONTENTS_FILE_TYPE : store::SECTION_FILE_TYPE);
    put_guid(image, header_at::FILE, file);
    put_guid(image, header_at::FILE_FORMAT, store::REVISION_STORE_FORMAT);
    for (std::size_t at = header_at::CODE_VERSIONS; at < header_at::CODE_VERSIONS + 16; at += 4)
        bytes::store_u32(image.data() + at, toc ? 0x1B : 0x2A);
    bytes::store_u32(image.data() + header_at::LEGACY_LOG, 0xFFFFFFFF);
    // One transaction, matching the single closing entry in the log.
    bytes::store_u32(image.data() + header_at::TRANSACTIONS, 1);
    bytes::store_u32(image.data() + header_at::LEGACY_ROOT, 0xFFFFFFFF);
    put_guid(image, header_at::ANCESTOR, placement.ancestor);
    bytes::store_u32(image.data() + header_at::NAME_CRC, placement.name_crc);
    if (hashed_chunks) put_chunk(image, header_at::HASHED_CHUNKS, *hashed_chunks);
    put_chunk(image, header_at::TRANSACTION_LOG, log_chunk);
    put_chunk(image, header_at::ROOT_LIST, root);
    // Read after the log was appended, since nothing may be added to the image once this length is
    // stored.
    bytes::store_u64(image.data() + header_at::EXPECTED_LENGTH, image.size());
    put_guid(image, header_at::FILE_VERSION, version);
    bytes::store_u64(image.data() + header_at::GENERATION, 1);
    put_guid(image, header_at::DENY_READ_VERSION, deny_read);
    return {};
}

std::expected<ByteVector, Error> create(std::string_view name, bool toc,
                                        std::vector<NewSpace> spaces,
                                        const write::RandomSource& random) {
    quillmere_invariant(!spaces.empty(), "a new file has an object space");
    // Finds the largest GUID index in use. Identities 1, 10 and 11 all have index 0 and need one
    // GUID; an identity of 0x0203 needs three, as the table has no gaps. Roots are not scanned, so
    // they must not use a higher index than the spaces and objects.
    std::uint32_t highest = 0;
    for (const auto& space : spaces) {
        highest = std::max(highest, space.id >> 8);
        for (const auto& object : space.objects) highest = std::max(highest, object.id >> 8);
    }
    std::vector<revisions::Guid> guids;
    for (std::uint32_t i = 0; i <= highest; ++i) {
        ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
        guids.push_back(guid);
    }
    // Every revision lists every GUID of the file, index i for GUID i.
    const auto id_table = [&](Nodes& nodes) {
        for (std::uint32_t i = 0; i < guids.size(); ++i) {
            ByteVector entry = u32_bytes(i);
            bytes::append(entry, guids[i]);
            nodes.add(id::GLOBAL_ID_TABLE_ENTRY, entry);
        }
        nodes.add(id::GLOBAL_ID_TABLE_END);
    };

    // Reserves the header's room now, so offsets taken from the image size are final file offsets.
    ByteVector image(store::HEADER_SIZE, 0);
    std::vector<Entry> entries;
    Nodes root_nodes;
    Nodes hashed;
    bool any_hashed = false;
    for (std::size_t k = 0; k < spaces.size(); ++k) {
        const NewSpace& space = spaces[k];
        const auto list = FIRST_LIST + 3 * static_cast<std::uint32_t>(k);
        const ByteVector gosid = encoded(local(guids, space.id));
        const auto counts = reference_counts(space);

        revisions::ExGuid group;
        // Only a section keeps its objects in a separate group that needs an id; a table of
        // contents declares them inside the revision itself.
        if (!toc) {
            ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
            group = revisions::ExGuid{guid, 1};
        }

        // Nodes are held back while the property sets go into the image, because each declaration
        // refers to a set already placed and the list holding them is written afterwards in one
        // piece.
        Nodes declarations;
        ByteVector overridden_counts;
        for (std::size_t i = 0; i < space.objects.size(); ++i) {
            const NewObject& object = space.objects[i];
            ASSIGN_OR_RETURN(const auto data, place_properties(image, object.properties));
            const References refs = references_of(object);
            ByteVector body = u32_bytes(object.id);
            // This declaration has no room for the object's jcid or for the flag on space
            // references, so neither is stored in a table of contents.
            if (toc) {
                bytes::append_u16(body, 1);
                bytes::append_u32(body, refs.objects ? 1 : 0);
                bytes::append_u32(body, counts[i]);
                declarations.add(id::OBJECT_DECLARATION_WITH_REF_COUNT_2, data_ref(data), body);
                continue;
            }
            bytes::append_u32(body, object.jcid);
            // Bit 0 marks object references and bit 1 space references, so an object with both has
            // 3.
            bytes::append_u8(
                body, static_cast<std::uint8_t>((refs.objects ? 1 : 0) | (refs.spaces ? 2 : 0)));
            bytes::append_u32(body, counts[i]);
            // Gathers the counts in declaration order for the checksum in the dependency overrides
            // below; skipping or reordering one would make it disagree with the declarations.
            bytes::append_u32(overridden_counts, counts[i]);
            if ((object.jcid & READ_ONLY) == 0) {
                declarations.add(id::OBJECT_DECLARATION_2_LARGE_REF_COUNT, data_ref(data), body);
                continue;
            }
            // Hashes the set as it lies in the image, without padding. The same digest goes into
            // the declaration and into the hashed chunk list, and both refer to the same chunk.
            const auto digest = base::crypto::md5(
                std::span<const std::uint8_t>(image).subspan(data.offset, data.size));
            bytes::append(body, digest);
            declarations.add(id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT, data_ref(data),
                             body);
            hashed.add(HASHED_CHUNK_DESCRIPTOR_2, data_ref(data), digest);
            any_hashed = true;
        }

        std::optional<Chunk> group_list;
        if (!toc) {
            Nodes nodes;
            nodes.add(id::OBJECT_GROUP_START, encoded(group));
            nodes.add(id::GLOBAL_ID_TABLE_START_2);
            // The table comes before the declarations because they name objects by table index and
            // number, not by full id.
            id_table(nodes);
            nodes.merge(declarations);
            nodes.add(id::OBJECT_GROUP_END);
            ASSIGN_OR_RETURN(auto chunk, nodes.append_to(image, list, entries));
            group_list = chunk;
        }

        ASSIGN_OR_RETURN(auto rid, write::fresh_guid(random));
        Nodes manifest;
        ByteVector start = gosid;
        bytes::append_u32(start, 0);
        manifest.add(id::REVISION_MANIFEST_LIST_START, start);
        ByteVector revision = encoded(revisions::ExGuid{rid, 1});
        // The place for the revision this one depends on gets a default-built id, as a new file
        // has no earlier revision.
        bytes::append(revision, encoded(revisions::ExGuid{}));
        if (toc) bytes::append_u64(revision, 0);
        bytes::append_u32(revision, 1);
        bytes::append_u16(revision, 0);
        if (toc) {
            manifest.add(id::REVISION_MANIFEST_START_4, revision);
            manifest.add(id::GLOBAL_ID_TABLE_START, ByteVector{0});
            id_table(manifest);
            manifest.merge(declarations);
            // Roots are written here as 32-bit local identities, which the table above resolves.
            // The section branch writes the full id instead, since its table is in the group list.
            for (const auto& [role, root] : space.roots) {
                ByteVector body = u32_bytes(root);
                bytes::append_u32(body, role);
                manifest.add(id::ROOT_OBJECT_REFERENCE_2, body);
            }
        } else {
            manifest.add(id::REVISION_MANIFEST_START_6, revision);
            manifest.add(id::OBJECT_GROUP_LIST_REFERENCE, list_ref(*group_list), encoded(group));
            // Nothing is overridden: both leading numbers are zero and the data reference is nil.
            // Only the checksum over the declared counts carries information.
            ByteVector overrides = u32_bytes(0);
            bytes::append_u32(overrides, 0);
            bytes::append_u32(overrides, crc32(overridden_counts));
            manifest.add(id::OBJECT_INFO_DEPENDENCY_OVERRIDES, data_ref(Chunk::nil()), overrides);
            for (const auto& [role, root] : space.roots) {
                ByteVector body = encoded(local(guids, root));
                bytes::append_u32(body, role);
                manifest.add(id::ROOT_OBJECT_REFERENCE_3, body);
            }
        }
        manifest.add(id::REVISION_MANIFEST_END);
        // Has to be in the image before the space manifest is built, which refers to it by offset
        // and size.
        ASSIGN_OR_RETURN(const auto revision_list, manifest.append_to(image, list + 1, entries));

        Nodes space_manifest;
        space_manifest.add(id::OBJECT_SPACE_MANIFEST_LIST_START, gosid);
        space_manifest.add(id::REVISION_MANIFEST_LIST_REFERENCE, list_ref(revision_list), {});
        ASSIGN_OR_RETURN(const auto space_list, space_manifest.append_to(image, list + 2, entries));
        root_nodes.add(id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE, list_ref(space_list), gosid);
    }

    const auto count = static_cast<std::uint32_t>(spaces.size());
    // The first space passed in becomes the root space of the file, so the order of the spaces
    // matters to callers.
    root_nodes.add(id::OBJECT_SPACE_MANIFEST_ROOT, encoded(local(guids, spaces.front().id)));
    ASSIGN_OR_RETURN(const auto root, root_nodes.append_to(image, FIRST_LIST + 3 * count, entries));
    std::optional<Chunk> hashed_list;
    // The list exists only when a read-only object was declared; otherwise finish gets no chunk
    // for it.
    if (any_hashed) {
        ASSIGN_OR_RETURN(auto chunk, hashed.append_to(image, FIRST_LIST + 3 * count + 1, entries));
        hashed_list = chunk;
    }
    RETURN_IF_ERROR(
        finish(image, toc, entries, hashed_list, root, placement(revisions::Guid{}, name), random));

    // Reads the finished image back and validates the current revisions, so a layout the store's
    // own parser refuses is returned as an error and not as a file. The parsed objects are then
    // discarded.
    ASSIGN_OR_RETURN(auto stored, store::Store::parse(store::make_image(image)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(stored));
    RETURN_IF_ERROR(index.validate_current());
    return image;
}

std::expected<ByteVector, Error> create_empty_section(std::string_view name,
                                                      std::optional<std::uint32_t> colour,
                                                      const write::RandomSource& random) {
    if (!valid_section_name(name)) return fail(WriteKind::InvalidSectionName);
    ASSIGN_OR_RETURN(const auto now, current_timestamps());
    ASSIGN_OR_RETURN(const auto entity, write::fresh_guid(random));

    ByteVector created;
    bytes::append_u64(created, now.filetime);
    NewObject node{
        {{property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, ByteVector(entity.begin(), entity.end())},
         {property::TOPOLOGY_CREATION_TIME_STAMP, created}},
        10,
        object_kind::SECTION};
    // Readers and writers are given the same schema revision. A missing colour is stored as the
    // NO_COLOUR value, so the property is present either way.
    NewObject metadata{{{property::SCHEMA_REVISION_IN_ORDER_TO_READ, u32_bytes(SCHEMA_REVISION)},
                        {property::SCHEMA_REVISION_IN_ORDER_TO_WRITE, u32_bytes(SCHEMA_REVISION)},
                        {property::NOTEBOOK_COLOR, u32_bytes(colour.value_or(NO_COLOUR))}},
                       11,
                       object_kind::SECTION_METADATA};
    std::vector<NewSpace> spaces(1);
    // Pairs of role and object: role 1 is the section node, role 2 its metadata. The space and
    // both objects have identities below 256, so they share one GUID with the numbers 1, 10 and
    // 11.
    spaces[0].roots = {{1, 10}, {2, 11}};
    spaces[0].objects = {std::move(node), std::move(metadata)};
    spaces[0].id = 1;
    return create(name, false, std::move(spaces), random);
}

std::expected<ByteVector, Error> create_table_of_contents(const write::RandomSource& random) {
    std::vector<NewSpace> spaces(1);
    spaces[0].roots = {{1, 10}};
    // The children property is present but empty, so the container starts out naming no entries.
    spaces[0].objects = {NewObject{{{property::TOC_CHILDREN, {}}}, 10, object_kind::TOC_CONTAINER}};
    spaces[0].id = 1;
    // The name reaches the file only as the checksum in its header.
    return create(TABLE_OF_CONTENTS_NAME, true, std::move(spaces), random);
}

// Builds a space whose revision list has its start node and no revision. The caller supplies the
// space's id and the placement, so neither is drawn at random here. With no object group the lists
// are numbered 16, 17 and 18, and the result is returned without the read-back that create does.
std::expected<ByteVector, Error> skeleton(const revisions::ExGuid& gosid,
                                          const Placement& placement,
                                          const write::RandomSource& random) {
    ByteVector image(store::HEADER_SIZE, 0);
    std::vector<Entry> entries;
    const ByteVector space = encoded(gosid);

    Nodes revisions;
    ByteVector start = space;
    bytes::append_u32(start, 0);
    revisions.add(id::REVISION_MANIFEST_LIST_START, start);
    ASSIGN_OR_RETURN(const auto revision_list, revisions.append_to(image, FIRST_LIST, entries));

    Nodes manifest;
    manifest.add(id::OBJECT_SPACE_MANIFEST_LIST_START, space);
    manifest.add(id::REVISION_MANIFEST_LIST_REFERENCE, list_ref(revision_list), {});
    ASSIGN_OR_RETURN(const auto space_list, manifest.append_to(image, FIRST_LIST + 1, entries));

    Nodes root;
    root.add(id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE, list_ref(space_list), space);
    root.add(id::OBJECT_SPACE_MANIFEST_ROOT, space);
    ASSIGN_OR_RETURN(const auto root_list, root.append_to(image, FIRST_LIST + 2, entries));

    RETURN_IF_ERROR(finish(image, false, entries, std::nullopt, root_list, placement, random));
    return image;
}

// The bytes are passed on as they stand, so the image must already have its log and header from
// finish.
base::os::Result<void> write_new(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> image) {
    return base::os::write_new_file(path, image);
}

}  // namespace onestore::create

#pragma once

// Builds the content of revision manifests node by node, and lays out whole stores around them:
// root list, object space manifest lists, revision manifest lists, object groups, the log.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/store/header.hpp"
#include "onestore/tests/support/store_builder.hpp"

namespace onestore::testing {

using revisions::ExGuid;
using revisions::Guid;

// A GUID and an extended GUID that differ for every seed (never zero).
Guid guid_of(std::uint8_t seed);
ExGuid exguid_of(std::uint8_t seed, std::uint32_t n = 1);

// A CompactID: index into the table in force, and the number of the extended GUID.
constexpr std::uint32_t cid(std::uint32_t index, std::uint8_t n = 1) {
    return index << 8 | n;
}

void push_u16(ByteVector& out, std::uint16_t value);
void push_u32(ByteVector& out, std::uint32_t value);
void push_u64(ByteVector& out, std::uint64_t value);
void push_guid(ByteVector& out, const Guid& guid);
void push_exguid(ByteVector& out, const ExGuid& id);
ByteVector exguid_bytes(const ExGuid& id);

// ASCII text as UTF-16LE code units, without a count.
ByteVector ascii_utf16le(const std::string& text);

// A node without chunk reference.
NodeSpec plain(std::uint16_t id, ByteVector data = {});

// Global ID tables.
NodeSpec id_table_start();      // GlobalIdTableStart2FND
NodeSpec id_table_start_old();  // GlobalIdTableStartFNDX
NodeSpec id_entry(std::uint32_t index, const Guid& guid);
NodeSpec id_map(std::uint32_t from, std::uint32_t to);
NodeSpec id_copy(std::uint32_t from, std::uint32_t count, std::uint32_t to);
NodeSpec id_table_end();
// Start, one entry per (index, GUID), end.
std::vector<NodeSpec> id_table(std::span<const std::pair<std::uint32_t, Guid>> entries);

// Declarations. `large` selects the node kind with a 32-bit reference count.
NodeSpec declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                     store::Chunk data, bool large = false);
NodeSpec read_only_declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                               store::Chunk data, const Guid& md5, bool large = false);
// Text given as ASCII, stored as UTF-16LE.
NodeSpec file_data_declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                               const std::string& reference, const std::string& extension,
                               bool large = false);
// `type` is the stored u16 (jci in bits 0-9, odc in bits 10-13).
NodeSpec toc_declaration(std::uint32_t compact, std::uint16_t type, std::uint32_t ref_count,
                         store::Chunk data, bool large = false);
NodeSpec object_revision(std::uint32_t compact, std::uint32_t ref_count, store::Chunk data,
                         bool large = false);

// Roots and data signature groups.
NodeSpec root_compact(std::uint32_t compact, std::uint32_t role);
NodeSpec root_exguid(const ExGuid& id, std::uint32_t role);
NodeSpec data_signature_group(const ExGuid& group);

// Object groups: the 0x0B0 node naming the group's list, and the list's boundary nodes.
NodeSpec object_group_reference(store::Chunk list, const ExGuid& group);
NodeSpec object_group_start(const ExGuid& group);
NodeSpec object_group_end();

// Reference-count overrides.
struct Overrides {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> small;   // CompactID, cRef
    std::vector<std::pair<std::uint32_t, std::uint32_t>> large;  // CompactID, cRef

    // The stored override entries, after the 12-byte header.
    ByteVector entries() const;
    ByteVector encode(std::uint32_t crc) const;
    // The crc a reader expects when `covered` are the reference counts it met before.
    std::uint32_t checksum(store::FileKind kind, std::span<const std::uint32_t> covered) const;
    // encode(checksum(kind, covered))
    ByteVector encode_checked(store::FileKind kind, std::span<const std::uint32_t> covered) const;
};
// With a nil data reference: the override data is the node's own.
NodeSpec overrides_inline(ByteVector data);
NodeSpec overrides_at(store::Chunk chunk);

// An encryption key container around `descriptor`, as ObjectDataEncryptionKeyV2FNDX names it.
ByteVector key_container(std::span<const std::uint8_t> descriptor);

// The 16 stored bytes of the MD5 of `bytes`, computed by the code under test's primitive.
Guid md5_of(std::span<const std::uint8_t> bytes);
// A version-4 GUID, which some versions of the desktop program store in place of a read-only
// object's digest: a hash field that vouches for any data.
Guid unhashed(std::uint8_t seed);

// Layout of whole revision stores.
struct ManifestSpec {
    ExGuid rid;
    ExGuid dependency{};  // zero: none
    std::uint32_t role = 1;
    std::uint16_t odcs = 0;
    // Sections: a context makes it RevisionManifestStart7FND. Ignored in tables of contents.
    std::optional<ExGuid> context = std::nullopt;
    std::vector<NodeSpec> nodes = {};
    bool end = true;  // false leaves out RevisionManifestEndFND
};
// RevisionRoleDeclarationFND, or RevisionRoleAndContextDeclarationFND with a context.
struct LabelSpec {
    ExGuid rid;
    std::uint32_t role = 1;
    std::optional<ExGuid> context = std::nullopt;
};
// One entry of a revision manifest list; a NodeSpec is written as it is.
using ManifestEntry = std::variant<ManifestSpec, LabelSpec, NodeSpec>;

struct SpaceSpec {
    ExGuid gosid;
    std::vector<ManifestEntry> entries = {};
    // Further nodes of the object space manifest list, between its start node and the reference
    // to the revision manifest list.
    std::vector<NodeSpec> manifest_nodes = {};
};

class RevisionStoreBuilder {
  public:
    explicit RevisionStoreBuilder(store::FileKind kind = store::FileKind::Section);

    store::FileKind kind() const { return kind_; }
    StoreBuilder& store() { return store_; }

    // Raw bytes in the data area: property sets, override data, key containers.
    store::Chunk add_data(std::span<const std::uint8_t> bytes);
    // A committed file-node list (an object group, say); the chunk is its only fragment.
    store::Chunk add_list(std::span<const NodeSpec> nodes);

    void add_space(SpaceSpec space);
    // The root object space; the first space added when none is set.
    void set_root(const ExGuid& gosid) { root_ = gosid; }
    // A further root list node, after the object space references and before the root
    // declaration.
    void add_root_node(NodeSpec node) { root_extra_.push_back(std::move(node)); }

    // Lays out the revision manifest lists, object space manifest lists, root list and log.
    ByteVector finish() const;

  private:
    store::FileKind kind_;
    StoreBuilder store_;
    std::vector<LogEntry> counts_;
    std::vector<SpaceSpec> spaces_;
    std::optional<ExGuid> root_;
    std::vector<NodeSpec> root_extra_;
    std::uint32_t next_list_ = 0x11;
};

// One space with one revision (role 1 of the default context) holding `nodes`.
ByteVector single_revision_store(RevisionStoreBuilder& builder, const ExGuid& space,
                                 const ExGuid& revision, std::vector<NodeSpec> nodes);

}  // namespace onestore::testing

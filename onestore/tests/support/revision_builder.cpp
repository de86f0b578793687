/*
 * Encodes small revision stores in memory for the tests. Free functions turn each kind of node
 * into a NodeSpec with a little-endian body, and RevisionStoreBuilder gathers data, lists and
 * object spaces. A node that refers to data or a list needs its chunk, so add_data and add_list
 * come before the nodes that use them. Spaces are only queued by add_space; finish lays them out
 * from the innermost list to the root and returns the file's bytes, leaving the builder as it was.
 */
#include "onestore/tests/support/revision_builder.hpp"

#include <algorithm>

#include "base/crypto/crypto.hpp"

namespace onestore::testing {

namespace {

constexpr std::uint64_t KEY_CONTAINER_HEADER = 0xFB6BA385DAD1A067ull;
constexpr std::uint64_t KEY_CONTAINER_FOOTER = 0x2649294F8E198B3Cull;

// The width must agree with the node id the caller picks from the same flag. The small form keeps
// just the low byte, so a count of 256 would be written as 0.
void append_count(ByteVector& out, std::uint32_t value, bool large) {
    if (large) {
        push_u32(out, value);
    } else {
        out.push_back(static_cast<std::uint8_t>(value));
    }
}

void append_utf16(ByteVector& out, const std::string& text) {
    // The prefix counts UTF-16 units, not bytes: "abc" gives 3 followed by six bytes. The
    // character count serves because each ASCII character becomes one unit.
    push_u32(out, static_cast<std::uint32_t>(text.size()));
    const auto units = ascii_utf16le(text);
    out.insert(out.end(), units.begin(), units.end());
}

}  // namespace

ByteVector ascii_utf16le(const std::string& text) {
    ByteVector out;
    for (const char c : text) {
        // Each character is widened by a zero high byte, which is right for ASCII only; a UTF-8
        // sequence would come out as several wrong units.
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// Gives a repeatable GUID per seed. Seed 1 yields bytes 8, 9 and so on up to 22, then 1. The last
// byte is the seed itself, so two different seeds can't collide even where the other bytes wrap at
// 256.
Guid guid_of(std::uint8_t seed) {
    Guid g{};
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(seed * 7 + i + 1);
    g[15] = seed;
    return g;
}

ExGuid exguid_of(std::uint8_t seed, std::uint32_t n) {
    return ExGuid{guid_of(seed), n};
}

void push_u16(ByteVector& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void push_u32(ByteVector& out, std::uint32_t value) {
    // The lowest byte goes first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void push_u64(ByteVector& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void push_guid(ByteVector& out, const Guid& guid) {
    out.insert(out.end(), guid.begin(), guid.end());
}
// Takes 20 bytes: the 16 of the GUID, then n as four.
void push_exguid(ByteVector& out, const ExGuid& id) {
    push_guid(out, id.guid);
    push_u32(out, id.n);
}
ByteVector exguid_bytes(const ExGuid& id) {
    ByteVector out;
    push_exguid(out, id);
    return out;
}

NodeSpec plain(std::uint16_t id, ByteVector data) {
    NodeSpec node;
    node.id = id;
    node.data = std::move(data);
    return node;
}

NodeSpec id_table_start() {
    return plain(0x022);
}
NodeSpec id_table_start_old() {
    return plain(0x021);
}
NodeSpec id_entry(std::uint32_t index, const Guid& guid) {
    ByteVector data;
    push_u32(data, index);
    push_guid(data, guid);
    return plain(0x024, std::move(data));
}
NodeSpec id_map(std::uint32_t from, std::uint32_t to) {
    ByteVector data;
    push_u32(data, from);
    push_u32(data, to);
    return plain(0x025, std::move(data));
}
// The body's order is from, count, to, which differs from id_map only by the count in the middle.
NodeSpec id_copy(std::uint32_t from, std::uint32_t count, std::uint32_t to) {
    ByteVector data;
    push_u32(data, from);
    push_u32(data, count);
    push_u32(data, to);
    return plain(0x026, std::move(data));
}
NodeSpec id_table_end() {
    return plain(0x028);
}
// Wraps the entries in a start and an end node, in the order given. Duplicate indices are kept, so
// a test can build a table that has them.
std::vector<NodeSpec> id_table(std::span<const std::pair<std::uint32_t, Guid>> entries) {
    std::vector<NodeSpec> nodes{id_table_start()};
    for (const auto& [index, guid] : entries) nodes.push_back(id_entry(index, guid));
    nodes.push_back(id_table_end());
    return nodes;
}

// The chunk travels as the node's reference and not in the body, which holds the id, the type, a
// flag byte and the count.
NodeSpec declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                     store::Chunk data, bool large) {
    ByteVector bytes;
    push_u32(bytes, compact);
    push_u32(bytes, jcid);
    bytes.push_back(0);  // fHasOidReferences and friends: not read
    append_count(bytes, ref_count, large);
    return data_reference(large ? 0x0A5 : 0x0A4, data, std::move(bytes));
}

NodeSpec read_only_declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                               store::Chunk data, const Guid& md5, bool large) {
    // Starts from the plain declaration and changes two things: the node id, and the hash appended
    // after the count. Anything added to the body of declaration therefore lands before the hash
    // here too.
    NodeSpec node = declaration(compact, jcid, ref_count, data, large);
    node.id = large ? 0x0C5 : 0x0C4;
    push_guid(node.data, md5);
    return node;
}

// Unlike the other declarations this one has no chunk: the data is named by the reference string
// inside the body.
NodeSpec file_data_declaration(std::uint32_t compact, std::uint32_t jcid, std::uint32_t ref_count,
                               const std::string& reference, const std::string& extension,
                               bool large) {
    ByteVector bytes;
    push_u32(bytes, compact);
    push_u32(bytes, jcid);
    append_count(bytes, ref_count, large);
    append_utf16(bytes, reference);
    append_utf16(bytes, extension);
    return plain(large ? 0x073 : 0x072, std::move(bytes));
}

NodeSpec toc_declaration(std::uint32_t compact, std::uint16_t type, std::uint32_t ref_count,
                         store::Chunk data, bool large) {
    ByteVector bytes;
    push_u32(bytes, compact);
    // The type takes 16 bits here, where declaration writes 32.
    push_u16(bytes, type);
    push_u32(bytes, 0);  // not read
    append_count(bytes, ref_count, large);
    return data_reference(large ? 0x02E : 0x02D, data, std::move(bytes));
}

NodeSpec object_revision(std::uint32_t compact, std::uint32_t ref_count, store::Chunk data,
                         bool large) {
    ByteVector bytes;
    push_u32(bytes, compact);
    if (large) {
        push_u32(bytes, 0);  // not read
        push_u32(bytes, ref_count);
    } else {
        // The count sits in the top six bits; the two low bits are flags.
        bytes.push_back(static_cast<std::uint8_t>(ref_count << 2 | 0x3));
    }
    return data_reference(large ? 0x042 : 0x041, data, std::move(bytes));
}

NodeSpec root_compact(std::uint32_t compact, std::uint32_t role) {
    ByteVector data;
    push_u32(data, compact);
    push_u32(data, role);
    return plain(0x059, std::move(data));
}
// Carries the same role as root_compact but names the object by its full 20-byte id, so no id
// table is needed to write it.
NodeSpec root_exguid(const ExGuid& id, std::uint32_t role) {
    ByteVector data = exguid_bytes(id);
    push_u32(data, role);
    return plain(0x05A, std::move(data));
}
NodeSpec data_signature_group(const ExGuid& group) {
    return plain(0x08C, exguid_bytes(group));
}

NodeSpec object_group_reference(store::Chunk list, const ExGuid& group) {
    return list_reference(0x0B0, list, exguid_bytes(group));
}
NodeSpec object_group_start(const ExGuid& group) {
    return plain(0x0B4, exguid_bytes(group));
}
NodeSpec object_group_end() {
    return plain(0x0B8);
}

// Writes the small entries first at five bytes each, then the large ones at eight. Both encode and
// checksum take their bytes from here, so what is summed is what is stored.
ByteVector Overrides::entries() const {
    ByteVector out;
    for (const auto& [compact, count] : small) {
        push_u32(out, compact);
        out.push_back(count);
    }
    for (const auto& [compact, count] : large) {
        push_u32(out, compact);
        push_u32(out, count);
    }
    return out;
}

// The header is the two entry counts and the checksum, 12 bytes in all; two small entries and one
// large bring the total to 12 + 10 + 8 = 30. The checksum is written as given, even if it doesn't
// match.
ByteVector Overrides::encode(std::uint32_t crc) const {
    ByteVector out;
    push_u32(out, static_cast<std::uint32_t>(small.size()));
    push_u32(out, static_cast<std::uint32_t>(large.size()));
    push_u32(out, crc);
    const auto tail = entries();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::uint32_t Overrides::checksum(store::FileKind kind,
                                  std::span<const std::uint32_t> covered) const {
    ByteVector bytes;
    // The covered counts come first and aren't stored by encode, so the caller must pass the same
    // values in the same order as the reader will sum them. The two entry counts of the header are
    // left out of the sum.
    for (const auto count : covered) push_u32(bytes, count);
    const auto tail = entries();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The kinds differ in more than the step function: a table of contents starts from 0 and keeps
    // the result, while the other kind starts from all ones and inverts at the end.
    if (kind == store::FileKind::TableOfContents) return bitwise_mso_crc32_step(0, bytes);
    return bitwise_crc32_step(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

ByteVector Overrides::encode_checked(store::FileKind kind,
                                     std::span<const std::uint32_t> covered) const {
    return encode(checksum(kind, covered));
}

NodeSpec overrides_inline(ByteVector data) {
    // A nil chunk marks that the override bytes sit in the node's own body. With overrides_at the
    // body is empty and the chunk points to them.
    return data_reference(0x084, store::Chunk::nil(), std::move(data));
}
NodeSpec overrides_at(store::Chunk chunk) {
    return data_reference(0x084, chunk);
}

ByteVector key_container(std::span<const std::uint8_t> descriptor) {
    ByteVector out;
    push_u64(out, KEY_CONTAINER_HEADER);
    out.insert(out.end(), descriptor.begin(), descriptor.end());
    push_u64(out, KEY_CONTAINER_FOOTER);
    return out;
}

Guid md5_of(std::span<const std::uint8_t> bytes) {
    const auto digest = base::crypto::md5(bytes);
    Guid out{};
    std::copy(digest.begin(), digest.end(), out.begin());
    return out;
}

// Sets the version nibble to 4 and the variant bits to binary 10, the marks of a random GUID. For
// seed 1, byte 7 goes from 0x0F to 0x4F and byte 8 from 0x10 to 0x90.
Guid unhashed(std::uint8_t seed) {
    Guid out = guid_of(seed);
    out[7] = static_cast<std::uint8_t>((out[7] & 0x0F) | 0x40);
    out[8] = static_cast<std::uint8_t>((out[8] & 0x3F) | 0x80);
    return out;
}

RevisionStoreBuilder::RevisionStoreBuilder(store::FileKind kind) : kind_(kind), store_(kind) {}

store::Chunk RevisionStoreBuilder::add_data(std::span<const std::uint8_t> bytes) {
    return store_.append(bytes);
}

store::Chunk RevisionStoreBuilder::add_list(std::span<const NodeSpec> nodes) {
    const std::uint32_t id = next_list_++;
    // The log needs the node count of each list, so it is recorded here under the same id as the
    // fragment.
    counts_.push_back(list_count(id, static_cast<std::uint32_t>(nodes.size())));
    return store_.add_fragment(id, 0, nodes);
}

void RevisionStoreBuilder::add_space(SpaceSpec space) {
    spaces_.push_back(std::move(space));
}

ByteVector RevisionStoreBuilder::finish() const {
    const bool toc = kind_ == store::FileKind::TableOfContents;
    // Lay out on copies, so that the builder can be finished again after more changes.
    StoreBuilder built = store_;
    std::vector<LogEntry> log = counts_;
    std::uint32_t next_list = next_list_;
    // Does what the member add_list does, but on the copies. Ids carry on from next_list_, so
    // these lists can't share one with a list added earlier.
    const auto add_list = [&](std::span<const NodeSpec> nodes) {
        const std::uint32_t id = next_list++;
        log.push_back(list_count(id, static_cast<std::uint32_t>(nodes.size())));
        return built.add_fragment(id, 0, nodes);
    };
    std::vector<NodeSpec> root_nodes;
    for (const auto& space : spaces_) {
        std::vector<NodeSpec> revisions;
        ByteVector start = exguid_bytes(space.gosid);
        push_u32(start, 0);  // nInstance
        revisions.push_back(plain(0x014, std::move(start)));
        for (const auto& entry : space.entries) {
            if (const auto* manifest = std::get_if<ManifestSpec>(&entry)) {
                ByteVector data = exguid_bytes(manifest->rid);
                push_exguid(data, manifest->dependency);
                std::uint16_t id = 0x01E;
                // A table of contents has a creation time of eight bytes between the dependency
                // and the role, so it must be pushed before them. Its context, if set, is ignored
                // below.
                if (toc) {
                    id = 0x01B;
                    push_u64(data, 0);  // timeCreation
                }
                push_u32(data, manifest->role);
                push_u16(data, manifest->odcs);
                if (!toc && manifest->context) {
                    id = 0x01F;
                    push_exguid(data, *manifest->context);
                }
                revisions.push_back(plain(id, std::move(data)));
                revisions.insert(revisions.end(), manifest->nodes.begin(), manifest->nodes.end());
                // With end unset the manifest stays open, and the next entry follows its nodes
                // directly.
                if (manifest->end) revisions.push_back(plain(0x01C));
            } else if (const auto* label = std::get_if<LabelSpec>(&entry)) {
                ByteVector data = exguid_bytes(label->rid);
                push_u32(data, label->role);
                if (label->context) push_exguid(data, *label->context);
                revisions.push_back(plain(label->context ? 0x05D : 0x05C, std::move(data)));
            } else {
                revisions.push_back(std::get<NodeSpec>(entry));
            }
        }
        // The revision list is placed first because the manifest list refers to its chunk, and the
        // root list in turn refers to the manifest list.
        const auto revision_list = add_list(revisions);
        std::vector<NodeSpec> manifest{plain(0x00C, exguid_bytes(space.gosid))};
        // The extra nodes go between the manifest's start and its reference to the revision list.
        manifest.insert(manifest.end(), space.manifest_nodes.begin(), space.manifest_nodes.end());
        manifest.push_back(list_reference(0x010, revision_list));
        const auto manifest_list = add_list(manifest);
        root_nodes.push_back(list_reference(0x008, manifest_list, exguid_bytes(space.gosid)));
    }
    root_nodes.insert(root_nodes.end(), root_extra_.begin(), root_extra_.end());
    // An explicit root wins, then the first space added; with no spaces a default id is written.
    const auto root = root_ ? *root_ : (spaces_.empty() ? ExGuid{} : spaces_.front().gosid);
    root_nodes.push_back(plain(0x004, exguid_bytes(root)));

    const auto root_list = built.add_fragment(0x10, 0, root_nodes);
    log.push_back(list_count(0x10, static_cast<std::uint32_t>(root_nodes.size())));
    // The sentinel closes the log, so every count, the root list's included, has to be pushed
    // before it.
    log.push_back(sentinel());
    built.add_log(log);
    built.set_root(root_list);
    return built.finish();
}

ByteVector single_revision_store(RevisionStoreBuilder& builder, const ExGuid& space,
                                 const ExGuid& revision, std::vector<NodeSpec> nodes) {
    ManifestSpec manifest;
    manifest.rid = revision;
    manifest.nodes = std::move(nodes);
    // The space stays in the builder, so a second call on the same one yields a store with both
    // spaces. Data the nodes refer to must already have been added to this builder.
    builder.add_space(SpaceSpec{space, {std::move(manifest)}});
    return builder.finish();
}

}  // namespace onestore::testing

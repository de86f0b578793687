#pragma once

// Builders of whole store images for the tests: headers, file nodes, fragments and checksums
// computed apart from the code under test.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "onestore/store/header.hpp"

namespace onestore::testing {

using ByteVector = std::vector<std::uint8_t>;

void put_u16(ByteVector& bytes, std::size_t at, std::uint16_t value);
void put_u32(ByteVector& bytes, std::size_t at, std::uint32_t value);
void put_u64(ByteVector& bytes, std::size_t at, std::uint64_t value);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at);

// Checksums computed bit by bit, apart from the table-driven code under test.
std::uint32_t bitwise_crc32_step(std::uint32_t reg, std::span<const std::uint8_t> bytes);
std::uint32_t bitwise_mso_crc32_step(std::uint32_t reg, std::span<const std::uint8_t> bytes);

// One file node as stored. Reference values are written as given (already compressed).
struct NodeSpec {
    std::uint16_t id = 0;
    unsigned base_type = 0;
    unsigned stp_format = 0;
    unsigned cb_format = 0;
    std::uint64_t ref_offset = 0;
    std::uint64_t ref_size = 0;
    ByteVector data;
    // Size field to store instead of the real size.
    std::optional<std::uint32_t> stored_size;
};

ByteVector encode_node(const NodeSpec& node);

// A node with a list reference in the widest, uncompressed form.
NodeSpec list_reference(std::uint16_t id, store::Chunk chunk, ByteVector data = {});
// A node with a data reference in the widest, uncompressed form.
NodeSpec data_reference(std::uint16_t id, store::Chunk chunk, ByteVector data = {});

struct LogEntry {
    std::uint32_t source;
    // For list entries the node count; for sentinels (source 1) the checksum is computed at
    // finish() unless given here.
    std::optional<std::uint32_t> value;
};

inline LogEntry sentinel() {
    return LogEntry{1, std::nullopt};
}
inline LogEntry list_count(std::uint32_t list, std::uint32_t count) {
    return LogEntry{list, count};
}

// Lays out small revision stores byte by byte: a header, then fragments appended in call order.
class StoreBuilder {
  public:
    explicit StoreBuilder(store::FileKind kind = store::FileKind::Section);

    store::Chunk append(std::span<const std::uint8_t> bytes);
    // Reserves `size` bytes to be filled later (with fill()).
    store::Chunk reserve(std::size_t size);
    void fill(store::Chunk chunk, std::span<const std::uint8_t> bytes);

    // A file-node list fragment holding the encoded nodes, `spare` zero bytes, the link, the
    // footer.
    static ByteVector fragment(std::uint32_t list_id, std::uint32_t sequence,
                               std::span<const NodeSpec> nodes,
                               store::Chunk next = store::Chunk::nil(), std::size_t spare = 0);
    store::Chunk add_fragment(std::uint32_t list_id, std::uint32_t sequence,
                              std::span<const NodeSpec> nodes,
                              store::Chunk next = store::Chunk::nil(), std::size_t spare = 0);

    // A transaction log fragment with the entries, `spare` bytes (0xEE) and the link to `next`.
    // Fragments are checksummed in the order they are added.
    store::Chunk add_log(std::span<const LogEntry> entries, store::Chunk next = store::Chunk::nil(),
                         std::size_t spare = 0);

    void set_root(store::Chunk chunk) { root_ = chunk; }
    void set_hashed_chunks(store::Chunk chunk) { hashed_ = chunk; }
    void set_transaction_log(store::Chunk chunk) { log_head_ = chunk; }
    void set_transactions(std::uint32_t count) { transactions_ = count; }

    // The header written and every sentinel given its checksum.
    ByteVector finish() const;

    // A whole small store: one log fragment, a root list with the given nodes (list 0x10).
    static ByteVector minimal(store::FileKind kind = store::FileKind::Section,
                              std::span<const NodeSpec> root_nodes = {});

  private:
    struct LogFragmentLayout {
        store::Chunk chunk;
        std::vector<LogEntry> entries;
    };

    store::FileKind kind_;
    ByteVector bytes_;
    std::vector<LogFragmentLayout> log_;
    store::Chunk root_ = store::Chunk::nil();
    store::Chunk hashed_ = store::Chunk::nil();
    std::optional<store::Chunk> log_head_;
    std::optional<std::uint32_t> transactions_;
};

}  // namespace onestore::testing

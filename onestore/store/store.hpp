#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "onestore/store/error.hpp"
#include "onestore/store/header.hpp"

namespace onestore::store {

using Bytes = std::span<const std::uint8_t>;

// A whole file image held in memory. Everything parsed from an image holds views into it, so it is
// shared and immutable: a Store keeps its image alive, and whatever keeps the Store keeps the
// bytes.
using Image = std::shared_ptr<const std::vector<std::uint8_t>>;

Image make_image(std::vector<std::uint8_t> bytes);

// The chunk reference of a file node.
struct Reference {
    enum class Type : std::uint8_t { None, Data, List };
    Type type = Type::None;
    // Compressed values already scaled; a nil reference is held as Chunk::nil().
    Chunk chunk;

    friend bool operator==(const Reference&, const Reference&) = default;
};

class Store;

// One committed file node.
struct Node {
    std::uint16_t id = 0;
    std::uint64_t offset = 0;
    Reference reference;
    // The node's bytes after its header and chunk reference, up to its size.
    Bytes data;

    // The committed nodes of the list that this node's list reference names.
    std::expected<std::span<const Node>, Error> referenced_list(const Store& store) const;
};

struct NodeList {
    // Fragments in sequence order, each one that was read.
    std::vector<Chunk> chunks;
    // Committed nodes in list order.
    std::vector<Node> nodes;
};

struct LogFragment {
    Chunk chunk;
    // From the fragment's start to the end of the last entry read (the link is not included).
    Bytes entries;
};

// The file nodes that matter to the reader of the lists.
namespace node_id {
inline constexpr std::uint16_t REVISION_MANIFEST_LIST_REFERENCE = 0x010;
inline constexpr std::uint16_t CHUNK_TERMINATOR = 0x0FF;
}  // namespace node_id

// A validated revision store: header checked, the committed transaction log read with its
// checksums, every reachable file-node list read up to its committed node count.
class Store {
  public:
    static std::expected<Store, Error> parse(Image image);

    const Header& header() const { return header_; }
    Bytes bytes() const { return bytes_; }
    const Image& image() const { return image_; }
    const std::map<std::uint32_t, NodeList>& lists() const { return lists_; }
    const std::vector<LogFragment>& log() const { return log_; }
    // File offsets of the sentinels whose checksum did not match, in log order.
    const std::vector<std::uint64_t>& mismatches() const { return mismatches_; }

    // The encryption descriptor inside an encryption key container.
    std::expected<Bytes, Error> encryption_key(Chunk chunk) const;

  private:
    Store() = default;

    Image image_;
    Bytes bytes_;
    Header header_;
    std::map<std::uint32_t, NodeList> lists_;
    std::vector<LogFragment> log_;
    std::vector<std::uint64_t> mismatches_;
};

// Whether a chunk lies in the data area: past the header, inside the file, not empty.
bool in_data_area(Chunk chunk, std::uint64_t file_length);

// Advances a transaction-log checksum register over `bytes`: the reflected CRC-32 step of zlib for
// sections, MsoCrc32 for tables of contents. No initial value and no final step.
std::uint32_t crc(std::uint32_t register_value, Bytes bytes, bool mso_crc32);

// Structural chunks claimed so far while a store is parsed: start to end, never overlapping.
using ClaimMap = std::map<std::uint64_t, std::uint64_t>;

// Records `chunk` or refuses it when it overlaps one claimed before.
std::expected<void, Error> claim(ClaimMap& claims, Chunk chunk);

}  // namespace onestore::store

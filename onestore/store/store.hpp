#pragma once

// The revision store of one file image: the header, the transaction log, and the file-node lists
// read and validated once, shared by every later reader.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/node_ids.hpp"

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
class NodeSpan;

// One committed file node.
struct Node {
    std::uint16_t id = 0;
    std::uint64_t offset = 0;
    Reference reference;
    // The node's bytes after its header and chunk reference, up to its size.
    Bytes data;
    // File offset of the first byte of `data`.
    std::uint64_t data_offset = 0;

    // A cursor over `data` that reports file offsets.
    bytes::Cursor data_cursor() const { return bytes::Cursor(data, data_offset); }

    // The committed nodes of the list that this node's list reference names.
    [[nodiscard]] std::expected<NodeSpan, Error> referenced_list(const Store& store) const;
};

// The node whose header starts at `at` of `image`, a node the store has checked.
Node decode_node(const std::uint8_t* image, std::uint64_t at);

// Committed nodes of a store, in list order. A store keeps only where each node starts and
// decodes a node from the image whenever it is asked for one, so that a node costs it 8 bytes
// rather than a `Node`; the nodes are handed out by value. A view: it lives no longer than the
// store.
class NodeSpan {
  public:
    class iterator {
      public:
        using iterator_concept = std::random_access_iterator_tag;
        // Nodes are made on access, so to the older algorithms this is an input iterator.
        using iterator_category = std::input_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using reference = Node;
        struct pointer {
            Node node;
            const Node* operator->() const { return &node; }
        };

        iterator() = default;
        iterator(const NodeSpan* span, std::size_t at)
            : image_(span->image_), at_(span->offsets_ + at) {}

        Node operator*() const { return decode_node(image_, *at_); }
        pointer operator->() const { return pointer{**this}; }
        Node operator[](difference_type n) const { return decode_node(image_, at_[n]); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            auto was = *this;
            ++at_;
            return was;
        }
        iterator& operator--() {
            --at_;
            return *this;
        }
        iterator operator--(int) {
            auto was = *this;
            --at_;
            return was;
        }
        iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

      private:
        const std::uint8_t* image_ = nullptr;
        const std::uint64_t* at_ = nullptr;
    };
    using value_type = Node;
    using size_type = std::size_t;
    using reverse_iterator = std::reverse_iterator<iterator>;

    NodeSpan() = default;
    // `count` nodes from `first` of the store's node table `table` over `image`.
    NodeSpan(const std::uint8_t* image, const std::uint64_t* table, std::uint32_t first,
             std::uint32_t count)
        : image_(image), offsets_(table + first), first_(first), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Node operator[](std::size_t i) const { return decode_node(image_, offsets_[i]); }
    Node at(std::size_t i) const;
    Node front() const { return (*this)[0]; }
    Node back() const { return (*this)[count_ - 1]; }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, count_); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    NodeSpan subspan(std::size_t offset, std::size_t count) const {
        NodeSpan part = *this;
        part.offsets_ += offset;
        part.first_ += static_cast<std::uint32_t>(offset);
        part.count_ = static_cast<std::uint32_t>(count);
        return part;
    }

    // Parts of a node read without decoding the rest of it.
    std::uint16_t id(std::size_t i) const {
        return static_cast<std::uint16_t>(bytes::load_u32(image_ + offsets_[i]) & 0x3FF);
    }
    std::uint64_t offset(std::size_t i) const { return offsets_[i]; }
    // The node's number among all the store's nodes (`Store::node`).
    std::uint32_t number(std::size_t i) const { return first_ + static_cast<std::uint32_t>(i); }

  private:
    const std::uint8_t* image_ = nullptr;
    const std::uint64_t* offsets_ = nullptr;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
};

struct NodeList {
    // Fragments in sequence order, each one that was read.
    std::vector<Chunk> chunks;
    // Committed nodes in list order.
    NodeSpan nodes;
};

struct LogFragment {
    Chunk chunk;
    // From the fragment's start to the end of the last entry read (the link is not included).
    Bytes entries;
};

// Where a committed file-node list ends: what appending to it needs.
struct ListTail {
    Chunk fragment;              // the list's last fragment
    std::uint64_t count = 0;     // committed nodes
    std::uint64_t end = 0;       // just past the last committed node
    std::uint32_t list = 0;      // FileNodeListID
    std::uint32_t sequence = 0;  // fragments so far: the next fragment's nFragmentSequence

    friend bool operator==(const ListTail&, const ListTail&) = default;
};

// Everything an appended transaction needs to know about the committed file. A plain value.
struct StoreState {
    std::optional<ListTail> file_data;
    std::array<std::uint8_t, HEADER_SIZE> header{};
    std::uint64_t length = 0;
    Chunk log_fragment;
    std::uint64_t log_used = 0;
    ListTail root_list;
    std::map<revisions::ExGuid, ListTail> manifest_lists;
    // Object spaces of the root list whose object space manifest list names no revision manifest
    // list yet (placeholders): the tail of that object space manifest list, where the first
    // revision manifest list is to be linked.
    std::map<revisions::ExGuid, ListTail> empty_spaces;
    std::uint32_t crc_register = 0;
    std::uint32_t max_list = 0;
    FileKind kind = FileKind::Section;

    StoreState clone() const { return *this; }
};

// A validated revision store: header checked, the committed transaction log read with its
// checksums, every reachable file-node list read up to its committed node count.
// A Store is a cheap handle: copies share one immutable parse and keep the image alive, so views
// handed out by a Store stay valid while any copy of it lives.
class Store {
  public:
    [[nodiscard]] static std::expected<Store, Error> parse(Image image);

    const Header& header() const { return body_->header; }
    Bytes bytes() const { return Bytes(*body_->image); }
    const Image& image() const { return body_->image; }
    const std::map<std::uint32_t, NodeList>& lists() const { return body_->lists; }
    // The node numbered `number` among all committed nodes (`NodeSpan::number`).
    Node node(std::uint32_t number) const {
        return decode_node(body_->image->data(), body_->nodes[number]);
    }
    const std::vector<LogFragment>& log() const { return body_->log; }
    // File offsets of the sentinels whose checksum did not match, in log order.
    const std::vector<std::uint64_t>& mismatches() const { return body_->mismatches; }

    // The encryption descriptor inside an encryption key container.
    [[nodiscard]] std::expected<Bytes, Error> encryption_key(Chunk chunk) const;

    // The tail of the committed list whose first fragment is `chunk`.
    [[nodiscard]] std::expected<ListTail, Error> tail(Chunk chunk) const;
    // The append state of the committed file.
    [[nodiscard]] std::expected<StoreState, Error> state() const;

    // The payload of the in-store file-data object declared under `guid`.
    [[nodiscard]] std::expected<Bytes, Error> file_data(const revisions::Guid& guid) const;

    // One declared file-data object: its identity and its payload inside the image, or why that
    // payload cannot be read.
    struct FileData {
        revisions::Guid guid{};
        std::expected<Bytes, Error> payload;
    };
    // Every in-store file-data object in declaration order, duplicates included; fails only on a
    // declaration too short to name its identity.
    [[nodiscard]] std::expected<std::vector<FileData>, Error> file_data_objects() const;

  private:
    // The declarations of in-store file data, found by one scan of every list when first asked
    // for: by identity, in scan order where equal, and the first too short to name one.
    struct FileDataIndex {
        struct Declaration {
            revisions::Guid guid{};
            std::uint32_t number = 0;  // the node's number
        };
        // Only those met before the first too short, which no scan passes.
        std::vector<Declaration> by_guid;
        std::optional<Error> truncated;
    };
    const FileDataIndex& file_data_index() const;

    struct Body {
        Image image;
        Header header;
        std::map<std::uint32_t, NodeList> lists;
        // Where every committed node starts, list by list; the lists' spans point into it.
        std::vector<std::uint64_t> nodes;
        std::vector<LogFragment> log;
        std::vector<std::uint64_t> mismatches;
        // Made on first use: pages with pictures ask for one payload after another.
        mutable std::once_flag file_data_once;
        mutable FileDataIndex file_data;
    };
    explicit Store(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

    std::shared_ptr<const Body> body_;
};

// Whether a chunk lies in the data area: past the header, inside the file, not empty.
inline bool in_data_area(Chunk chunk, std::uint64_t file_length) {
    return chunk.size != 0 && chunk.offset >= HEADER_SIZE &&
           chunk.offset + chunk.size >= chunk.offset && chunk.offset + chunk.size <= file_length;
}

// Advances a transaction-log checksum register over `bytes`: the reflected CRC-32 step of zlib for
// sections, MsoCrc32 for tables of contents. No initial value and no final step.
std::uint32_t crc(std::uint32_t register_value, Bytes bytes, bool mso_crc32);

// Structural chunks claimed so far while a store is parsed: start to end, never overlapping.
using ClaimMap = std::map<std::uint64_t, std::uint64_t>;

// Records `chunk` or refuses it when it overlaps one claimed before.
[[nodiscard]] std::expected<void, Error> claim(ClaimMap& claims, Chunk chunk);

}  // namespace onestore::store

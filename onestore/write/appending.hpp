#pragma once

// One appended transaction: the bytes a change adds at the end of a store file, the few bytes it
// patches in the existing file (the link out of an extended list's last fragment and the entries
// of the last log fragment) and the new header. It works on a copy of the store's append state and
// never reads or writes the file; what it builds reaches the file only through a commit.
//
// Invariants the commit relies on:
//  1. Every chunk appended starts at a file offset that is a multiple of 8.
//  2. Patches lie below the base length and behind the header; appended bytes start at the base
//     length. The header is only ever replaced whole, by the commit.
//  3. A list grows by exactly one fragment per transaction, however many nodes it gets.
//  4. The log entries of a transaction end in sentinels for every transaction count that a torn
//     header write can show (the count's bytes land highest first), so each such count reads as
//     a whole transaction with a sound checksum.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::write {

class Protection;
struct ManifestInput;
struct Manifested;

// One embedded file of a transaction: the GUID it is declared under and its clear bytes.
struct Payload {
    revisions::Guid guid{};
    std::span<const std::uint8_t> bytes;
};

using Bytes = std::span<const std::uint8_t>;
using ByteVector = std::vector<std::uint8_t>;

// The bytes of one file node. The reference, when there is one, is written in the widest
// uncompressed form (8-byte offset, 4-byte size).
[[nodiscard]] std::expected<ByteVector, store::Error> node(std::uint16_t id,
                                                           const store::Reference& reference,
                                                           Bytes body);

// One FileNodeListFragment holding `nodes` in order, ending in the nil link and no terminator.
ByteVector fragment(std::uint32_t list, std::uint32_t sequence, std::span<const ByteVector> nodes);

// Reads an appended fragment back, as the verifier does: up to `count` nodes, viewing `bytes`,
// which lie in the file at `offset`.
[[nodiscard]] std::expected<std::vector<store::Node>, store::Error> nodes(Bytes bytes,
                                                                          std::uint64_t offset,
                                                                          std::uint32_t list,
                                                                          std::uint32_t sequence,
                                                                          std::uint64_t count);

// Appends a one-fragment list to a whole-file image under construction (file offset 0 at its
// start); gives the fragment's place.
[[nodiscard]] std::expected<store::Chunk, store::Error> append_list(
    ByteVector& image, std::uint32_t list, std::span<const ByteVector> nodes);

// Bytes of a buffer held in memory that lie in the file: positions [start, start + length) of the
// buffer are at `file_offset` in the file.
struct Region {
    std::uint64_t file_offset = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// Where `size` bytes at `position` of the buffer lie in the file: the first region holding them
// all.
[[nodiscard]] std::expected<store::Chunk, store::Error> located(std::span<const Region> regions,
                                                                std::uint64_t position,
                                                                std::uint64_t size);

// How many sentinels end the transaction that takes the log's count from `before` to before + 1:
// one for every count a torn header can show, since the count's bytes land highest first.
std::uint64_t sentinel_run(std::uint32_t before);

// A new list's first fragment and its append point.
struct NewList {
    store::Chunk reference;
    store::ListTail tail;
};

// A finished transaction and the append state of the file once it is committed.
struct Appended {
    commit::Transaction transaction;
    store::StoreState state;
};

class Appending {
  public:
    // Starts a transaction on a copy of `state`.
    static Appending create(const store::StoreState& state);

    // Places a chunk at the next multiple of 8 of the appended bytes; gives its place in the file.
    [[nodiscard]] std::expected<store::Chunk, store::Error> append(Bytes chunk);
    // Writes at an absolute offset: over appended bytes, or as a patch of the existing file.
    void write(std::uint64_t offset, Bytes bytes);

    // Starts a new list holding `nodes` (one fragment, the next free list ID).
    [[nodiscard]] std::expected<NewList, store::Error> list(std::span<const ByteVector> nodes);
    // Adds one fragment holding `nodes` to the list whose tail is given; the tail is renewed.
    [[nodiscard]] std::expected<void, store::Error> extend(store::ListTail& tail,
                                                           std::span<const ByteVector> nodes);
    // Adds the revision manifest nodes of one object space to its revision manifest list.
    [[nodiscard]] std::expected<void, store::Error> close(const revisions::ExGuid& space,
                                                          bool is_new,
                                                          std::span<const ByteVector> nodes);
    // Writes one revision of one object space: its object group lists and new property data
    // appended, its manifest nodes added to `input.nodes`.
    [[nodiscard]] std::expected<Manifested, store::Error> manifest(
        const ManifestInput& input, const RandomSource& random = system_random());
    // Stores embedded files and declares them in the file-data store list.
    [[nodiscard]] std::expected<void, store::Error> payloads(std::span<const Payload> payloads,
                                                             const Protection* protection);

    // A node for the root list, added to it when the transaction finishes.
    void add_root_node(ByteVector node) { root_nodes_.push_back(std::move(node)); }

    // Ends the transaction: the root list's new nodes, the log entries with their checksums, the
    // new header. Nothing when no list changed.
    [[nodiscard]] std::expected<std::optional<Appended>, store::Error> finish(
        const RandomSource& random = system_random()) &&;

    // The append state of the file as it would be with everything so far.
    const store::StoreState& state() const { return state_; }
    store::StoreState& state() { return state_; }
    std::uint64_t base_length() const { return base_length_; }
    const ByteVector& appended() const { return appended_; }
    const std::vector<commit::Patch>& patches() const { return patches_; }
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& changed() const { return changed_; }

  private:
    Appending() = default;

    store::StoreState state_;
    ByteVector appended_;
    std::vector<commit::Patch> patches_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> changed_;
    std::vector<ByteVector> root_nodes_;
    std::array<std::uint8_t, store::HEADER_SIZE> base_header_{};
    std::uint64_t base_length_ = 0;
};

}  // namespace onestore::write

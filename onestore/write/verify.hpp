#pragma once

// Proof that an appended transaction says what its writer meant, read back from the base bytes
// and the transaction alone, the way a reader of the new file reads it. Beyond the new file, it
// proves that the file as it stands before the commit point is still the base: every patch lies
// in room the base does not use, and the log names only lists the transaction declares.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"
#include "onestore/store/store.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/live.hpp"
#include "onestore/write/protection.hpp"

namespace onestore::write {

// One revision a transaction wrote.
struct Written {
    std::optional<ExGuid> dependency;
    const LiveRevision* live = nullptr;
    const Commit* commit = nullptr;
    ExGuid context;
    std::uint32_t role = 1;
    ExGuid space;
    ExGuid revision;
};

// A role-1 label written after the manifests of a space.
struct WrittenLabel {
    ExGuid space;
    ExGuid revision;
    ExGuid context;
};

// Base bytes that begin at a file offset.
struct BaseChunk {
    std::uint64_t offset = 0;
    Bytes bytes;
};

struct TransactionCheck {
    const store::StoreState* base = nullptr;
    const store::StoreState* state = nullptr;  // after the transaction
    const commit::Transaction* transaction = nullptr;
    std::span<const BaseChunk> chunks;
    std::span<const Written> written;
    std::span<const WrittenLabel> labels;
    std::span<const Payload> payloads;
    const Protection* protection = nullptr;
    store::Chunk key_chunk;
};

// Nothing, or the first disagreement found. Reads no file.
[[nodiscard]] std::expected<void, store::Error> check_transaction(const TransactionCheck& check);

// A copy of `image` after `transaction`, or the copy itself without one.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> applied(
    Bytes image, const commit::Transaction* transaction);

// Parses, indexes and validates the current state of a whole image.
[[nodiscard]] std::expected<void, store::Error> check(Bytes image);

// The GUIDs of every file-data store object a store declares: lists by ascending ID, nodes in
// list order, declarations without a body or a chunk left out.
std::vector<revisions::Guid> declared_payloads(const store::Store& store);

}  // namespace onestore::write

#pragma once

// Proof that an appended transaction says what its writer meant, read back from the base bytes
// and the transaction alone, the way a reader of the new file reads it. Beyond the new file, it
// proves that the file as it stands before the commit point is still the base: every patch lies
// in room the base does not use, and the log names only lists the transaction declares.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"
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

// The object spaces of a file once a transaction is in, as far as references between them need:
// what the reader of the new file follows when it opens it.
class SpaceView {
  public:
    virtual ~SpaceView() = default;
    // Whether `space` stands on a revision current for (`context`, role 1).
    [[nodiscard]] virtual std::expected<bool, store::Error> current(
        const ExGuid& space, const ExGuid& context) const = 0;
    // The object spaces that the objects of `space`'s current content reference.
    [[nodiscard]] virtual std::expected<std::set<ExGuid>, store::Error> references(
        const ExGuid& space) const = 0;
};

// References between object spaces followed as the reader follows them: a reachable object's
// space references name other spaces that have a current revision, its context references
// contexts its own space has one for (or the history context), and current contents reference
// each other in no cycle. `add` takes the references of a reachable object of a revision about to
// be written, with those the same object held where it was reachable before (none when it was
// not); `finish` looks for a cycle through the space references that are new.
class SpaceReferences {
  public:
    explicit SpaceReferences(const SpaceView& view) : view_(view) {}

    [[nodiscard]] std::expected<void, store::Error> add(
        const ExGuid& space, const ExGuid& context, std::uint32_t role,
        const objects::ObjectReferences& references,
        const objects::ObjectReferences* before = nullptr);
    [[nodiscard]] std::expected<void, store::Error> finish() const;

  private:
    const SpaceView& view_;
    // Space references added to the current content of each space.
    std::map<ExGuid, std::set<ExGuid>> added_;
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
    // The file's object spaces, for the references of every reachable object written; none: not
    // followed. The search for cycles is the writer's, before it writes (`SpaceReferences`): only
    // it knows which references are new.
    const SpaceView* spaces = nullptr;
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

#pragma once

// What a section's sync worker reaches: the remote copy of the section, and the pass that the
// sync engine runs against it. A session carries both without looking into a pass's work; the
// engine's publishing operations join `Remote` with the engine.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/queue/queue.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"

namespace notebook {
class Replica;
}

namespace notebook::sync {

using onestore::commit::CommitError;
using onestore::revisions::ExGuid;

class Remote {
  public:
    virtual ~Remote() = default;
    // The section's bytes, read consistently.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, IoError> read() = 0;
    // The section's first 1024 bytes and length.
    [[nodiscard]] virtual std::expected<onestore::commit::Stamp, IoError> stamp() = 0;

    // Whether the copy takes batches of edits instead of transactions (a host that shares the
    // notebook live and says so).
    [[nodiscard]] virtual bool accepts_edits() { return false; }
    // Whether a transaction sent here is written by this process within the call: once `publish`
    // has returned, nothing of it is on its way any more. A pass that holds the sync lock then
    // knows an attempt that left no trace in the copy never landed.
    [[nodiscard]] virtual bool commits_here() const { return false; }

    // Commits a sealed transaction; the error says how far the write got.
    [[nodiscard]] virtual std::expected<void, CommitError> publish(
        const onestore::commit::Transaction& transaction) = 0;
    // Sends the batch's edits instead; only a copy that accepts edits takes them.
    [[nodiscard]] virtual std::expected<void, CommitError> publish_edits(
        const onestore::commit::Transaction& transaction, const std::vector<PendingEdit>& edits,
        const std::map<ExGuid, ExGuid>& revisions);

    // Writes a fresh file version into the copy's header (40 bytes at offset 212) if and only if
    // the copy still has `stamp`, and gives the header as it then stands. `again` are pieces the
    // copy already holds: they are written once more and flushed before the header is touched, so
    // that bytes a failed flush left only in memory reach the disk.
    [[nodiscard]] virtual std::expected<onestore::commit::HeaderBytes, CommitError> confirm(
        const onestore::commit::Stamp& stamp,
        std::span<const onestore::commit::Patch> again = {}) = 0;
};

// What a pass published: the batch and the revision its newest edit received.
struct Published {
    std::int64_t batch = 0;
    ExGuid revision;

    friend bool operator==(const Published&, const Published&) = default;
};

// What a successful pass gives: the pages whose stored content changed, and its publication.
struct Passed {
    std::vector<ExGuid> changed;
    std::optional<Published> published;
    // The batch the pass dealt with is not published yet (still queued, attempted or archived):
    // the sync thread looks again after its interval, also when a change watcher covers the
    // section.
    bool pending = false;
};

// One sync pass of a replica against its remote; failures at the remote are `Remote` or
// `RemoteIo` errors.
class Pass {
  public:
    virtual ~Pass() = default;
    [[nodiscard]] virtual Result<Passed> run(Replica& replica, Remote& remote) = 0;
    // Whether a pass would find nothing to do now, asked between passes; a pass that cannot tell
    // cheaply answers no.
    [[nodiscard]] virtual Result<bool> settled(Replica&, Remote&) { return false; }
};

}  // namespace notebook::sync

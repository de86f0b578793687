#pragma once

// What a section's sync worker reaches: the remote copy of the section, and the pass that the
// sync engine runs against it. A session carries both without looking into a pass's work; the
// engine's publishing operations join `Remote` with the engine.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "notebook/connection.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/revisions/exguid.hpp"

namespace notebook {
class Replica;
}

namespace notebook::sync {

using onestore::revisions::ExGuid;

class Remote {
  public:
    virtual ~Remote() = default;
    // The section's bytes, read consistently.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, IoError> read() = 0;
    // The section's first 1024 bytes and length.
    [[nodiscard]] virtual std::expected<onestore::commit::Stamp, IoError> stamp() = 0;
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

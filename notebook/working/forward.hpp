#pragma once

// The rebuild a section gets until queued edits can be rebased onto a section changed elsewhere:
// it serves only snapshots that stand on the very revisions the cached base stands on (the file
// after this section's own publication, a renewed header, a torn tail cut off) and refuses every
// other, the edits kept. Accepted, the snapshot becomes the base image in one cache transaction
// with the queue folded into one open batch, and a new section thread replays the queue as it
// stands and takes the channel over.

#include <memory>

#include "notebook/working/thread.hpp"

namespace notebook::working {

class ForwardRebuilder final : public Rebuilder {
  public:
    bool rebuild(const std::shared_ptr<Thread>& thread, Request::Rebase rebase) const override;
};

// The cache part of a forward rebuild, on the calling thread: the pages whose content changed
// (none: the revisions are the same), or why the snapshot was refused; a refusal changes
// nothing.
[[nodiscard]] Result<std::vector<ExGuid>> forward(
    Thread& thread, std::optional<std::vector<std::uint8_t>> snapshot);

}  // namespace notebook::working

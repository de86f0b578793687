#pragma once

// The rebuild of a section on a new remote snapshot: every queued edit is rebased onto the
// snapshot, the local side of each page that cannot be rebased cleanly is kept as a conflict
// page, and the snapshot becomes the base image with the whole queue in one open batch, in one
// cache transaction. A new section thread then replays that cache and takes the channel over.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "notebook/section_thread/thread.hpp"

namespace notebook::section_thread {

// Where a rebuild stands, for those who watch one.
enum class Stage : std::uint8_t {
    // The cache was read and the inputs are new: the merge starts.
    Merging,
    // The merge is done; the commit comes next.
    Merged,
};

// Keeps the local side of a conflicting page in the target, as `merge::conflict_page` does
// (without a page space of its own).
using Copier = std::function<std::expected<onestore::op::Edit, Error>(
    onestore::section::Section& target, onestore::section::Section& source,
    const std::set<ExGuid>* skip, const ExGuid& id, const onestore::page::Page& page,
    std::string_view author, const std::set<ExGuid>& touched, std::uint64_t at)>;

// Keeps the local side of a page whose conflict copy failed as a plain page, as
// `merge::appended` does.
using Appender = std::function<std::expected<onestore::op::Edit, Error>(
    onestore::section::Section& target, const onestore::page::Page& page, std::string_view author,
    std::uint64_t at)>;

// What a rebuild can be given beyond the cache: someone told of its stages, the copier of
// conflict pages (none: `merge::conflict_page`) and of plain pages (none: `merge::appended`).
// Tests use them to reach the moments and the refusals that real data does not give on cue.
struct Hooks {
    std::function<void(Stage)> watcher;
    Copier copier;
    Appender appender;
};

class RebasingRebuilder final : public Rebuilder {
  public:
    explicit RebasingRebuilder(Hooks hooks = {}) : hooks_(std::move(hooks)) {}
    bool rebuild(const std::shared_ptr<Thread>& thread, Request::Rebase rebase) const override;

  private:
    Hooks hooks_;
};

// The cache part of a rebuild, on the calling thread: the pages whose content changed, in
// ascending order, or why the rebuild failed; a failure changes nothing in the cache. A page whose
// local side the section takes neither as a conflict page nor as a plain page is kept whole in
// the cache (kept.hpp) and counts as changed; the other pages' edits go on. A failure
// of the merge itself is remembered: the same images with the same queue fail again at once.
[[nodiscard]] Result<std::vector<ExGuid>> rebuilt(Thread& thread,
                                                  std::optional<std::vector<std::uint8_t>> snapshot,
                                                  const Hooks& hooks = {});

}  // namespace notebook::section_thread

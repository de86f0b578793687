#pragma once

// A shown section's file changed by another program: what the file is now, found on a job, and
// what the page says about it. The cache keeps every edit not yet saved to the file whatever
// happened to it, so the page only tells; the section is read again when there is a new version
// to show.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/os/watch.hpp"
#include "notebook/replica.hpp"
#include "onestore/exguid/exguid.hpp"

namespace quillmere::outside {

// How long a change is left to settle before the file is read: a program that writes a file in
// steps (truncated, then written; written beside it, then renamed over it) is done by then.
inline constexpr std::chrono::milliseconds SETTLE{150};

// What the section file is now.
enum class Found : std::uint8_t {
    // Not there any more.
    Deleted,
    // There, but not a section that can be read (cut short, overwritten).
    Unreadable,
    // A newer version of the same file: the section's sync takes it in.
    Changed,
    // Another section file in its place: the section is opened again on it.
    Replaced,
};

struct Checked {
    Found found = Found::Changed;
    // Edits the cache holds that the file has not taken yet.
    std::uint64_t unsaved = 0;
    // A newer version that is what this program's own sync last wrote or took in: nothing to tell.
    bool ours = false;
};

// The watcher of the shown sections' files, shared by the jobs that change what it watches (a
// watch is added by the system looking the path up, which the UI thread never waits for).
class Files {
  public:
    // The files watched become `paths`, the watcher started with `handler` on first use, unless
    // a call with a later `generation` came first; a file that cannot be watched goes to standard
    // error.
    void set(std::uint64_t generation, const std::set<std::filesystem::path>& paths,
             const base::os::ChangeHandler& handler);

  private:
    std::mutex lock_;
    std::optional<base::os::Watch> watch_;
    std::uint64_t applied_ = 0;
};

// Reads the section file at `file` whole and tells it from the file whose guidFile is `identity`;
// counts `replica`'s queued edits. Blocks: runs on a job.
Checked check(const std::filesystem::path& file,
              const std::optional<onestore::revisions::Guid>& identity,
              const std::shared_ptr<notebook::Replica>& replica);

// The sentence the page shows for what was found, with the unsaved edits kept when there are any.
std::string sentence(const Checked& checked);

}  // namespace quillmere::outside

#pragma once

// The schedule a notebook's background sync thread works from: one `Watch` per section file, the
// notebook-wide state around them (`Watched`), the choice of what the thread does next (`next`),
// how a folder listing reschedules sections (`listed`, `rescanning`, `parents`), how a failure is
// recorded (`fail`), the removal of caches that nothing needs any more (`discard`) and the handle
// through which the live-share side reports (`Reports`).
//
// Every operation but the two of `Reports` runs with the shared state's lock held by its caller;
// none blocks or touches a disk, except `discard` and the one existence probe in `listed`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/discover/records.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook {
class Replica;
}
namespace notebook::sync_thread {
class Reach;
}

namespace notebook::background {

using Stamp = onestore::commit::Stamp;
using Instant = sync_thread::Instant;
using Duration = std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;

// The folders of a listing, by path ("" the notebook's top folder), each with its entries in the
// order the source gave them.
using Listing = std::map<std::string, std::vector<discover::Entry>>;

// How often a section is looked at again: hourly while a change watcher covers the notebook.
inline constexpr std::chrono::seconds WATCHED_DELAY{3600};
inline constexpr std::chrono::seconds POLLED_DELAY{15};
// After a failure, and while a step has not reported back.
inline constexpr std::chrono::seconds FAILED_DELAY{31};
// A cache that another holder has open.
inline constexpr std::chrono::seconds BUSY_DELAY{1};
// New and changed sections are spread this far apart.
inline constexpr std::chrono::milliseconds STAGGER{100};

// An open section of the application on a watched file, reached only while it lives.
struct Held {
    std::weak_ptr<sync_thread::Signal> signal;
    std::weak_ptr<Replica> replica;
    // The session's reach cell: its worker's last failure.
    std::weak_ptr<sync_thread::Reach> error;
};

struct Watch {
    std::optional<Stamp> stamp;
    // Size and modification time as the last listing saw them.
    std::optional<discover::Listed> listed;
    // File-time ticks of the last successful sync step.
    std::optional<std::uint64_t> synced;
    std::optional<IoError> error;
    std::uint64_t queued = 0;
    std::string location;
    std::optional<std::filesystem::path> cache;
    // The file's bytes as discovery read them: handed to one step, then gone.
    std::optional<Bytes> image;
    Instant due{};
    std::optional<Held> held;
    // The last full listing showed the file as `listed`: its `stamp` stands for the file's.
    bool unchanged = false;
    // A change report named this very file since the last full listing was prepared.
    bool touched = false;

    // Records a failure as the status shows it (`notebook::session::reached`), and the queued
    // count when one was taken: true when the error's kind or the count changed.
    bool fail(const Error& failure, std::optional<std::uint64_t> count);
};

struct Next {
    struct Wait {
        std::optional<Duration> timeout;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    struct Connect {
        std::uint64_t generation = 0;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct Rescan {
        std::set<std::string> folders;
        friend bool operator==(const Rescan&, const Rescan&) = default;
    };
    struct Step {
        std::string location;
        std::optional<std::filesystem::path> cache;
        std::optional<Bytes> image;
        std::optional<Stamp> stamp;
        bool unchanged = false;
        friend bool operator==(const Step&, const Step&) = default;
    };
    std::variant<Wait, Connect, Rescan, Step> value;
};

struct Watched {
    std::vector<Watch> watches;
    // Sections whose content the thread changed, for the application's next `changed`.
    std::vector<std::string> changed;
    std::optional<Instant> rescan_due;
    // None: 1 s.
    std::optional<Duration> touch_delay;
    std::set<std::string> touched_paths;
    std::uint64_t generation = 0;
    bool reset = false;
    bool watching = false;

    // What the thread does next at `now`. With a connection, a due watch whose open section is
    // alive only has that section's worker woken and is not handed out.
    Next next(Instant now, bool connected);
    // Merges a listing into the watches: `full` (carrying the background's cache checking) after a
    // connection, none after a rescan.
    void listed(const Listing& listing, std::optional<bool> full, Instant now);
    // Clears every `touched` flag; the parent folder of every watch.
    std::set<std::string> rescanning();
};

// The parent folders of the watches at or below any of `paths`.
std::set<std::string> parents(const std::vector<Watch>& watches,
                              const std::set<std::string>& paths);

// A path as change reports and `parents` take it: without leading and trailing "/".
std::string_view trim_slashes(std::string_view path);

// Removes the cache at `path` when it holds nothing to keep: nothing in its published folder and
// no queued edit. The cache's reopen guard is held from the look to the removal, so a section that
// opens the cache meanwhile is refused rather than losing it. Every failure keeps the cache.
// `looked` runs between the look and the removal (tests open the cache there).
void discard(const std::filesystem::path& path, const std::function<void()>& looked = {});

class Shared;

// The live-share guest's way to the background of a connection it made.
class Reports {
  public:
    Reports(std::weak_ptr<Shared> shared, std::uint64_t generation)
        : shared_(std::move(shared)), generation_(generation) {}

    // The connection this handle belongs to has gone: a newer one is left alone.
    void lost() const;
    // The sharing computer reports changed files.
    void touched(const std::vector<std::string>& paths) const;

  private:
    std::weak_ptr<Shared> shared_;
    std::uint64_t generation_;
};

}  // namespace notebook::background

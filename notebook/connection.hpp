#pragma once

// The only way this program opens a section cache. A connection keeps SQLite's exclusive locking
// mode, FULL synchronous writes, full fsync and foreign keys, with no busy wait; a file whose
// settings cannot be guaranteed is refused. Exclusion between openers rests on:
// 1. the exclusive locking mode: once the section's connection has read or written, any other
//    connection (in any process) that reaches the file fails at once with SQLITE_BUSY;
// 2. the owner lock (`Owner`): an open-file-description lock on one byte of the cache file itself
//    that SQLite never locks, taken before a connection's first read and kept, by the connection
//    or by the reopen guard, until the connection is closed. A section keeps it across its own
//    reopen, so no name another program unlinks can let an opener in between two connections;
// 3. the reopen guard (`Owned`): while a section closes and reopens its own connection it also
//    holds an exclusive lock on the cache's "-lock" file (which earlier versions look at) and lists
//    the cache in `OWNED`; every other opener goes through `cache_connection`, which refuses the
//    cache then;
// 4. the presence lock (`hold_side_file`): a section holds the "-lock" file shared for its whole
//    life, so that a seeder's exclusive lock on it waits while the section lives, also while the
//    cache file has moved away and the path names nothing to lock. Its reopen guard upgrades that
//    same lock: a second descriptor of this process would conflict with it.
// POSIX drops SQLite's own locks of the process when any descriptor of the file closes, so a
// descriptor of a cache file opened here is never closed while another owner of that file lives
// in the process: it is unlocked and kept until the last one goes.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/os/file.hpp"
#include "notebook/error.hpp"
#include "notebook/sqlite/sqlite.hpp"

namespace notebook {

using Connection = sqlite::Connection;

template <class T>
using Result = std::expected<T, Error>;

// The caches that a section is reopening at this moment, by canonical path.
struct Reopening {
    std::mutex lock;
    std::set<std::filesystem::path> paths;
};

// The process-wide reopening set. It is never destroyed, so that threads still running while the
// process ends can use it.
Reopening& OWNED();

// The caches a section thread of this process holds, by canonical path (twice while a rebuild
// hands one over): a busy cache among them is this process's own, never another window's.
struct Held {
    std::mutex lock;
    std::multiset<std::filesystem::path> paths;
};
Held& HELD();
// Whether a section thread of this process holds the cache.
bool held_here(const std::filesystem::path& cache);

// The owner lock of one cache file, tied to the connection it lets in.
class Owner final : public sqlite::Tie {
  public:
    // Opens the file `path` names and locks its owner byte exclusively without waiting (shared on a
    // file this user may only read). A holder elsewhere gives the busy error of a held cache.
    [[nodiscard]] static Result<std::unique_ptr<Owner>> take(const std::filesystem::path& path);
    // The owner a connection carries, taken from it (none when it carries none).
    [[nodiscard]] static std::unique_ptr<Owner> from(Connection& connection);

    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() override;

    // Whether `path` names the file this owner holds now.
    [[nodiscard]] bool names(const std::filesystem::path& path) const;
    const base::os::Identity& identity() const { return identity_; }

  private:
    Owner(base::os::File file, base::os::LockMode mode, base::os::Identity identity)
        : file_(std::move(file)), mode_(mode), identity_(identity) {}
    base::os::File file_;
    base::os::LockMode mode_;
    base::os::Identity identity_;
};

// The busy error of a cache whose owner lock another opener holds.
[[nodiscard]] Error owner_elsewhere();

// The reopen guard of one cache: taken before the section closes its old connection, dropped after
// the new one is open.
class Owned {
  public:
    // Creates or opens "<path>-lock", locks it whole and exclusively without waiting, and enters
    // the canonical path in the reopening set. A lock held elsewhere gives the busy error.
    [[nodiscard]] static Result<Owned> take(const std::filesystem::path& path);
    // The same, with the owner lock that `owning` gives once the "-lock" lock is held and before
    // the canonical path is resolved (a reopening section hands over its connection's, or puts a
    // cache file that moved away back in place there); its failure gives the guard up. Without
    // `owning` the owner lock is taken on the file the path names, when there is one.
    // `held`, when open, is the section's presence lock on "<path>-lock": the guard upgrades it to
    // exclusive instead of locking the file again, and gives it back shared. One the path no longer
    // names (a cleaner unlinked it) is replaced by the guard's own lock, kept shared in its place.
    [[nodiscard]] static Result<Owned> take(
        const std::filesystem::path& path,
        const std::function<Result<std::unique_ptr<Owner>>()>& owning,
        base::os::File* held = nullptr);

    Owned(Owned&& other) noexcept;
    Owned& operator=(Owned&& other) noexcept;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // Leaves the set, deletes the "-lock" file and then closes it, which releases the lock; a
    // section's presence lock is given back shared instead, the file kept.
    ~Owned();

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& canonical() const { return canonical_; }
    // The owner lock, for the connection that follows the guard (none when the path named nothing).
    std::unique_ptr<Owner> hand_over() { return std::move(owner_); }
    const Owner* owner() const { return owner_.get(); }

  private:
    Owned(std::filesystem::path path, std::filesystem::path canonical, base::os::File lock,
          base::os::File* held, bool upgraded, std::unique_ptr<Owner> owner)
        : path_(std::move(path)),
          canonical_(std::move(canonical)),
          lock_(std::move(lock)),
          held_(held),
          upgraded_(upgraded),
          owner_(std::move(owner)) {}
    void release();
    // Gives up the "-lock" lock: a section's goes back to it shared, any other is deleted.
    static void unlock_side(const std::filesystem::path& path, base::os::File& lock,
                            base::os::File* held, bool upgraded);

    std::filesystem::path path_;
    std::filesystem::path canonical_;
    // The guard's own "-lock" lock; none when it upgraded the section's presence lock.
    base::os::File lock_;
    // The section's presence lock, when the guard is a section's.
    base::os::File* held_ = nullptr;
    bool upgraded_ = false;
    // Goes after the connection of the guard's holder: released last.
    std::unique_ptr<Owner> owner_;
};

// The "-lock" file of `cache` locked whole without waiting (created when `create`, else only
// opened for reading). A lock is kept only while the path still names the file it was taken on:
// a guard that goes unlinks its file, and a lock granted on that unlinked file would exclude
// nobody, so it is taken again on what the path names now. `opened` runs between the open and
// the lock (tests race a release there).
[[nodiscard]] Result<base::os::File> lock_side_file(const std::filesystem::path& cache,
                                                      base::os::LockMode mode, bool create,
                                                      const std::function<void()>& opened = {});

// "<cache>-lock" locked shared for a section's life, created when missing; none when it cannot be
// had (a folder this user cannot write, or an exclusive holder that stays past a short wait).
[[nodiscard]] std::optional<base::os::File> hold_side_file(const std::filesystem::path& cache);
// Lets a presence lock go: the file is deleted when nobody else holds it, then closed.
void let_go_side_file(const std::filesystem::path& cache, base::os::File& held);

// "<cache>-lock", "<cache>-wal", "<cache>-shm" and the "published" folder beside the cache.
std::filesystem::path lock_path(const std::filesystem::path& cache);
std::filesystem::path published_path(const std::filesystem::path& cache);

// Whether `connect` accepts what the connection reads back: exclusive locking with the "wal" or
// "delete" journal.
bool supported_modes(std::string_view locking_mode, std::string_view journal_mode);

// Opens an existing cache with the connection settings and checks them.
[[nodiscard]] Result<Connection> connect(const std::filesystem::path& path);
// Switches the cache to write-ahead logging and checks that the switch took.
[[nodiscard]] Result<void> write_ahead(Connection& connection);
// `connect`, then refuses the cache while its section reopens it (the busy error). Every opener
// but the reopening section uses this.
[[nodiscard]] Result<Connection> cache_connection(const std::filesystem::path& path);
// The busy error of a cache held by a reopening section.
[[nodiscard]] Error held_while_reopening();

// A failure to open, make or write a cache told in the user's terms, the SQLite or system error
// kept as its cause: SQLite's busy code from another connection ("database is locked") is the
// section open in another window; a folder that cannot be written (permission, read-only, or
// SQLite unable to open, write or create beside the cache) names the folder. Anything else, and
// the busy error of a section reopening its own cache, is returned unchanged.
[[nodiscard]] Error explained(Error error, const std::filesystem::path& cache);

// Makes a cache folder and its missing parents for the user alone. A file standing where one of
// them should be is named with its path, the system's "Not a directory" kept.
[[nodiscard]] std::expected<void, IoError> make_cache_folder(const std::filesystem::path& folder);

// Deletes the cache, its "-wal" and "-shm" and its "published" folder, in that order; a missing one
// is skipped, any other failure stops there. The "-lock" file is left alone. No connection to the
// cache may be open.
[[nodiscard]] std::expected<void, IoError> remove_replica(const std::filesystem::path& path);

}  // namespace notebook

#include "notebook/connection.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "notebook/stray.hpp"

namespace notebook {

namespace {

using base::os::File;
using base::os::LockMode;

// Storage whose value is built once and never destroyed.
template <class T>
union Immortal {
    T value;
    Immortal() : value() {}
    ~Immortal() {}
};

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

// The byte of a cache file that owners lock: past the lock bytes SQLite uses (from 2^30, 512 of
// them), so that the two never meet.
constexpr std::uint64_t OWNER_BYTE = (std::uint64_t{1} << 30) + 512;

// The descriptors this process has of each cache file, by device and inode: none is closed while
// an owner of the file lives, since the close would drop SQLite's locks of the process on it.
struct Descriptors {
    int owners = 0;
    std::vector<std::pair<File, LockMode>> kept;
};
struct Files {
    std::mutex lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Descriptors> by_inode;
};

}  // namespace

namespace {

Files& FILES() {
    static Immortal<Files> files;
    return files.value;
}

std::pair<std::uint64_t, std::uint64_t> inode_of(const base::os::Identity& identity) {
    return {identity.device, identity.file};
}

}  // namespace

Error owner_elsewhere() {
    return Error::database(sqlite::Error{SQLITE_BUSY, std::string(OWNER_ELSEWHERE)});
}

Result<std::unique_ptr<Owner>> Owner::take(const std::filesystem::path& path) {
    std::unique_ptr<Owner> owner;
    // A descriptor an earlier owner of the file left serves again, so that a held cache looked
    // at again and again opens no more of them.
    if (auto named = base::os::identity_of(path)) {
        auto& files = FILES();
        std::lock_guard guard(files.lock);
        const auto found = files.by_inode.find(inode_of(*named));
        if (found != files.by_inode.end() && !found->second.kept.empty()) {
            auto [file, mode] = std::move(found->second.kept.back());
            found->second.kept.pop_back();
            ++found->second.owners;
            owner.reset(new Owner(std::move(file), mode, *named));
        }
    }
    if (!owner) {
        LockMode mode = LockMode::Exclusive;
        auto file = File::open(path, base::os::Access::ReadWrite);
        if (!file &&
            (file.error().kind == IoKind::PermissionDenied || file.error().code == EROFS)) {
            // A file this user may only read is written by nobody through us: a shared lock
            // keeps the owners out all the same.
            mode = LockMode::Shared;
            file = File::open(path, base::os::Access::Read);
        }
        if (!file) return std::unexpected(Error::io(file.error()));
        auto identity = file->identity();
        if (!identity) return std::unexpected(Error::io(identity.error()));
        {
            auto& files = FILES();
            std::lock_guard guard(files.lock);
            ++files.by_inode[inode_of(*identity)].owners;
        }
        // From here the descriptor is let go only as the owners' count allows.
        owner.reset(new Owner(std::move(*file), mode, *identity));
    }
    if (auto locked = owner->file_.try_lock(OWNER_BYTE, 1, owner->mode_); !locked) {
        if (locked.error().kind == IoKind::WouldBlock) {
            return std::unexpected(owner_elsewhere());
        }
        return std::unexpected(Error::io(locked.error()));
    }
    // Replaced between our open and our lock: the lock is on a file nobody opens by that name.
    if (!owner->names(path)) return std::unexpected(held_while_reopening());
    return owner;
}

std::unique_ptr<Owner> Owner::from(Connection& connection) {
    auto tie = connection.untie();
    auto* owner = dynamic_cast<Owner*>(tie.get());
    if (owner == nullptr) return nullptr;
    static_cast<void>(tie.release());
    return std::unique_ptr<Owner>(owner);
}

Owner::~Owner() {
    if (!file_.is_open()) return;
    // The lock goes now; the descriptor only with the file's last owner.
    static_cast<void>(file_.unlock(OWNER_BYTE, 1));
    std::vector<std::pair<File, LockMode>> closing;
    {
        auto& files = FILES();
        std::lock_guard guard(files.lock);
        const auto found = files.by_inode.find(inode_of(identity_));
        if (found == files.by_inode.end()) return;
        found->second.kept.emplace_back(std::move(file_), mode_);
        if (--found->second.owners > 0) return;
        closing = std::move(found->second.kept);
        files.by_inode.erase(found);
    }
    for (auto& kept : closing) static_cast<void>(kept.first.close());
}

bool Owner::names(const std::filesystem::path& path) const {
    auto named = base::os::identity_of(path);
    return named && named->device == identity_.device && named->file == identity_.file;
}

Reopening& OWNED() {
    static Immortal<Reopening> set;
    return set.value;
}

Held& HELD() {
    static Immortal<Held> set;
    return set.value;
}

bool held_here(const std::filesystem::path& cache) {
    auto canonical = base::os::canonical(cache);
    if (!canonical) return false;
    auto& held = HELD();
    std::lock_guard guard(held.lock);
    return held.paths.contains(*canonical);
}

std::filesystem::path lock_path(const std::filesystem::path& cache) {
    return with_suffix(cache, "-lock");
}

std::filesystem::path published_path(const std::filesystem::path& cache) {
    std::filesystem::path folder = cache;
    folder.replace_extension("published");
    return folder;
}

Result<File> lock_side_file(const std::filesystem::path& cache, LockMode mode, bool create,
                            const std::function<void()>& opened) {
    const auto path = lock_path(cache);
    // Each round that loses the file to a release finds the file its successor made; a path that
    // keeps changing under us is a holder coming and going, which is busy.
    constexpr int ROUNDS = 16;
    for (int round = 0; round < ROUNDS; ++round) {
        auto lock =
            create ? File::open_or_create(path) : File::open(path, base::os::Access::Read);
        if (!lock) return std::unexpected(Error::io(lock.error()));
        if (opened) opened();
        if (auto locked = lock->try_lock_whole(mode); !locked) {
            if (locked.error().kind == IoKind::WouldBlock) {
                return std::unexpected(held_while_reopening());
            }
            return std::unexpected(Error::io(locked.error()));
        }
        auto held = lock->identity();
        if (!held) return std::unexpected(Error::io(held.error()));
        auto named = base::os::identity_of(path);
        if (named && named->device == held->device && named->file == held->file) {
            return std::move(*lock);
        }
        if (!named && named.error().kind != IoKind::NotFound) {
            return std::unexpected(Error::io(named.error()));
        }
        // Released and unlinked between our open and our lock: the lock goes with this file.
        if (!create && !named) return std::unexpected(Error::io(named.error()));
    }
    return std::unexpected(held_while_reopening());
}

Error held_while_reopening() {
    return Error::database(sqlite::Error{SQLITE_BUSY, std::string(HELD_WHILE_REOPENING)});
}

Result<Owned> Owned::take(const std::filesystem::path& path) {
    return take(path, [&path]() -> Result<std::unique_ptr<Owner>> {
        auto owner = Owner::take(path);
        // Nothing there to own: the guard keeps the name alone (a cache being moved in or out).
        if (!owner && owner.error().io_error() != nullptr &&
            owner.error().io_error()->kind == IoKind::NotFound) {
            return nullptr;
        }
        return owner;
    });
}

Result<Owned> Owned::take(const std::filesystem::path& path,
                          const std::function<Result<std::unique_ptr<Owner>>()>& owning,
                          File* held) {
    File lock;
    bool upgraded = false;
    if (held != nullptr && held->is_open()) {
        auto mine = held->identity();
        auto named = base::os::identity_of(lock_path(path));
        if (mine && named && mine->device == named->device && mine->file == named->file) {
            if (auto locked = held->try_lock_whole(LockMode::Exclusive); !locked) {
                // Another opener's probe or an earlier version's lock: the reopen waits for it.
                if (locked.error().kind == IoKind::WouldBlock) {
                    return std::unexpected(held_while_reopening());
                }
                return std::unexpected(Error::io(locked.error()));
            }
            upgraded = true;
        }
    }
    if (!upgraded) {
        auto fresh = lock_side_file(path, LockMode::Exclusive, true);
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        lock = std::move(*fresh);
    }
    auto owner = owning();
    if (!owner) {
        unlock_side(path, lock, held, upgraded);
        return std::unexpected(owner.error());
    }
    auto canonical = base::os::canonical(path);
    if (!canonical) {
        unlock_side(path, lock, held, upgraded);
        return std::unexpected(Error::io(canonical.error()));
    }
    {
        auto& owned = OWNED();
        std::lock_guard guard(owned.lock);
        owned.paths.insert(*canonical);
    }
    return Owned(path, std::move(*canonical), std::move(lock), held, upgraded, std::move(*owner));
}

void Owned::unlock_side(const std::filesystem::path& path, File& lock, File* held,
                        bool upgraded) {
    if (held != nullptr) {
        // The section goes on holding it shared; a lock that cannot be lowered is let go.
        File& kept = upgraded ? *held : lock;
        if (!kept.try_lock_whole(LockMode::Shared)) {
            static_cast<void>(kept.close());
        } else if (!upgraded) {
            static_cast<void>(held->close());
            *held = std::move(lock);
        }
        return;
    }
    // A lock file left behind is only taken again by the next owner, and the lock goes with the
    // descriptor whatever the close reports.
    static_cast<void>(base::os::remove_file(lock_path(path)));
    static_cast<void>(lock.close());
}

Owned::Owned(Owned&& other) noexcept
    : path_(std::move(other.path_)),
      canonical_(std::move(other.canonical_)),
      lock_(std::move(other.lock_)),
      held_(std::exchange(other.held_, nullptr)),
      upgraded_(std::exchange(other.upgraded_, false)),
      owner_(std::move(other.owner_)) {}

Owned& Owned::operator=(Owned&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        canonical_ = std::move(other.canonical_);
        lock_ = std::move(other.lock_);
        held_ = std::exchange(other.held_, nullptr);
        upgraded_ = std::exchange(other.upgraded_, false);
        owner_ = std::move(other.owner_);
    }
    return *this;
}

Owned::~Owned() {
    release();
}

void Owned::release() {
    // A moved-from guard holds nothing.
    if (!lock_.is_open() && !upgraded_) return;
    {
        auto& owned = OWNED();
        std::lock_guard guard(owned.lock);
        owned.paths.erase(canonical_);
    }
    unlock_side(path_, lock_, held_, upgraded_);
    path_.clear();
    canonical_.clear();
    held_ = nullptr;
    upgraded_ = false;
    owner_.reset();
}

std::optional<File> hold_side_file(const std::filesystem::path& cache) {
    // An exclusive holder now is a seeder that finds the cache there and gives up, or an
    // earlier version's guard: both go within moments.
    constexpr int TRIES = 40;
    for (int tries = 0; tries < TRIES; ++tries) {
        auto held = lock_side_file(cache, LockMode::Shared, true);
        if (held) return std::move(*held);
        if (!held.error().is_busy()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

void let_go_side_file(const std::filesystem::path& cache, File& held) {
    if (!held.is_open()) return;
    // Only the last holder deletes the file; the lock goes with the descriptor.
    if (held.try_lock_whole(LockMode::Exclusive)) {
        auto mine = held.identity();
        auto named = base::os::identity_of(lock_path(cache));
        if (mine && named && mine->device == named->device && mine->file == named->file) {
            static_cast<void>(base::os::remove_file(lock_path(cache)));
        }
    }
    static_cast<void>(held.close());
}

bool supported_modes(std::string_view locking_mode, std::string_view journal_mode) {
    return locking_mode == "exclusive" && (journal_mode == "wal" || journal_mode == "delete");
}

Result<Connection> connect(const std::filesystem::path& path) {
    // Before SQLite's first read, which would roll a stray journal back over the cache.
    RETURN_IF_ERROR(set_aside_stray_journal(path));
    auto connection = Connection::open_existing(path);
    if (!connection) return std::unexpected(Error::database(connection.error()));
    const auto database = [](const sqlite::Error& error) {
        return std::unexpected(Error::database(error));
    };
    if (auto set = connection->busy_timeout(0); !set) return database(set.error());
    if (auto set = connection->execute(
            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; "
            "PRAGMA foreign_keys=ON;");
        !set) {
        return database(set.error());
    }
    auto locking = connection->query_text("PRAGMA locking_mode");
    if (!locking) return database(locking.error());
    auto journal = connection->query_text("PRAGMA journal_mode");
    if (!journal) return database(journal.error());
    if (!supported_modes(locking->value_or(""), journal->value_or(""))) {
        return std::unexpected(Error::io(Sentence::UnsupportedLocking));
    }
    // The order is the one a reader of the failure expects: synchronous, fullfsync, foreign_keys.
    for (const auto& [pragma, wanted] :
         {std::pair{"PRAGMA synchronous", 2}, std::pair{"PRAGMA fullfsync", 1},
          std::pair{"PRAGMA foreign_keys", 1}}) {
        auto value = connection->query_integer(pragma);
        if (!value) return database(value.error());
        if (*value != wanted) {
            return std::unexpected(Error::io(Sentence::SynchronizationUnavailable));
        }
    }
    ASSIGN_OR_RETURN(auto aside, set_aside_stray_wal(*connection, path));
    // Without the log, from the start.
    if (aside) return connect(path);
    return std::move(*connection);
}

Result<void> write_ahead(Connection& connection) {
    auto mode = connection.query_text("PRAGMA journal_mode=WAL");
    if (!mode) return std::unexpected(Error::database(mode.error()));
    if (*mode != "wal") return std::unexpected(Error::io(Sentence::NoWriteAhead));
    return {};
}

namespace {

[[nodiscard]] Result<Connection> open_cache(const std::filesystem::path& path) {
    // Before the connection's first lock, and kept until it has closed.
    auto owner = Owner::take(path);
    if (!owner) {
        // Held while its section reopens it (an earlier version's guard): the opener waits.
        if (owner.error().is_busy()) {
            auto probe = lock_side_file(path, LockMode::Shared, false);
            if (!probe && probe.error().is_busy()) return std::unexpected(std::move(probe.error()));
        }
        if (owner.error().is_busy()) return std::unexpected(std::move(owner.error()));
        // A file we cannot open ourselves is told as SQLite tells it; one it opens where we could
        // not was put there meanwhile, and is tried again.
        auto unowned = connect(path);
        if (!unowned) return unowned;
        return std::unexpected(held_while_reopening());
    }
    auto connection = connect(path);
    if (!connection) return connection;
    connection->tie(std::move(*owner));
    {
        // The first read: the exclusive locking mode takes the file's lock here.
        auto schema = connection->prepare("SELECT count(*) FROM sqlite_schema");
        if (!schema) return std::unexpected(Error::database(schema.error()));
        if (auto row = schema->step(); !row) return std::unexpected(Error::database(row.error()));
    }
    if (auto canonical = base::os::canonical(path)) {
        auto& owned = OWNED();
        std::lock_guard guard(owned.lock);
        if (owned.paths.contains(*canonical)) return std::unexpected(held_while_reopening());
    }
    // A granted probe is released when the file closes at the end of this scope; one that finds
    // no "-lock" file (or cannot open it) finds no section reopening.
    auto probe = lock_side_file(path, LockMode::Shared, false);
    if (!probe && probe.error().is_busy()) return std::unexpected(std::move(probe.error()));
    // A cache removed (a discard) or put back (a reopen) while it was being opened: the opener
    // tries again on what the path names now, as it would while the guard was held.
    auto moved = connection->moved();
    if (!moved) return std::unexpected(Error::database(moved.error()));
    if (*moved) return std::unexpected(held_while_reopening());
    const auto* held = static_cast<const Owner*>(connection->tied());
    if (!held->names(path)) return std::unexpected(held_while_reopening());
    return connection;
}

}  // namespace

Result<Connection> cache_connection(const std::filesystem::path& path) {
    const bool there = base::os::attributes(path, false).has_value();
    auto connection = open_cache(path);
    // A cache removed while it was being opened (a discard) fails in whichever step met its
    // absence: the opener tries again, as while the guard was held, and then finds none.
    if (!connection && there && !connection.error().is_busy() &&
        !base::os::attributes(path, false)) {
        return std::unexpected(held_while_reopening());
    }
    return connection;
}

Error explained(Error error, const std::filesystem::path& cache) {
    const auto folder = [&](Cause cause) {
        std::string sentence(text(Sentence::CacheFolderReadOnly));
        sentence += ": " + cache.parent_path().string();
        return Error::io_because(
            IoError{io_kind(Sentence::CacheFolderReadOnly), 0, std::move(sentence)},
            std::move(cause));
    };
    if (const auto* database = error.database_error()) {
        switch (database->primary()) {
            case SQLITE_BUSY:
                if (database->message == HELD_WHILE_REOPENING) return error;
                // Held by this very process: a section of it is still closing.
                if (held_here(cache)) {
                    return Error::io_because(IoError{io_kind(Sentence::StillClosing), 0,
                                                     std::string(text(Sentence::StillClosing))},
                                             *database);
                }
                return Error::io_because(IoError{io_kind(Sentence::OpenElsewhere), 0,
                                                 std::string(text(Sentence::OpenElsewhere))},
                                         *database);
            case SQLITE_IOERR:
            case SQLITE_CANTOPEN:
            case SQLITE_READONLY:
            case SQLITE_PERM:
                return folder(*database);
            default:
                return error;
        }
    }
    if (error.kind() == Error::Kind::Io && error.source() == std::nullopt) {
        const IoError& io = *error.io_error();
        if (io.kind == IoKind::PermissionDenied || io.code == EROFS) return folder(io);
    }
    if (error.is(Sentence::CacheReadOnly)) return folder(*error.io_error());
    // A file the cache needs vanished under it: its folder is being removed.
    if (error.kind() == Error::Kind::Io && error.source() == std::nullopt &&
        error.io_error()->kind == IoKind::NotFound && error.io_error()->message.empty()) {
        return Error::io_because(IoError{io_kind(Sentence::CacheFolderGone), 0,
                                         std::string(text(Sentence::CacheFolderGone))},
                                 *error.io_error());
    }
    return error;
}

std::expected<void, IoError> make_cache_folder(const std::filesystem::path& folder) {
    auto made = base::os::create_private_folders(folder);
    if (made || made.error().kind != IoKind::NotADirectory) return made;
    // The nearest name that is there and is no folder is the one in the way.
    auto in_the_way = folder;
    for (auto path = folder; !path.empty() && path != path.parent_path();
         path = path.parent_path()) {
        const auto found = base::os::attributes(path, true);
        if (found && found->type == base::os::EntryType::Folder) break;
        if (found || base::os::attributes(path, false)) in_the_way = path;
    }
    std::string sentence(text(Sentence::CacheFolderIsAFile));
    sentence += ": " + in_the_way.string();
    return std::unexpected(IoError{IoKind::NotADirectory, made.error().code, std::move(sentence)});
}

std::expected<void, IoError> remove_replica(const std::filesystem::path& path) {
    const auto gone = [](const std::expected<void, IoError>& removed) {
        return removed || removed.error().kind == IoKind::NotFound;
    };
    for (const auto& file : {path, with_suffix(path, "-wal"), with_suffix(path, "-shm")}) {
        auto removed = base::os::remove_file(file);
        if (!gone(removed)) return removed;
    }
    auto removed = base::os::remove_tree(published_path(path));
    if (!gone(removed)) return removed;
    return {};
}

}  // namespace notebook

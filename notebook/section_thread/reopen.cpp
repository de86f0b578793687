#include "notebook/section_thread/reopen.hpp"

#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "notebook/stray.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

// Copies the source's main database into `target` in one step of the online backup.
[[nodiscard]] Result<void> back_up(Connection& source, const std::filesystem::path& target) {
    auto copy = Connection::open_or_create(target);
    if (!copy) return std::unexpected(Error::database(copy.error()));
    if (auto full = copy->execute("PRAGMA synchronous=FULL"); !full) {
        return std::unexpected(Error::database(full.error()));
    }
    if (auto copied = source.back_up_into(*copy); !copied) {
        return std::unexpected(Error::database(copied.error()));
    }
    // A close that fails may leave the copy unsynced.
    if (auto closed = copy->close(); !closed) {
        return std::unexpected(Error::database(closed.error()));
    }
    return {};
}

}  // namespace

Result<bool> has_moved(Connection& connection) {
    int moved = 0;
    const int rc =
        sqlite3_file_control(connection.native(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    // A VFS that cannot tell does not know the request: its files stay where they are.
    if (rc == SQLITE_NOTFOUND) return false;
    if (rc != SQLITE_OK) return std::unexpected(Error::database(sqlite::Error::of_code(rc)));
    return moved != 0;
}

Result<std::unique_ptr<Owner>> restore(Connection& connection, const std::filesystem::path& cache) {
    const std::string suffix = fresh_suffix();
    const auto copy = with_suffix(cache, ".restoring-" + suffix);
    // Only after a failure, which is the one reported: a copy left behind keeps its own name.
    const auto discard = [&copy] {
        static_cast<void>(base::os::remove_file(copy));
        static_cast<void>(base::os::remove_file(with_suffix(copy, "-journal")));
    };
    if (auto copied = back_up(connection, copy); !copied) {
        discard();
        return std::unexpected(copied.error());
    }
    // Owned before it is at the path: no opener finds it there unowned.
    auto owner = Owner::take(copy);
    if (!owner) {
        discard();
        return std::unexpected(owner.error());
    }
    for (const char* side : {"-wal", "-journal"}) {
        if (auto kept = set_aside(with_suffix(cache, side), suffix); !kept) {
            discard();
            return std::unexpected(kept.error());
        }
    }
    // The move flushes the folder, so the restored name is durable once it returns.
    if (auto moved = base::os::rename_no_replace(copy, cache); !moved) {
        if (moved.error().kind != IoKind::AlreadyExists) {
            discard();
            return std::unexpected(Error::io(moved.error()));
        }
        // Another cache took the path meanwhile: ours stays whole beside it, under a cache name
        // of its own, for the notebook to offer back.
        const auto kept = kept_copy_name(cache, suffix);
        if (auto named = base::os::rename_no_replace(copy, kept); !named) {
            return std::unexpected(Error::io(named.error()));
        }
        return std::unexpected(Error::io_because(
            IoError{io_kind(Sentence::CacheTakenMeanwhile), 0,
                    std::string(text(Sentence::CacheTakenMeanwhile)) + ": " + kept.string()},
            moved.error()));
    }
    return owner;
}

std::filesystem::path kept_copy_name(const std::filesystem::path& cache, std::string_view suffix) {
    auto name = cache;
    name.replace_filename(cache.stem().string() + "-kept-" + std::string(suffix) +
                          cache.extension().string());
    return name;
}

Result<std::optional<std::int64_t>> settled_batch(Connection& connection, std::int64_t last) {
    std::optional<std::int64_t> batch;
    {
        auto found = connection.prepare("SELECT batch FROM edits WHERE id=?1");
        if (!found) return std::unexpected(Error::database(found.error()));
        if (auto bound = found->bind(1, last); !bound) {
            return std::unexpected(Error::database(bound.error()));
        }
        auto row = found->step();
        if (!row) return std::unexpected(Error::database(row.error()));
        if (!*row) return std::nullopt;
        auto value = found->integer(0);
        if (!value) return std::unexpected(Error::database(value.error()));
        batch = *value;
    }
    // Found is not yet durable: the failed COMMIT's sync may not have reached the disk.
    auto checkpoint = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint) return std::unexpected(Error::database(checkpoint.error()));
    auto row = checkpoint->step();
    if (!row) return std::unexpected(Error::database(row.error()));
    std::int64_t busy = 0;
    if (*row) {
        auto value = checkpoint->integer(0);
        if (!value) return std::unexpected(Error::database(value.error()));
        busy = *value;
    }
    if (busy != 0) return std::unexpected(Error::io(Sentence::WriteNotDurable));
    return batch;
}

bool not_found(const std::filesystem::path& path) {
    auto identity = base::os::identity_of(path);
    return !identity && identity.error().kind == IoKind::NotFound;
}

namespace {

// Whether the slot still holds a connection to the cache's file, wherever that file is now.
bool holds_connection(const Cache& slot) {
    if (slot.is_open()) return true;
    const auto* reopening = std::get_if<Cache::Reopening>(&slot.state);
    return reopening != nullptr && std::holds_alternative<Connection>(reopening->holder);
}

// Whether the cache is gone for good: a connection of ours can still put a vanished file back,
// its folder made again if that went too.
bool vanished(const Cache& slot, const std::filesystem::path& cache) {
    if (holds_connection(slot)) return false;
    return not_found(cache);
}

// Whether a failure while reopening leaves nothing to retry.
bool final_failure(const Cache& slot, const std::filesystem::path& cache, const Error& failure) {
    if (const auto* database = failure.database_error()) {
        const int primary = database->primary();
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return true;
    }
    // The path is another cache's now; ours is kept beside it and never goes back.
    if (const auto* io = failure.io_error();
        io != nullptr && io->message.starts_with(text(Sentence::CacheTakenMeanwhile))) {
        return true;
    }
    return vanished(slot, cache);
}

// Claims the cache for the reopen and closes the old connection, first putting the cache file
// back from it when it moved away. A replica folder removed with the cache in it (a cleaning
// tool, a cleared cache folder) is made again: the connection still holds every row.
[[nodiscard]] Result<void> claim(Cache::Reopening& state, const std::filesystem::path& cache,
                                 base::os::File& presence) {
    auto& old = std::get<Connection>(state.holder);
    if (not_found(cache.parent_path())) {
        if (auto made = make_cache_folder(cache.parent_path()); !made) {
            return std::unexpected(Error::io(made.error()));
        }
    }
    // The old connection's owner lock stays held across the reopen; it goes only after the old
    // connection, whose file's locks its descriptor would otherwise drop.
    std::unique_ptr<Owner> former = Owner::from(old);
    auto guard = Owned::take(cache, [&]() -> Result<std::unique_ptr<Owner>> {
        ASSIGN_OR_RETURN(auto moved, has_moved(old));
        if (moved) return restore(old, cache);
        // The path still names the file the old connection has: what it owned it keeps. The
        // guard resolves the path next; a failure there would drop the owner with the old
        // connection still open, so it is found out here first.
        if (former && former->names(cache)) {
            if (auto canonical = base::os::canonical(cache); !canonical) {
                return std::unexpected(Error::io(canonical.error()));
            }
            return std::move(former);
        }
        return Owner::take(cache);
    }, &presence);
    if (!guard) {
        if (former) old.tie(std::move(former));
        return std::unexpected(guard.error());
    }
    Connection closing = std::move(old);
    state.holder = std::move(*guard);
    // What the close reports changes nothing: the new connection reads the disk back.
    static_cast<void>(closing.close());
    return {};
}

// A new connection to the cache and, when the unsettled transaction is found stored, its batch.
[[nodiscard]] Result<std::pair<Connection, std::optional<std::int64_t>>> confirm(
    const Cache::Reopening& state, const std::filesystem::path& cache) {
    const auto& guard = std::get<Owned>(state.holder);
    // Another opener put a file of its own at the path: ours is not there to reopen.
    if (guard.owner() == nullptr || !guard.owner()->names(cache)) {
        return std::unexpected(owner_elsewhere());
    }
    ASSIGN_OR_RETURN(auto fresh, connect(cache));
    auto moved = fresh.moved();
    if (!moved) return std::unexpected(Error::database(moved.error()));
    if (*moved || !guard.owner()->names(cache)) return std::unexpected(owner_elsewhere());
    RETURN_IF_ERROR(write_ahead(fresh));
    if (sqlite3_db_readonly(fresh.native(), "main") == 1) {
        return std::unexpected(Error::io(Sentence::CacheReadOnly));
    }
    std::optional<std::int64_t> batch;
    if (!state.ids.empty()) {
        ASSIGN_OR_RETURN(auto found, settled_batch(fresh, state.last));
        batch = found;
    }
    return std::pair{std::move(fresh), batch};
}

}  // namespace

bool cache_gone(Thread& thread) {
    if (!thread.path) return true;
    const std::filesystem::path cache(*thread.path);
    std::lock_guard guard(thread.slot.lock);
    return vanished(thread.slot.cache, cache);
}

Result<std::vector<std::int64_t>> reopen(Cache& slot, const std::optional<std::string>& path,
                                         std::optional<std::int64_t>& open_batch,
                                         base::os::File& presence) {
    if (slot.is_open()) return std::vector<std::int64_t>{};
    if (slot.is_failed()) return std::unexpected(slot.unavailable());
    auto& state = std::get<Cache::Reopening>(slot.state);
    if (!path) {
        slot.state = Cache::Failed{std::string(text(Sentence::CacheNotConfirmed))};
        return std::unexpected(Error::io(Sentence::CacheNotConfirmed));
    }
    const std::filesystem::path cache(*path);
    auto confirmed = [&]() -> Result<std::pair<Connection, std::optional<std::int64_t>>> {
        if (std::holds_alternative<Connection>(state.holder)) {
            RETURN_IF_ERROR(claim(state, cache, presence));
        }
        return confirm(state, cache);
    }();
    if (!confirmed) {
        if (final_failure(slot, cache, confirmed.error())) {
            slot.state = Cache::Failed{confirmed.error().to_string()};
        }
        return std::unexpected(confirmed.error());
    }
    std::vector<std::int64_t> ids;
    if (confirmed->second) {
        open_batch = *confirmed->second;
        ids = std::move(state.ids);
    }
    // The owner lock passes to the new connection; dropping the reopening state releases the
    // rest of the guard, after the new connection holds the file.
    confirmed->first.tie(std::get<Owned>(state.holder).hand_over());
    slot.state = Cache::Open{std::move(confirmed->first)};
    return ids;
}

}  // namespace notebook::section_thread

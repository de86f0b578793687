#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <utility>

#include "base/tests/support/processes.hpp"
#include "notebook/connection.hpp"
#include "notebook/tests/support/caches.hpp"

namespace notebook {
namespace {

using base::testing::Channel;
using base::testing::Child;
using base::testing::ScratchFolder;
namespace fs = std::filesystem;

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

std::string journal_of(const fs::path& path) {
    auto raw = sqlite::Connection::open_existing(path);
    EXPECT_TRUE(raw.has_value());
    auto mode = raw->query_text("PRAGMA journal_mode");
    EXPECT_TRUE(mode.has_value());
    return mode->value_or("");
}

TEST(Connect, AcceptsExclusiveLockingWithDeleteOrWalJournalsOnly) {
    const struct {
        const char* locking;
        const char* journal;
        bool accepted;
    } cases[] = {
        {"exclusive", "delete", true},    {"exclusive", "wal", true},
        {"exclusive", "truncate", false}, {"exclusive", "persist", false},
        {"exclusive", "memory", false},   {"exclusive", "off", false},
        {"normal", "wal", false},         {"exclusive", "WAL", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(supported_modes(c.locking, c.journal), c.accepted)
            << c.locking << " " << c.journal;
    }
}

// Only WAL is kept in the file; a cache last written in another rollback mode opens in "delete".
TEST(Connect, OpensCachesLastUsedInAnyJournalMode) {
    for (const char* journal : {"DELETE", "WAL", "TRUNCATE", "PERSIST"}) {
        SCOPED_TRACE(journal);
        ScratchFolder folder;
        const auto path = folder / "cache.sqlite";
        testing::run_raw(path, std::string("PRAGMA journal_mode=") + journal +
                                   "; CREATE TABLE t(x INTEGER) STRICT; INSERT INTO t VALUES (1);");
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value()) << connection.error().to_string();
        EXPECT_EQ(connection->query_text("PRAGMA journal_mode"),
                  std::string(journal) == "WAL" ? "wal" : "delete");
    }
}

TEST(Connect, KeepsItsSettingsAndSwitchesToWal) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    ASSERT_EQ(journal_of(path), "delete");
    {
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value()) << connection.error().to_string();
        for (const auto& [pragma, value] :
             {std::pair{"PRAGMA synchronous", 2}, std::pair{"PRAGMA fullfsync", 1},
              std::pair{"PRAGMA foreign_keys", 1}}) {
            EXPECT_EQ(connection->query_integer(pragma), value) << pragma;
        }
        EXPECT_EQ(connection->query_text("PRAGMA locking_mode"), "exclusive");
        ASSERT_TRUE(write_ahead(*connection).has_value());
    }
    EXPECT_EQ(journal_of(path), "wal");
}

TEST(Connect, AMissingPathFailsAndCreatesNothing) {
    ScratchFolder folder;
    const auto path = folder / "missing.sqlite";
    for (const auto& open : {connect, cache_connection}) {
        auto connection = open(path);
        ASSERT_FALSE(connection.has_value());
        EXPECT_EQ(connection.error().kind(), Error::Kind::Database);
        EXPECT_EQ(connection.error().database_error()->primary(), 14);  // SQLITE_CANTOPEN
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// What an opener checks before it takes a connection: whether the file it opened still stands
// under its name.
TEST(Connect, TellsWhetherTheFileMovedSinceItWasOpened) {
    const struct {
        const char* name;
        void (*change)(const fs::path&);
        bool moved;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, false},
        {"removed", [](const fs::path& path) { fs::remove(path); }, true},
        {"renamed away", [](const fs::path& path) { fs::rename(path, path.string() + ".old"); },
         true},
        {"replaced",
         [](const fs::path& path) {
             testing::make_cache(path.string() + ".new");
             fs::rename(path.string() + ".new", path);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "cache.sqlite";
        testing::make_cache(path);
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value()) << connection.error().to_string();
        ASSERT_TRUE(connection->query_integer("SELECT count(*) FROM sqlite_schema").has_value());
        c.change(path);
        auto moved = connection->moved();
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(*moved, c.moved);
    }
}

TEST(CacheConnection, RefusesAFileThatIsNotADatabaseAtItsFirstRead) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    std::ofstream(path) << std::string(4096, 'q');
    auto connection = cache_connection(path);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().database_error()->primary(), 26);  // SQLITE_NOTADB
}

TEST(CacheConnection, ASecondConnectionAfterAWriteIsBusyAtOnce) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    auto first = testing::open_cache(path);
    ASSERT_TRUE(first.execute("INSERT INTO batches DEFAULT VALUES").has_value());
    // No busy handler: an opener that finds the lock taken is told so instead of waiting.
    auto timeout = first.query_integer("PRAGMA busy_timeout");
    ASSERT_TRUE(timeout.has_value()) << timeout.error();
    EXPECT_EQ(*timeout, 0);
    auto second = cache_connection(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().is_busy()) << second.error().debug();
    EXPECT_NE(second.error().to_string(), HELD_WHILE_REOPENING);
}

// The "-lock" file as other openers find it.
TEST(CacheConnection, FollowsTheLockFileAndTheReopeningSet) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);

    // No "-lock" file, then one that nobody locks.
    ASSERT_TRUE(cache_connection(path).has_value());
    touch(lock_path(path));
    ASSERT_TRUE(cache_connection(path).has_value());
    fs::remove(lock_path(path));

    // An entry in the set alone, without any "-lock" file.
    const auto canonical = fs::canonical(path);
    {
        std::lock_guard guard(OWNED().lock);
        OWNED().paths.insert(canonical);
    }
    auto refused = cache_connection(folder.path() / "." / "cache.sqlite");
    {
        std::lock_guard guard(OWNED().lock);
        OWNED().paths.erase(canonical);
    }
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), held_while_reopening());
    EXPECT_TRUE(refused.error().is_busy());
    ASSERT_TRUE(cache_connection(path).has_value());
}

TEST(CacheConnection, IsRefusedWhileAChildProcessHoldsTheLockFile) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    Child child([&](const Channel& channel) {
        auto guard = Owned::take(path);
        channel.report(guard ? "held" : guard.error().to_string());
        channel.wait_for_release();
        return 0;
    });
    ASSERT_EQ(child.read_line(), "held");
    ASSERT_TRUE(fs::exists(lock_path(path)));

    auto refused = cache_connection(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), held_while_reopening());
    // Nor can this process take the guard meanwhile.
    auto guard = Owned::take(path);
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error(), held_while_reopening());

    child.release();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists(lock_path(path)));
    EXPECT_TRUE(cache_connection(path).has_value());
}

// Openers of this process refused by a held cache open the cache file themselves; POSIX would
// drop SQLite's locks of the whole process on it when they close, so another process could then
// get past SQLite's exclusive lock. The holder's locks stay until the holder goes.
TEST(Owner, OpenersRefusedInTheHoldersProcessLeaveItsLocksInPlace) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    std::optional<Connection> holder;
    {
        auto held = cache_connection(path);
        ASSERT_TRUE(held.has_value()) << held.error().debug();
        ASSERT_TRUE(held->execute("INSERT INTO batches DEFAULT VALUES").has_value());
        holder.emplace(std::move(*held));
    }
    // The descriptors they leave serve the next ones: looking again and again opens no more.
    const auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto before = descriptors();
    for (int i = 0; i < 50; ++i) {
        auto refused = cache_connection(path);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().is_busy());
        EXPECT_EQ(refused.error().to_string(), OWNER_ELSEWHERE);
    }
    EXPECT_LE(descriptors(), before + 1);
    // What another process meets: SQLite's lock bytes (from 2^30) as the system holds them. A
    // forked child cannot ask SQLite itself, which inherits this process's view of its locks.
    const auto sqlite_reads = [&] {
        Child other([&](const Channel& channel) {
            auto file = base::os::File::open(path, base::os::Access::Read);
            if (!file) return 1;
            auto free =
                file->try_lock((std::uint64_t{1} << 30) + 2, 510, base::os::LockMode::Shared);
            channel.report(free ? "read" : free.error().kind == IoKind::WouldBlock ? "busy" : "?");
            return 0;
        });
        auto said = other.read_line();
        EXPECT_EQ(other.wait(), 0);
        return said;
    };
    EXPECT_EQ(sqlite_reads(), "busy");
    holder.reset();
    EXPECT_EQ(sqlite_reads(), "read");
    EXPECT_TRUE(cache_connection(path).has_value());
}

TEST(Owned, HoldsOtherOpenersOffUntilItIsDropped) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    {
        auto guard = Owned::take(path);
        ASSERT_TRUE(guard.has_value()) << guard.error().to_string();
        EXPECT_EQ(guard->canonical(), fs::canonical(path));
        EXPECT_TRUE(fs::exists(lock_path(path)));
        {
            std::lock_guard lock(OWNED().lock);
            EXPECT_TRUE(OWNED().paths.contains(guard->canonical()));
        }
        // The section itself reopens with connect, which the guard does not refuse.
        {
            auto own = connect(path);
            ASSERT_TRUE(own.has_value());
            ASSERT_TRUE(write_ahead(*own).has_value());
            // While its connection is open SQLite's own lock answers first.
            EXPECT_TRUE(cache_connection(path).error().is_busy());
        }
        EXPECT_EQ(cache_connection(path).error(), held_while_reopening());
        // A moved guard still holds; the moved-from one releases nothing.
        Owned moved = std::move(*guard);
        EXPECT_EQ(cache_connection(path).error(), held_while_reopening());
    }
    EXPECT_FALSE(fs::exists(lock_path(path)));
    {
        std::lock_guard lock(OWNED().lock);
        EXPECT_FALSE(OWNED().paths.contains(fs::canonical(path)));
    }
    EXPECT_TRUE(cache_connection(path).has_value());
}

// Two openers racing a release: one opened the "-lock" file just before its holder let go, which
// unlinks it, and locks it just after; a newcomer meanwhile locks the file the path names now.
// The late lock is on a file nobody else will ever open: it must not count.
TEST(Owned, AnOpenerThatRacesAReleaseNeverHoldsTheCacheWithAnother) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    for (const auto mode : {base::os::LockMode::Exclusive, base::os::LockMode::Shared}) {
        SCOPED_TRACE(mode == base::os::LockMode::Exclusive ? "a guard" : "a probe");
        std::optional<Owned> holder;
        holder.emplace(*Owned::take(path));
        std::optional<Result<Owned>> newcomer;
        bool raced = false;
        auto late = lock_side_file(path, mode, mode == base::os::LockMode::Exclusive, [&] {
            if (std::exchange(raced, true)) return;
            holder.reset();
            newcomer.emplace(Owned::take(path));
        });
        ASSERT_TRUE(newcomer.has_value());
        ASSERT_TRUE(newcomer->has_value()) << newcomer->error();
        // The late opener finds the newcomer's lock, not a lock of its own.
        ASSERT_FALSE(late.has_value());
        EXPECT_EQ(late.error(), held_while_reopening());
        EXPECT_EQ(cache_connection(path).error(), held_while_reopening());
        newcomer.reset();
        EXPECT_TRUE(cache_connection(path).has_value());
    }
}

TEST(RemoveReplica, DeletesTheCacheWithItsSideFilesButNotTheLock) {
    const struct {
        const char* name;
        bool cache, wal, shm, published;
    } cases[] = {
        {"everything", true, true, true, true},
        {"cache alone", true, false, false, false},
        {"nothing at all", false, false, false, false},
        {"side files without the cache", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "0123abcd.sqlite";
        if (c.cache) testing::make_cache(path);
        if (c.wal) touch(folder / "0123abcd.sqlite-wal");
        if (c.shm) touch(folder / "0123abcd.sqlite-shm");
        if (c.published) {
            fs::create_directories(folder / "0123abcd.published" / "inner");
            touch(folder / "0123abcd.published" / "inner" / "batch");
        }
        touch(lock_path(path));
        ASSERT_TRUE(remove_replica(path).has_value());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"0123abcd.sqlite-lock"});
    }
}

TEST(RemoveReplica, StopsAtTheFirstFailureOtherThanNotFound) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_cache(path);
    // A "-wal" that is a folder cannot be deleted as a file.
    fs::create_directories(folder / "cache.sqlite-wal" / "inside");
    touch(folder / "cache.sqlite-shm");
    auto removed = remove_replica(path);
    ASSERT_FALSE(removed.has_value());
    EXPECT_NE(removed.error().kind, IoKind::NotFound);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(folder / "cache.sqlite-shm"));
}

}  // namespace
}  // namespace notebook

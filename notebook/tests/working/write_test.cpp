/*
 * Tests how a SQLite cache is looked after when its file vanishes or its disk fails. The first
 * tests unlink or rename the cache under an open connection, then check that the move is noticed
 * and that a restore puts the rows back without overwriting another file. The last test makes
 * syncs fail and checks that a row counts as settled only after a checkpoint. Each test works in a
 * scratch folder of its own.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/working/settle.hpp"
#include "onestore/tests/support/processes.hpp"

namespace notebook::working {
namespace {

namespace fs = std::filesystem;
using onestore::testing::ScratchFolder;
using testing::FaultyVfs;
using testing::Target;

// `+=` appends to the file name itself, where `/=` would add a path component: "c.sqlite" with
// "-wal" gives "c.sqlite-wal".
fs::path suffixed(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += std::string(suffix);
    return result;
}

// Files in `folder` whose names start with `prefix`.
std::vector<fs::path> starting_with(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that never scans the rest of the name.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// One committed edit row in batch 1; its id.
std::int64_t add_row(Connection& connection) {
    // OR IGNORE lets the helper run repeatedly on one cache. The edit is inserted last, so
    // last_insert_rowid gives the edit's id and not the batch's.
    EXPECT_TRUE(connection
                    .execute("INSERT OR IGNORE INTO batches(id) VALUES(1);"
                             "INSERT INTO edits(batch, author, edit) VALUES(1, 'a', '{}');")
                    .has_value());
    return connection.last_insert_rowid();
}

// Counts through a new connection, so it sees what the file at the path holds and not what an
// older connection still has open. Failure gives -1, which no count can equal.
std::int64_t rows(const fs::path& cache) {
    auto connection = connect(cache);
    EXPECT_TRUE(connection.has_value());
    if (!connection) return -1;
    return connection->query_integer("SELECT count(*) FROM edits").value_or(-1);
}

TEST(Settle, MovedIsSeenWhenTheCacheIsUnlinkedOrRenamed) {
    for (const bool unlink : {true, false}) {
        SCOPED_TRACE(unlink ? "unlinked" : "renamed");
        ScratchFolder folder;
        const auto cache = folder / "c.sqlite";
        auto connection = testing::open_cache(cache);
        add_row(connection);
        EXPECT_EQ(has_moved(connection), false);
        if (unlink) {
            fs::remove(cache);
        } else {
            fs::rename(cache, folder / "elsewhere.sqlite");
        }
        EXPECT_EQ(has_moved(connection), true);
    }
}

// SQLite keeps committing into the unlinked file; the restore puts it back, committed rows and
// all, and takes a stale "-wal" out of the way rather than letting SQLite replay it.
TEST(Settle, RestoreBringsBackAnUnlinkedCacheWithItsRows) {
    ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    auto connection = testing::open_cache(cache);
    add_row(connection);
    fs::remove(cache);
    // This row goes into a file that no longer has a name, so only the open connection can still
    // reach it.
    add_row(connection);
    // Only the main file was removed. Its "-wal" still lies at the old path, which is what the
    // restore has to move aside.
    ASSERT_TRUE(fs::exists(suffixed(cache, "-wal")));

    ASSERT_TRUE(restore(connection, cache).has_value());
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite.restoring-").size(), 0U);
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite-wal.set-aside-").size(), 1U);
    EXPECT_FALSE(fs::exists(suffixed(cache, "-wal")));
    // Closed first, so the count of 2 comes from the restored file alone: one row from before the
    // unlink and one from after.
    static_cast<void>(connection.close());
    EXPECT_EQ(rows(cache), 2);
}

TEST(Settle, RestoreNeverReplacesAFileAtTheCachePath) {
    ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    auto connection = testing::open_cache(cache);
    add_row(connection);
    fs::remove(cache);
    std::ofstream(cache) << "someone else's";

    auto restored = restore(connection, cache);
    ASSERT_FALSE(restored.has_value());
    ASSERT_NE(restored.error().io_error(), nullptr);
    EXPECT_EQ(restored.error().io_error()->kind, IoKind::AlreadyExists);
    // "someone else's" is 14 bytes, so the size shows that the other file was left as it was. The
    // check after it shows that the refused restore left no temporary file behind.
    EXPECT_EQ(fs::file_size(cache), 14U);
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite.restoring-").size(), 0U);
}

// A COMMIT whose sync failed leaves its frames in the "-wal" when the close cannot checkpoint
// either: the row is there to read but not durable until a checkpoint has synced it.
TEST(Settle, AFoundRowCountsOnlyOnceACheckpointSucceeds) {
    ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    std::int64_t last = 0;
    {
        // Declared before the connections, so it is destroyed after them.
        FaultyVfs vfs;
        auto connection = testing::open_cache(cache);
        add_row(connection);
        vfs.fail_sync(Target::Any, SQLITE_IOERR_FSYNC, -1);
        // Without an explicit transaction the insert would commit by itself and fail inside
        // `add_row`. This way the insert succeeds and the failed sync shows up at COMMIT.
        ASSERT_TRUE(connection.execute("BEGIN IMMEDIATE").has_value());
        last = add_row(connection);
        auto committed = connection.execute("COMMIT");
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error().primary(), SQLITE_IOERR);
        static_cast<void>(connection.close());

        auto fresh = connect(cache);
        ASSERT_TRUE(fresh.has_value());
        // The fault is still on. The row can be read, but the checkpoint cannot sync it, so the
        // answer is an error rather than a batch number.
        auto pending = settled_batch(*fresh, last);
        ASSERT_FALSE(pending.has_value());
        EXPECT_EQ(pending.error().kind(), Error::Kind::Database);
        vfs.clear();
        auto settled = settled_batch(*fresh, last);
        ASSERT_TRUE(settled.has_value()) << settled.error();
        EXPECT_EQ(*settled, std::optional<std::int64_t>(1));
        // The successful checkpoint also emptied the "-wal", so the row now lives in the main
        // file.
        EXPECT_EQ(fs::file_size(suffixed(cache, "-wal")), 0U);
        // No row has this id. That is a successful answer without a value, which callers must keep
        // apart from the error above.
        auto absent = settled_batch(*fresh, last + 1);
        ASSERT_TRUE(absent.has_value());
        EXPECT_EQ(*absent, std::nullopt);
    }
}

}  // namespace
}  // namespace notebook::working

// Logs of an earlier state beside a closed cache, made by SQLite itself from an earlier copy of
// the cache: opening never replays them (rows vanishing and their ids given out again), and never
// sets aside the log an interrupted section left, whose edits SQLite must replay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/tests/support/processes.hpp"
#include "notebook/connection.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/tests/support/caches.hpp"

namespace notebook {
namespace {

using base::testing::ScratchFolder;
namespace fs = std::filesystem;

// A row of queue-sized payload: enough rows make the file grow, which writes page 1.
constexpr const char* ROW = "INSERT INTO queue(v) VALUES (randomblob(3000));";

sqlite::Connection raw(const fs::path& path, bool wal) {
    auto c = sqlite::Connection::open_or_create(path);
    EXPECT_TRUE(c.has_value());
    EXPECT_TRUE(c->execute("PRAGMA locking_mode=EXCLUSIVE").has_value());
    EXPECT_TRUE(c->query_text(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE")
                    .has_value());
    // Checkpoints come only when the test asks for one.
    EXPECT_TRUE(c->execute("PRAGMA wal_autocheckpoint=0").has_value());
    return std::move(*c);
}

void run(sqlite::Connection& c, const std::string& sql) {
    auto done = c.execute(sql);
    ASSERT_TRUE(done.has_value()) << done.error();
}

void rows(sqlite::Connection& c, int count) {
    for (int i = 0; i < count; ++i) run(c, ROW);
}

fs::path side(const fs::path& cache, const char* suffix) {
    return fs::path(cache.string() + suffix);
}

std::size_t set_aside_beside(const fs::path& cache) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(cache.parent_path())) {
        count += entry.path().filename().string().find(".set-aside-") != std::string::npos;
    }
    return count;
}

// What `connect` finds: the rows, and the id the next row gets.
std::pair<std::int64_t, std::int64_t> opened(const fs::path& cache) {
    auto c = connect(cache);
    EXPECT_TRUE(c.has_value()) << c.error();
    if (!c) return {-1, -1};
    auto count = c->query_integer("SELECT count(*) FROM queue");
    EXPECT_TRUE(count.has_value());
    EXPECT_TRUE(c->execute(ROW).has_value());
    auto next = c->query_integer("SELECT max(id) FROM queue");
    EXPECT_TRUE(next.has_value());
    return {count.value_or(-1), next.value_or(-1)};
}

constexpr const char* TABLE =
    "CREATE TABLE queue(id INTEGER PRIMARY KEY AUTOINCREMENT, v BLOB) STRICT;";

TEST(StrayLogs, AStaleWalOfAnEarlierCopyIsSetAsideNotReplayed) {
    ScratchFolder folder;
    const auto cache = folder / "cache.sqlite";
    fs::create_directory(folder / "earlier");
    {
        auto c = raw(cache, true);
        run(c, TABLE);
        rows(c, 3);
        // A backup taken while the section ran: the file and the log of three rows.
        fs::copy_file(side(cache, "-wal"), folder / "earlier" / "cache.sqlite-wal");
        rows(c, 3);
        ASSERT_TRUE(c.close().has_value());
    }
    ASSERT_FALSE(fs::exists(side(cache, "-wal")));
    fs::copy_file(folder / "earlier" / "cache.sqlite-wal", side(cache, "-wal"));
    EXPECT_EQ(opened(cache), (std::pair<std::int64_t, std::int64_t>{6, 7}));
    EXPECT_EQ(set_aside_beside(cache), 1u);
}

TEST(StrayLogs, TheWalAnInterruptedSectionLeftIsReplayed) {
    // Killed before any checkpoint, and killed after one with more rows behind it.
    for (const bool checkpointed : {false, true}) {
        SCOPED_TRACE(checkpointed);
        ScratchFolder folder;
        const auto cache = folder / "cache.sqlite";
        const auto copy = folder / "killed.sqlite";
        auto c = raw(cache, true);
        run(c, TABLE);
        rows(c, 3);
        if (checkpointed) {
            run(c, "PRAGMA wal_checkpoint(PASSIVE)");
            rows(c, 2);
        }
        // The files as a kill leaves them.
        fs::copy_file(cache, copy);
        fs::copy_file(side(cache, "-wal"), side(copy, "-wal"));
        const std::int64_t written = checkpointed ? 5 : 3;
        EXPECT_EQ(opened(copy), (std::pair{written, written + 1}));
        EXPECT_EQ(set_aside_beside(copy), 0u);
    }
}

// A cache in "delete" mode with three rows, in the middle of a large write that replaces them: a
// small page cache spills it into the file before it commits, so its journal is synced and hot.
sqlite::Connection in_the_middle_of_a_write(const fs::path& cache) {
    auto c = raw(cache, false);
    run(c, TABLE);
    rows(c, 3);
    run(c, "PRAGMA cache_size=5");
    run(c, "BEGIN");
    run(c, "DELETE FROM queue");
    rows(c, 200);
    return c;
}

TEST(StrayLogs, AHotJournalOfAnEarlierCopyIsSetAsideNotRolledBack) {
    // A cache in WAL mode never writes a rollback journal; one in "delete" mode only from the
    // state it is in. Beside a cache in WAL mode a journal of garbage is set aside too.
    for (const bool wal : {true, false}) {
        for (const bool garbage : {false, true}) {
            SCOPED_TRACE(std::to_string(wal) + " " + std::to_string(garbage));
            ScratchFolder folder;
            const auto cache = folder / "cache.sqlite";
            const auto journal = folder / "earlier-journal";
            {
                auto c = in_the_middle_of_a_write(cache);
                // A copy of its hot journal.
                fs::copy_file(side(cache, "-journal"), journal);
                run(c, "ROLLBACK");
                rows(c, 3);
                if (wal) {
                    auto mode = c.query_text("PRAGMA journal_mode=WAL");
                    ASSERT_TRUE(mode.has_value());
                }
                ASSERT_TRUE(c.close().has_value());
            }
            if (garbage) std::ofstream(journal, std::ios::trunc) << std::string(600, 'x');
            fs::copy_file(journal, side(cache, "-journal"));
            EXPECT_EQ(opened(cache), (std::pair<std::int64_t, std::int64_t>{6, 7}));
            EXPECT_FALSE(fs::exists(side(cache, "-journal")));
            // What SQLite cannot read as a journal beside a file in rollback mode is left to it,
            // which rolls nothing back and removes it.
            EXPECT_EQ(set_aside_beside(cache), wal || !garbage ? 1u : 0u);
        }
    }
}

TEST(StrayLogs, TheJournalAnInterruptedWriteLeftIsRolledBack) {
    ScratchFolder folder;
    const auto cache = folder / "cache.sqlite";
    const auto copy = folder / "killed.sqlite";
    auto c = in_the_middle_of_a_write(cache);
    // What a kill there leaves.
    fs::copy_file(cache, copy);
    fs::copy_file(side(cache, "-journal"), side(copy, "-journal"));
    // Rolled back whole, its sequence with it.
    EXPECT_EQ(opened(copy), (std::pair<std::int64_t, std::int64_t>{3, 4}));
    EXPECT_EQ(set_aside_beside(copy), 0u);
    run(c, "ROLLBACK");
}

// Edits queued, then published: their receipts written and their rows removed, which raises no
// sequence. A log of the queued state put back beside the closed cache would queue them again (and
// publish them twice); the log a kill right after the publication leaves is the cache's own.
TEST(StrayLogs, AStaleWalOfEditsPublishedSinceIsSetAsideNotReplayed) {
    const struct {
        const char* name;
        // Whether the log of the queued state starts after the tables were made, so that it holds
        // the queue's pages and not the receipts'.
        bool fresh_log;
        bool killed;
    } cases[] = {
        {"its log holds the receipts", false, false},
        {"its log holds only the queue", true, false},
        {"killed after the publication", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto cache = folder / "cache.sqlite";
        const auto earlier = folder / "earlier-wal";
        const auto copy = folder / "killed.sqlite";
        {
            auto db = raw(cache, true);
            ASSERT_TRUE(schema::create(db).has_value());
            if (c.fresh_log) run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            run(db, "INSERT INTO batches DEFAULT VALUES");
            for (int i = 0; i < 3; ++i) {
                run(db, "INSERT INTO edits(batch, author, edit) VALUES (1, 'a', '{}')");
            }
            fs::copy_file(side(cache, "-wal"), earlier);
            run(db,
                "BEGIN; INSERT INTO receipts(edit_id, revision) SELECT id, 'r' FROM edits;"
                "DELETE FROM edits; DELETE FROM batches; COMMIT");
            if (c.killed) {
                fs::copy_file(cache, copy);
                fs::copy_file(side(cache, "-wal"), side(copy, "-wal"));
            }
            ASSERT_TRUE(db.close().has_value());
        }
        const auto target = c.killed ? copy : cache;
        if (!c.killed) fs::copy_file(earlier, side(cache, "-wal"));
        auto db = connect(target);
        ASSERT_TRUE(db.has_value()) << db.error();
        EXPECT_EQ(db->query_integer("SELECT count(*) FROM edits").value_or(-1), 0);
        EXPECT_EQ(db->query_integer("SELECT count(*) FROM receipts").value_or(-1), 3);
        EXPECT_EQ(set_aside_beside(target), c.killed ? 0u : 1u);
    }
}

}  // namespace
}  // namespace notebook

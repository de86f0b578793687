#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/section_thread/write_support.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using testing::FaultyVfs;
using testing::Outcomes;
using testing::rows_in;
using testing::Section;
using testing::Target;

fs::path suffixed(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += std::string(suffix);
    return result;
}

// Files in `folder` whose names start with `prefix`.
std::vector<fs::path> starting_with(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// One committed edit row in batch 1; its id.
std::int64_t add_row(Connection& connection) {
    EXPECT_TRUE(connection
                    .execute("INSERT OR IGNORE INTO batches(id) VALUES(1);"
                             "INSERT INTO edits(batch, author, edit) VALUES(1, 'a', '{}');")
                    .has_value());
    return connection.last_insert_rowid();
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
    add_row(connection);
    ASSERT_TRUE(fs::exists(suffixed(cache, "-wal")));

    ASSERT_TRUE(restore(connection, cache).has_value());
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite.restoring-").size(), 0U);
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite-wal.set-aside-").size(), 1U);
    EXPECT_FALSE(fs::exists(suffixed(cache, "-wal")));
    EXPECT_TRUE(connection.close().has_value());
    EXPECT_EQ(rows_in(cache), 2);
}

// Another opener's file at the path stays as it is; the restored copy is kept beside it under a
// cache name, every row in it, and the failure names it.
TEST(Settle, RestoreNeverReplacesAFileAtTheCachePath) {
    ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    auto connection = testing::open_cache(cache);
    add_row(connection);
    fs::remove(cache);
    add_row(connection);
    std::ofstream(cache) << "someone else's";

    auto restored = restore(connection, cache);
    ASSERT_FALSE(restored.has_value());
    ASSERT_NE(restored.error().io_error(), nullptr);
    EXPECT_EQ(restored.error().io_error()->kind, IoKind::AlreadyExists);
    EXPECT_EQ(fs::file_size(cache), 14U);
    EXPECT_EQ(starting_with(folder.path(), "c.sqlite.restoring-").size(), 0U);
    const auto kept = starting_with(folder.path(), "c-kept-");
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].extension(), ".sqlite");
    EXPECT_EQ(restored.error().to_string(),
              std::string(text(Sentence::CacheTakenMeanwhile)) + ": " + kept[0].string());
    EXPECT_TRUE(connection.close().has_value());
    EXPECT_EQ(rows_in(kept[0]), 2);
}

// A COMMIT whose sync failed leaves its frames in the "-wal" when the close cannot checkpoint
// either: the row is there to read but not durable until a checkpoint has synced it.
TEST(Settle, AFoundRowCountsOnlyOnceACheckpointSucceeds) {
    ScratchFolder folder;
    const auto cache = folder / "c.sqlite";
    std::int64_t last = 0;
    {
        FaultyVfs vfs;
        auto connection = testing::open_cache(cache);
        add_row(connection);
        vfs.fail_sync(Target::Any, SQLITE_IOERR_FSYNC, -1);
        ASSERT_TRUE(connection.execute("BEGIN IMMEDIATE").has_value());
        last = add_row(connection);
        auto committed = connection.execute("COMMIT");
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error().primary(), SQLITE_IOERR);
        // Its checkpoint meets the same failing sync; the frames it leaves are what is judged.
        static_cast<void>(connection.close());

        auto fresh = connect(cache);
        ASSERT_TRUE(fresh.has_value());
        auto pending = settled_batch(*fresh, last);
        ASSERT_FALSE(pending.has_value());
        EXPECT_EQ(pending.error().kind(), Error::Kind::Database);
        vfs.clear();
        auto settled = settled_batch(*fresh, last);
        ASSERT_TRUE(settled.has_value()) << settled.error();
        EXPECT_EQ(*settled, std::optional<std::int64_t>(1));
        EXPECT_EQ(fs::file_size(suffixed(cache, "-wal")), 0U);
        auto absent = settled_batch(*fresh, last + 1);
        ASSERT_TRUE(absent.has_value());
        EXPECT_EQ(*absent, std::nullopt);
    }
}


// The slot's state by name, for the messages of failed checks.
std::string state_of(Section& section) {
    std::lock_guard guard(section.thread->slot.lock);
    const Cache& slot = section.thread->slot.cache;
    return slot.is_open() ? "open" : slot.is_reopening() ? "reopening" : "failed";
}

TEST(Write, EditsWrittenTogetherShareOneTransactionAndBatch) {
    Section section;
    auto [signal, wakes] = sync_thread::Signal::create();
    section.thread->signal = signal;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    accepted.push_back(outcomes.edit(1, true));
    section.thread->set_unwritten(2);
    const std::size_t before = UNWRITTEN.load();

    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_TRUE(accepted.empty());
    const auto ids = outcomes.ids();
    ASSERT_EQ(ids.size(), 2U);
    EXPECT_LT(ids.at(0), ids.at(1));
    ASSERT_TRUE(section.open_batch.has_value());
    EXPECT_EQ(section.thread->unwritten.load(), 0U);
    EXPECT_EQ(UNWRITTEN.load(), before - 2);
    EXPECT_TRUE(wakes.try_receive().first.has_value());
    EXPECT_TRUE(signal->pause().since.has_value());
    EXPECT_EQ(section.batches_of_rows(), (std::vector<std::int64_t>{*section.open_batch}));

    // The next write joins the open batch.
    accepted.push_back(outcomes.edit(2, false));
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_EQ(section.batches_of_rows(), (std::vector<std::int64_t>{*section.open_batch}));
    EXPECT_EQ(section.rows(), 3);
    EXPECT_TRUE(outcomes.notices().empty());
}

TEST(Write, WithoutForceAnOpenSlotWritesNothing) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, false).has_value());
    EXPECT_EQ(accepted.size(), 1U);
    EXPECT_EQ(section.rows(), 0);
    EXPECT_TRUE(outcomes.replies().empty());
}

// The two ways a COMMIT fails. Its write lost: nothing on disk, the edits stay (a notice says why)
// or are given up (no notice), and the next write stores them anew. Its sync failed while the
// bytes stayed: the reopen finds the rows, makes them durable, and answers with their ids.
TEST(Write, AFailedCommitIsSettledByReadingTheCacheBack) {
    for (const bool reached_disk : {false, true}) {
        SCOPED_TRACE(reached_disk ? "sync failed" : "write lost");
        Section section;
        Outcomes outcomes;
        std::vector<Accepted> accepted;
        accepted.push_back(outcomes.edit(0, true));
        accepted.push_back(outcomes.edit(1, false));
        {
            FaultyVfs vfs;
            section.reconnect_through(vfs);
            if (reached_disk) {
                // The COMMIT's sync, then the close's checkpoint: the frames stay in the "-wal".
                vfs.fail_sync(Target::Wal, SQLITE_IOERR_FSYNC, 2);
            } else {
                vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
            }
            auto written = write(*section.thread, section.open_batch, accepted, true);
            EXPECT_EQ(state_of(section), "open");
            if (reached_disk) {
                ASSERT_TRUE(written.has_value()) << written.error();
                EXPECT_TRUE(accepted.empty());
                EXPECT_EQ(outcomes.ids().size(), 2U);
            } else {
                ASSERT_FALSE(written.has_value());
                EXPECT_EQ(written.error().to_string(), "disk I/O error");
                EXPECT_EQ(accepted.size(), 1U);
                EXPECT_EQ(outcomes.failures(), (std::vector<std::string>{"disk I/O error"}));
                EXPECT_EQ(outcomes.notices(),
                          (std::vector<std::pair<int, std::string>>{{0, "disk I/O error"}}));
                EXPECT_EQ(section.rows(), 0);
                ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true));
                EXPECT_EQ(outcomes.ids().size(), 1U);
            }
            section.close_thread();
        }
        EXPECT_EQ(rows_in(section.cache), reached_disk ? 2 : 1);
        outcomes.expect_each_answered_once(2);
    }
}

// An edit without a notice whose COMMIT is in doubt waits for the settling, however long: given
// up now, it might still be stored, and a retry would then store it twice.
TEST(Write, AnEditInDoubtIsAnsweredOnceTheReopenSettlesIt) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    {
        FaultyVfs vfs;
        section.reconnect_through(vfs);
        // Every sync fails: the COMMIT's, the close's checkpoint and the reopen's checkpoint.
        vfs.fail_sync(Target::Any, SQLITE_IOERR_FSYNC, -1);
        auto first = write(*section.thread, section.open_batch, accepted, true);
        EXPECT_TRUE(first.has_value()) << "nothing was given up";
        EXPECT_EQ(state_of(section), "reopening");
        EXPECT_EQ(accepted.size(), 1U);
        EXPECT_TRUE(outcomes.replies().empty());
        ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, false).has_value());
        EXPECT_TRUE(outcomes.replies().empty());

        vfs.clear();
        ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, false).has_value());
        EXPECT_EQ(state_of(section), "open");
        EXPECT_TRUE(accepted.empty());
        EXPECT_EQ(outcomes.ids().size(), 1U);
        section.close_thread();
    }
    EXPECT_EQ(rows_in(section.cache), 1);
    outcomes.expect_each_answered_once(1);
}

// Another process holds the "-lock" side file: the reopen cannot claim the cache, keeps the old
// connection and tries again once the side file is free.
TEST(Write, ASideFileHeldElsewhereKeepsTheSlotReopening) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    {
        testing::LockHeld held(section.cache);
        vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
        EXPECT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
        EXPECT_EQ(state_of(section), "reopening");
        ASSERT_EQ(outcomes.notices().size(), 1U);
        EXPECT_EQ(outcomes.notices().at(0).second, HELD_WHILE_REOPENING);
        EXPECT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
        EXPECT_EQ(state_of(section), "reopening");
    }
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_EQ(state_of(section), "open");
    EXPECT_EQ(outcomes.ids().size(), 1U);
    // The section keeps the side file while it lives and takes it away as it goes.
    EXPECT_TRUE(fs::exists(lock_path(section.cache)));
    section.close_thread();
    EXPECT_FALSE(fs::exists(lock_path(section.cache)));
    EXPECT_EQ(rows_in(section.cache), 1);
}

// A reopen that cannot open the cache for writing (read-only) waits like any transient trouble;
// once the reopen guard holds the cache and the file is deleted, the slot fails and every edit
// hears why.
TEST(Write, ACacheDeletedWhileReopeningFailsTheSlot) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    accepted.push_back(outcomes.edit(1, true));
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
    vfs.open_read_only(true);
    EXPECT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_EQ(state_of(section), "reopening");
    // A read-only file cannot take the exclusive lock: SQLite reports an I/O error.
    EXPECT_EQ(outcomes.notices().size(), 1U);
    EXPECT_TRUE(outcomes.replies().empty());

    fs::remove(section.cache);
    auto failed = write(*section.thread, section.open_batch, accepted, true);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(state_of(section), "failed");
    EXPECT_TRUE(accepted.empty());
    const auto failures = outcomes.failures();
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_EQ(failures.at(0), failed.error().to_string());
    // Later edits hear the same text at once.
    accepted.push_back(outcomes.edit(2, true));
    EXPECT_FALSE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_EQ(outcomes.failures().back(), failures.at(0));
    section.close_thread();
    EXPECT_FALSE(fs::exists(lock_path(section.cache)));
}

// An edit that can never be stored (a constraint refuses it) is given up alone; the edits around
// it wait and are written next time. A transient failure before the first insert (the cache busy
// or read-only) gives up no edit at all.
TEST(Write, OnlyAPermanentFailureGivesUpTheEditAtItsPosition) {
    Section section;
    ASSERT_TRUE(section.connection()
                    .execute("CREATE TRIGGER refuse BEFORE INSERT ON edits "
                             "WHEN NEW.author = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); "
                             "END;")
                    .has_value());
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, true));
    accepted.push_back(outcomes.edit(1, true, "refused"));
    accepted.push_back(outcomes.edit(2, true));
    auto written = write(*section.thread, section.open_batch, accepted, true);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().to_string(), "refused");
    EXPECT_EQ(outcomes.failures(), (std::vector<std::string>{"refused"}));
    EXPECT_EQ(outcomes.answered(), (std::vector<int>{1}));
    EXPECT_EQ(outcomes.notices(), (std::vector<std::pair<int, std::string>>{{0, "refused"}}));
    EXPECT_EQ(section.rows(), 0);
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    EXPECT_EQ(outcomes.answered(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(section.rows(), 2);
}

TEST(Write, ATransientFailureBeforeTheFirstInsertGivesUpNothing) {
    const struct {
        const char* name;
        bool busy;
        // The first statement is then the first edit's insert.
        bool open_batch;
        const char* text;
    } cases[] = {
        {"busy at BEGIN IMMEDIATE", true, false, "database is locked"},
        {"read-only cache", false, false, "attempt to write a readonly database"},
        {"read-only cache with an open batch", false, true,
         "attempt to write a readonly database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool busy = c.busy;
        std::optional<FaultyVfs> vfs;
        // In "delete" mode the section's connection holds no lock before its first write.
        Section section(/*wal=*/false, [&](const fs::path& cache) {
            if (c.open_batch) testing::run_raw(cache, "INSERT INTO batches DEFAULT VALUES");
            if (busy) return;
            vfs.emplace();
            vfs->open_read_only(true);
        });
        if (c.open_batch) section.open_batch = 1;
        std::optional<sqlite::Connection> other;
        if (busy) {
            other = std::move(*sqlite::Connection::open_existing(section.cache));
            ASSERT_TRUE(other->execute("BEGIN IMMEDIATE").has_value());
        }
        Outcomes outcomes;
        std::vector<Accepted> accepted;
        accepted.push_back(outcomes.edit(0, true));
        accepted.push_back(outcomes.edit(1, true));
        EXPECT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
        EXPECT_EQ(accepted.size(), 2U);
        EXPECT_TRUE(outcomes.replies().empty());
        EXPECT_EQ(outcomes.notices(), (std::vector<std::pair<int, std::string>>{{0, c.text}}));
        EXPECT_EQ(state_of(section), "open");
        section.close_thread();
    }
}

// SQLite goes on committing into a cache file that was deleted or renamed under its connection;
// the write puts the file back at the cache path, edits and all, before it answers.
TEST(Write, ACacheMovedUnderTheThreadIsRestoredWithItsEdits) {
    for (const bool unlink : {true, false}) {
        SCOPED_TRACE(unlink ? "deleted" : "renamed");
        Section section;
        Outcomes outcomes;
        std::vector<Accepted> accepted;
        accepted.push_back(outcomes.edit(0, false));
        ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
        if (unlink) {
            fs::remove(section.cache);
        } else {
            fs::rename(section.cache, section.folder / "renamed.sqlite");
        }
        accepted.push_back(outcomes.edit(1, false));
        accepted.push_back(outcomes.edit(2, false));
        auto written = write(*section.thread, section.open_batch, accepted, true);
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(state_of(section), "open");
        EXPECT_EQ(outcomes.ids().size(), 3U);
        // The restored cache takes the next edits.
        accepted.push_back(outcomes.edit(3, false));
        ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
        section.close_thread();
        EXPECT_EQ(rows_in(section.cache), 4);
        outcomes.expect_each_answered_once(4);
    }
}

// Edit `count` - 1 is written with what waits before it: the slot is open, and once the section
// has closed every edit was answered once and has its row.
void last_edit_writes_all(Section& section, Outcomes& outcomes, std::vector<Accepted>& accepted,
                          int count) {
    accepted.push_back(outcomes.edit(count - 1, false));
    auto written = write(*section.thread, section.open_batch, accepted, true);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(state_of(section), "open");
    section.close_thread();
    outcomes.expect_each_answered_once(count);
    EXPECT_EQ(rows_in(section.cache), count);
}

// A cleaner unlinks the "-lock" file while a section is between its old and new connection to a
// cache it has just put back: a second process that opens the cache then is refused with the
// section's own sentence, since the ownership rests on the cache file itself, and the section keeps
// the cache and every answered edit. Before, the opener got in on the name's absence.
TEST(Write, AnUnlinkedLockLetsNoOtherProcessInWhileACacheIsPutBack) {
    Section section;
    FaultyVfs vfs;
    section.reconnect_through(vfs);
    {
        auto owner = Owner::take(section.cache);
        ASSERT_TRUE(owner.has_value()) << owner.error();
        section.connection().tie(std::move(*owner));
    }
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    ASSERT_EQ(outcomes.ids().size(), 1U);

    // Moved away under the open connection; the next write puts it back from the connection but
    // cannot open a new one, and stays between the two.
    fs::rename(section.cache, section.folder / "elsewhere.sqlite");
    accepted.push_back(outcomes.edit(1, true));
    vfs.fail_write(Target::Wal, SQLITE_IOERR_WRITE, 1);
    vfs.refuse_create(true);
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    ASSERT_EQ(state_of(section), "reopening");
    ASSERT_TRUE(std::holds_alternative<Owned>(
        std::get<Cache::Reopening>(section.thread->slot.cache.state).holder));
    ASSERT_TRUE(fs::exists(section.cache));
    ASSERT_TRUE(fs::remove(lock_path(section.cache)));

    {
        base::testing::Child other([&](const base::testing::Channel& channel) {
            // A process of its own: none of this one's bookkeeping, no test faults.
            vfs.clear();
            OWNED().paths.clear();
            HELD().paths.clear();
            auto opened = cache_connection(section.cache);
            if (opened) {
                channel.report("opened");
            } else {
                const auto said = explained(opened.error(), section.cache);
                channel.report(said.is_busy() ? said.to_string() : "not busy: " + said.to_string());
            }
            return 0;
        });
        EXPECT_EQ(other.read_line(), text(Sentence::OpenElsewhere));
        EXPECT_EQ(other.wait(), 0);
    }

    vfs.clear();
    last_edit_writes_all(section, outcomes, accepted, 3);
}

// The cache moved away and another process made a new one at its path before the section could
// put its own back: the other cache stays as it is, the section's is kept beside it with every
// answered edit, and the slot says so and stops trying instead of failing on every retry.
TEST(Write, ACacheAnotherProcessMadeAtThePathKeepsOursBesideIt) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    ASSERT_EQ(outcomes.ids().size(), 1U);
    fs::rename(section.cache, section.folder / "elsewhere.sqlite");
    {
        base::testing::Child other([&](const base::testing::Channel&) {
            testing::make_cache(section.cache);
            return rows_in(section.cache) == 0 ? 0 : 1;
        });
        ASSERT_EQ(other.wait(), 0);
    }

    accepted.push_back(outcomes.edit(1, false));
    static_cast<void>(write(*section.thread, section.open_batch, accepted, true));
    ASSERT_EQ(state_of(section), "failed");
    const auto kept = starting_with(section.folder, "c-kept-");
    ASSERT_EQ(kept.size(), 1U);
    {
        std::lock_guard guard(section.thread->slot.lock);
        EXPECT_EQ(section.thread->slot.cache.unavailable().to_string(),
                  std::string(text(Sentence::CacheTakenMeanwhile)) + ": " + kept[0].string());
    }
    section.close_thread();
    EXPECT_EQ(rows_in(section.cache), 0);
    EXPECT_EQ(rows_in(kept[0]), 2);
    EXPECT_TRUE(starting_with(section.folder, "c.sqlite.restoring-").empty());
}

// The cache moved away under a running section and another process seeds the section afresh at
// the empty path: the section's lock on the "-lock" file keeps the seeder out (busy once its bounded
// wait is over), so the section's next write puts its own cache back with every answered edit.
// Before, the seeder made a new cache there and the section's edits went to a kept copy.
TEST(Write, ASeederElsewhereWaitsWhileTheSectionsCacheIsAway) {
    Section section;
    Outcomes outcomes;
    std::vector<Accepted> accepted;
    accepted.push_back(outcomes.edit(0, false));
    ASSERT_TRUE(write(*section.thread, section.open_batch, accepted, true).has_value());
    fs::rename(section.cache, section.folder / "elsewhere.sqlite");
    {
        const auto bytes =
            base::testing::read_file(base::testing::real_fixtures() / "file-data.one");
        base::testing::Child other([&](const base::testing::Channel& channel) {
            OWNED().paths.clear();
            HELD().paths.clear();
            auto seeded = Replica::seed(section.cache, bytes, std::nullopt);
            if (seeded) {
                channel.report("seeded");
            } else {
                channel.report(seeded.error().is_busy() ? "busy"
                                                        : "failed: " + seeded.error().to_string());
            }
            return 0;
        });
        EXPECT_EQ(other.read_line(), "busy");
        EXPECT_EQ(other.wait(), 0);
    }
    EXPECT_FALSE(fs::exists(section.cache));

    last_edit_writes_all(section, outcomes, accepted, 2);
    EXPECT_TRUE(starting_with(section.folder, "c-kept-").empty());
    // The last holder of the "-lock" file takes it away as it goes.
    EXPECT_FALSE(fs::exists(lock_path(section.cache)));
}

}  // namespace
}  // namespace notebook::section_thread

/*
 * Checks how a cache file is built from a section's bytes and how an existing one is opened, using
 * actual SQLite files in scratch folders. The usual path is seeding::seed on a path, a listing of
 * the folder to see what was left, then checked or closed to reopen the file and query it.
 * stale_log and hot_journal produce leftover side files, which later tests plant beside a cache.
 * Connections are often held in an inner block, because closing them can change which files exist.
 * seeding::BUILDS is shared by the whole process, so a test reads it just before predicting a
 * name.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/open.hpp"
#include "notebook/seed.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/vfs.hpp"

namespace notebook {
namespace {

using base::testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

Bytes real(const std::string& name) {
    return base::testing::read_file(base::testing::real_fixtures() / name);
}

// A file that cannot be opened reads as empty instead of failing, so stale_log and hot_journal
// check that the bytes they copied are there.
Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for output truncates, so an existing file is replaced whole. The damaged-pages case
// depends on this when it puts its altered copy back.
void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// File names without their folder, in sorted order. A name sorts before longer names that begin
// with it, which the set-aside test uses to tell the cache from its log.
std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

// A failed query is recorded as a test failure and gives -1, which matches none of the counts or
// versions expected here, so the caller's own comparison fails too.
std::int64_t integer(Connection& connection, const std::string& sql) {
    auto value = connection.query_integer(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << value.error().message;
    return value.value_or(-1);
}

// Appends to the file name itself, where operator/ would add a new path component: "s.sqlite" with
// "-wal" gives "s.sqlite-wal", the name under which SQLite looks for the log.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

// The first value_or covers a failed query and the second a result without text. Both end as "",
// so a comparison with "wal" fails in either case.
std::string journal(Connection& connection) {
    return connection.query_text("PRAGMA journal_mode").value_or(std::nullopt).value_or("");
}

TEST(Seed, BytesThatDoNotOpenMakeNoFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Bytes truncated = real("no-file-data.one");
    truncated.resize(truncated.size() / 2);
    Bytes flipped = real("no-file-data.one");
    // The header's reference to the root file node list: the store no longer validates.
    for (std::size_t i = 0xAC; i < 0xB8; ++i) flipped[i] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes bytes;
        // Empty: any Document sentence.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"truncated", truncated, ""},
        {"header damaged", flipped, ""},
        {"not a store", Bytes(4096, 0x5A), ""},
        // No key can be made for its protection profile.
        {"protected without a key", real("protected.one"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // The null key matters for the last case: a protected section can be seeded only with a
        // key, so this one has to be refused as a document error.
        auto seeded = seeding::seed(folder / "s.sqlite", c.bytes, std::nullopt);
        ASSERT_FALSE(seeded.has_value());
        EXPECT_EQ(seeded.error().kind(), Error::Kind::Document) << seeded.error();
        if (!c.text.empty()) {
            EXPECT_EQ(seeded.error().to_string(), c.text);
        }
        // A refused seeding leaves the folder as it found it: no cache, no side file and no partly
        // built file under the seeding name.
        EXPECT_TRUE(names(folder.path()).empty());
    }
}

TEST(Seed, ASeededCacheHoldsTheSectionAsItsBase) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    const auto path = folder / "s.sqlite";
    const Bytes bytes = real("file-data.one");
    ASSERT_TRUE(seeding::seed(path, bytes, std::nullopt).has_value());
    // Nothing but the main file may remain once seeding returns, so whatever log was used while
    // building has already been folded in and removed.
    EXPECT_EQ(names(folder.path()), std::set<std::string>{"s.sqlite"});
    {
        auto connection = closed(path);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        auto peeked = peek(*connection);
        ASSERT_TRUE(peeked.has_value()) << peeked.error();
        EXPECT_EQ(peeked->edits, 0U);
        // The stamp describes the section the cache was made from, not the cache file: its length
        // is that of the section's bytes and its header is their opening bytes.
        EXPECT_EQ(peeked->stamp.length, bytes.size());
        EXPECT_TRUE(std::equal(peeked->stamp.header.begin(), peeked->stamp.header.end(),
                               bytes.begin()));
        EXPECT_EQ(images::base(*connection).value_or(Bytes{}), bytes);
        EXPECT_EQ(integer(*connection, "PRAGMA user_version"), 16);
    }
    auto opened = checked(path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // The mode is read through the connection that checked returned, so this shows that a freshly
    // seeded cache is in write-ahead logging once it has been opened for use.
    EXPECT_EQ(journal(*opened), "wal");
}

TEST(Seed, AnExistingCacheStaysAsItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    const auto path = folder / "s.sqlite";
    // Neither filler is a valid SQLite file. The refusal must therefore come from the name being
    // taken, not from reading what is stored there.
    const Bytes old_cache(5000, 0x11);
    const Bytes old_log(3000, 0x22);
    write(path, old_cache);
    write(folder / "s.sqlite-wal", old_log);
    auto seeded = seeding::seed(path, real("no-file-data.one"), std::nullopt);
    ASSERT_FALSE(seeded.has_value());
    // This has to stop the test on a mismatch, because the next line dereferences io_error().
    ASSERT_EQ(seeded.error().kind(), Error::Kind::Io);
    EXPECT_EQ(seeded.error().io_error()->kind, IoKind::AlreadyExists) << seeded.error();
    // The log beside a live cache is its own: never set aside.
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"s.sqlite", "s.sqlite-wal"}));
    EXPECT_EQ(contents(path), old_cache);
    EXPECT_EQ(contents(folder / "s.sqlite-wal"), old_log);
}

TEST(Seed, BuildNumbersCountUpWithinTheProcess) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    const Bytes bytes = real("no-file-data.one");
    // Earlier tests in the same process have already advanced the counter, so the numbers below
    // are relative to its present value.
    const std::uint64_t next = seeding::BUILDS.load();
    // A folder squatting on the next two seeding names makes each of those seedings fail there.
    for (const auto& [cache, build] : {std::pair{"a.sqlite", next}, std::pair{"b.sqlite", next + 1}}) {
        // seeding_name gives the temporary name used while a cache is being built. A directory
        // already there makes creating the file fail with AlreadyExists, although the cache's
        // final name is free.
        const auto squat = seeding::seeding_name(folder / cache, build);
        EXPECT_NE(squat.filename().string().find(".creating-"), std::string::npos);
        std::filesystem::create_directory(squat);
    }
    for (const auto* cache : {"a.sqlite", "b.sqlite"}) {
        auto seeded = seeding::seed(folder / cache, bytes, std::nullopt);
        ASSERT_FALSE(seeded.has_value()) << cache;
        EXPECT_EQ(seeded.error().io_error()->kind, IoKind::AlreadyExists) << seeded.error();
    }
    ASSERT_TRUE(seeding::seed(folder / "c.sqlite", bytes, std::nullopt).has_value());
    // A failed seeding uses up its number as well: a.sqlite takes next, b.sqlite next + 1 and
    // c.sqlite next + 2, leaving the counter at next + 3. If failures gave their number back,
    // b.sqlite would build under next, miss the directory planted at next + 1 and succeed.
    EXPECT_EQ(seeding::BUILDS.load(), next + 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(folder / "c.sqlite"));
}

// The log a cache at `path` seeded from `bytes` leaves while it has queued rows not yet
// checkpointed; the cache itself is removed, as an interrupted removal leaves it.
Bytes stale_log(const std::filesystem::path& path, const Bytes& bytes) {
    EXPECT_TRUE(seeding::seed(path, bytes, std::nullopt).has_value());
    Bytes log;
    {
        auto connection = checked(path);
        EXPECT_TRUE(connection.has_value()) << connection.error();
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded above and the function leaves here before it dereferences the connection.
        if (!connection) return log;
        EXPECT_TRUE(connection
                        ->execute("INSERT INTO batches(id) VALUES (7);"
                                  "INSERT INTO edits(batch, author, edit) VALUES (7, 'a', '{}');")
                        .has_value());
        // The log has to be copied while the connection is open. When the last connection closes,
        // SQLite normally checkpoints the log into the main file and deletes it.
        log = contents(with_suffix(path, "-wal"));
        EXPECT_FALSE(log.empty());
    }
    std::filesystem::remove(path);
    // Closing has usually removed the log already. Removing a file that is not there just returns
    // false, so both outcomes are fine.
    std::filesystem::remove(with_suffix(path, "-wal"));
    return log;
}

// What a writer killed in the middle of a transaction leaves: a hot rollback journal holding
// another database's pages, which SQLite rolls back into whatever file it next opens under that
// name.
Bytes hot_journal(const std::filesystem::path& folder) {
    const auto path = folder / "killed.sqlite";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const auto run = [&](const char* sql) {
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    };
    // DELETE mode makes SQLite use a rollback journal instead of a log. The 400 rows of 1000
    // random bytes come to about 400 kB, far more than the ten cached pages allowed for the update
    // that follows.
    run("PRAGMA journal_mode=DELETE; CREATE TABLE t(x BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
        "INSERT INTO t SELECT randomblob(1000) FROM n;");
    // A change larger than the page cache spills into the file, which syncs the journal first.
    run("PRAGMA cache_size=10; BEGIN; UPDATE t SET x=randomblob(1000);");
    // Copied before the ROLLBACK, which plays the journal back and deletes it.
    Bytes journal = contents(with_suffix(path, "-journal"));
    run("ROLLBACK");
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    std::filesystem::remove(path);
    // Shows that the journal really holds saved pages, since one with nothing to roll back would
    // prove nothing in the tests that plant it.
    EXPECT_GT(journal.size(), 4096U);
    return journal;
}

TEST(Seed, ALogLeftByAnInterruptedRemovalIsSetAside) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    const auto path = folder / "s.sqlite";
    const Bytes bytes = real("no-file-data.one");
    // A cache with queued rows whose log has not been checkpointed yet, removed only as far as
    // its main file.
    const Bytes log = stale_log(path, bytes);
    write(folder / "s.sqlite-wal", log);

    ASSERT_TRUE(seeding::seed(path, bytes, std::nullopt).has_value());
    const auto kept = names(folder.path());
    // Exactly two names: the new cache and the old log under its set-aside name. The cache's name
    // is a prefix of the other, so it comes first in the sorted set.
    ASSERT_EQ(kept.size(), 2U);
    const auto aside = *std::next(kept.begin());
    EXPECT_EQ(*kept.begin(), "s.sqlite");
    EXPECT_EQ(aside.rfind("s.sqlite-wal.set-aside-", 0), 0U) << aside;
    // The old log is renamed aside with its contents unchanged, so the queued rows in it are not
    // destroyed.
    EXPECT_EQ(contents(folder / aside), log);
    auto connection = checked(path);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    // Left under its old name, the log would be read by SQLite as part of the new cache, and batch
    // 7 with its edit would appear here.
    EXPECT_EQ(integer(*connection, "SELECT count(*) FROM edits"), 0);
    EXPECT_EQ(integer(*connection, "SELECT count(*) FROM batches"), 0);
    EXPECT_EQ(images::base(*connection).value_or(Bytes{}), bytes);
}

TEST(Seed, ALogAndAJournalLeftBehindAreBothSetAside) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes bytes = real("no-file-data.one");
    // The journal is made in a folder of its own, so that neither its database nor the control
    // cache shows up in the listing of the folder under test.
    ScratchFolder scratch;
    const Bytes journal = hot_journal(scratch.path());
    {
        // The journal has teeth: beside a sound cache SQLite would roll it back over that cache
        // as it opens; opening sets it aside first, and the cache stays as it was.
        const auto control = scratch / "control.sqlite";
        ASSERT_TRUE(seeding::seed(control, bytes, std::nullopt).has_value());
        const Bytes before = contents(control);
        write(with_suffix(control, "-journal"), journal);
        {
            // The connection closes at the end of this block, so the bytes compared below are
            // those left after a complete open and close.
            auto opened = checked(control);
            ASSERT_TRUE(opened.has_value()) << opened.error();
        }
        EXPECT_EQ(contents(control), before);
        EXPECT_FALSE(std::filesystem::exists(with_suffix(control, "-journal")));
    }

    ScratchFolder folder;
    const auto path = folder / "s.sqlite";
    const Bytes log = stale_log(path, bytes);
    write(with_suffix(path, "-wal"), log);
    write(with_suffix(path, "-journal"), journal);

    ASSERT_TRUE(seeding::seed(path, bytes, std::nullopt).has_value());
    // Maps the name a side file had when planted to the bytes it must still hold under its new
    // name.
    const std::map<std::string, const Bytes*> planted = {{"s.sqlite-journal", &journal},
                                                         {"s.sqlite-wal", &log}};
    std::set<std::string> left;
    std::set<std::string> aside;
    for (const auto& name : names(folder.path())) {
        // Splits a name at the mark: "s.sqlite-wal.set-aside-" plus any ending yields
        // "s.sqlite-wal". Names without the mark are collected in left, which must end up holding
        // the cache alone.
        const auto mark = name.find(".set-aside-");
        if (mark == std::string::npos) {
            left.insert(name);
            continue;
        }
        const auto was = name.substr(0, mark);
        aside.insert(was);
        if (planted.contains(was)) {
            EXPECT_TRUE(contents(folder / name) == *planted.at(was)) << name;
        }
    }
    EXPECT_EQ(left, std::set<std::string>{"s.sqlite"});
    EXPECT_EQ(aside, (std::set<std::string>{"s.sqlite-journal", "s.sqlite-wal"}));
    // Taken before opening and compared again at the end, to show that opening a newly seeded
    // cache changes nothing in its main file.
    const Bytes seeded = contents(path);
    auto connection = checked(path);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    EXPECT_EQ(integer(*connection, "SELECT count(*) FROM edits"), 0);
    EXPECT_EQ(images::base(*connection).value_or(Bytes{}), bytes);
    EXPECT_EQ(contents(path), seeded);
}

TEST(Seed, ANearlyFullDiskFailsInsteadOfMovingAMalformedFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    const auto path = folder / "s.sqlite";
    {
        // The log takes every page; the new main file may hold its first page and nothing more.
        testing::FaultyVfs disk;
        // The limit applies to the name the next seeding will build under. BUILDS must be read
        // before seed is called, since seeding advances it.
        disk.only(seeding::seeding_name(path, seeding::BUILDS.load()));
        disk.limit_growth(testing::Target::Main, 4096);
        auto seeded = seeding::seed(path, real("file-data.one"), std::nullopt);
        ASSERT_FALSE(seeded.has_value());
        // Confirms that the limit was really hit, so the error below is not the result of some
        // unrelated refusal.
        EXPECT_GT(disk.failures(), 0);
        // The shortage may surface as SQLite's own error or as seeding's finding that the file was
        // not written; either is accepted.
        EXPECT_TRUE(seeded.error().kind() == Error::Kind::Database ||
                    seeded.error().is(Sentence::SeedNotWritten))
            << seeded.error();
    }
    EXPECT_TRUE(names(folder.path()).empty());
    // With room again the same seeding succeeds.
    ASSERT_TRUE(seeding::seed(path, real("file-data.one"), std::nullopt).has_value());
    EXPECT_TRUE(checked(path).has_value());
}

// A cache opened by `checked` after `prepare` made it; `refusal` empty for success.
struct Check {
    const char* name;
    // Receives a path at which nothing exists yet and must leave a file there.
    std::function<void(const std::filesystem::path&)> prepare;
    std::string refusal;
};

TEST(Open, ChecksRunInOrderAndRefuseWithoutWriting) {
    const std::vector<Check> cases = {
        {"a recovery archive",
         [](const auto& path) {
             // Starts from a current cache and changes just the application id, so the refusal can
             // come from nothing else.
             testing::make_cache(path);
             testing::run_raw(path, "PRAGMA application_id=1330529618;");
         },
         "Not a notebook cache"},
        {"a database of another program", [](const auto& path) { testing::make_database(path); },
         "Not a notebook cache"},
        {"schema 13",
         [](const auto& path) {
             testing::make_cache(path);
             testing::run_raw(path, "PRAGMA user_version=13;");
         },
         "Cache schema version 13 is not the supported version 16"},
        {"schema 17",
         [](const auto& path) {
             testing::make_cache(path);
             testing::run_raw(path, "PRAGMA user_version=17;");
         },
         "Cache schema version 17 is not the supported version 16"},
        {"schema 15 whose upgrade fails",
         [](const auto& path) {
             // The edit names batch 7 while the only batch is 1, so the upgrade finds an edit with
             // no batch and must give up.
             testing::make_version_15(path,
                                      "INSERT INTO batches(id) VALUES (1);"
                                      "INSERT INTO edits(batch, author, edit) VALUES (7, 'a', '{}');");
         },
         "The schema-15 cache holds edits without their batch"},
        {"damaged pages",
         [](const auto& path) {
             testing::make_cache(path);
             // 2000 rows of 80 hex characters, stored in both the table and its index, make the
             // file end in filler pages instead of the cache's own tables.
             testing::run_raw(path,
                              "CREATE TABLE filler(x INTEGER PRIMARY KEY, y TEXT);"
                              "CREATE INDEX filler_y ON filler(y);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                              "WHERE i<2000) INSERT INTO filler SELECT i, hex(randomblob(40)) FROM n;");
             // The last page (an index or table leaf) overwritten with noise.
             auto bytes = contents(path);
             // Skips the first 8 bytes of the last 4096, the size of a leaf page's header, so the
             // noise lands in the page's contents and not in the header.
             for (std::size_t i = bytes.size() - 4096 + 8; i < bytes.size(); ++i) {
                 bytes[i] = static_cast<std::uint8_t>(i * 37);
             }
             write(path, bytes);
         },
         "Cache integrity check failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "c.sqlite";
        c.prepare(path);
        const Bytes before = contents(path);
        auto opened = checked(path);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().to_string(), c.refusal);
        // Switching to write-ahead logging rewrites the file header, so identical bytes also show
        // that the refusal came before the switch. For schema 15 they show that the failed upgrade
        // left nothing behind.
        EXPECT_EQ(contents(path), before);
        EXPECT_FALSE(std::filesystem::exists(folder / "c.sqlite-wal"));
    }
}

TEST(Open, Version15IsUpgradedBeforeWriteAheadLogging) {
    ScratchFolder folder;
    const auto path = folder / "c.sqlite";
    testing::make_version_15(path, "INSERT INTO batches(id) VALUES (3);");
    {
        // `closed` looks without converting.
        auto looked = closed(path);
        // closed refuses an older schema instead of upgrading it, so the file is still version 15
        // when checked opens it next.
        ASSERT_FALSE(looked.has_value());
        EXPECT_TRUE(looked.error().is(Sentence::NotCurrentCache)) << looked.error();
    }
    {
        auto opened = checked(path);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(integer(*opened, "PRAGMA user_version"), 16);
        EXPECT_EQ(journal(*opened), "wal");
    }
    auto again = checked(path);
    ASSERT_TRUE(again.has_value()) << again.error();
    // The second open meets a file that is already version 16, and the batch inserted under
    // version 15 is still there.
    EXPECT_EQ(integer(*again, "SELECT count(*) FROM batches"), 1);
}

TEST(Open, PeekWithoutABaseImage) {
    ScratchFolder folder;
    const auto path = folder / "c.sqlite";
    // A cache made this way has the current schema but no section stored in it: closed accepts it,
    // and the refusal comes from peek.
    testing::make_cache(path);
    auto connection = closed(path);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto peeked = peek(*connection);
    ASSERT_FALSE(peeked.has_value());
    EXPECT_EQ(peeked.error().to_string(), "The cache has no base image");
}

TEST(Open, AReopeningSectionHoldsOffEveryOpener) {
    ScratchFolder folder;
    const auto path = folder / "c.sqlite";
    testing::make_cache(path);
    // The guard must outlive the loop; both opens happen while it is held, and both must report
    // busy, not a missing or damaged file.
    auto guard = Owned::take(path);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    for (const auto& opened : {checked(path), closed(path)}) {
        ASSERT_FALSE(opened.has_value());
        EXPECT_TRUE(opened.error().is_busy()) << opened.error();
    }
}

// The cache folder removed while a section opens (a cleaner, the user clearing the cache): said in
// our words, the system's "No such file or directory" kept as the cause.
TEST(Seed, ACacheFolderRemovedWhileOpeningIsSaidInOurWords) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    // The "removed" folder is never created, which puts seeding in the same position as a folder
    // deleted just beforehand.
    const auto cache = folder / "removed" / "s.sqlite";
    const auto seeded = seeding::seed(cache, real("no-file-data.one"), std::nullopt);
    ASSERT_FALSE(seeded.has_value());
    EXPECT_EQ(seeded.error().to_string(),
              "The cache folder was removed while the section opened; open it again");
    const auto cause = seeded.error().source();
    ASSERT_TRUE(cause.has_value());
    const auto* io = std::get_if<IoError>(&*cause);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->code, ENOENT);
    // Seeding must not bring the folder back by creating it.
    EXPECT_FALSE(std::filesystem::exists(folder / "removed"));
}

}  // namespace
}  // namespace notebook

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "base/tests/support/processes.hpp"
#include "notebook/sqlite/sqlite.hpp"

namespace notebook::sqlite {
namespace {

// `execute` keeps single statements prepared and `query_*` reuse theirs: each run must still do
// what the text says, as a fresh statement would.
class Kept : public ::testing::Test {
  protected:
    Kept() : db_(Connection::open_or_create(folder_ / "kept.sqlite").value()) {}

    void run(std::string_view sql) { ASSERT_TRUE(db_.execute(sql).has_value()) << sql; }
    std::int64_t integer(std::string_view sql) { return db_.query_integer(sql).value_or(-1); }

    base::testing::ScratchFolder folder_;
    Connection db_;
};

TEST_F(Kept, StatementsRunAgainAsWritten) {
    run("PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER PRIMARY KEY, y TEXT)");

    // A kept insert binds nothing and leaves no step state behind: each run adds its row.
    for (int n = 0; n < 3; ++n) run("INSERT INTO t(y) VALUES ('a')");
    EXPECT_EQ(integer("SELECT count(*) FROM t"), 3);

    // Several statements in one text all run, every time.
    for (int n = 0; n < 2; ++n) run("INSERT INTO t(y) VALUES ('b'); INSERT INTO t(y) VALUES ('c')");
    EXPECT_EQ(integer("SELECT count(*) FROM t"), 7);

    // Transaction bounds kept prepared still open and end transactions.
    for (int n = 0; n < 2; ++n) {
        run("BEGIN IMMEDIATE");
        EXPECT_FALSE(db_.autocommit());
        run("DELETE FROM t");
        EXPECT_EQ(integer("SELECT count(*) FROM t"), 0);
        run("ROLLBACK");
        EXPECT_TRUE(db_.autocommit());
        EXPECT_EQ(integer("SELECT count(*) FROM t"), 7);
    }

    // A pragma acts while it is prepared: run again, it must act again.
    for (const auto& [sql, level] :
         {std::pair{"PRAGMA synchronous=NORMAL", 1}, std::pair{"PRAGMA synchronous=FULL", 2},
          std::pair{"PRAGMA synchronous=NORMAL", 1}, std::pair{"PRAGMA synchronous=FULL", 2}}) {
        run(sql);
        EXPECT_EQ(integer("PRAGMA synchronous"), level) << sql;
    }

    // The table changes shape under the kept statements: they read and write the new one.
    run("DROP TABLE t; CREATE TABLE t(x INTEGER PRIMARY KEY, z INTEGER, y TEXT)");
    run("INSERT INTO t(y) VALUES ('a')");
    EXPECT_EQ(integer("SELECT count(*) FROM t"), 1);
}

TEST_F(Kept, AFailedRunLeavesTheStatementUsable) {
    run("CREATE TABLE u(x INTEGER PRIMARY KEY)");
    run("INSERT INTO u VALUES (1)");
    auto clash = db_.execute("INSERT INTO u VALUES (1)");
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().code, SQLITE_CONSTRAINT_PRIMARYKEY) << clash.error();
    EXPECT_TRUE(db_.autocommit());
    run("DELETE FROM u");
    run("INSERT INTO u VALUES (1)");
    EXPECT_EQ(integer("SELECT count(*) FROM u"), 1);

    // A text that does not prepare keeps SQLite's words, and runs once it can.
    auto missing = db_.execute("INSERT INTO v VALUES (1)");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "no such table: v");
    run("CREATE TABLE v(x INTEGER)");
    run("INSERT INTO v VALUES (1)");
    EXPECT_EQ(integer("SELECT count(*) FROM v"), 1);

    // The kept statements are no reason for the connection to stay open.
    EXPECT_TRUE(db_.close().has_value());
}

std::uintmax_t size_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Zeros after the log: commits go into them without growing the file, and a copy of the file and
// its log as a crash leaves them (nothing copied back into the file) still holds every commit.
TEST(Log, ZerosAfterTheLogChangeNothingItHolds) {
    base::testing::ScratchFolder folder;
    const auto path = folder.path() / "log.sqlite";
    const auto log = folder.path() / "log.sqlite-wal";
    auto db = Connection::open_or_create(path).value();
    ASSERT_TRUE(db.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                           "CREATE TABLE t(x INTEGER PRIMARY KEY, y TEXT)")
                    .has_value());
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(db.execute("INSERT INTO t(y) VALUES ('a')").has_value());
    const auto written = size_of(log);
    ASSERT_GT(written, 0U);

    constexpr std::int64_t LONG = 1 << 20;
    ASSERT_TRUE(db.extend_log(LONG).has_value());
    EXPECT_EQ(size_of(log), static_cast<std::uintmax_t>(LONG));
    // Never shorter, and long enough already is left alone.
    ASSERT_TRUE(db.extend_log(4096).has_value());
    EXPECT_EQ(size_of(log), static_cast<std::uintmax_t>(LONG));

    for (int n = 0; n < 3; ++n) ASSERT_TRUE(db.execute("INSERT INTO t(y) VALUES ('b')").has_value());
    EXPECT_EQ(size_of(log), static_cast<std::uintmax_t>(LONG)) << "a commit grew the log";

    const auto copy = folder.path() / "copy.sqlite";
    std::filesystem::copy_file(path, copy);
    std::filesystem::copy_file(log, folder.path() / "copy.sqlite-wal");
    auto reopened = Connection::open_existing(copy).value();
    EXPECT_EQ(reopened.query_integer("SELECT count(*) FROM t").value_or(-1), 6);
    EXPECT_EQ(reopened.query_text("PRAGMA integrity_check").value_or(std::nullopt),
              std::optional<std::string>("ok"));
}

// A database without a write-ahead log gets none.
TEST(Log, ARollbackJournalDatabaseGetsNoLog) {
    base::testing::ScratchFolder folder;
    const auto path = folder.path() / "plain.sqlite";
    auto db = Connection::open_or_create(path).value();
    ASSERT_TRUE(db.execute("CREATE TABLE t(x INTEGER PRIMARY KEY)").has_value());
    ASSERT_TRUE(db.extend_log(1 << 20).has_value());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "plain.sqlite-wal"));
    EXPECT_EQ(size_of(folder.path() / "plain.sqlite-journal"), 0U);
}

}  // namespace
}  // namespace notebook::sqlite

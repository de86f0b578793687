#include <gtest/gtest.h>

#include <sqlite3.h>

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

    ::base::testing::ScratchFolder folder_;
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

}  // namespace
}  // namespace notebook::sqlite

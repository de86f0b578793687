#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/tests/support/caches.hpp"

namespace notebook::schema {
namespace {

using base::testing::ScratchFolder;

// A failed query is recorded with its SQL and message and yields -1, a value no caller here
// expects, so the comparison at the call site fails too while the test goes on.
std::int64_t integer(Connection& connection, const std::string& sql) {
    auto value = connection.query_integer(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << value.error().message;
    return value.value_or(-1);
}

TEST(Schema, ANewCacheHoldsTheEightEmptyStrictTables) {
    ScratchFolder folder;
    auto connection = testing::open_cache(folder / "cache.sqlite");
    // SQLite keeps tables of its own, such as sqlite_sequence for AUTOINCREMENT ids; the name
    // filter leaves them out of the comparison with TABLES.
    auto tables = connection.prepare(
        "SELECT name, strict FROM pragma_table_list WHERE schema='main' AND type='table' "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    ASSERT_TRUE(tables.has_value());
    std::set<std::string> names;
    while (*tables->step()) {
        names.insert(tables->text(0)->value_or(""));
        EXPECT_EQ(*tables->integer(1), 1) << "not STRICT: " << tables->text(0)->value_or("");
    }
    // Comparing whole sets catches a missing table as well as an extra one.
    EXPECT_EQ(names, std::set<std::string>(std::begin(TABLES), std::end(TABLES)));
    for (const auto& table : TABLES) {
        EXPECT_EQ(integer(connection, "SELECT count(*) FROM " + std::string(table)), 0) << table;
    }
    EXPECT_EQ(integer(connection, "PRAGMA application_id"), APPLICATION_ID);
    EXPECT_EQ(integer(connection, "PRAGMA user_version"), VERSION);
}

TEST(Schema, TablesRefuseRowsThatBreakTheirChecks) {
    ScratchFolder folder;
    auto connection = testing::open_cache(folder / "cache.sqlite");
    // Batch 1 is the parent row for the edits cases below: an edit naming batch 1 is accepted, one
    // naming batch 99 is refused.
    ASSERT_TRUE(connection.execute("INSERT INTO batches(id) VALUES (1)").has_value());
    const struct {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"INSERT INTO batches(attempted) VALUES (1)", false},
        {"INSERT INTO batches(sealed) VALUES ('null')", false},
        {"INSERT INTO batches(sealed, revisions, attempted) VALUES ('null', '{}', 1)", true},
        {"INSERT INTO batches(attempted) VALUES (2)", false},
        {"INSERT INTO batches(id) VALUES (0)", false},
        {"INSERT INTO payloads VALUES (zeroblob(31), x'00')", false},
        {"INSERT INTO payloads VALUES (zeroblob(32), x'00')", true},
        {"INSERT INTO base VALUES (-1, x'00')", false},
        {"INSERT INTO base VALUES (0, 'text')", false},
        {"INSERT INTO edits(batch, author, edit) VALUES (99, 'a', '{}')", false},
        {"INSERT INTO edits(batch, author, edit) VALUES (1, 'a', '{}')", true},
        {"INSERT INTO receipts VALUES (0, 'r')", false},
        {"INSERT INTO assets VALUES ('a', x'00', zeroblob(31))", false},
    };
    // The cases share one connection and run in order, so accepted rows stay for later cases. Only
    // acceptance is compared, not which constraint refused; near pairs show the limit instead,
    // such as a 31-byte payload key refused and a 32-byte one accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(connection.execute(c.sql).has_value(), c.accepted) << c.sql;
    }
}

// One version 15 cache to upgrade: `rows` is the SQL that fills it, and `refusal` decides which
// half of the test runs. Refused cases leave next_batch at 0, which is not read.
struct Upgrade {
    const char* name;
    std::string rows;
    // The error's text, or empty for a successful upgrade.
    std::string refusal;
    // The id the next batch gets after a successful upgrade.
    std::int64_t next_batch;
};

// Batch ids must not be reused after the upgrade, so the stored sequence has to survive along with
// the rows. With sequence 40 and highest batch 12 the next id is 41; a sequence rebuilt from the
// rows alone would give 13.
TEST(Upgrade, FromVersion15) {
    const std::vector<Upgrade> cases = {
        {"empty without a sequence row", "", "", 1},
        {"sequence 40 above the highest batch 12",
         "INSERT INTO batches(id) VALUES (12); INSERT INTO edits(batch, author, edit) VALUES (12, "
         "'a', '{}');"
         "UPDATE sqlite_sequence SET seq=40 WHERE name='batches';",
         "", 41},
        {"sealed batches keep their texts",
         "INSERT INTO batches(id, sealed, revisions, attempted) VALUES (3, 'null', '{}', 1);", "",
         4},
        {"an edit without its batch",
         "INSERT INTO batches(id) VALUES (1); INSERT INTO edits(batch, author, edit) VALUES (7, "
         "'a', '{}');",
         "The schema-15 cache holds edits without their batch", 0},
        {"an attempted batch without sealed text",
         "INSERT INTO batches(id, attempted) VALUES (1, 1);",
         "CHECK constraint failed: attempted=0 OR sealed IS NOT NULL", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "cache.sqlite";
        testing::make_version_15(path, c.rows);
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value()) << connection.error().to_string();
        const auto before_edits = integer(*connection, "SELECT count(*) FROM edits");
        auto upgraded = upgrade(*connection);
        // Checked before the outcome is looked at: whether it succeeds or refuses, upgrade must
        // leave foreign keys enforced and no transaction open on the connection.
        EXPECT_EQ(integer(*connection, "PRAGMA foreign_keys"), 1);
        EXPECT_TRUE(connection->autocommit());
        if (!c.refusal.empty()) {
            ASSERT_FALSE(upgraded.has_value());
            EXPECT_EQ(upgraded.error().to_string(), c.refusal);
            EXPECT_EQ(integer(*connection, "PRAGMA user_version"), 15);
            // Rolled back: still the old table without the checks.
            EXPECT_EQ(integer(*connection,
                              "SELECT instr(sql, 'CHECK') FROM sqlite_schema WHERE "
                              "name='batches'"),
                      0);
            continue;
        }
        ASSERT_TRUE(upgraded.has_value()) << upgraded.error().to_string();
        EXPECT_EQ(integer(*connection, "PRAGMA user_version"), 16);
        EXPECT_EQ(integer(*connection, "SELECT count(*) FROM edits"), before_edits);
        EXPECT_EQ(integer(*connection, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
        // DEFAULT VALUES names no id, which leaves the choice to SQLite and makes the carried-over
        // sequence visible.
        ASSERT_TRUE(connection->execute("INSERT INTO batches DEFAULT VALUES").has_value());
        EXPECT_EQ(connection->last_insert_rowid(), c.next_batch);
        // The new table has the checks of 16.
        EXPECT_FALSE(connection->execute("INSERT INTO batches(attempted) VALUES (1)").has_value());
    }
}

// Guards the cascade from batches to edits across the upgrade: deleting batch 1 must take edits a
// and b with it and leave batch 2's edit c.
TEST(Upgrade, DeletingABatchStillDeletesItsEdits) {
    ScratchFolder folder;
    const auto path = folder / "cache.sqlite";
    testing::make_version_15(path,
                    "INSERT INTO batches(id) VALUES (1), (2);"
                    "INSERT INTO edits(batch, author, edit) VALUES (1, 'a', '{}'), (1, 'b', '{}'), "
                    "(2, 'c', '{}');");
    auto connection = connect(path);
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(upgrade(*connection).has_value());
    ASSERT_TRUE(connection->execute("DELETE FROM batches WHERE id=1").has_value());
    // group_concat joins the remaining authors into one text, so a surviving edit of batch 1 would
    // show up beside c.
    auto left = connection->query_text("SELECT group_concat(author) FROM edits");
    EXPECT_EQ(*left, "c");
}

}  // namespace
}  // namespace notebook::schema

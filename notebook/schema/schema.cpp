/*
 * Lays out the SQLite tables of a notebook database and brings an older database to version 16 by
 * rebuilding its batches table. Creation runs two batches of statements in order. The upgrade
 * turns foreign keys off, does its work inside one exclusive transaction, rolls back if that is
 * still open after a failure, and turns the keys on again. Both paths take the columns of batches
 * from the same macro, so a new table and a rebuilt one carry the same checks.
 */
#include "notebook/schema/schema.hpp"

#include <optional>

namespace notebook::schema {

namespace {

// The columns and checks of `batches`, shared by the table and its rebuild in the upgrade.
#define QUILLMERE_BATCHES_COLUMNS                                      \
    "(id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(id>0), "              \
    "sealed TEXT, "                                                    \
    "revisions TEXT, "                                                 \
    "attempted INTEGER NOT NULL DEFAULT 0 CHECK(attempted IN (0,1)), " \
    "CHECK((sealed IS NULL) = (revisions IS NULL)), "                  \
    "CHECK(attempted=0 OR sealed IS NOT NULL)) STRICT"

[[nodiscard]] Error database(const sqlite::Error& error) {
    return Error::database(error);
}

}  // namespace

// In batches, sealed and revisions are both null or both set, and attempted can be 1 only once
// sealed is set. With foreign keys on, deleting a batch deletes its edits too.
const std::string_view FIRST_TABLES =
    "CREATE TABLE base (chunk INTEGER PRIMARY KEY CHECK(chunk>=0), bytes BLOB NOT NULL) STRICT;"
    "CREATE TABLE remote (chunk INTEGER PRIMARY KEY CHECK(chunk>=0), bytes BLOB NOT NULL) STRICT;"
    "CREATE TABLE batches " QUILLMERE_BATCHES_COLUMNS
    ";"
    "CREATE TABLE edits (id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(id>0), "
    "batch INTEGER NOT NULL REFERENCES batches(id) ON DELETE CASCADE, "
    "author TEXT NOT NULL, edit TEXT NOT NULL, payloads TEXT) STRICT;"
    "CREATE TABLE payloads (sha256 BLOB PRIMARY KEY CHECK(length(sha256)=32), "
    "bytes BLOB NOT NULL) STRICT;";

// Receipts and archived entries hold an edit id without a foreign key, so they outlast the edit
// they name.
const std::string_view LAST_TABLES =
    "CREATE TABLE receipts (edit_id INTEGER PRIMARY KEY CHECK(edit_id>0), "
    "revision TEXT NOT NULL) STRICT;"
    "CREATE TABLE archived (edit_id INTEGER PRIMARY KEY CHECK(edit_id>0), "
    "archive TEXT NOT NULL) STRICT;"
    "CREATE TABLE assets (name TEXT PRIMARY KEY NOT NULL, data BLOB NOT NULL, "
    "sha256 BLOB NOT NULL CHECK(length(sha256)=32)) STRICT;";

// Opens no transaction of its own: whether a failure in the second batch also undoes the first
// depends on the caller having one open.
Result<void> create(Connection& connection) {
    for (const auto batch : {FIRST_TABLES, LAST_TABLES}) {
        if (auto made = connection.execute(batch); !made) {
            return std::unexpected(database(made.error()));
        }
    }
    return {};
}

namespace {

// Steps 2 to 7 of the upgrade: the first failure, the transaction possibly still open.
[[nodiscard]] Result<void> upgrade_inside(Connection& connection) {
    if (auto begun = connection.execute("BEGIN EXCLUSIVE"); !begun) {
        return std::unexpected(database(begun.error()));
    }
    std::optional<std::int64_t> high_water;
    {
        // AUTOINCREMENT keeps the highest id ever given in sqlite_sequence, and dropping the table
        // loses that row. There is no row if nothing was ever inserted. The inner scope ends this
        // query before the rebuild, since a SELECT still open would make DROP TABLE fail.
        auto query = connection.prepare("SELECT seq FROM sqlite_sequence WHERE name='batches'");
        if (!query) return std::unexpected(database(query.error()));
        auto row = query->step();
        if (!row) return std::unexpected(database(row.error()));
        if (*row) {
            auto seq = query->integer(0);
            if (!seq) return std::unexpected(database(seq.error()));
            high_water = *seq;
        }
    }
    // The edits refer to batches by name, so they find the rebuilt table once it is renamed.
    if (auto rebuilt = connection.execute("CREATE TABLE upgraded " QUILLMERE_BATCHES_COLUMNS ";"
                                          "INSERT INTO upgraded(id, sealed, revisions, attempted) "
                                          "SELECT id, sealed, revisions, attempted FROM batches;"
                                          "DROP TABLE batches;"
                                          "ALTER TABLE upgraded RENAME TO batches;");
        !rebuilt) {
        return std::unexpected(database(rebuilt.error()));
    }
    if (high_water) {
        // The copy only counts surviving ids. If batches up to 9 were made and 3 is the highest
        // left, seq is 3 after the copy and max(3, 9) restores 9, so the next batch gets 10 and no
        // old id returns.
        auto update =
            connection.prepare("UPDATE sqlite_sequence SET seq=max(seq, ?1) WHERE name='batches'");
        if (!update) return std::unexpected(database(update.error()));
        if (auto bound = update->bind(1, *high_water); !bound) {
            return std::unexpected(database(bound.error()));
        }
        if (auto ran = update->run(); !ran) return std::unexpected(database(ran.error()));
    }
    // Enforcement is off during the rebuild, so broken references are looked for here, before the
    // commit.
    auto orphans =
        connection.query_integer("SELECT EXISTS(SELECT 1 FROM pragma_foreign_key_check)");
    if (!orphans) return std::unexpected(database(orphans.error()));
    if (*orphans != 0) return std::unexpected(Error::io(Sentence::EditsWithoutBatch));
    // The version number is part of the transaction, so it changes only together with the rebuilt
    // table.
    if (auto set = connection.execute("PRAGMA user_version=16; COMMIT"); !set) {
        return std::unexpected(database(set.error()));
    }
    return {};
}

}  // namespace

Result<void> upgrade(Connection& connection) {
    // Outside the transaction, where the setting takes effect: dropping the old batches must not
    // cascade into the edits.
    if (auto off = connection.execute("PRAGMA foreign_keys=OFF"); !off) {
        return std::unexpected(database(off.error()));
    }
    Result<void> result = upgrade_inside(connection);
    // Autocommit is on when no transaction is open, as after a failed BEGIN, and then there is
    // nothing to roll back.
    if (!result && !connection.autocommit()) {
        // The failure that stopped the upgrade is the one reported; SQLite also rolls back what a
        // failed ROLLBACK leaves open when the connection closes.
        static_cast<void>(connection.execute("ROLLBACK"));
    }
    // Must follow the end of the transaction, inside which SQLite ignores this setting. It runs
    // after success and failure alike.
    if (auto on = connection.execute("PRAGMA foreign_keys=ON"); !on) {
        return std::unexpected(database(on.error()));
    }
    return result;
}

}  // namespace notebook::schema

#undef QUILLMERE_BATCHES_COLUMNS

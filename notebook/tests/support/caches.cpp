/*
 * Builds small SQLite files for tests through connections that are closed before anyone else opens
 * the file. Hand-written SQL goes through one helper, while the current cache gets its tables from
 * the schema code and can then be opened through connect. A failed step prints its message and
 * aborts the whole test program, so callers have no result to check.
 */
#include "notebook/tests/support/caches.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "notebook/schema/schema.hpp"

namespace notebook::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "test cache set-up failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace

void run_raw(const std::filesystem::path& path, std::string_view sql) {
    auto connection = sqlite::Connection::open_or_create(path);
    if (!connection) fail(connection.error().message);
    if (auto ran = connection->execute(sql); !ran) fail(ran.error().message);
    // Closing by hand lets an error from the close reach fail.
    if (auto closed = connection->close(); !closed) fail(closed.error().message);
}

void make_database(const std::filesystem::path& path) {
    // Setting user_version writes the header page even when the value is 0; without a write SQLite
    // leaves a file of zero bytes.
    run_raw(path, "PRAGMA journal_mode=DELETE; PRAGMA user_version=0;");
}

void make_cache(const std::filesystem::path& path) {
    auto connection = sqlite::Connection::open_or_create(path);
    if (!connection) fail(connection.error().message);
    // Tables, application id and version share one transaction, so a single commit takes the file
    // from empty to complete.
    if (auto begun = connection->execute("BEGIN"); !begun) fail(begun.error().message);
    if (auto made = schema::create(*connection); !made) fail(made.error().to_string());
    if (auto set = connection->execute("PRAGMA application_id=1330529615; PRAGMA user_version=16;"
                                       "COMMIT");
        !set) {
        fail(set.error().message);
    }
    if (auto closed = connection->close(); !closed) fail(closed.error().message);
}

void make_version_15(const std::filesystem::path& path, const std::string& rows) {
    run_raw(
        path,
        "CREATE TABLE base (chunk INTEGER PRIMARY KEY CHECK(chunk>=0), bytes BLOB NOT NULL) STRICT;"
        "CREATE TABLE remote (chunk INTEGER PRIMARY KEY CHECK(chunk>=0), bytes BLOB NOT NULL) "
        "STRICT;"
        "CREATE TABLE batches (id INTEGER PRIMARY KEY AUTOINCREMENT, sealed TEXT, revisions TEXT, "
        "attempted INTEGER NOT NULL DEFAULT 0) STRICT;"
        "CREATE TABLE edits (id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(id>0), "
        "batch INTEGER NOT NULL REFERENCES batches(id) ON DELETE CASCADE, author TEXT NOT NULL, "
        "edit TEXT NOT NULL, payloads TEXT) STRICT;"
        "CREATE TABLE payloads (sha256 BLOB PRIMARY KEY CHECK(length(sha256)=32), bytes BLOB NOT "
        "NULL) STRICT;" +
            std::string(schema::LAST_TABLES) + "PRAGMA application_id=1330529615; PRAGMA user_version=15;" +
            rows);
}

Connection open_cache(const std::filesystem::path& path) {
    make_cache(path);
    auto connection = connect(path);
    if (!connection) fail(connection.error().to_string());
    if (auto wal = write_ahead(*connection); !wal) fail(wal.error().to_string());
    return std::move(*connection);
}

}  // namespace notebook::testing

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
    if (auto closed = connection->close(); !closed) fail(closed.error().message);
}

void make_database(const std::filesystem::path& path) {
    run_raw(path, "PRAGMA journal_mode=DELETE; PRAGMA user_version=0;");
}

void make_cache(const std::filesystem::path& path) {
    auto connection = sqlite::Connection::open_or_create(path);
    if (!connection) fail(connection.error().message);
    if (auto begun = connection->execute("BEGIN"); !begun) fail(begun.error().message);
    if (auto made = schema::create(*connection); !made) fail(made.error().to_string());
    if (auto set = connection->execute("PRAGMA application_id=1330529615; PRAGMA user_version=16;"
                                       "COMMIT");
        !set) {
        fail(set.error().message);
    }
    if (auto closed = connection->close(); !closed) fail(closed.error().message);
}

Connection open_cache(const std::filesystem::path& path) {
    make_cache(path);
    auto connection = connect(path);
    if (!connection) fail(connection.error().to_string());
    if (auto wal = write_ahead(*connection); !wal) fail(wal.error().to_string());
    return std::move(*connection);
}

}  // namespace notebook::testing

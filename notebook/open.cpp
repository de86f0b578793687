/*
 * Takes a cache file from its path to a connection fit for use, or to an error that says why not.
 * `checked` passes the file through a series of gates, brings an older schema up to date and ends
 * in write-ahead mode, while `closed` connects and asks `current` about id and version, converting
 * nothing. `peek` and the two cache sizers work on a connection the caller already holds. A
 * connection that fails a gate is a local of its function, so it is dropped with the error and the
 * caller never sees it half checked.
 */
#include "notebook/open.hpp"

#include <algorithm>
#include <string>

#include "base/result/try.hpp"
#include "notebook/images/images.hpp"
#include "notebook/schema/schema.hpp"

namespace notebook {

namespace {

[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

}  // namespace

Result<Connection> checked(const std::filesystem::path& path, const Conversion& fourteen) {
    auto connection = cache_connection(path);
    if (!connection) return std::unexpected(explained(std::move(connection.error()), path));
    auto application = connection->query_integer("PRAGMA application_id");
    if (!application) return database(application.error());
    if (*application != schema::APPLICATION_ID) {
        return std::unexpected(Error::io(Sentence::NotACache));
    }
    // Has to come before the quick check: with the everyday size, a large file's early pages would
    // be pushed out again while the check reads the later ones.
    if (auto widened = widen_cache(*connection); !widened) {
        return std::unexpected(std::move(widened.error()));
    }
    auto check = connection->query_text("PRAGMA quick_check");
    if (!check) return database(check.error());
    // SQLite answers "ok" for a sound file and describes the damage otherwise, so any other text
    // refuses the cache.
    if (*check != "ok") return std::unexpected(Error::io(Sentence::IntegrityFailed));
    auto version = connection->query_integer("PRAGMA user_version");
    if (!version) return database(version.error());
    if (*version == 15) {
        if (auto upgraded = schema::upgrade(*connection); !upgraded) {
            return std::unexpected(explained(std::move(upgraded.error()), path));
        }
    } else if (*version == 14 && fourteen) {
        if (auto converted = fourteen(*connection, path); !converted) {
            return std::unexpected(std::move(converted.error()));
        }
    } else if (*version != schema::VERSION) {
        // Version 14 ends up here too when no conversion was given, because an empty
        // `std::function` tests false and skips the branch above.
        return std::unexpected(Error::io(IoKind::InvalidData, "Cache schema version " +
                                                                  std::to_string(*version) +
                                                                  " is not the supported version " +
                                                                  std::to_string(schema::VERSION)));
    }
    if (auto wal = write_ahead(*connection); !wal) {
        return std::unexpected(explained(std::move(wal.error()), path));
    }
    return connection;
}

namespace {

// `kib` must not be negative: a second minus sign would start an SQL comment and cut off the
// number.
[[nodiscard]] Result<void> cache_size(Connection& connection, std::int64_t kib) {
    // A negative size is in KiB rather than pages.
    if (auto set = connection.execute("PRAGMA cache_size=-" + std::to_string(kib)); !set) {
        return database(set.error());
    }
    return {};
}

}  // namespace

Result<void> widen_cache(Connection& connection) {
    auto pages = connection.query_integer("PRAGMA page_count");
    if (!pages) return database(pages.error());
    auto page = connection.query_integer("PRAGMA page_size");
    if (!page) return database(page.error());
    // Both are far below 2^32 in any file SQLite opens: the product cannot overflow. SQLite counts
    // its own header of each page against the size, hence the quarter more.
    const std::int64_t kib =
        std::max<std::int64_t>(*pages, 0) * std::max<std::int64_t>(*page, 0) / 1024 * 5 / 4;
    // The added 1 makes up for the divisions rounding down. 10000 pages of 4096 bytes are 40000
    // KiB, with the quarter 50000, so 50001 is set; 100 such pages give 501, which is raised to
    // 2000.
    return cache_size(connection, std::clamp(kib + 1, EVERYDAY_CACHE_KIB, OPEN_CACHE_LIMIT_KIB));
}

Result<void> narrow_cache(Connection& connection) {
    return cache_size(connection, EVERYDAY_CACHE_KIB);
}

// Reads two header values and no table, so it says nothing about whether the content is sound;
// that takes the quick check in `checked`.
Result<void> current(Connection& connection) {
    auto application = connection.query_integer("PRAGMA application_id");
    if (!application) return database(application.error());
    auto version = connection.query_integer("PRAGMA user_version");
    if (!version) return database(version.error());
    if (*application != schema::APPLICATION_ID || *version != schema::VERSION) {
        return std::unexpected(Error::io(Sentence::NotCurrentCache));
    }
    return {};
}

Result<Connection> closed(const std::filesystem::path& path) {
    auto connection = cache_connection(path);
    if (!connection) return connection;
    RETURN_IF_ERROR(current(*connection));
    return connection;
}

Result<Peek> peek(Connection& connection) {
    ASSIGN_OR_RETURN(auto stamp, images::base_stamp(connection));
    auto count = connection.query_integer("SELECT count(*) FROM edits");
    if (!count) return database(count.error());
    if (*count < 0) return std::unexpected(Error::io(Sentence::NotCurrentCache));
    return Peek{std::move(stamp), static_cast<std::uint64_t>(*count)};
}

}  // namespace notebook

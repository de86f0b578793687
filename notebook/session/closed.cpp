/*
 * Opens a cache under its lock and reads what a caller compares with a section file. Lock and
 * connection travel together in one returned object, which the second step only borrows, so the
 * cache stays held between the two calls.
 */
#include "notebook/session/closed.hpp"

#include "notebook/base/base.hpp"
#include "notebook/schema/schema.hpp"

namespace notebook::session {

Result<ClosedCache> closed(const std::filesystem::path& path) {
    // Taken before connecting; locals die in reverse order, so a failed check below drops the
    // connection before the guard.
    auto guard = Owned::take(path);
    if (!guard) return std::unexpected(guard.error());
    auto connection = connect(path);
    if (!connection) return std::unexpected(connection.error());
    // The first read takes the database's exclusive lock: a section holding it makes this busy.
    auto application = connection->query_integer("PRAGMA application_id");
    if (!application) return std::unexpected(Error::database(application.error()));
    auto version = connection->query_integer("PRAGMA user_version");
    if (!version) return std::unexpected(Error::database(version.error()));
    if (*application != schema::APPLICATION_ID || *version != schema::VERSION) {
        return std::unexpected(Error::io(IoError{IoKind::InvalidData, 0, {}}));
    }
    // Member order keeps that same teardown: the connection goes first, then the guard.
    return ClosedCache{std::move(*guard), std::move(*connection)};
}

Result<Peeked> peek(ClosedCache& cache) {
    auto stamp = base::base_stamp(cache.connection);
    if (!stamp) return std::unexpected(stamp.error());
    auto edits = cache.connection.query_integer("SELECT count(*) FROM edits");
    if (!edits) return std::unexpected(Error::database(edits.error()));
    // A row count is never negative, so the cast to unsigned loses nothing.
    return Peeked{*stamp, static_cast<std::uint64_t>(*edits)};
}

}  // namespace notebook::session

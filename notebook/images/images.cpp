/*
 * Keeps a byte image as numbered chunk rows in one of two SQLite tables and puts it together
 * again. `write` drops the rows past the new end, then stores only the chunks that differ. `read`
 * walks the rows in order and refuses a sequence that `write` could not have left, while `stamp`
 * works out the length from the last row alone. `write` runs many statements, so a caller that
 * needs all or nothing must hold a transaction around it.
 */
#include "notebook/images/images.hpp"

#include "base/result/try.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace notebook::images {

namespace {

// The statements are fixed text with one of two table names where the pieces meet.
std::string statement(bool remote, std::string_view first, std::string_view second) {
    // SQL cannot bind a table name as a parameter, so it is pieced in here; chunk numbers and
    // bytes are bound instead.
    std::string sql(first);
    sql += remote ? "remote" : "base";
    sql += second;
    return sql;
}

[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

[[nodiscard]] std::unexpected<Error> damaged() {
    return std::unexpected(Error::io(Sentence::DamagedImage));
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> read(Connection& connection, bool remote) {
    // The order matters: the loop below compares each row's number with a running count.
    auto all = connection.cached(statement(remote, "SELECT chunk, bytes FROM ", " ORDER BY chunk"));
    if (!all) return database(all.error());
    std::vector<std::uint8_t> image;
    // Sized once from the stamp, within reason for a damaged one: a large image grown chunk by
    // chunk is copied over and over.
    constexpr std::uint64_t RESERVE_LIMIT = std::uint64_t{1} << 28;
    // The stamp is only a hint for the buffer size. If it fails or is too large, reading goes on
    // and the loop makes its own checks.
    if (auto sized = stamp(connection, remote);
        sized && *sized && (*sized)->length <= RESERVE_LIMIT) {
        image.reserve((*sized)->length);
    }
    std::int64_t index = 0;
    while (true) {
        auto row = (*all)->step();
        if (!row) return database(row.error());
        if (!*row) break;
        auto chunk = (*all)->integer(0);
        if (!chunk) return database(chunk.error());
        const auto bytes = (*all)->blob(1);
        // Numbers must run 0, 1, 2 without a gap, and a chunk may follow only full ones. After
        // chunks of 16384 and 100 bytes the size is 16484, which leaves 100 over, so a third row
        // is damage.
        const bool valid = (*all)->type(1) == sqlite::Type::Blob && *chunk == index &&
                           image.size() % CHUNK == 0 && !bytes.empty() && bytes.size() <= CHUNK;
        if (!valid) return damaged();
        image.insert(image.end(), bytes.begin(), bytes.end());
        ++index;
    }
    // No rows gives none, so an empty image that was written reads back as none.
    if (index == 0) return std::optional<std::vector<std::uint8_t>>{};
    return std::optional<std::vector<std::uint8_t>>(std::move(image));
}

Result<void> write(Connection& connection, bool remote, std::span<const std::uint8_t> image) {
    // Rounds up: 16385 bytes need 2 chunks, and 0 bytes need 0, which makes the delete below empty
    // the table and the loop do nothing.
    const std::size_t chunks = (image.size() + CHUNK - 1) / CHUNK;
    {
        // Without this, a shorter image would keep the old tail, which `read` would append or
        // refuse and `stamp` would count.
        auto surplus = connection.prepare(statement(remote, "DELETE FROM ", " WHERE chunk>=?1"));
        if (!surplus) return database(surplus.error());
        if (auto bound = surplus->bind(1, static_cast<std::int64_t>(chunks)); !bound) {
            return database(bound.error());
        }
        if (auto ran = surplus->run(); !ran) return database(ran.error());
    }
    const std::string read_one = statement(remote, "SELECT bytes FROM ", " WHERE chunk=?1");
    const std::string store_one =
        statement(remote, "INSERT INTO ",
                  "(chunk, bytes) VALUES (?1, ?2) ON CONFLICT(chunk) DO UPDATE SET "
                  "bytes=excluded.bytes");
    for (std::size_t k = 0; k < chunks; ++k) {
        // The last piece takes what remains: 20000 bytes give pieces of 16384 and 3616.
        const auto piece = image.subspan(k * CHUNK, std::min(CHUNK, image.size() - k * CHUNK));
        const auto number = static_cast<std::int64_t>(k);
        {
            auto stored = connection.cached(read_one);
            if (!stored) return database(stored.error());
            if (auto bound = (*stored)->bind(1, number); !bound) return database(bound.error());
            auto row = (*stored)->step();
            if (!row) return database(row.error());
            // A missing row or one that is not a blob falls through to the upsert, which adds or
            // replaces it.
            if (*row && (*stored)->type(0) == sqlite::Type::Blob) {
                const auto old = (*stored)->blob(0);
                // Sizes are compared first, so `memcmp` stays within both buffers.
                if (old.size() == piece.size() &&
                    std::memcmp(old.data(), piece.data(), piece.size()) == 0) {
                    continue;
                }
            }
        }
        auto upsert = connection.cached(store_one);
        if (!upsert) return database(upsert.error());
        if (auto bound = (*upsert)->bind(1, number); !bound) return database(bound.error());
        if (auto bound = (*upsert)->bind_blob(2, piece); !bound) return database(bound.error());
        if (auto ran = (*upsert)->run(); !ran) return database(ran.error());
    }
    return {};
}

// Leaves the base table alone; afterwards `read` and `stamp` find no remote image.
Result<void> clear(Connection& connection) {
    if (auto cleared = connection.execute("DELETE FROM remote"); !cleared) {
        return database(cleared.error());
    }
    return {};
}

// Takes the header and highest chunk number with one query and that chunk's length with another:
// last chunk 2 holding 100 bytes gives 2 * 16384 + 100 = 32868. The chunks between are checked
// only by `read`.
Result<std::optional<Stamp>> stamp(Connection& connection, bool remote) {
    const std::string table = remote ? "remote" : "base";
    // Every sync pass and acknowledgement asks: both queries stay prepared.
    auto head = connection.cached("SELECT substr(bytes, 1, 1024), (SELECT max(chunk) FROM " +
                                  table + ") FROM " + table + " WHERE chunk=0");
    if (!head) return database(head.error());
    auto row = (*head)->step();
    if (!row) return database(row.error());
    // Rows without a chunk 0 count as no image here, whereas `read` reports them as damaged.
    if (!*row) return std::optional<Stamp>{};
    const auto header = (*head)->blob(0);
    auto last = (*head)->integer(1);
    if (!last) return database(last.error());
    auto length_query =
        connection.cached(statement(remote, "SELECT length(bytes) FROM ", " WHERE chunk=?1"));
    if (!length_query) return database(length_query.error());
    if (auto bound = (*length_query)->bind(1, *last); !bound) return database(bound.error());
    auto length_row = (*length_query)->step();
    if (!length_row) return database(length_row.error());
    if (!*length_row) return damaged();
    auto length = (*length_query)->integer(0);
    if (!length) return database(length.error());
    constexpr std::int64_t LIMIT = std::int64_t{1} << 50;
    // An image too short to fill the header is damaged too, and the bound on `*last` must be
    // checked before the multiplication below.
    const bool valid = *length >= 1 && *length <= static_cast<std::int64_t>(CHUNK) &&
                       header.size() == onestore::commit::HeaderBytes{}.size() && *last >= 0 &&
                       *last < LIMIT;
    if (!valid) return damaged();
    Stamp result;
    std::copy(header.begin(), header.end(), result.header.begin());
    // Below 2^50 chunks of at most 2^14 bytes: the product fits 64 bits.
    result.length = static_cast<std::uint64_t>(*last) * CHUNK + static_cast<std::uint64_t>(*length);
    return std::optional<Stamp>(result);
}

// Turns a missing base image into an error, for callers that cannot go on without one.
Result<Stamp> base_stamp(Connection& connection) {
    ASSIGN_OR_RETURN(auto found, stamp(connection, false));
    if (!found) return std::unexpected(Error::io(Sentence::NoBaseImage));
    return *found;
}

Result<std::vector<std::uint8_t>> base(Connection& connection) {
    ASSIGN_OR_RETURN(auto found, read(connection, false));
    if (!found) return std::unexpected(Error::io(Sentence::NoBaseImage));
    return std::move(*found);
}

}  // namespace notebook::images

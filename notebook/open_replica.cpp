// Opening a section: its cache checked and converted, then its section thread started over it.
// Kept apart from the checks, which need no thread.

#include <utility>

#include "notebook/images/images.hpp"
#include "notebook/migrate/migrate.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"

namespace notebook {

Result<std::shared_ptr<Replica>> Replica::open_with(const std::filesystem::path& path,
                                                    std::optional<Key> key, Services services) {
    // The lambda borrows `services` by reference. That holds because `checked` runs it before
    // returning, and `services` is moved away only afterwards, in `start`. Passing a conversion at
    // all is what lets a version-14 cache through.
    auto connection = checked(path, [&](Connection& cache, const std::filesystem::path& named) {
        return migrate::migrate(cache, named, services);
    });
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto started = start(std::move(*connection), std::move(key), std::move(services));
    if (!started) return started;
    // The section thread has read its base image: the pages the check left cached are let go. A
    // slot that is not open already holds a fresh connection of everyday size, or none.
    if (auto lent = (*started)->lock()) {
        if (auto narrowed = narrow_cache(**lent); !narrowed) {
            return std::unexpected(std::move(narrowed.error()));
        }
    }
    return started;
}

// The lent connection is kept until the return, so all the figures are read through one borrowing.
// The first failing query ends the summary; no partly filled one is returned.
Result<RecoverySummary> Replica::recovery_summary() const {
    auto lent = lock();
    if (!lent) return std::unexpected(std::move(lent.error()));
    Connection& connection = **lent;
    const auto database = [](const sqlite::Error& error) {
        return std::unexpected(Error::database(error));
    };
    const auto invalid = [] { return std::unexpected(Error::io(IoKind::InvalidData, "")); };
    RecoverySummary summary;
    std::int64_t assets = 0;
    std::int64_t asset_bytes = 0;
    {
        // A sum over no rows is NULL in SQL, so `coalesce` turns it into 0 for a cache without
        // assets. The block ends the statement before the next one is prepared.
        auto statement =
            connection.prepare("SELECT count(*),coalesce(sum(length(data)),0) FROM assets");
        if (!statement) return database(statement.error());
        if (auto row = statement->step(); !row) return database(row.error());
        auto count = statement->integer(0);
        auto bytes = statement->integer(1);
        if (!count) return database(count.error());
        if (!bytes) return database(bytes.error());
        assets = *count;
        asset_bytes = *bytes;
    }
    {
        // Three subqueries under one outer SELECT give exactly one row even when the tables are
        // empty. The second counts edits, not batches: an attempted batch of three edits adds 3,
        // and an edit whose batch has no row is left out by the join.
        auto statement = connection.prepare(
            "SELECT (SELECT count(*) FROM edits), (SELECT count(*) FROM edits JOIN batches ON "
            "batches.id=edits.batch WHERE attempted=1), (SELECT count(*) FROM receipts)");
        if (!statement) return database(statement.error());
        if (auto row = statement->step(); !row) return database(row.error());
        std::int64_t counts[3] = {};
        for (int column = 0; column < 3; ++column) {
            auto value = statement->integer(column);
            if (!value) return database(value.error());
            // Refused before the casts below, where -1 would turn into the largest unsigned value.
            if (*value < 0) return invalid();
            counts[column] = *value;
        }
        summary.edits = static_cast<std::uint64_t>(counts[0]);
        summary.attempted = static_cast<std::uint64_t>(counts[1]);
        summary.receipts = static_cast<std::uint64_t>(counts[2]);
    }
    // The flag picks both the image to look up and the field to fill: false for base, true for
    // remote. An image without a stamp is reported as length 0.
    for (const bool remote : {false, true}) {
        auto stamp = images::stamp(connection, remote);
        if (!stamp) return std::unexpected(std::move(stamp.error()));
        (remote ? summary.remote : summary.base) = *stamp ? (*stamp)->length : 0;
    }
    if (assets < 0 || asset_bytes < 0) return invalid();
    summary.assets = static_cast<std::uint64_t>(assets);
    summary.asset_bytes = static_cast<std::uint64_t>(asset_bytes);
    return summary;
}

}  // namespace notebook

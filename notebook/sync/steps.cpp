/*
 * Carries out the small steps that a sync pass combines: reading and marking a batch in the cache,
 * testing a remote image against the batch's revisions, and confirming a batch. Functions that
 * take a Connection work on a cache the caller already holds; the report functions take a Replica
 * and borrow the cache for each lookup. For a confirmation, written_again picks the pieces to
 * write once more, the remote renews the version fields, and the header it gives back goes into
 * the transaction that is acknowledged.
 */
#include "notebook/sync/steps.hpp"

#include <algorithm>

namespace notebook::sync::steps {

namespace {

// The 40 bytes from 212 up to, but not including, 252 are the version fields that Remote::confirm
// rewrites. They are neither compared nor written again here.
constexpr std::size_t VERSION_AT = 212;
constexpr std::size_t VERSION_END = 252;

}  // namespace

// Stricter than sync::status, which takes a NULL column for an empty map: here the caller needs
// the evidence itself, so NULL fails like a missing row.
Result<Revisions> revisions(Connection& connection, std::int64_t batch) {
    auto query = connection.cached("SELECT revisions FROM batches WHERE id=?1");
    if (!query) return std::unexpected(Error::database(std::move(query.error())));
    if (auto bound = (*query)->bind(1, batch); !bound) {
        return std::unexpected(Error::database(std::move(bound.error())));
    }
    auto row = (*query)->step();
    if (!row) return std::unexpected(Error::database(std::move(row.error())));
    if (!*row) return std::unexpected(Error::database(sqlite::Error::no_rows()));
    auto text = (*query)->text(0);
    if (!text) return std::unexpected(Error::database(std::move(text.error())));
    if (!*text) return std::unexpected(Error::database(sqlite::Error::no_rows()));
    return sync::decode_revisions(**text);
}

Result<void> mark(Connection& connection, std::int64_t batch, bool attempted) {
    auto update = connection.cached(attempted ? "UPDATE batches SET attempted=1 WHERE id=?1"
                                              : "UPDATE batches SET attempted=0 WHERE id=?1");
    if (!update) return std::unexpected(Error::database(std::move(update.error())));
    auto done = (*update)->bind(1, batch);
    // Runs only if the bind succeeded, so `done` keeps the first error of the two.
    if (done) done = (*update)->run();
    if (!done) return std::unexpected(Error::database(std::move(done.error())));
    return {};
}

Result<Indexed> indexed(const std::vector<std::uint8_t>& image) {
    auto file = onestore::section::ReadOnly::parse(image);
    if (!file) return std::unexpected(Error::document(file.error()));
    // The revisions are read here, so that a file whose index fails is this step's failure.
    if (auto root = file->root(); !root) return std::unexpected(Error::document(root.error()));
    return Indexed{std::move(*file)};
}

// A batch counts only as a whole: with two pairs of which the file holds one, the answer is false.
bool landed(const onestore::section::ReadOnly& file, const Revisions& map) {
    return std::all_of(map.begin(), map.end(), [&](const auto& pair) {
        const auto held = file.holds(pair.first, pair.second);
        return held && *held;
    });
}

Result<SyncReport> reported_edit(const Replica& replica, std::int64_t batch, std::uint64_t edit) {
    const queue::Key* key = replica.thread()->key_pointer();
    const auto& codec = *replica.thread()->services.codec;
    auto status = cached(replica, [&](Connection& connection) {
        return sync::status(connection, edit, key, codec);
    });
    if (!status) return std::unexpected(std::move(status.error()));
    SyncReport report;
    report.edit = edit;
    report.batch = batch;
    report.status = status->reported();
    return report;
}

// The cache is let go between finding the edit and reading its status, so the report shows what
// the second look finds.
Result<SyncReport> reported(const Replica& replica, std::int64_t batch) {
    auto edit =
        cached(replica, [&](Connection& connection) { return sync::newest(connection, batch); });
    if (!edit) return std::unexpected(std::move(edit.error()));
    return reported_edit(replica, batch, *edit);
}

std::vector<ExGuid> merged(std::vector<ExGuid> a, const std::vector<ExGuid>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    // unique drops only equal neighbours, hence the sort before it: {3, 1} and {1, 2} become {1,
    // 1, 2, 3} and then {1, 2, 3}.
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

std::vector<onestore::commit::Patch> written_again(const onestore::commit::Transaction& transaction,
                                                   const std::vector<std::uint8_t>& image) {
    using onestore::commit::Patch;
    // The offset is tested first because the subtraction would wrap for an offset past the end.
    // With 100 bytes in the image, 20 bytes at offset 90 fail, as only 10 are left.
    const auto holds = [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        return offset <= image.size() && bytes.size() <= image.size() - offset &&
               std::equal(bytes.begin(), bytes.end(), image.begin() + offset);
    };
    std::vector<Patch> pieces;
    // A different length means the image is not what this transaction leaves behind, even if each
    // piece happened to match.
    if (image.size() != transaction.length()) return {};
    if (!transaction.append.empty()) {
        if (!holds(transaction.base.length, transaction.append)) return {};
        pieces.push_back(Patch{transaction.base.length, transaction.append});
    }
    for (const auto& patch : transaction.patches) {
        if (!holds(patch.offset, patch.bytes)) return {};
        pieces.push_back(patch);
    }
    // The version fields may be stale (the commit stopped before them); confirm renews them.
    const std::span<const std::uint8_t> header(transaction.header);
    const auto head = header.first(VERSION_AT);
    const auto tail = header.subspan(VERSION_END);
    if (!holds(0, head) || !holds(VERSION_END, tail)) return {};
    // Two patches instead of one leave a gap over the version fields, so writing again cannot put
    // the sealed, older version back.
    pieces.push_back(Patch{0, {head.begin(), head.end()}});
    pieces.push_back(Patch{VERSION_END, {tail.begin(), tail.end()}});
    return pieces;
}

void renew(std::vector<std::uint8_t>& image, const onestore::commit::HeaderBytes& header) {
    // An image shorter than the header takes only as many bytes as it has; the copy never grows
    // it.
    std::copy(header.begin(), header.begin() + std::min(header.size(), image.size()),
              image.begin());
}

onestore::commit::Transaction confirmed(const std::optional<onestore::commit::Transaction>& sealed,
                                        const onestore::commit::Stamp& base,
                                        const onestore::commit::HeaderBytes& header) {
    onestore::commit::Transaction made;
    if (sealed) {
        made = *sealed;
    } else {
        made.base = base;
    }
    made.header = header;
    return made;
}

}  // namespace notebook::sync::steps

namespace notebook::sync::steps {

// The remote comes first and the cache second, so a batch is never acknowledged on a version the
// copy did not get. If the acknowledgement fails, its error is returned although the copy already
// has the new version.
Result<onestore::commit::HeaderBytes> confirm_rule(Replica& replica, Remote& remote,
                                                   const onestore::commit::Stamp& at,
                                                   std::span<const onestore::commit::Patch> again,
                                                   std::int64_t batch,
                                                   const Acknowledged& acknowledged,
                                                   const std::optional<Revisions>& evidence) {
    auto header = remote.confirm(at, again);
    if (header) {
        if (auto done = sync::acknowledge(replica, batch, acknowledged(&*header), evidence);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
        return *header;
    }
    onestore::commit::CommitError failure = std::move(header.error());
    // The new version is in the copy but its header was not returned, hence the null. The batch is
    // acknowledged, yet the remote's error is still the result. In other states the cache is left
    // as it was.
    if (failure.state == onestore::commit::CommitState::Committed) {
        if (auto done = sync::acknowledge(replica, batch, acknowledged(nullptr), evidence); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return std::unexpected(Error::remote(std::move(failure)));
}

}  // namespace notebook::sync::steps

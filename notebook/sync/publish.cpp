// Publishing the oldest sealed batch: the transaction (or, to a host that takes them, the edits)
// sent once, and its outcome recorded. The batch arrives marked attempted; the mark goes with the
// batch when the copy took it, is cleared when the copy is known to be as before, and stays when
// the outcome cannot be told, for a later pass to decide.

#include "base/invariant/invariant.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/steps.hpp"

namespace notebook {

namespace {

using onestore::commit::CommitError;
using onestore::commit::CommitState;
using onestore::commit::Transaction;
using sync::SyncReport;
using sync::steps::cached;

bool stale(const CommitError& error) {
    return error.state == CommitState::NotCommitted &&
           error.error.kind == IoKind::StaleNetworkFileHandle;
}

}  // namespace

Result<SyncReport> sync::publish_sealed(Replica& replica, sync::Remote& remote, std::int64_t batch,
                                        Transaction transaction, std::vector<ExGuid> changed,
                                        bool as_edits, bool resend) {
    // The acknowledgement deletes the batch's rows: its newest edit is found first.
    auto newest = cached(replica, [&](Connection& c) { return sync::newest(c, batch); });
    if (!newest) return std::unexpected(std::move(newest.error()));

    std::expected<void, CommitError> sent;
    if (!replica.thread()->key && remote.accepts_edits()) {
        struct Batch {
            std::vector<PendingEdit> edits;
            sync::Revisions revisions;
        };
        auto loaded = cached(replica, [&](Connection& c) -> Result<Batch> {
            auto edits = queue::load(c, *replica.thread()->services.codec, nullptr, batch);
            if (!edits) return std::unexpected(std::move(edits.error()));
            auto revisions = sync::steps::revisions(c, batch);
            if (!revisions) return std::unexpected(std::move(revisions.error()));
            return Batch{std::move(*edits), std::move(*revisions)};
        });
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        sent = remote.publish_edits(transaction, loaded->edits, loaded->revisions);
    } else {
        sent = remote.publish(transaction);
    }

    if (sent) {
        if (auto done = sync::acknowledge(replica, batch, transaction, std::nullopt); !done) {
            return std::unexpected(std::move(done.error()));
        }
        auto revision = sync::receipt(replica, *newest);
        if (!revision) return std::unexpected(std::move(revision.error()));
        SyncReport report{std::move(changed), *newest, sync::EditStatus::published(*revision),
                          batch};
        if (!as_edits) return report;
        // The host wrote the edits itself: the section stands on what it made of them.
        auto image = remote.read();
        if (!image) return std::unexpected(Error::remote_io(std::move(image.error())));
        auto rebuilt = sync::rebase(replica, std::move(*image));
        if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
        report.changed = sync::steps::merged(std::move(report.changed), *rebuilt);
        return report;
    }

    CommitError failure = std::move(sent.error());
    switch (failure.state) {
        case CommitState::Committed: {
            if (auto done = sync::acknowledge(replica, batch, transaction, std::nullopt); !done) {
                return std::unexpected(std::move(done.error()));
            }
            return std::unexpected(Error::remote(std::move(failure)));
        }
        case CommitState::Unknown:
            return std::unexpected(Error::remote(std::move(failure)));
        case CommitState::NotCommitted:
            break;
    }
    if (!stale(failure)) {
        if (!resend) {
            auto cleared =
                cached(replica, [&](Connection& c) { return sync::steps::mark(c, batch, false); });
            if (!cleared) return std::unexpected(std::move(cleared.error()));
        }
        return std::unexpected(Error::remote(std::move(failure)));
    }

    // The copy moved on since the transaction's base, perhaps through an earlier sending of this
    // very batch: look for the batch's revisions in it.
    auto image = remote.read();
    if (!image) return std::unexpected(Error::remote_io(std::move(image.error())));
    auto revisions =
        cached(replica, [&](Connection& c) { return sync::steps::revisions(c, batch); });
    if (!revisions) return std::unexpected(std::move(revisions.error()));
    auto indexed = sync::steps::indexed(*image);
    if (!indexed) return std::unexpected(std::move(indexed.error()));
    if (sync::steps::landed(indexed->file, *revisions)) {
        if (auto done = sync::acknowledge(replica, batch, transaction, std::nullopt); !done) {
            return std::unexpected(std::move(done.error()));
        }
        auto revision = sync::receipt(replica, *newest);
        if (!revision) return std::unexpected(std::move(revision.error()));
        auto rebuilt = sync::rebase(replica, std::move(*image));
        if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
        return SyncReport{std::move(*rebuilt), *newest, sync::EditStatus::published(*revision),
                          batch};
    }
    // The mark goes first: the section thread never rebuilds under an uncertain attempt.
    auto cleared =
        cached(replica, [&](Connection& c) { return sync::steps::mark(c, batch, false); });
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    if (auto rebuilt = sync::rebase(replica, std::move(*image)); !rebuilt) {
        return std::unexpected(std::move(rebuilt.error()));
    }
    return std::unexpected(Error::remote(std::move(failure)));
}

}  // namespace notebook

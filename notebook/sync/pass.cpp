// One sync pass: decided from the cache's state and the remote's stamp before anything large is
// read, it does nothing, rebuilds the section on a newer remote image, publishes the oldest sealed
// batch, or decides an attempt whose outcome was not known. The sync lock is held for the whole
// pass and only tried; the cache lock only around single cache steps.

#include "notebook/sync/pass.hpp"

#include <mutex>

#include "notebook/images/images.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/attempted.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/steps.hpp"
#include "notebook/section_thread/section_thread.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook {

namespace {

using onestore::commit::Transaction;
using sync::SyncReport;
using sync::steps::cached;

// Publishes the oldest sealed batch, sealing the open one first when none is sealed.
[[nodiscard]] Result<SyncReport> publish(Replica& replica, sync::Remote& remote,
                                         std::vector<ExGuid> changed) {
    auto oldest = cached(replica, [](Connection& c) { return section_thread::sealed(c); });
    if (!oldest) return std::unexpected(std::move(oldest.error()));
    std::optional<section_thread::Sealed> batch = std::move(*oldest);
    if (!batch) {
        // The seal marks a batch with a transaction attempted itself.
        auto asked = replica.ask<std::optional<section_thread::Sealed>>(
            [](section_thread::Reply<std::optional<section_thread::Sealed>> reply) {
                return section_thread::Request::Seal{std::move(reply)};
            });
        if (!asked) return std::unexpected(std::move(asked.error()));
        batch = std::move(*asked);
    } else if (batch->transaction) {
        // Marked before anything leaves the process.
        auto marked =
            cached(replica, [&](Connection& c) { return sync::steps::mark(c, batch->id, true); });
        if (!marked) return std::unexpected(std::move(marked.error()));
    }
    if (!batch) return SyncReport{std::move(changed), 0, std::nullopt, 0};
    if (batch->transaction) {
        return sync::publish_sealed(replica, remote, batch->id, std::move(*batch->transaction),
                                    std::move(changed), false, false);
    }

    // A batch whose edits changed nothing stored in the file: the copy gets a fresh file version,
    // if it is still at the base, and the batch counts as published.
    const std::int64_t id = batch->id;
    auto newest = cached(replica, [&](Connection& c) { return sync::newest(c, id); });
    if (!newest) return std::unexpected(std::move(newest.error()));
    auto kept = cached(replica, [](Connection& c) { return images::base_stamp(c); });
    if (!kept) return std::unexpected(std::move(kept.error()));
    auto header = sync::steps::confirm_rule(
        replica, remote, *kept, {}, id,
        [&](const onestore::commit::HeaderBytes* now) -> std::optional<Transaction> {
            // The renewed version goes into the cached base too, so the next batch is sealed on
            // the file as it now is.
            if (now == nullptr) return std::nullopt;
            return sync::steps::confirmed(std::nullopt, *kept, *now);
        },
        std::nullopt);
    if (!header) return std::unexpected(std::move(header.error()));
    auto revision = sync::receipt(replica, *newest);
    if (!revision) return std::unexpected(std::move(revision.error()));
    SyncReport report{std::move(changed), *newest, sync::EditStatus::published(*revision), id};
    // The section thread seals on the header it opened with: it stands on the renewed one now.
    auto renewed = cached(replica, [](Connection& c) { return images::base(c); });
    if (!renewed) return std::unexpected(std::move(renewed.error()));
    auto rebuilt = sync::rebase(replica, std::move(*renewed));
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    report.changed = sync::steps::merged(std::move(report.changed), *rebuilt);
    return report;
}

// Where the attempted branch left the pass.
[[nodiscard]] Result<SyncReport> went(Result<sync::attempted::Step> step, Replica& replica,
                                      sync::Remote& remote) {
    if (!step) return std::unexpected(std::move(step.error()));
    if (auto* report = std::get_if<SyncReport>(&*step)) return std::move(*report);
    return publish(replica, remote, std::move(std::get<sync::attempted::Publish>(*step).changed));
}

}  // namespace

Result<SyncReport> sync::sync_once_inner(Replica& replica, sync::Remote& remote) {
    std::unique_lock pass(replica.sync_lock(), std::try_to_lock);
    if (!pass.owns_lock()) return std::unexpected(Error::io(IoError{IoKind::WouldBlock, 0, {}}));

    auto state = cached(replica, [](Connection& c) { return sync::state(c); });
    if (!state) return std::unexpected(std::move(state.error()));
    const bool keyed = replica.thread()->key.has_value();
    const bool as_edits = !keyed && state->queued && !state->attempted && remote.accepts_edits();

    auto stamp = remote.stamp();
    if (!stamp) return std::unexpected(Error::remote_io(std::move(stamp.error())));

    if (state->attempted && remote.accepts_edits()) {
        const std::int64_t batch = state->attempted->batch;
        auto oldest = cached(replica, [](Connection& c) { return section_thread::sealed(c); });
        if (!oldest) return std::unexpected(std::move(oldest.error()));
        if (*oldest && (*oldest)->id == batch && (*oldest)->transaction) {
            return sync::publish_sealed(replica, remote, batch, std::move(*(*oldest)->transaction),
                                        {}, true, true);
        }
    }
    if (state->attempted) {
        const auto& known = state->remote ? *state->remote : state->base;
        if (*stamp == known)
            return went(sync::attempted::unchanged(replica, remote, *state), replica, remote);
    }

    std::vector<ExGuid> changed;
    bool same = *stamp == state->base || as_edits;
    if (!same) {
        auto image = remote.read();
        if (!image) return std::unexpected(Error::remote_io(std::move(image.error())));
        if (!keyed) {
            auto file = onestore::section::ReadOnly::parse(*image);
            if (!file) return std::unexpected(Error::document(file.error()));
            if (discover::locked(*file)) {
                return std::unexpected(
                    Error::remote_io(IoError{io_kind(Sentence::PasswordProtected), 0,
                                             std::string(text(Sentence::PasswordProtected))}));
            }
        }
        auto kept = cached(replica, [](Connection& c) { return images::base(c); });
        if (!kept) return std::unexpected(std::move(kept.error()));
        if (*kept == *image) {
            same = true;
        } else if (state->attempted) {
            return went(sync::attempted::changed(replica, remote, *state, std::move(*image)),
                        replica, remote);
        } else {
            auto rebuilt = sync::rebase(replica, std::move(*image));
            if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
            changed = std::move(*rebuilt);
        }
    }
    if (same) {
        if (state->attempted) {
            return went(sync::attempted::at_base(replica, remote, *state), replica, remote);
        }
        if (!state->queued) return SyncReport{};
    }
    return publish(replica, remote, std::move(changed));
}

namespace sync {

Passed passed(const SyncReport& report) {
    Passed shown{report.changed, std::nullopt};
    if (report.status && report.status->kind == EditStatus::Kind::Published &&
        report.status->revision) {
        shown.published = Published{report.batch, *report.status->revision};
    }
    return shown;
}

}  // namespace sync

}  // namespace notebook

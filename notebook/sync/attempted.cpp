// Deciding an attempted batch. Two things a batch that reached the copy leaves: its revisions
// (the copy is the file the transaction made), or its content under other revisions (another
// writer wrote the file again, with the batch in it). A batch found either way is acknowledged and
// the section rebuilt on the copy; one found neither way stays attempted with the image cached,
// unless this process commits into the copy itself: then nothing of the attempt can still be on
// its way, the attempt never landed, and the batch is published again.

#include "notebook/sync/attempted.hpp"

#include <algorithm>

#include "notebook/images/images.hpp"
#include "notebook/sync/steps.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::sync::attempted {

namespace {

using onestore::commit::HeaderBytes;
using onestore::commit::Stamp;
using onestore::commit::Transaction;
using steps::cached;

onestore::commit::Stamp stamp_of(const std::vector<std::uint8_t>& image) {
    Stamp stamp;
    std::copy(image.begin(), image.begin() + std::min(image.size(), stamp.header.size()),
              stamp.header.begin());
    stamp.length = image.size();
    return stamp;
}

[[nodiscard]] Result<Step> reported(const Replica& replica, std::int64_t batch) {
    auto report = steps::reported(replica, batch);
    if (!report) return std::unexpected(std::move(report.error()));
    return Step{std::move(*report)};
}

// Clears the mark of an attempt that never landed; the pass publishes on.
[[nodiscard]] Result<Step> never_landed(const Replica& replica, std::int64_t batch,
                                        std::vector<ExGuid> changed = {}) {
    auto cleared = cached(replica, [&](Connection& c) { return steps::mark(c, batch, false); });
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    return Step{Publish{std::move(changed)}};
}

// The transaction to acknowledge once the copy is confirmed: the sealed one with the header the
// copy now has, when the cached base advanced by it is exactly the copy; else the sealed one.
[[nodiscard]] Result<std::optional<Transaction>> to_acknowledge(
    const Replica& replica, const std::optional<Transaction>& sealed,
    const std::vector<std::uint8_t>& renewed, const HeaderBytes& header) {
    if (!sealed) return std::optional<Transaction>{};
    Transaction candidate = steps::confirmed(sealed, sealed->base, header);
    auto kept = cached(replica, [](Connection& c) { return images::base(c); });
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (candidate.apply(*kept) && *kept == renewed) return std::optional<Transaction>{candidate};
    return sealed;
}

}  // namespace

Result<Step> unchanged(Replica& replica, Remote& remote, const CacheState& state) {
    const std::int64_t batch = state.attempted->batch;
    if (!remote.commits_here()) return reported(replica, batch);
    if (!state.remote || *state.remote == state.base) return never_landed(replica, batch);
    // An image cached while the attempt was open: examined again, now that what it lacks can only
    // mean the attempt did not land.
    auto image = remote.read();
    if (!image) return std::unexpected(Error::remote_io(std::move(image.error())));
    auto kept = cached(replica, [](Connection& c) { return images::base(c); });
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (*kept == *image) return at_base(replica, remote, state);
    return changed(replica, remote, state, std::move(*image));
}

Result<Step> at_base(Replica& replica, Remote& remote, const CacheState& state) {
    const std::int64_t batch = state.attempted->batch;
    if (state.remote) {
        auto dropped = cached(replica, [](Connection& c) { return images::clear(c); });
        if (!dropped) return std::unexpected(std::move(dropped.error()));
    }
    if (remote.commits_here()) return never_landed(replica, batch);
    return reported(replica, batch);
}

Result<Step> changed(Replica& replica, Remote& remote, const CacheState& state,
                     std::vector<std::uint8_t> image) {
    const std::int64_t batch = state.attempted->batch;
    auto newest = cached(replica, [&](Connection& c) { return sync::newest(c, batch); });
    if (!newest) return std::unexpected(std::move(newest.error()));
    const Revisions map = state.attempted->revisions.value_or(Revisions{});

    auto file = onestore::section::ReadOnly::parse(image);
    if (!file) return std::unexpected(Error::document(file.error()));
    if (!file->mismatches().empty()) {
        return std::unexpected(Error::io(Sentence::ChecksumDamage));
    }
    // Validation reads the revisions first, so an index that fails fails here as before.
    if (auto valid = file->validate(); !valid) {
        return std::unexpected(Error::document(valid.error()));
    }
    auto root = file->root();
    if (!root) return std::unexpected(Error::document(root.error()));
    if (*root != replica.id()) return std::unexpected(Error::io(Sentence::OtherDocument));

    const bool by_revisions = steps::landed(*file, map);
    auto sealed = cached(replica, [](Connection& c) { return section_thread::sealed(c); });
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    std::optional<Transaction> transaction;
    if (*sealed && (*sealed)->id == batch) transaction = (*sealed)->transaction;

    std::optional<Revisions> evidence;
    if (!by_revisions) {
        auto held = sync::holds(replica, image, transaction, map);
        if (!held) return std::unexpected(std::move(held.error()));
        if (!*held) {
            if (remote.commits_here()) {
                // A torn tail, or a copy another program wrote meanwhile: the section stands on
                // it before the batch goes again.
                auto cleared =
                    cached(replica, [&](Connection& c) { return steps::mark(c, batch, false); });
                if (!cleared) return std::unexpected(std::move(cleared.error()));
                auto rebuilt = sync::rebase(replica, std::move(image));
                if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
                return Step{Publish{std::move(*rebuilt)}};
            }
            auto stored =
                cached(replica, [&](Connection& c) { return images::write(c, true, image); });
            if (!stored) return std::unexpected(std::move(stored.error()));
            return reported(replica, batch);
        }
        evidence.emplace();
        for (const auto& [space, revision] : map) {
            if (auto active = file->active(space)) evidence->emplace(space, *active);
        }
    }

    // Bytes a failed flush may have left in memory only reach the disk before the batch counts
    // as published.
    const auto again = by_revisions && transaction ? steps::written_again(*transaction, image)
                                                   : std::vector<onestore::commit::Patch>{};
    auto header = steps::confirm_rule(
        replica, remote, stamp_of(image), again, batch,
        [&](const HeaderBytes* now) -> std::optional<Transaction> {
            if (now == nullptr) return transaction;
            auto renewed = image;
            steps::renew(renewed, *now);
            auto chosen = to_acknowledge(replica, transaction, renewed, *now);
            return chosen ? *chosen : transaction;
        },
        evidence);
    if (!header) return std::unexpected(std::move(header.error()));
    steps::renew(image, *header);

    auto revision = sync::receipt(replica, *newest);
    if (!revision) return std::unexpected(std::move(revision.error()));
    auto rebuilt = sync::rebase(replica, std::move(image));
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    return Step{SyncReport{std::move(*rebuilt), *newest, EditStatus::published(*revision), batch}};
}

}  // namespace notebook::sync::attempted

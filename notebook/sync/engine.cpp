// The replica's publication bookkeeping: what the sync passes call once the section file holds a
// batch (acknowledge, receipt, rebase) and to settle an attempt whose outcome was not learnt.

#include "notebook/sync/engine.hpp"

#include <utility>

#include "notebook/images/images.hpp"
#include "notebook/sync/bookkeeping.hpp"

namespace notebook::sync {

Result<void> acknowledge(const Replica& replica, std::int64_t batch,
                         const std::optional<onestore::commit::Transaction>& sealed,
                         const std::optional<Revisions>& map) {
    auto lent = replica.lock();
    if (!lent) return std::unexpected(std::move(lent.error()));
    // The slot stays taken throughout: the section thread writes nothing in between.
    auto done = sync::acknowledge(**lent, *replica.thread()->services.codec,
                                  replica.thread()->key_pointer(), batch, sealed, map);
    if (!done) {
        // The acknowledgement commits unflushed; a connection that could not be set back to
        // flushing every commit must not take another edit.
        auto level = (*lent)->query_integer("PRAGMA synchronous");
        if (!level || *level != 2) {
            lent->cache().state =
                section_thread::Cache::Failed{std::string(text(Sentence::SynchronizationUnavailable))};
        }
    }
    return done;
}

Result<bool> holds(const Replica& replica, std::span<const std::uint8_t> remote,
                   const std::optional<onestore::commit::Transaction>& sealed,
                   const Revisions& map) {
    std::vector<std::uint8_t> image;
    {
        auto lent = replica.lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto read = images::read(**lent, false);
        if (!read) return std::unexpected(std::move(read.error()));
        if (!*read) return std::unexpected(Error::io(Sentence::NoBaseImage));
        image = std::move(**read);
    }
    // Opening, replaying and comparing take a while and touch only private copies.
    return sync::holds(std::move(image), std::vector<std::uint8_t>(remote.begin(), remote.end()),
                       sealed, map, replica.thread()->key);
}

Result<ExGuid> receipt(const Replica& replica, std::uint64_t edit) {
    Result<EditStatus> status = [&]() -> Result<EditStatus> {
        auto lent = replica.lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        return sync::status(**lent, edit, replica.thread()->key_pointer(),
                            *replica.thread()->services.codec);
    }();
    if (!status) return std::unexpected(std::move(status.error()));
    if (status->kind != sync::EditStatus::Kind::Published || !status->revision) {
        return std::unexpected(Error::io(Sentence::NoReceipt));
    }
    return *status->revision;
}

Result<std::vector<ExGuid>> rebase(const Replica& replica, std::vector<std::uint8_t> image) {
    auto [reply, receiver] = section_thread::Reply<std::vector<ExGuid>>::channel();
    if (auto sent = replica.send(section_thread::Request::Rebase{std::move(image), std::move(reply)});
        !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    // No bound: a rebuild of a large section takes what it takes, and a section thread that goes
    // drops the reply, which ends the wait.
    auto answer = receiver.receive();
    if (!answer) return std::unexpected(Error::io(Sentence::ThreadStopped));
    return std::move(*answer);
}

Result<bool> settled(const Replica& replica, Remote& remote) {
    Result<CacheState> state = [&]() -> Result<CacheState> {
        auto lent = replica.lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        return sync::state(**lent);
    }();
    if (!state) return std::unexpected(std::move(state.error()));
    // Queued edits without an attempt always want a pass; the remote is not asked.
    if (state->queued && !state->attempted) return false;
    // An open attempt on a file this process commits into never reached it (commits run under
    // the sync lock), and only a pass clears and publishes it: answering yes would leave it
    // attempted for ever.
    if (state->attempted && remote.commits_here()) return false;
    // Elsewhere an open attempt was last examined at the cached remote image, if one is stored.
    const auto& expected = state->attempted && state->remote ? *state->remote : state->base;
    auto stamp = remote.stamp();
    if (!stamp) return std::unexpected(Error::remote_io(std::move(stamp.error())));
    return *stamp == expected;
}

}  // namespace notebook::sync

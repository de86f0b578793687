// The forward-only rebuild: a snapshot on the base's own revisions becomes the base image, and a
// new section thread takes over. A crash leaves the old cache or the rebuilt one: the change is
// one cache transaction.

#include "notebook/working/forward.hpp"

#include <utility>

#include "notebook/base/base.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/working/working.hpp"

namespace notebook::working {

namespace {

[[nodiscard]] std::unexpected<Error> database(sqlite::Error error) {
    return std::unexpected(Error::database(std::move(error)));
}

// The snapshot made the base, the cached remote image dropped, every queued edit in one open
// batch (none when nothing is queued).
[[nodiscard]] Result<void> commit_inside(Connection& connection,
                                         const std::vector<std::uint8_t>& snapshot) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return database(begun.error());
    if (auto written = base::write(connection, false, snapshot); !written) return written;
    if (auto cleared = base::clear(connection); !cleared) return cleared;
    if (auto made = connection.execute("INSERT INTO batches DEFAULT VALUES"); !made) {
        return database(made.error());
    }
    const std::int64_t batch = connection.last_insert_rowid();
    // The edits move before the old batches go: deleting a batch deletes its edits.
    for (const char* sql : {"UPDATE edits SET batch=?1", "DELETE FROM batches WHERE id<>?1"}) {
        auto statement = connection.cached(sql);
        if (!statement) return database(statement.error());
        auto done = (*statement)->bind(1, batch);
        if (done) done = (*statement)->run();
        if (!done) return database(done.error());
    }
    auto count = connection.query_integer("SELECT count(*) FROM edits");
    if (!count) return database(count.error());
    if (*count == 0) {
        if (auto emptied = connection.execute("DELETE FROM batches"); !emptied) {
            return database(emptied.error());
        }
    }
    if (auto collected = queue::collect(connection); !collected) return collected;
    if (auto committed = connection.execute("COMMIT"); !committed) {
        return database(committed.error());
    }
    return {};
}

}  // namespace

Result<std::vector<ExGuid>> forward(Thread& thread,
                                    std::optional<std::vector<std::uint8_t>> snapshot) {
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> remote;
    {
        auto lent = lock(thread.slot);
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto attempted =
            (**lent).query_integer("SELECT EXISTS(SELECT 1 FROM batches WHERE attempted=1)");
        if (!attempted) return database(attempted.error());
        if (*attempted != 0) return std::unexpected(Error::io(Sentence::UncertainNotRebased));
        auto base = base::read(**lent, false);
        if (!base) return std::unexpected(std::move(base.error()));
        if (!*base) return std::unexpected(Error::io(Sentence::NoBaseImage));
        image = std::move(**base);
        if (snapshot) {
            remote = std::move(*snapshot);
        } else {
            auto cached = base::read(**lent, true);
            if (!cached) return std::unexpected(std::move(cached.error()));
            remote = *cached ? std::move(**cached) : image;
        }
    }
    // Opened without the slot: the section thread keeps answering meanwhile.
    {
        auto mine = open(image, thread.key);
        if (!mine) return std::unexpected(std::move(mine.error()));
        auto theirs = open(remote, thread.key);
        if (!theirs) return std::unexpected(std::move(theirs.error()));
        if (mine->section.root() != theirs->section.root()) {
            return std::unexpected(Error::io(Sentence::OtherDocument));
        }
        // Anything else changed the section elsewhere: its edits wait until they can be merged.
        if (mine->section.revisions() != theirs->section.revisions()) {
            return std::unexpected(Error::io(Sentence::FileChanged));
        }
    }
    auto lent = lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    auto committed = commit_inside(**lent, remote);
    if (!(**lent).autocommit()) (void)(**lent).execute("ROLLBACK");
    if (!committed) return std::unexpected(std::move(committed.error()));
    // The same revisions: no page shows anything new.
    return std::vector<ExGuid>{};
}

std::shared_ptr<const Rebuilder> forward_rebuilder() {
    static const auto shared = std::make_shared<const ForwardRebuilder>();
    return shared;
}

bool ForwardRebuilder::rebuild(const std::shared_ptr<Thread>& thread,
                               Request::Rebase rebase) const {
    auto sender = thread->sender_copy();
    if (!sender) {
        rebase.reply(std::unexpected(Error::io(Sentence::ThreadStopped)));
        return false;
    }
    auto spawned = task::spawn("onestore-section", [thread, sender = std::move(*sender),
                                                    rebase = std::move(rebase)]() mutable {
        auto changed = forward(*thread, std::move(rebase.snapshot));
        if (!changed) {
            rebase.reply(std::unexpected(std::move(changed.error())));
            // The old thread stops holding and serves its held requests itself.
            (void)sender.send(Request::RebuildFailed{});
            return;
        }
        auto opened = Working::open(*thread);
        auto [handing, handed] = task::make_channel<Handed>(1);
        if (sender.send(Request::Handover{std::move(handing)})) return;
        sender = task::Sender<Request>();
        // After `Handover` is queued behind everything the old thread received before it.
        rebase.reply(std::move(*changed));
        auto pair = handed.receive();
        if (!pair) return;
        take_over(std::move(thread), std::move(opened), std::move(*pair));
    });
    // Dropped with the lambda, the reply closes: the requester hears that the thread stopped.
    if (!spawned) return false;
    thread->adopt(std::move(*spawned));
    return true;
}

}  // namespace notebook::working

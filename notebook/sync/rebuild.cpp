// The rebuild runs on a thread of its own: it checks and reads under the slot lock, compares the
// two images without it, and makes the image the cache's base in one cache transaction, every
// queued edit moved into one open batch (a sealed transaction is built on the old base and goes
// with it). Then a new section thread opens the rebuilt cache and takes the old one's channel over
// by `Handover`, so no request is lost or reordered; a failure sends `RebuildFailed` and the old
// thread serves on.

#include "notebook/sync/rebuild.hpp"

#include "notebook/base/base.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/working/working.hpp"

namespace notebook::sync {

namespace {

using working::Request;

struct Read {
    std::vector<std::uint8_t> base;
    std::vector<std::uint8_t> image;
};

[[nodiscard]] Result<Read> read(working::Thread& thread,
                                std::optional<std::vector<std::uint8_t>> snapshot) {
    auto lent = notebook::lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    Connection& c = **lent;
    auto attempted = c.query_integer("SELECT EXISTS(SELECT 1 FROM batches WHERE attempted=1)");
    if (!attempted) return std::unexpected(Error::database(std::move(attempted.error())));
    if (*attempted != 0) return std::unexpected(Error::io(Sentence::UncertainNotRebased));
    auto kept = base::read(c, false);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (!*kept) return std::unexpected(Error::io(Sentence::NoBaseImage));
    Read got{std::move(**kept), {}};
    if (snapshot) {
        got.image = std::move(*snapshot);
    } else {
        auto remote = base::read(c, true);
        if (!remote) return std::unexpected(std::move(remote.error()));
        got.image = *remote ? std::move(**remote) : got.base;
    }
    return got;
}

[[nodiscard]] Result<void> commit(Connection& c, const std::vector<std::uint8_t>& image) {
    auto step = [&]() -> Result<void> {
        if (auto done = base::write(c, false, image); !done) return done;
        if (auto done = base::clear(c); !done) return done;
        auto edits = c.query_integer("SELECT count(*) FROM edits");
        if (!edits) return std::unexpected(Error::database(std::move(edits.error())));
        if (*edits == 0) {
            if (auto done = c.execute("DELETE FROM batches"); !done) {
                return std::unexpected(Error::database(std::move(done.error())));
            }
        } else {
            if (auto done = c.execute("INSERT INTO batches DEFAULT VALUES"); !done) {
                return std::unexpected(Error::database(std::move(done.error())));
            }
            auto id = c.query_integer("SELECT last_insert_rowid()");
            if (!id) return std::unexpected(Error::database(std::move(id.error())));
            // The edits move before the old batches go: deleting a batch deletes its edits.
            for (const char* sql :
                 {"UPDATE edits SET batch=?1", "DELETE FROM batches WHERE id<>?1"}) {
                auto statement = c.cached(sql);
                if (!statement)
                    return std::unexpected(Error::database(std::move(statement.error())));
                auto done = (*statement)->bind(1, *id);
                if (done) done = (*statement)->run();
                if (!done) return std::unexpected(Error::database(std::move(done.error())));
            }
        }
        if (auto done = queue::collect(c); !done) return done;
        if (auto done = c.execute("COMMIT"); !done) {
            return std::unexpected(Error::database(std::move(done.error())));
        }
        return {};
    };
    if (auto begun = c.execute("BEGIN IMMEDIATE"); !begun) {
        return std::unexpected(Error::database(std::move(begun.error())));
    }
    auto done = step();
    if (!done && !c.autocommit()) (void)c.execute("ROLLBACK");
    return done;
}

// The rebuild itself; the pages whose content changed.
[[nodiscard]] Result<std::vector<ExGuid>> rebuilt(
    working::Thread& thread, std::optional<std::vector<std::uint8_t>> snapshot) {
    auto got = read(thread, std::move(snapshot));
    if (!got) return std::unexpected(std::move(got.error()));
    auto kept = working::open(got->base, thread.key);
    if (!kept) return std::unexpected(std::move(kept.error()));
    auto image = working::open(got->image, thread.key);
    if (!image) return std::unexpected(std::move(image.error()));
    if (kept->section.root() != image->section.root()) {
        return std::unexpected(Error::io(Sentence::OtherDocument));
    }
    // Without a merge only an image on the same revisions can take the queued edits as they are.
    if (kept->section.revisions() != image->section.revisions()) {
        return std::unexpected(Error::io(Sentence::MergeWaits));
    }
    auto lent = notebook::lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    if (auto done = commit(**lent, got->image); !done)
        return std::unexpected(std::move(done.error()));
    return std::vector<ExGuid>{};
}

class SameRevisions final : public working::Rebuilder {
  public:
    bool rebuild(const std::shared_ptr<working::Thread>& thread,
                 Request::Rebase rebase) const override {
        auto sender = thread->sender_copy();
        if (!sender) {
            rebase.reply(std::unexpected(Error::io(Sentence::ThreadStopped)));
            return false;
        }
        auto spawned = task::spawn("onestore-section", [thread, sender = std::move(*sender),
                                                        rebase = std::move(rebase)]() mutable {
            auto changed = rebuilt(*thread, std::move(rebase.snapshot));
            if (!changed) {
                rebase.reply(std::unexpected(std::move(changed.error())));
                (void)sender.send(Request::RebuildFailed{});
                return;
            }
            auto opened = working::Working::open(*thread);
            auto [handing, handed] = task::make_channel<working::Handed>(1);
            if (sender.send(Request::Handover{std::move(handing)})) return;
            sender = task::Sender<Request>();
            // Answered once `Handover` stands behind every request sent before it.
            rebase.reply(std::move(*changed));
            auto pair = handed.receive();
            if (!pair) return;
            working::take_over(std::move(thread), std::move(opened), std::move(*pair));
        });
        if (!spawned) return false;
        thread->adopt(std::move(*spawned));
        return true;
    }
};

}  // namespace

std::shared_ptr<const working::Rebuilder> same_revisions() {
    static const auto rebuilder = std::make_shared<const SameRevisions>();
    return rebuilder;
}

}  // namespace notebook::sync

namespace notebook::working {

std::shared_ptr<const Rebuilder> default_rebuilder() {
    return sync::same_revisions();
}

}  // namespace notebook::working

// The rebasing rebuild. It reads the cache under the slot lock, merges on private copies without
// it (the old section thread keeps answering meanwhile), and takes the lock again only to replay
// the local section for conflicts and to commit. A crash leaves the old cache or the rebuilt
// one: the change is one cache transaction, which first checks that the queue it merged is still
// the queue the cache holds.

#include "notebook/section_thread/rebuild.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <variant>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "notebook/images/images.hpp"
#include "notebook/merge/conflict.hpp"
#include "notebook/merge/rebase.hpp"
#include "notebook/now.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/section_thread/kept.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

using onestore::op::Edit;
using onestore::section::Section;

[[nodiscard]] std::unexpected<Error> database(sqlite::Error error) {
    return std::unexpected(Error::database(std::move(error)));
}

// What the rebuild read under the slot lock.
struct Inputs {
    std::vector<std::uint8_t> base;
    std::vector<std::uint8_t> remote;
    std::vector<PendingEdit> queued;
    std::vector<std::int64_t> ids;
};

// The merge's key for a queued edit is its cache row id; row ids are positive, so the two
// convert both ways without loss. These two are the only places they do.
merge::Queued queued_of(const PendingEdit& pending) {
    return {static_cast<std::uint64_t>(pending.id), pending.author, pending.edit};
}
std::int64_t row_of(std::uint64_t key) {
    return static_cast<std::int64_t>(key);
}

[[nodiscard]] Result<bool> attempted(Connection& connection) {
    auto exists =
        connection.query_integer("SELECT EXISTS(SELECT 1 FROM batches WHERE attempted=1)");
    if (!exists) return database(exists.error());
    return *exists != 0;
}

[[nodiscard]] Result<std::vector<std::int64_t>> edit_ids(Connection& connection) {
    auto statement = connection.cached("SELECT id FROM edits ORDER BY id");
    if (!statement) return database(statement.error());
    std::vector<std::int64_t> ids;
    for (;;) {
        auto row = (*statement)->step();
        if (!row) return database(row.error());
        if (!*row) break;
        auto id = (*statement)->integer(0);
        if (!id) return database(id.error());
        ids.push_back(*id);
    }
    return ids;
}

[[nodiscard]] Result<Inputs> read_inputs(Thread& thread,
                                         std::optional<std::vector<std::uint8_t>> snapshot) {
    auto lent = lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    auto uncertain = attempted(**lent);
    if (!uncertain) return std::unexpected(std::move(uncertain.error()));
    // The sync pass settles an attempt first: its batch may be in the file already.
    if (*uncertain) return std::unexpected(Error::io(Sentence::UncertainNotRebased));
    auto base = images::read(**lent, false);
    if (!base) return std::unexpected(std::move(base.error()));
    if (!*base) return std::unexpected(Error::io(Sentence::NoBaseImage));
    Inputs inputs;
    inputs.base = std::move(**base);
    if (snapshot) {
        inputs.remote = std::move(*snapshot);
    } else {
        auto cached = images::read(**lent, true);
        if (!cached) return std::unexpected(std::move(cached.error()));
        inputs.remote = *cached ? std::move(**cached) : inputs.base;
    }
    auto queued = queue::load(**lent, *thread.services.codec, thread.key_pointer(), std::nullopt);
    if (!queued) return std::unexpected(std::move(queued.error()));
    inputs.queued = std::move(*queued);
    for (const PendingEdit& pending : inputs.queued) inputs.ids.push_back(pending.id);
    return inputs;
}

// What the merge makes of the queue, ready to commit.
struct Rebased {
    std::vector<std::pair<std::int64_t, Edit>> rewritten;
    // The conflict copies (and pages made again), with their authors, in order.
    std::vector<std::pair<std::string, Edit>> copies;
    std::vector<ExGuid> changed;
    // This side's version of each page the section took in neither form, kept in the cache.
    std::vector<KeptText> kept;
    // The conflict pages made, by the page they belong to.
    std::map<ExGuid, MadeConflict> made;
};

// The conflict page the copy `edit` made; none when it made an ordinary page.
const onestore::op::SectionOp::Conflict* conflict_made(const onestore::op::Edit& edit) {
    for (const auto& op : edit.ops) {
        const auto* section = std::get_if<onestore::op::Op::Section>(&op.value);
        if (section == nullptr) continue;
        const auto* made = std::get_if<onestore::op::SectionOp::Conflict>(&section->op.value);
        if (made != nullptr) return made;
    }
    return nullptr;
}

// The conflict page this run made for `page`, when the target still lists it there.
[[nodiscard]] std::expected<std::optional<merge::Earlier>, Error> earlier_copy(
    Thread& thread, Section& target, const ExGuid& page) {
    std::optional<MadeConflict> made;
    {
        std::lock_guard guard(thread.rebuild_lock);
        if (const auto found = thread.made_conflicts.find(page);
            found != thread.made_conflicts.end()) {
            made = found->second;
        }
    }
    if (!made) return std::nullopt;
    auto listed = target.conflicts();
    if (!listed) return std::unexpected(Error::document(listed.error()));
    const bool there = std::ranges::any_of(*listed, [&](const auto& entry) {
        return entry.first == page &&
               std::ranges::any_of(entry.second, [&](const onestore::pages::ConflictPage& copy) {
                   return copy.space == made->space;
               });
    });
    if (!there) return std::nullopt;
    auto content = target.page(made->space);
    if (!content) return std::unexpected(Error::document(content.error()));
    return merge::Earlier{made->space, std::move(*content), std::move(made->origins)};
}

// A merge failure; a lasting one comes back on the same inputs.
struct Failure {
    Error error;
    bool lasting = true;
};

[[nodiscard]] std::unexpected<Failure> lasting(Error error) {
    return std::unexpected(Failure{std::move(error), true});
}

// The pages the requester reloads: what the snapshot changed against the base, and the pages
// whose local edits were set aside because both sides already agree on them.
std::vector<ExGuid> changed_pages(const Section& base, const Section& remote,
                                  const std::set<ExGuid>& excluded) {
    std::set<ExGuid> changed = excluded;
    const auto before = base.revisions();
    const auto after = remote.revisions();
    for (const auto& [space, revision] : before) {
        const auto there = after.find(space);
        if (there == after.end() || there->second != revision) {
            changed.insert(space);
            continue;
        }
        auto mine = base.page(space);
        auto theirs = remote.page(space);
        if (mine && theirs && !(*mine == *theirs)) changed.insert(space);
    }
    for (const auto& [space, revision] : after) {
        if (!before.contains(space)) changed.insert(space);
    }
    return {changed.begin(), changed.end()};
}

[[nodiscard]] std::expected<Rebased, Failure> merge_inputs(Thread& thread, const Inputs& inputs,
                                                           const Hooks& hooks) {
    const Copier& copier = hooks.copier;
    auto base = open(inputs.base, thread.key);
    if (!base) return lasting(std::move(base.error()));
    // The snapshot as it came, never written: the other side's changes are judged here.
    auto remote = open(inputs.remote, thread.key);
    if (!remote) return lasting(std::move(remote.error()));
    if (base->section.root() != remote->section.root()) {
        return lasting(Error::io(Sentence::OtherDocument));
    }
    std::vector<merge::Queued> queued;
    queued.reserve(inputs.queued.size());
    for (const PendingEdit& pending : inputs.queued) queued.push_back(queued_of(pending));

    std::set<ExGuid> excluded;
    std::optional<Replayed> local;
    std::optional<Opened> target;
    merge::Merged merged;
    for (;;) {
        auto fresh = open(inputs.remote, thread.key);
        if (!fresh) return lasting(std::move(fresh.error()));
        auto result =
            merge::rebase(base->section, remote->section, fresh->section, queued, excluded);
        if (!result) return lasting(std::move(result.error()));
        target = std::move(*fresh);
        merged = std::move(*result);
        if (merged.conflicts.empty()) break;
        if (!local) {
            // The section as the user has it now, for the local side of each conflict.
            auto lent = lock(thread.slot);
            if (!lent) return std::unexpected(Failure{std::move(lent.error()), false});
            auto replayed = replay(**lent, thread.key_pointer(), thread.services);
            if (!replayed) return lasting(std::move(replayed.error()));
            local = std::move(*replayed);
        }
        // A conflict whose local page is the snapshot's already is only apparent.
        std::set<ExGuid> agreed;
        for (const auto& [page, conflict] : merged.conflicts) {
            if (excluded.contains(page)) continue;
            auto mine = local->opened.section.page(page);
            if (!mine) continue;
            auto theirs = remote->section.page(page);
            if (theirs && *mine == *theirs) agreed.insert(page);
        }
        if (agreed.empty()) break;
        excluded.insert(agreed.begin(), agreed.end());
    }

    Rebased rebased;
    for (auto& [key, edit] : merged.edits)
        rebased.rewritten.emplace_back(row_of(key), std::move(edit));
    // The pages whose copy the section refused: made again as plain pages once every copy that
    // goes in went in, so that no copy anchors on them.
    std::vector<std::tuple<ExGuid, const merge::Conflict*, onestore::page::Page>> refused;
    for (const auto& [page, conflict] : merged.conflicts) {
        if (!local || excluded.contains(page)) continue;
        auto mine = local->opened.section.page(page);
        if (!mine) continue;
        // A page holds one conflict page of this side's: a later collision folds into it.
        if (!copier) {
            // An earlier page that cannot be read only means a conflict page of its own.
            auto earlier = earlier_copy(thread, target->section, page);
            if (earlier && *earlier) {
                auto folded = merge::fold(target->section, page, *mine, conflict.author,
                                          conflict.objects, now(), **earlier);
                if (!folded) {
                    // A fold the section refused applied nothing: a conflict page of its own
                    // follows.
                    if (target->section.needs_reopen()) {
                        return lasting(std::move(folded.error()));
                    }
                } else if (*folded) {
                    if (const auto made = conflict_made((*folded)->edit)) {
                        rebased.made.insert_or_assign(
                            page, MadeConflict{ExGuid{made->creation.guid, 1},
                                               std::move((*folded)->origins)});
                    }
                    rebased.copies.emplace_back(conflict.author, std::move((*folded)->edit));
                    continue;
                }
            }
        }
        auto copy = copier ? copier(target->section, local->opened.section, &merged.moved, page,
                                    *mine, conflict.author, conflict.objects, now())
                           : merge::conflict_page(target->section, local->opened.section,
                                                  &merged.moved, page, *mine, conflict.author,
                                                  conflict.objects, now(), std::nullopt);
        if (copy) {
            if (const auto made = conflict_made(*copy)) {
                rebased.made.insert_or_assign(
                    page, MadeConflict{ExGuid{made->creation.guid, 1},
                                       merge::origins(*mine, conflict.objects, *made)});
            }
            rebased.copies.emplace_back(conflict.author, std::move(*copy));
            continue;
        }
        // A copy that failed applied nothing; only a section left half-changed ends the merge.
        if (target->section.needs_reopen()) return lasting(std::move(copy.error()));
        refused.emplace_back(page, &conflict, std::move(*mine));
    }
    std::set<ExGuid> changed;
    for (auto& [id, conflict, page] : refused) {
        auto made = hooks.appender
                        ? hooks.appender(target->section, page, conflict->author, now())
                        : merge::appended(target->section, page, conflict->author, now());
        if (made) {
            rebased.copies.emplace_back(conflict->author, std::move(*made));
            continue;
        }
        if (target->section.needs_reopen()) return lasting(std::move(made.error()));
        // One page that cannot be copied holds back no other: it is kept whole, and the page
        // shows the other side's version.
        auto text = kept_text(id, now(), page);
        if (!text) return lasting(std::move(text.error()));
        rebased.kept.push_back(std::move(*text));
        changed.insert(id);
    }
    const auto pages = changed_pages(base->section, remote->section, excluded);
    changed.insert(pages.begin(), pages.end());
    rebased.changed.assign(changed.begin(), changed.end());
    return rebased;
}

[[nodiscard]] Result<void> commit_inside(Thread& thread, Connection& connection,
                                         const Inputs& inputs, const Rebased& rebased) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return database(begun.error());
    // What was merged must still be what the cache holds: an attempt made since, or an edit
    // written or taken since, sends the pass back for a fresh rebuild.
    auto uncertain = attempted(connection);
    if (!uncertain) return std::unexpected(std::move(uncertain.error()));
    if (*uncertain) return std::unexpected(Error::io(Sentence::UncertainNotRebased));
    auto ids = edit_ids(connection);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (*ids != inputs.ids) return std::unexpected(Error::io(Sentence::QueueChangedInRebuild));

    if (auto written = images::write(connection, false, inputs.remote); !written) return written;
    if (auto cleared = images::clear(connection); !cleared) return cleared;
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
    const queue::Codec& codec = *thread.services.codec;
    for (const auto& [id, edit] : rebased.rewritten) {
        if (auto done = queue::rewrite(connection, codec, thread.key_pointer(), id, edit); !done) {
            return done;
        }
    }
    for (const auto& [author, edit] : rebased.copies) {
        auto inserted = queue::insert(connection, codec, thread.key_pointer(), std::nullopt, batch,
                                      author, edit);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
    for (const KeptText& kept : rebased.kept) {
        if (auto stored = keep(connection, thread.key_pointer(), kept); !stored) return stored;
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

Result<std::vector<ExGuid>> rebuilt(Thread& thread,
                                    std::optional<std::vector<std::uint8_t>> snapshot,
                                    const Hooks& hooks) {
    auto inputs = read_inputs(thread, std::move(snapshot));
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    // A merge that failed on these very inputs fails again: each pass would merge for nothing and
    // say so again. It is tried once more when the snapshot, the base or the queue changes.
    RebuildInputs merging{base::crypto::sha256(inputs->base),
                          base::crypto::sha256(inputs->remote), inputs->ids};
    {
        std::lock_guard guard(thread.rebuild_lock);
        if (thread.failed_rebuild && thread.failed_rebuild->inputs == merging) {
            return std::unexpected(thread.failed_rebuild->error);
        }
    }
    if (hooks.watcher) hooks.watcher(Stage::Merging);
    auto rebased = merge_inputs(thread, *inputs, hooks);
    if (!rebased) {
        if (rebased.error().lasting) {
            std::lock_guard guard(thread.rebuild_lock);
            thread.failed_rebuild = FailedRebuild{std::move(merging), rebased.error().error};
        }
        return std::unexpected(std::move(rebased.error().error));
    }
    if (hooks.watcher) hooks.watcher(Stage::Merged);

    auto lent = lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    auto committed = commit_inside(thread, **lent, *inputs, *rebased);
    if (!(**lent).autocommit()) (void)(**lent).execute("ROLLBACK");
    if (!committed) return std::unexpected(std::move(committed.error()));
    {
        std::lock_guard guard(thread.rebuild_lock);
        thread.failed_rebuild.reset();
        for (auto& [page, made] : rebased->made) {
            thread.made_conflicts.insert_or_assign(page, std::move(made));
        }
    }
    return std::move(rebased->changed);
}

std::shared_ptr<const Rebuilder> rebasing_rebuilder() {
    static const auto shared = std::make_shared<const RebasingRebuilder>();
    return shared;
}

bool RebasingRebuilder::rebuild(const std::shared_ptr<Thread>& thread,
                                Request::Rebase rebase) const {
    auto sender = thread->sender_copy();
    if (!sender) {
        rebase.reply(std::unexpected(Error::io(Sentence::ThreadStopped)));
        return false;
    }
    auto spawned =
        task::spawn("notebook-section", [thread, sender = std::move(*sender),
                                         rebase = std::move(rebase), hooks = hooks_]() mutable {
            auto changed = rebuilt(*thread, std::move(rebase.snapshot), hooks);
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
            auto pair = handed.receive();
            // Answered only once the old thread has handed over: what the requester sends from
            // now on was made on the rebuilt section and reaches it as sent. Answered earlier, an
            // edit could reach the old thread with the handover and be carried past the rebuild
            // as if made before it.
            const auto answer = [&] { rebase.reply(std::move(*changed)); };
            if (!pair) {
                answer();
                return;
            }
            take_over(std::move(thread), std::move(opened), std::move(*pair), answer);
        });
    // Dropped with the lambda, the reply closes: the requester hears that the thread stopped.
    if (!spawned) return false;
    thread->adopt(std::move(*spawned));
    return true;
}

}  // namespace notebook::section_thread

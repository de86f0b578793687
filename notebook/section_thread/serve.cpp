// The section thread's life and its serve loop: each pass takes every request already waiting,
// answers questions at once, accepts edits into memory, writes the accepted edits behind in one
// cache transaction at the end of the pass, and seals the open batch when the sync engine asks.
// A pass that finds the section or the cache untrustworthy ("broken") ends by reopening the
// section from the cache, carrying every request it had not finished, in order.

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "notebook/merge/rebase.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

using Clock = std::chrono::steady_clock;
using onestore::op::OpError;

constexpr std::chrono::seconds RETRY{1};
constexpr std::string_view MOVED_PAGE_CHANGED = "The page changed while it moved.";

enum class SlotState : std::uint8_t { Open, Reopening, Failed };

SlotState slot_state(Thread& thread) {
    std::lock_guard guard(thread.slot.lock);
    if (thread.slot.cache.is_reopening()) return SlotState::Reopening;
    if (thread.slot.cache.is_failed()) return SlotState::Failed;
    return SlotState::Open;
}

// The error a slot that is not open gives, read under its lock; none while it is open.
[[nodiscard]] std::optional<Error> unavailable(Thread& thread) {
    std::lock_guard guard(thread.slot.lock);
    if (thread.slot.cache.is_open()) return std::nullopt;
    return thread.slot.cache.unavailable();
}

void append(Backlog& to, Backlog& from) {
    for (Request& request : from) to.push_back(std::move(request));
    from.clear();
}

// The mutable state of one run of `serve`.
struct Run {
    Clock::time_point last_write = Clock::now();
    // A rebuild is in flight: the requests that wait for its outcome.
    std::optional<Backlog> held;
    // The cache reopens: the edits (with notices) that wait for it.
    std::optional<std::vector<Accepted>> waiting;
    Backlog pass;
    Backlog deferred;
    bool write_now = false;
    bool broken = false;
};

// Makes the log as long as it grows between two checkpoints before the first edit, so that an
// edit's commit overwrites blocks the file has and its sync waits for no growth of the file. A
// log that could not be made ready (a full disk) only costs speed: the commits are as durable
// either way, and each then grows the log as it needs.
void ready_log(Connection& connection) {
    // A frame is a page and its 24-byte header; the log's own header is 32 bytes.
    auto page = connection.query_integer("PRAGMA page_size");
    auto frames = connection.query_integer("PRAGMA wal_autocheckpoint");
    if (!page || !frames || *page <= 0 || *frames <= 0) return;
    // The writer's lock: nothing appends a frame where the zeros go.
    if (!connection.execute("BEGIN IMMEDIATE")) return;
    static_cast<void>(connection.extend_log(32 + (*frames + 64) * (*page + 24)));
    if (!connection.execute("COMMIT")) static_cast<void>(connection.execute("ROLLBACK"));
}

// Edits held while the section was rebuilt were made on the section as it stood before (`before`):
// each is carried past the other side's changes, as the rebuild carried the queue, so that a text
// typed meanwhile lands where it was typed. The rebuilt section is replayed twice from the cache,
// apart: one copy to read the other side's changes from, one to replay into. An edit the rebase
// cannot carry goes on as it was sent.
void carried_past(Thread& thread, Working& before, Backlog& backlog) {
    std::vector<merge::Queued> held;
    for (std::size_t i = 0; i < backlog.size(); ++i) {
        if (auto* edit = backlog[i].get<Request::Apply>())
            held.push_back({static_cast<std::uint64_t>(i), edit->author, edit->edit});
    }
    // Handed over from the thread that served it.
    before.section.claim();
    if (held.empty()) return;
    auto snapshot = Working::open(thread);
    auto into = Working::open(thread);
    if (!snapshot || !into) return;
    auto merged = merge::rebase(before.section, snapshot->section, into->section, held, {});
    if (!merged) return;
    for (auto& [key, edit] : merged->edits) {
        // A page the rebase made a conflict of keeps its edits as sent: the section judges them.
        const bool conflicting = std::ranges::any_of(
            queue::spaces(edit.ops, before.id()),
            [&](const ExGuid& space) { return merged->conflicts.contains(space); });
        if (conflicting) continue;
        backlog[static_cast<std::size_t>(key)].get<Request::Apply>()->edit = std::move(edit);
    }
}

// The edits of `backlog` as they were sent, kept before they are carried past.
std::vector<Accepted> copies_as_sent(Backlog& backlog) {
    std::vector<Accepted> sent;
    for (Request& request : backlog)
        if (const auto* edit = request.get<Request::Apply>())
            sent.push_back(
                Accepted{edit->author, edit->edit, {}, {}, {}, edit->mark, edit->generation});
    return sent;
}

// Applies edits to the superseded section as they were sent, so that it stays the section the
// sender saw; false when one does not apply there.
bool as_sent(Working& before, const std::vector<Accepted>& edits) {
    for (const Accepted& edit : edits)
        if (!before.services.applier->apply(before.section, edit.author, edit.edit)) return false;
    return true;
}

}  // namespace

Working::Working(Replayed replayed, Services services_)
    : arena(std::move(replayed.opened.arena)),
      section(std::move(replayed.opened.section)),
      open_batch(replayed.open_batch),
      changed(std::move(replayed.changed)),
      services(std::move(services_)) {}

Result<Working> Working::open(Thread& thread) {
    auto lent = lock(thread.slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    auto replayed = replay(**lent, thread.key_pointer(), thread.services);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    ready_log(**lent);
    Working opened(std::move(*replayed), thread.services);
    opened.marked = thread.marked.load();
    opened.generation = thread.generation.load();
    return opened;
}

bool Working::accept(Accepted edit) {
    // Applied or refused, the edit is taken in: a read from now on reflects its outcome.
    marked = std::max(marked, edit.mark);
    if (edit.moving) {
        auto current = moving(edit.moving->id);
        if (!current || *current != *edit.moving) {
            edit.reply(std::unexpected(
                Error::rejected(OpError::structure_changed(MOVED_PAGE_CHANGED))));
            return false;
        }
    }
    auto applied = services.applier->apply(section, edit.author, edit.edit);
    if (!applied) {
        const bool reopen = applied.error().kind == OpError::Kind::Failed;
        // A writer that failed part-way may have changed what its pages show.
        if (reopen) forget(edit.edit);
        edit.reply(std::unexpected(Error::rejected(applied.error())));
        return reopen;
    }
    for (const ExGuid& space : queue::spaces(edit.edit.ops, id())) changed.insert(space);
    accepted.push_back(std::move(edit));
    return false;
}

void Working::forget(const onestore::op::Edit& edit) {
    for (const ExGuid& space : queue::spaces(edit.ops, id())) dropped.insert(space);
}

Result<std::optional<Sealed>> Working::seal(Slot& slot) {
    if (!open_batch) return std::nullopt;
    {
        auto lent = lock(slot);
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto exists =
            (**lent).query_integer("SELECT EXISTS(SELECT 1 FROM batches WHERE sealed IS NOT NULL)");
        if (!exists) return std::unexpected(Error::database(std::move(exists.error())));
        // At most one sealed batch exists at a time.
        if (*exists != 0) return std::nullopt;
    }
    // Not under the slot lock: sealing can take a while and touches only the section.
    auto transaction = section.seal_as({});
    if (!transaction) return std::unexpected(Error::document(transaction.error()));

    std::map<ExGuid, ExGuid> revisions;
    for (const auto& [space, revision] : section.newest()) {
        const bool kept = changed.empty() ? space == id() : changed.contains(space);
        if (kept) revisions.emplace(space, revision);
    }

    std::string sealed_text;
    std::string revisions_text;
    try {
        sealed_text = onestore::commit::to_json(*transaction);
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [space, revision] : revisions) {
            object[space.to_string()] = revision.to_string();
        }
        revisions_text = object.dump();
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(Error::io(IoKind::Other, error.what()));
    }

    auto lent = lock(slot);
    if (!lent) return std::unexpected(std::move(lent.error()));
    auto update = (**lent).cached(
        "UPDATE batches SET sealed=?1, revisions=?2, attempted=?3 WHERE id=?4");
    if (!update) return std::unexpected(Error::database(std::move(update.error())));
    auto bound = (*update)->bind_text(1, sealed_text);
    if (bound) bound = (*update)->bind_text(2, revisions_text);
    if (bound) bound = (*update)->bind(3, transaction->has_value() ? 1 : 0);
    if (bound) bound = (*update)->bind(4, *open_batch);
    if (bound) bound = (*update)->run();
    if (!bound) return std::unexpected(Error::database(std::move(bound.error())));

    Sealed result{std::move(*transaction), *open_batch};
    open_batch.reset();
    changed.clear();
    return result;
}

Result<std::optional<Sealed>> sealed(Connection& connection) {
    auto query = connection.cached(
        "SELECT id, sealed FROM batches WHERE sealed IS NOT NULL ORDER BY id LIMIT 1");
    if (!query) return std::unexpected(Error::database(std::move(query.error())));
    auto row = (*query)->step();
    if (!row) return std::unexpected(Error::database(std::move(row.error())));
    if (!*row) return std::nullopt;
    auto id = (*query)->integer(0);
    if (!id) return std::unexpected(Error::database(std::move(id.error())));
    auto text = (*query)->text_view(1);
    if (!text) return std::unexpected(Error::database(std::move(text.error())));
    auto transaction = onestore::commit::from_json(text->value_or(""));
    if (!transaction) {
        return std::unexpected(Error::io(IoKind::InvalidData, transaction.error().message));
    }
    return Sealed{std::move(*transaction), *id};
}

void fail(Thread& thread, const Error& error, Backlog backlog, task::Receiver<Request>& receiver) {
    thread.set_unwritten(0);
    const std::string text = error.to_string();
    for (Request& request : backlog) std::move(request).fail(IoKind::Other, text);
    backlog.clear();
    while (auto request = receiver.receive()) std::move(*request).fail(IoKind::Other, text);
}

Outcome Working::serve(const std::shared_ptr<Thread>& thread, task::Receiver<Request>& receiver,
                       Backlog& backlog) {
    Thread& shared = *thread;
    Run run;

    // A write; the edits it gave up leave memory at the next reopen, so their pages reload then.
    const auto write_down = [&](bool force) {
        std::vector<onestore::op::Edit> lost;
        auto wrote = write(shared, open_batch, accepted, force, &lost);
        for (const auto& edit : lost) forget(edit);
        return wrote;
    };

    // Every sender is gone: one last write, and whatever remains goes to the orphan thread.
    const auto stop_exit = [&]() {
        const bool had_waiting = run.waiting.has_value();
        const auto last = write_down(!had_waiting);
        if (run.waiting) {
            for (Accepted& edit : *run.waiting) accepted.push_back(std::move(edit));
            run.waiting.reset();
        }
        // Held requests wait for a rebuild that cannot hand over any more: they close.
        run.held.reset();
        if (!accepted.empty() || slot_state(shared) == SlotState::Reopening) {
            orphan(thread, open_batch, std::move(accepted), !last || had_waiting);
            accepted.clear();
        }
        return Outcome{Outcome::Kind::Stopped, std::nullopt, {}};
    };

    // The section is rebuilt from the cache; every unfinished request survives in order.
    const auto reopen_exit = [&]() {
        Backlog carried;
        for (Accepted& edit : accepted) carried.emplace_back(std::move(edit));
        accepted.clear();
        if (run.waiting) {
            for (Accepted& edit : *run.waiting) carried.emplace_back(std::move(edit));
            run.waiting.reset();
        }
        append(carried, run.pass);
        append(carried, run.deferred);
        append(backlog, carried);
        // Only what the reopened section shows differently: the pages of the edits it lost. The
        // carried edits are applied again, so their pages stay as they are.
        if (!dropped.empty()) {
            shared.reload(std::vector<ExGuid>(dropped.begin(), dropped.end()));
            dropped.clear();
        }
        return Outcome{Outcome::Kind::Reopen, std::nullopt, {}};
    };

    // Hands the rest of the run to the rebuilt thread.
    const auto handover_exit = [&](task::Sender<Handed> sender) {
        Backlog passed = std::move(*run.held);
        run.held.reset();
        append(passed, run.pass);
        append(passed, run.deferred);
        return Outcome{Outcome::Kind::Handover, std::move(sender), std::move(passed)};
    };

    // Writes everything accepted before a request that needs it; false when the requester has
    // been told that edits wait.
    const auto written_before = [&](Request& request) {
        const auto wrote = write_down(true);
        if (!wrote) {
            std::move(request).fail(IoKind::WouldBlock, text(Sentence::EditsWait));
            run.broken = true;
            return false;
        }
        if (!accepted.empty() || slot_state(shared) == SlotState::Reopening) {
            std::move(request).fail(IoKind::WouldBlock, text(Sentence::EditsWait));
            return false;
        }
        return true;
    };

    // An edit made on the section before the last rebuild and sent before its sender followed
    // the rebuilt one.
    const auto made_before = [&](const Accepted& edit) {
        return superseded && edit.generation != 0 && edit.generation == superseded->generation &&
               edit.generation != generation;
    };
    // Late edits, in order, carried past the rebuild's changes at once (from a cache that holds
    // every edit taken in) unless the rebuild left their pages as the sender saw them.
    const auto carry_late = [&](Backlog& batch) {
        const std::vector<Accepted> sent = copies_as_sent(batch);
        bool as_seen = true;
        for (const Accepted& edit : sent) {
            for (const ExGuid& space : queue::spaces(edit.edit.ops, id())) {
                auto was = superseded->section.page(space);
                auto now = section.page(space);
                as_seen = as_seen && was && now && *was == *now;
            }
        }
        if (!as_seen) {
            if (!write_down(true) || !accepted.empty()) {
                superseded.reset();
                return;
            }
            carried_past(shared, *superseded, batch);
        }
        if (!as_sent(*superseded, sent)) superseded.reset();
        // Carried: made on this section from now on.
        for (Request& request : batch) request.get<Request::Apply>()->generation = generation;
    };
    const auto take = [&](Accepted& edit) {
        if (!edit.notice) {
            if (auto error = unavailable(shared)) {
                marked = std::max(marked, edit.mark);
                shared.marked.store(marked);
                edit.reply(std::unexpected(std::move(*error)));
                return;
            }
        }
        run.write_now = true;
        if (accept(std::move(edit))) run.broken = true;
        shared.marked.store(marked);
    };

    const auto process = [&](Request request) -> std::optional<Outcome> {
        auto handed = answer(std::move(request));
        if (!handed) return std::nullopt;
        Request& next = *handed;

        if (run.held) {
            if (next.is<Request::RebuildFailed>()) {
                for (auto it = run.held->rbegin(); it != run.held->rend(); ++it) {
                    run.pass.push_front(std::move(*it));
                }
                run.held.reset();
            } else if (auto* handover = next.get<Request::Handover>()) {
                return handover_exit(std::move(handover->sender));
            } else {
                run.held->push_back(std::move(next));
            }
            return std::nullopt;
        }

        if (run.waiting) {
            auto* edit = next.get<Request::Apply>();
            if (edit != nullptr && edit->notice) {
                edit->notice(text(Sentence::CacheReopens));
                run.waiting->push_back(std::move(*edit));
            } else {
                std::move(next).fail(IoKind::WouldBlock, text(Sentence::CacheReopens));
            }
            return std::nullopt;
        }

        const bool needs_written = next.is<Request::Written>() || next.is<Request::Seal>();
        if (needs_written && !run.pass.empty()) {
            // Answered after every request that arrived with it: a seal covers the burst.
            run.deferred.push_back(std::move(next));
            return std::nullopt;
        }
        if (needs_written || next.is<Request::Rebase>()) {
            if (!written_before(next)) return std::nullopt;
            if (auto* written = next.get<Request::Written>()) {
                written->reply({});
            } else if (auto* seal_request = next.get<Request::Seal>()) {
                auto result = seal(shared.slot);
                if (!result) run.broken = true;
                seal_request->reply(std::move(result));
            } else if (auto* rebase = next.get<Request::Rebase>()) {
                if (!services.rebuilder) {
                    rebase->reply(std::unexpected(
                        Error::io(IoKind::Unsupported, "This section cannot be rebuilt")));
                } else if (services.rebuilder->rebuild(thread, std::move(*rebase))) {
                    run.held.emplace();
                }
            }
            return std::nullopt;
        }

        if (auto* edit = next.get<Request::Apply>()) {
            if (!made_before(*edit)) {
                take(*edit);
                return std::nullopt;
            }
            // With the late edits right behind it, carried together.
            Backlog batch;
            batch.push_back(std::move(next));
            while (!run.pass.empty()) {
                const auto* following = run.pass.front().get<Request::Apply>();
                if (following == nullptr || !made_before(*following)) break;
                batch.push_back(std::move(run.pass.front()));
                run.pass.pop_front();
            }
            carry_late(batch);
            while (!batch.empty() && !run.broken) {
                take(*batch.front().get<Request::Apply>());
                batch.pop_front();
            }
            // A section to reopen takes the rest after it.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                run.pass.push_front(std::move(*it));
            return std::nullopt;
        }
        // A stray Handover or RebuildFailed: nothing waits for it.
        return std::nullopt;
    };

    for (;;) {
        // 1-4: gather the pass.
        append(run.pass, backlog);
        run.write_now = false;
        run.broken = false;
        const bool due = !accepted.empty() || slot_state(shared) == SlotState::Reopening;
        if (run.pass.empty()) {
            if (due) {
                const auto since = Clock::now() - run.last_write;
                const auto wait = since >= RETRY ? Clock::duration::zero() : RETRY - since;
                auto [request, why] = receiver.receive_for(wait);
                if (request) {
                    run.pass.push_back(std::move(*request));
                } else if (why == task::Empty::Disconnected) {
                    return stop_exit();
                }
            } else {
                auto request = receiver.receive();
                if (!request) return stop_exit();
                run.pass.push_back(std::move(*request));
            }
        }
        for (;;) {
            auto [request, why] = receiver.try_receive();
            if (!request) break;
            run.pass.push_back(std::move(*request));
        }

        // 5: process.
        while (!run.broken) {
            std::optional<Request> next;
            if (!run.pass.empty()) {
                next.emplace(std::move(run.pass.front()));
                run.pass.pop_front();
            } else if (!run.deferred.empty()) {
                next.emplace(std::move(run.deferred.front()));
                run.deferred.pop_front();
            } else {
                break;
            }
            if (auto outcome = process(std::move(*next))) return std::move(*outcome);
        }

        // 6: decide and write.
        if (due) {
            const bool late = Clock::now() - run.last_write >= RETRY;
            // Accepting edits does not force a write while the cache reopens: once a second.
            run.write_now = slot_state(shared) == SlotState::Reopening ? late : run.write_now || late;
        }
        if (run.write_now) run.last_write = Clock::now();

        if (!run.waiting) {
            if (!run.broken) {
                if (!run.write_now) continue;
                if (write_down(true)) continue;
            }
            if (slot_state(shared) != SlotState::Reopening) return reopen_exit();
            run.waiting.emplace();
            append(backlog, run.pass);
            append(backlog, run.deferred);
            continue;
        }

        // A failed write has told the requesters of the edits it gave up; the rest wait here.
        if (run.write_now) static_cast<void>(write_down(false));
        if (slot_state(shared) != SlotState::Reopening) return reopen_exit();
        shared.set_unwritten(run.waiting->size() + accepted.size());
    }
}

void life(std::shared_ptr<Thread> thread, task::Receiver<Request> receiver,
          std::optional<task::Sender<Started>> starter, Backlog backlog) {
    for (;;) {
        auto opened = Working::open(*thread);
        if (!opened) {
            if (starter) {
                (void)starter->try_send(std::unexpected(std::move(opened.error())));
                return;
            }
            fail(*thread, opened.error(), std::move(backlog), receiver);
            return;
        }
        if (starter) {
            (void)starter->try_send(opened->id());
            starter.reset();
        }
        Outcome outcome = opened->serve(thread, receiver, backlog);
        switch (outcome.kind) {
            case Outcome::Kind::Stopped:
                return;
            case Outcome::Kind::Reopen:
                continue;
            case Outcome::Kind::Handover:
                (void)outcome.sender->send(Handed{std::move(receiver), std::move(outcome.requests),
                                                  std::make_shared<Working>(std::move(*opened))});
                return;
        }
    }
}

void take_over(std::shared_ptr<Thread> thread, Result<Working> opened, Handed handed,
               const std::function<void()>& taken) {
    if (!opened) {
        if (taken) taken();
        fail(*thread, opened.error(), std::move(handed.requests), handed.receiver);
        return;
    }
    Backlog backlog = std::move(handed.requests);
    // Opened before the old thread stopped taking edits in.
    opened->marked = std::max(opened->marked, thread->marked.load());
    opened->generation = thread->generation.fetch_add(1) + 1;
    if (handed.before) {
        const std::vector<Accepted> sent = copies_as_sent(backlog);
        carried_past(*thread, *handed.before, backlog);
        // Carried: made on the rebuilt section from now on.
        for (Request& request : backlog)
            if (auto* edit = request.get<Request::Apply>()) edit->generation = opened->generation;
        // Only the section just before: older ones are not kept.
        handed.before->superseded.reset();
        if (as_sent(*handed.before, sent)) opened->superseded = std::move(handed.before);
    }
    handed.before.reset();
    if (taken) taken();
    Outcome outcome = opened->serve(thread, handed.receiver, backlog);
    switch (outcome.kind) {
        case Outcome::Kind::Stopped:
            return;
        case Outcome::Kind::Reopen:
            life(std::move(thread), std::move(handed.receiver), std::nullopt, std::move(backlog));
            return;
        case Outcome::Kind::Handover:
            (void)outcome.sender->send(Handed{std::move(handed.receiver),
                                              std::move(outcome.requests),
                                              std::make_shared<Working>(std::move(*opened))});
            return;
    }
}

}  // namespace notebook::section_thread

// The write-behind: accepted edits go into the cache's open batch in one transaction, and only a
// committed row answers an edit's reply. What it keeps:
// 1. Every accepted edit is written, given up with its reply told why, or left in the list in its
//    order; no reply is called twice, and none under the slot lock.
// 2. An edit whose COMMIT is in doubt is never given up while the slot is reopening: only the
//    reopen, reading the cache back, says whether it is stored, so a retry never stores it twice.
// 3. A transient failure (the cache busy, locked, full, read-only, unreachable, an I/O error)
//    gives up only edits that cannot wait (no notice); a permanent one also gives up the one edit
//    whose insert failed, so a single edit that can never be stored does not block the rest.
// 4. A COMMIT into a cache file that moved away counts as in doubt: the file is put back from the
//    connection and the write read back like any other.

#include <sqlite3.h>

#include <span>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

// Failures a later attempt may not meet again.
bool transient(const Error& failure) {
    const auto* database = failure.database_error();
    if (database == nullptr) return false;
    switch (database->primary()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            return true;
        default:
            return false;
    }
}

// What one transaction of inserts did.
struct Inserted {
    std::int64_t batch = 0;
    std::vector<std::int64_t> ids;
    std::optional<Error> failure;
    // The edit whose insert failed, counted within the transaction; none for a failure before or
    // after the inserts.
    std::optional<std::size_t> position;
    // The failure is the COMMIT's: the rows may or may not be on disk.
    bool in_doubt = false;
};

// One of the write's fixed statements, prepared once per connection: each edit runs three of
// them, and parsing them again each time was a good part of an edit's own work.
[[nodiscard]] sqlite::Result<void> run_fixed(Connection& connection, std::string_view sql) {
    ASSIGN_OR_RETURN(auto statement, connection.cached(sql));
    return (statement)->run();
}

// After a failure, which is the one reported. A transaction a failed ROLLBACK leaves open is not
// lost either: the next write's BEGIN fails on it and reports that.
void roll_back(Connection& connection) {
    if (!connection.autocommit()) static_cast<void>(connection.execute("ROLLBACK"));
}

Inserted insert_all(Connection& connection, const Thread& thread,
                    std::optional<std::int64_t> open_batch, std::span<const Accepted> edits) {
    Inserted result;
    const auto fail = [&](Error failure, std::optional<std::size_t> position) {
        roll_back(connection);
        result.failure = std::move(failure);
        result.position = position;
        return std::move(result);
    };
    if (auto begun = run_fixed(connection, "BEGIN IMMEDIATE"); !begun) {
        return fail(Error::database(begun.error()), std::nullopt);
    }
    if (open_batch) {
        result.batch = *open_batch;
    } else {
        if (auto made = run_fixed(connection, "INSERT INTO batches DEFAULT VALUES"); !made) {
            return fail(Error::database(made.error()), std::nullopt);
        }
        result.batch = connection.last_insert_rowid();
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto id = queue::insert(connection, *thread.services.codec, thread.key_pointer(),
                                std::nullopt, result.batch, edits[i].author, edits[i].edit);
        if (!id) return fail(id.error(), i);
        result.ids.push_back(*id);
    }
    if (auto committed = run_fixed(connection, "COMMIT"); !committed) {
        roll_back(connection);
        result.failure = Error::database(committed.error());
        result.in_doubt = true;
    }
    return result;
}

}  // namespace

Result<void> write(Thread& thread, std::optional<std::int64_t>& open_batch,
                   std::vector<Accepted>& accepted, bool force,
                   std::vector<onestore::op::Edit>* dropped) {
    std::vector<std::int64_t> ids;
    std::optional<Error> failure;
    // Within the edits left after the written ones.
    std::optional<std::size_t> position;
    std::vector<Accepted> written;
    std::vector<Accepted> given_up;
    {
        std::unique_lock guard(thread.slot.lock);
        Cache& slot = thread.slot.cache;
        if (accepted.empty() && !slot.is_reopening()) return {};

        // Whether a transaction that may have reached the disk did, read back at once.
        const auto settle = [&](Connection old, std::vector<std::int64_t> inserted,
                                Error doubt) {
            const std::int64_t last = inserted.back();
            slot.state = Cache::Reopening{std::move(inserted), last, std::move(old)};
            auto confirmed = reopen(slot, thread.path, open_batch, thread.presence);
            if (!confirmed) {
                failure = confirmed.error();
            } else if (confirmed->empty()) {
                failure = std::move(doubt);
            } else {
                ids.insert(ids.end(), confirmed->begin(), confirmed->end());
            }
        };

        auto settled = reopen(slot, thread.path, open_batch, thread.presence);
        if (!settled) {
            failure = settled.error();
        } else {
            ids = std::move(*settled);
            quillmere_invariant(ids.size() <= accepted.size(),
                                "an unsettled write pairs its rows with accepted edits");
            if (force && accepted.size() > ids.size()) {
                // Known before the transaction, so that the rows already queued are still counted
                // if its outcome is left in doubt.
                if (!slot.rows) static_cast<void>(slot.count_rows());
                Connection& connection = *slot.connection();
                auto inserted = insert_all(connection, thread, open_batch,
                                           std::span(accepted).subspan(ids.size()));
                if (inserted.in_doubt) {
                    settle(std::move(connection), std::move(inserted.ids),
                           std::move(*inserted.failure));
                } else if (inserted.failure) {
                    failure = std::move(inserted.failure);
                    position = inserted.position;
                } else if (auto moved = has_moved(connection); !moved || *moved) {
                    settle(std::move(connection), std::move(inserted.ids),
                           moved ? Error::io(Sentence::CacheNotConfirmed) : moved.error());
                } else {
                    open_batch = inserted.batch;
                    ids.insert(ids.end(), inserted.ids.begin(), inserted.ids.end());
                }
            }
        }

        if (slot.rows) *slot.rows += ids.size();
        auto next = accepted.begin() + static_cast<std::ptrdiff_t>(ids.size());
        written.assign(std::make_move_iterator(accepted.begin()), std::make_move_iterator(next));
        accepted.erase(accepted.begin(), next);

        if (failure) {
            // The edits whose rows the slot still has to settle, at the front of the list.
            const auto* reopening = std::get_if<Cache::Reopening>(&slot.state);
            const std::size_t in_doubt = reopening == nullptr ? 0 : reopening->ids.size();
            const bool by_position = position && !transient(*failure);
            std::vector<Accepted> kept;
            for (std::size_t i = 0; i < accepted.size(); ++i) {
                const bool give_up = slot.is_failed() ||
                                     (i >= in_doubt && !accepted[i].notice) ||
                                     (by_position && *position == i);
                (give_up ? given_up : kept).push_back(std::move(accepted[i]));
            }
            accepted = std::move(kept);
        }
        // Under the slot lock with the rows, so that a status counts every edit once.
        thread.set_unwritten(accepted.size());
    }

    // Noted before anyone hears back, so that a status read after a reply tells this write. The
    // user hears our sentence; the log keeps what SQLite or the system said.
    std::string text;
    if (failure) {
        const Error said = in_our_words(*failure);
        log_raw(*failure, said);
        text = said.to_string();
        thread.note_failure(text);
    } else {
        thread.note_failure(std::nullopt);
    }
    for (std::size_t i = 0; i < written.size(); ++i) written[i].reply(ids[i]);
    if (!written.empty()) thread.wake_sync();

    if (!failure) return {};
    for (auto& edit : given_up) {
        edit.reply(std::unexpected(Error::io(IoKind::Other, text)));
        if (dropped != nullptr) dropped->push_back(std::move(edit.edit));
    }
    for (auto& edit : accepted) {
        if (edit.notice) {
            edit.notice(text);
            break;
        }
    }
    if (given_up.empty()) return {};
    return std::unexpected(std::move(*failure));
}

}  // namespace notebook::section_thread

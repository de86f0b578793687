// Section sessions: starting and stopping the sync worker over a replica (its loop is
// notebook/sync_thread/loop.cpp), the session's edits, queries and status.

#include "notebook/session/section.hpp"

#include <algorithm>

#include "notebook/images/images.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/section_thread/kept.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/store/header.hpp"
#include "onestore/write/fresh.hpp"

namespace notebook::session {

namespace {

using onestore::op::Op;
using onestore::op::SectionOp;

// Callers hold `live.lock`, because take_running replaces `closed` under that lock. The error
// comes back as a copy, so it stays valid once the lock is released.
[[nodiscard]] Error closed_now(const detail::Live& live) {
    return live.closed;
}

// Takes the replica lookup as a Result so that a job can be posted even for a closed session: the
// lookup's error then comes out as the job's result, and the edit is dropped unapplied.
[[nodiscard]] Result<std::int64_t> apply_on(const Result<std::shared_ptr<Replica>>& replica,
                                            std::string_view author, onestore::op::Edit edit) {
    if (!replica) return std::unexpected(replica.error());
    return (*replica)->apply(author, std::move(edit));
}

// All of `ops` go into a single edit with a single time, in the order given, so a request on
// several pages is applied by one call.
onestore::op::Edit section_edit(std::vector<SectionOp> ops) {
    onestore::op::Edit edit;
    edit.at = notebook::now();
    for (auto& op : ops) edit.ops.push_back(Op{Op::Section{std::move(op)}});
    return edit;
}

}  // namespace

namespace detail {

// `closed` starts with a real error, so a session whose launch has not succeeded already has a
// reason to give. The channel's two ends stay together here: launch copies the sender into the
// worker, and next_event drains the receiver.
Live::Live() : closed(Error::io(Sentence::SectionClosed)), shared(std::make_shared<Shared>()) {
    auto [s, r] = task::make_channel<Event>();
    sender = std::move(s);
    events = std::move(r);
}

// The callback runs with `wake_lock` held, so replacing `wake` under the same lock cannot overlap
// a call in progress. An empty `wake` is allowed and does nothing.
void Shared::notify() {
    std::lock_guard guard(wake_lock);
    if (wake) wake();
}

void Live::post(Event event) {
    if (!sender.send(std::move(event))) shared->notify();
}

// The caller holds `live.lock`. `path` and `running` are set only after the worker has started, so
// a failed start leaves both as they were; `relocated`, however, has been given up by then.
Result<void> launch(Live& live, std::filesystem::path path, std::shared_ptr<Replica> replica,
                    sync_thread::Recipe recipe, std::shared_ptr<sync::Pass> pass, bool paused) {
    sync_thread::Sync sync;
    sync.recipe = std::move(recipe);
    sync.pass = std::move(pass);
    sync.interval = std::chrono::duration_cast<std::chrono::nanoseconds>(SYNC_INTERVAL);
    sync.events = live.sender;
    // The worker's callback holds `Shared` weakly: it does not keep the session's shared state
    // alive, and a notification that comes after that state is gone does nothing.
    std::weak_ptr<Shared> shared = live.shared;
    sync.notify = [shared] {
        if (auto alive = shared.lock()) alive->notify();
    };
    sync.paused = paused;
    // The same `reach` object is given to the worker and read by status_of, which is how a failure
    // the worker meets shows in the session's status.
    sync.reach = live.shared->reach;
    // Handed to one worker only: the exchange leaves null behind, so a later launch does not pass
    // the same value again.
    sync.relocated = std::exchange(live.relocated, nullptr);
    auto worker = sync_thread::start_sync_replacing(replica, std::move(sync));
    if (!worker) return std::unexpected(std::move(worker.error()));
    // Copied before `path` is moved into `Running` on the next line. This copy outlives `running`,
    // so Section::path still answers after the session is closed.
    live.path = path;
    live.running = Running{std::move(path), std::move(replica), std::move(*worker)};
    return {};
}

// Only the swap happens under the lock. The caller stops the worker afterwards without holding it,
// so other calls on the session are not blocked meanwhile and already get `why` as their error. A
// second call returns nothing but still replaces the reason.
std::optional<Running> take_running(Live& live, Error why) {
    std::lock_guard guard(live.lock);
    auto running = std::exchange(live.running, std::nullopt);
    live.closed = std::move(why);
    return running;
}

}  // namespace detail

// Turns a page into an import operation without touching any section: a creation record with the
// title and author, and a copy of the content. Nothing is queued until the caller applies the
// result.
Result<SectionOp> copied(const onestore::page::Page& page, std::string_view author) {
    // A page stored without a title block (and no title to list) is copied without one: an
    // empty block would make the copy a page of another shape.
    const bool titled =
        !page.title.empty() ||
        std::any_of(page.objects.begin(), page.objects.end(), [](const auto& object) {
            // An empty title string alone does not decide: a page with title "" and a Title object
            // gets a creation titled "", while one with neither gets no title at all.
            return std::holds_alternative<onestore::page::Title>(object.value);
        });
    auto creation = onestore::pages::PageCreation::create(
        std::nullopt, titled ? std::optional<std::string>(page.title) : std::nullopt,
        std::string(author));
    if (!creation) return std::unexpected(Error::document(creation.error()));
    std::vector<ExGuid> none;
    auto copy = page.copy_with(none);
    if (!copy) {
        // A copy that could not draw its identities is the random source's failure; any other is
        // a page the copy cannot carry.
        if (copy.error().kind == onestore::page::CopyError::Kind::Random) {
            return std::unexpected(Error::io(Sentence::RandomFailed));
        }
        return std::unexpected(Error::io(IoKind::InvalidData, std::string(copy.error().message())));
    }
    return SectionOp{SectionOp::Import{std::move(*creation), std::move(*copy)}};
}

// `wake` is set before launch, so the worker finds it in place for its very first notification.
// The lock is taken although nobody else has `live` yet, because launch writes fields that the
// lock guards.
Result<Section> Section::start(std::filesystem::path path, std::shared_ptr<Replica> replica,
                               sync_thread::Recipe remote, std::shared_ptr<sync::Pass> pass, bool paused,
                               Wake notify) {
    auto live = std::make_shared<detail::Live>();
    live->shared->wake = std::move(notify);
    std::lock_guard guard(live->lock);
    if (auto launched = detail::launch(*live, std::move(path), std::move(replica),
                                       std::move(remote), std::move(pass), paused);
        !launched) {
        return std::unexpected(std::move(launched.error()));
    }
    return Section(live);
}

Section& Section::operator=(Section&& other) noexcept = default;
// Neither the assignment nor the destructor calls close, so the result of stopping the worker can
// be had only through close or close_async.
Section::~Section() = default;

// Closing an already emptied Section, or a session that no longer runs, succeeds without doing
// anything. The session is marked closed before the worker stops, so calls made during the stop
// fail with SectionClosed instead of reaching the replica.
Result<void> Section::close(Section section) {
    auto live = std::move(section.live_);
    if (!live) return {};
    auto running = detail::take_running(*live, Error::io(Sentence::SectionClosed));
    Result<void> result{};
    if (running && running->worker) {
        result = std::move(*running->worker).stop();
        // Destroys the worker here, before `running` goes out of scope and drops its reference to
        // the replica.
        running->worker.reset();
    }
    return result;
}

// Unlike close, this first asks the replica to have its edits written, and does so on the job
// because that may block. If that fails, the error is returned and close is not called. A session
// already closed has no replica, so it goes straight to close.
task::Task<Result<void>> Section::close_async(Section section) {
    return posted<void>("notebook-close", [section = std::move(section)]() mutable -> Result<void> {
        if (auto replica = section.replica()) {
            if (auto written = (*replica)->written(); !written) {
                return std::unexpected(std::move(written.error()));
            }
        }
        return close(std::move(section));
    });
}

std::filesystem::path Section::path() const {
    std::lock_guard guard(live_->lock);
    return live_->path;
}

// Hands out a shared reference, so callers work on the replica without holding the session's lock.
// A replica obtained before a close stays alive for whoever holds it, while later calls get the
// closing reason.
Result<std::shared_ptr<Replica>> Section::replica() const {
    std::lock_guard guard(live_->lock);
    if (!live_->running) return std::unexpected(closed_now(*live_));
    return live_->running->replica;
}

// Null both for a closed session and for a running one without a worker, so callers must check it.
std::shared_ptr<sync_thread::Signal> Section::signal() const {
    std::lock_guard guard(live_->lock);
    if (!live_->running || !live_->running->worker) return nullptr;
    return live_->running->worker->signal();
}

std::vector<ExGuid> touched_pages(const onestore::op::Edit& edit) {
    std::vector<ExGuid> pages;
    for (const auto& op : edit.ops) {
        const auto* page = std::get_if<onestore::op::Op::Page>(&op.value);
        // Only neighbouring repeats are merged: operations on pages A, A, B, A give A, B, A.
        // Operations on the section itself name no page here and are skipped.
        if (page != nullptr && (pages.empty() || pages.back() != page->space))
            pages.push_back(page->space);
    }
    return pages;
}

// Returns without the outcome: success is silent, and each failure arrives later as an event. A
// refused edit comes back as Refused with `text` and its pages; any other failure is a Failed
// event with a message.
void Section::apply_with(onestore::op::Edit edit, std::string text, std::string author,
                         std::uint64_t mark, std::uint64_t generation) const {
    auto replica = this->replica();
    if (!replica) {
        live_->post(Event{Event::Failed{replica.error().to_string()}});
        return;
    }
    // The reply and the notice travel with the request to the section thread. A strong pointer in
    // them would let a queued request keep the session alive, and the session in turn holds the
    // replica.
    std::weak_ptr<detail::Live> weak = live_;
    // The pages are collected now, while `edit` is still whole; it is moved into the request
    // further down.
    section_thread::Reply<std::int64_t> reply([weak, text = std::move(text), pages = touched_pages(edit)](
                                           Result<std::int64_t> result) {
        if (result) return;
        auto live = weak.lock();
        if (!live) return;
        if (const auto* refusal = result.error().rejected_error()) {
            live->post(Event{Event::Refused{text, *refusal, pages}});
        } else {
            live->post(Event{Event::Failed{result.error().to_string()}});
        }
    });
    // A message apart from the reply: it is reported as a Failed event whatever the reply says.
    section_thread::Notice notice = [weak](std::string_view message) {
        if (auto live = weak.lock()) live->post(Event{Event::Failed{std::string(message)}});
    };
    auto sent = (*replica)->send(section_thread::Request(section_thread::Accepted{std::move(author), std::move(edit),
                                                                    std::move(reply),
                                                                    std::move(notice), {}, mark,
                                                                    generation}));
    if (!sent) live_->post(Event{Event::Failed{sent.error().to_string()}});
}

task::Task<Result<ExGuid>> Section::import_page_async(onestore::page::Page page,
                                                      std::string author) const {
    // `replica()` is evaluated here, at the call, not inside the job. The import therefore goes to
    // the replica the session had when asked, and a session closed at that moment yields its error
    // as the task's result.
    return posted<ExGuid>("notebook-import", [target = replica(), page = std::move(page),
                                              author = std::move(author)]() -> Result<ExGuid> {
        auto op = copied(page, author);
        if (!op) return std::unexpected(std::move(op.error()));
        // The new page's identity is the creation's GUID with number 1. It must be read before
        // `op` is moved into the edit on the next line.
        const ExGuid created{std::get<SectionOp::Import>(op->value).creation.guid, 1};
        auto applied = apply_on(target, author, section_edit({std::move(*op)}));
        if (!applied) return std::unexpected(std::move(applied.error()));
        return created;
    });
}

// The shared path of the deletions and restores below. As in the import, the replica is looked up
// at the call and the edit is stamped with its time when the job runs.
task::Task<Result<std::int64_t>> Section::apply_posted(std::vector<SectionOp> ops,
                                                       std::string author) const {
    return posted<std::int64_t>(
        "notebook-apply",
        [target = replica(), ops = std::move(ops), author = std::move(author)]() mutable {
            return apply_on(target, author, section_edit(std::move(ops)));
        });
}

task::Task<Result<std::int64_t>> Section::delete_pages_async(ExGuid page) const {
    return apply_posted({SectionOp{SectionOp::Delete{{page}}}}, "");
}

// One operation per page, all in one edit, so the caller gets a single result for the whole list.
// An empty list still applies an edit, one without operations.
task::Task<Result<std::int64_t>> Section::delete_versions_async(
    std::vector<PageVersions> list) const {
    std::vector<SectionOp> ops;
    for (auto& [page, versions] : list) {
        ops.push_back(SectionOp{SectionOp::DeleteVersions{page, std::move(versions)}});
    }
    return apply_posted(std::move(ops), "");
}

// The fresh GUID is drawn before anything is posted and travels inside the operation. If drawing
// it fails, the caller gets a task that is already finished with the error, and no edit is made.
task::Task<Result<std::int64_t>> Section::restore_version_async(ExGuid page, ExGuid version,
                                                                std::string author) const {
    auto guid = onestore::write::fresh_guid();
    if (!guid) {
        return task::Task<Result<std::int64_t>>::ready(
            std::unexpected(Error::document(guid.error())));
    }
    return apply_posted({SectionOp{SectionOp::RestoreVersion{page, version, *guid}}},
                        std::move(author));
}

// Reads the file identity from the header in the cache's base image stamp, so the section file
// itself is not opened.
Result<onestore::revisions::Guid> Section::identity() const {
    auto replica = this->replica();
    if (!replica) return std::unexpected(std::move(replica.error()));
    onestore::commit::Stamp stamp;
    {
        // The inner block limits the replica's lock to reading the stamp; the header is parsed
        // from the copy after the lock is released.
        auto lent = (*replica)->lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto base = images::base_stamp(**lent);
        if (!base) return std::unexpected(std::move(base.error()));
        stamp = std::move(*base);
    }
    auto header = onestore::store::Header::parse(stamp.header);
    if (!header) return std::unexpected(Error::document(header.error()));
    return header->file;
}

Result<std::vector<onestore::section::PageEntry>> Section::pages() const {
    auto replica = this->replica();
    if (!replica) return std::unexpected(std::move(replica.error()));
    return (*replica)->pages();
}

Result<onestore::page::Page> Section::page(const ExGuid& page) const {
    auto replica = this->replica();
    if (!replica) return std::unexpected(std::move(replica.error()));
    return (*replica)->page(page);
}

Result<Versions> Section::versions() const {
    auto replica = this->replica();
    if (!replica) return std::unexpected(std::move(replica.error()));
    return (*replica)->versions();
}

Result<Conflicts> Section::conflicts() const {
    auto replica = this->replica();
    if (!replica) return std::unexpected(std::move(replica.error()));
    return (*replica)->conflicts();
}

namespace {

// The status of the session `live`: with `wait`, read in full whatever holds the section; else a
// lock held by a move, a close or the section thread's work is never waited for and the last
// status read stands in, with its cheap parts fresh.
[[nodiscard]] Result<SyncStatus> status_of(detail::Live& live, bool wait) {
    // Before any full read has finished there is no last status, and a default one stands in.
    const auto last = [&] {
        std::lock_guard guard(live.status_lock);
        return live.last_status.value_or(SyncStatus{});
    };
    std::shared_ptr<Replica> replica;
    std::shared_ptr<sync_thread::Signal> signal;
    {
        std::unique_lock guard(live.lock, std::defer_lock);
        if (wait) {
            guard.lock();
        } else if (!guard.try_lock()) {
            // With the session's own lock busy, even the replica is out of reach, so the whole
            // last status is returned unchanged. When only the cache's lock is busy, further down,
            // just `pending` and `kept` are old.
            return last();
        }
        if (!live.running) return std::unexpected(closed_now(live));
        // Copying these out lets `live.lock` go before the cache's lock is taken, so a slow cache
        // does not block the rest of the session.
        replica = live.running->replica;
        if (live.running->worker) signal = live.running->worker->signal();
    }
    section_thread::Thread& thread = *replica->thread();
    SyncStatus status;
    std::optional<IoError> unavailable;
    {
        std::unique_lock guard(thread.slot.lock, std::defer_lock);
        if (wait) {
            guard.lock();
        } else {
            (void)guard.try_lock();
        }
        if (guard.owns_lock()) {
            // Each queued edit once: the rows the cache holds (the count kept while it is
            // closed), and the accepted edits not yet confirmed in it, those of a write in doubt
            // among them.
            auto rows = thread.slot.cache.count_rows();
            if (!rows) return std::unexpected(std::move(rows.error()));
            // With 3 rows in the cache and 2 accepted edits not yet confirmed there, `pending` is
            // 5.
            status.pending = *rows + thread.unwritten.load();
            if (Connection* open = thread.slot.cache.connection()) {
                // A kept page that no longer reads is still a page the file lacks: its reason
                // shows.
                auto kept = section_thread::kept_sentence(*open, thread.key_pointer());
                status.kept = kept ? std::move(*kept) : std::optional(kept.error().to_string());
            }
            // A closed cache does not fail the call: its row count still serves, and the reason it
            // is closed becomes the status's failure.
            if (!thread.slot.cache.is_open()) {
                const Error error = thread.slot.cache.unavailable();
                unavailable = IoError{IoKind::Other, 0, error.to_string()};
            }
        } else {
            // The section thread is at work: the cache's facts as last read.
            const SyncStatus before = last();
            status.pending = before.pending;
            status.kept = before.kept;
        }
    }
    // The order sets which cause is shown: a cache that is unavailable first, then the failure
    // recorded in `reach`, and only then the section thread's last failure.
    status.failure = unavailable ? std::move(unavailable) : live.shared->reach->failure();
    // Edits the cache could not take are what holds the section back, even after a pass that
    // found nothing to publish.
    if (!status.failure) {
        if (auto refused = thread.last_failure()) {
            status.failure = IoError{IoKind::Other, 0, std::move(*refused)};
        }
    }
    if (signal) {
        // Zero means that no sync has been recorded yet, so `synced_at` stays unset instead of
        // showing a false time.
        if (const auto synced = signal->synced.load(); synced != 0) status.synced_at = synced;
    }
    {
        std::lock_guard guard(live.status_lock);
        // Kept for a later read that finds a lock busy. The error returns above skip this, so a
        // failed read leaves the previous status in place.
        live.last_status = status;
    }
    return status;
}

}  // namespace

// For callers that must not stall: it gives up on a busy session or cache lock and uses older
// facts.
Result<SyncStatus> Section::sync_status() const {
    return status_of(*live_, false);
}

// Waits for both locks, so it can block for as long as the section thread holds the cache.
Result<SyncStatus> Section::Probe::read() const {
    return status_of(*live_, true);
}

// Takes at most one event and does not wait for one to come, so a caller emptying the queue
// repeats the call until it gets nothing. `events_lock` keeps two callers from receiving at once.
std::optional<Event> Section::next_event() const {
    std::lock_guard guard(live_->events_lock);
    return live_->events.try_receive().first;
}

}  // namespace notebook::session

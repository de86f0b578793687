#pragma once

// A section the application shows: its replica, the periodic sync worker ("notebook-sync") that
// publishes the section's queued edits to its file and takes in changes, and the notifications the
// worker and the replica send the application. The handle the application holds stays valid while
// the notebook closes the session to rename, move or bin the section and reopens it at the new
// path; meanwhile (or when that reopening failed) its calls report the section closed.
//
// Threads and locks:
// 1. The worker thread holds only shared state (the replica, the remote, the pass, the failure
//    slot, a sender and the wake function), so a session dropped without `close` tells its worker
//    to stop and lets it end on its own.
// 2. The replica's listener lock and its signal lock are never held at once; neither are the
//    replica's cache-slot lock and the failure slot's lock.
// 3. The wake function runs under a mutex of its own, so wakes from the worker and the section
//    thread never interleave.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/replica.hpp"
#include "notebook/sync/events.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::session {

// The notifications and the status come from the sync thread (sync/events.hpp).
using sync::Event;
using sync::reached;
using sync::SYNC_INTERVAL;
using sync::SyncStatus;

// The pages an edit's page operations touch, in order, each run of one page told once.
std::vector<ExGuid> touched_pages(const onestore::op::Edit& edit);

// The section operation that adds a copy of `page` under fresh identities (the page's own, its
// objects', its paragraphs') as a new page at the end of a section, made by `author`.
[[nodiscard]] Result<onestore::op::SectionOp> copied(const onestore::page::Page& page,
                                                     std::string_view author);

using Wake = std::function<void()>;

namespace detail {
struct Live;
}

// A page with the versions to delete of it.
using PageVersions = std::pair<ExGuid, std::vector<ExGuid>>;
using Versions =
    std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>;
using Conflicts = std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>;

class Section {
  public:
    // Starts a session over a replica the caller opened or seeded, its worker running `pass`
    // against the remote `remote` makes (`sync_thread::folder` for a section file), suspended when
    // `paused`. `WouldBlock` while another session's worker on the replica lives.
    [[nodiscard]] static Result<Section> start(std::filesystem::path path,
                                               std::shared_ptr<Replica> replica,
                                               sync_thread::Recipe remote,
                                               std::shared_ptr<sync::Pass> pass, bool paused,
                                               Wake notify);

    Section(Section&&) noexcept = default;
    Section& operator=(Section&&) noexcept;
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    // Dropped unclosed: the worker is told to stop and not waited for.
    ~Section();

    // Stops the worker, waiting for it, and drops the session (queued events with it); the
    // worker's last result.
    [[nodiscard]] static Result<void> close(Section section);
    // The same once every edit the section thread accepted is in the cache, posted to a thread
    // of its own.
    static task::Task<Result<void>> close_async(Section section);

    // Posts an edit and returns at once; a refusal comes back as `Refused` with `text`, any other
    // failure as `Failed`. `mark` counts the sender's edits (`Replica::marked_page`).
    void apply_with(onestore::op::Edit edit, std::string text, std::string author = {},
                    std::uint64_t mark = 0, std::uint64_t generation = 0) const;
    // The section operations below are posted, each to a thread of its own that waits for the
    // section thread's answer; the task is returned at once.
    // Adds a copy of `page` (from this section or any other) under fresh identities as a new page
    // of this section; gives the new page's object space.
    task::Task<Result<ExGuid>> import_page_async(onestore::page::Page page,
                                                 std::string author) const;
    task::Task<Result<std::int64_t>> delete_pages_async(ExGuid page) const;
    task::Task<Result<std::int64_t>> delete_versions_async(std::vector<PageVersions> list) const;
    task::Task<Result<std::int64_t>> restore_version_async(ExGuid page, ExGuid version,
                                                           std::string author) const;

    // The section's guidFile, from the cached base image.
    [[nodiscard]] Result<onestore::revisions::Guid> identity() const;
    // The page list and one page, as the section thread has them.
    [[nodiscard]] Result<std::vector<onestore::section::PageEntry>> pages() const;
    [[nodiscard]] Result<onestore::page::Page> page(const ExGuid& page) const;
    [[nodiscard]] Result<Versions> versions() const;
    [[nodiscard]] Result<Conflicts> conflicts() const;
    // Never waits: a busy section gives the last status read, with its cheap parts fresh.
    [[nodiscard]] Result<SyncStatus> sync_status() const;
    // What reads the status in full on another thread, waiting for whatever holds the section
    // (the cache's rows are a database read): a share of the session, not the session.
    class Probe {
      public:
        [[nodiscard]] Result<SyncStatus> read() const;

      private:
        friend class Section;
        explicit Probe(std::shared_ptr<detail::Live> live) : live_(std::move(live)) {}
        std::shared_ptr<detail::Live> live_;
    };
    // Takes no lock.
    Probe probe() const { return Probe(live_); }

    // The next notification waiting, without waiting.
    std::optional<Event> next_event() const;

    // The section file's full path (the new one once a move reopened it; the last one while
    // closed).
    std::filesystem::path path() const;
    // The replica, for one call; "The section is closed" (or "... while it moves") when the
    // session is not open.
    [[nodiscard]] Result<std::shared_ptr<Replica>> replica() const;
    // The worker's signal (sync now, suspend); none when no worker runs.
    std::shared_ptr<sync_thread::Signal> signal() const;

  private:
    friend class Sessions;
    explicit Section(std::shared_ptr<detail::Live> live) : live_(std::move(live)) {}

    // Section operations by `author`, posted as one edit.
    task::Task<Result<std::int64_t>> apply_posted(std::vector<onestore::op::SectionOp> ops,
                                                  std::string author) const;

    std::shared_ptr<detail::Live> live_;
};

}  // namespace notebook::session

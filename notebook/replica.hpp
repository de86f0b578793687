#pragma once

// The handle through which everything reaches an open section. It posts requests to the section
// thread and waits for their answers; only the direct reads (`pending`, `snapshot`, `path`,
// `lock`) touch the cache themselves, under the slot lock. None of the asking calls may be made
// on the section thread itself, which would wait for itself. Users share the handle behind a
// counted reference; when the last one goes the section thread is stopped (and joined) before
// the shared state is released.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/now.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/task/task.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook {

using Key = queue::Key;
using section_thread::Services;

// How long an asking call waits for its answer when its caller names no bound: far longer than
// any request a working section takes, so that only a cache that cannot be written (or a section
// thread that no longer serves) makes a caller give up. The sanitizer build runs requests
// several times slower, its tests many sections at once: the same margin is longer there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds ANSWER_WAIT{120'000};
#else
inline constexpr std::chrono::milliseconds ANSWER_WAIT{30'000};
#endif

// What a section's cache holds, in this order: queued edits, queued edits in attempted batches,
// receipts, the base and remote images' lengths (0 when absent), assets and their bytes.
struct RecoverySummary {
    std::uint64_t edits = 0;
    std::uint64_t attempted = 0;
    std::uint64_t receipts = 0;
    std::uint64_t base = 0;
    std::uint64_t remote = 0;
    std::uint64_t assets = 0;
    std::uint64_t asset_bytes = 0;

    friend bool operator==(const RecoverySummary&, const RecoverySummary&) = default;
};

// Posts blocking `work` to a thread of its own named `name` and returns its task at once; a
// thread the system refuses gives its error.
template <class T>
task::Task<Result<T>> posted(std::string_view name, std::move_only_function<Result<T>()> work) {
    return task::post<Result<T>>(name, std::move(work), [](const IoError& refused) -> Result<T> {
        return std::unexpected(Error::io(refused));
    });
}

class Replica : public std::enable_shared_from_this<Replica> {
  public:
    // Takes the opened cache (no one else may be using its connection) and the section's key,
    // starts the section thread and waits until it has opened the section.
    [[nodiscard]] static Result<std::shared_ptr<Replica>> start(Connection cache,
                                                                std::optional<Key> key,
                                                                Services services);

    // Builds a cache from a section file's bytes at `path`, never touching an existing one.
    [[nodiscard]] static Result<void> seed(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> section,
                                           const std::optional<Key>& key);
    // Opens the cache at `path`, checks and converts it, and starts its section.
    [[nodiscard]] static Result<std::shared_ptr<Replica>> open_with(
        const std::filesystem::path& path, std::optional<Key> key, Services services);

    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;
    // Stops the section thread (unless this runs on it) before the shared state goes.
    ~Replica();

    const std::shared_ptr<section_thread::Thread>& thread() const { return thread_; }
    // The section's identity, as the section thread reported it.
    const ExGuid& id() const { return id_; }

    // Posts one request; "The section thread stopped" when the channel is closed (the request is
    // then dropped unanswered).
    [[nodiscard]] Result<void> send(section_thread::Request request) const;

    // Builds a request around a reply, posts it and blocks until the answer comes, at most
    // `within`: then the caller hears that the section did not answer, and why when its cache
    // failed to take a write. The request stays with the section thread (an edit is still written
    // once the cache takes it); its late answer goes nowhere.
    template <class T, class Build>
    [[nodiscard]] Result<T> ask(Build&& build,
                                std::chrono::milliseconds within = ANSWER_WAIT) const {
        auto [reply, receiver] = section_thread::Reply<T>::channel();
        if (auto sent = send(section_thread::Request(std::forward<Build>(build)(std::move(reply))));
            !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        auto [answer, why] = receiver.receive_for(within);
        if (answer) return std::move(*answer);
        if (why == task::Empty::Disconnected) {
            return std::unexpected(Error::io(Sentence::ThreadStopped));
        }
        return std::unexpected(late());
    }
    // `ask` posted: its wait runs on a thread of its own ("notebook-ask"), which holds the
    // replica until the answer (or the bound) comes.
    template <class T, class Build>
    task::Task<Result<T>> ask_async(Build build,
                                    std::chrono::milliseconds within = ANSWER_WAIT) const {
        return posted<T>("notebook-ask",
                         [self = shared_from_this(), build = std::move(build), within]() mutable {
                             return self->template ask<T>(std::move(build), within);
                         });
    }

    // Questions, answered from the section thread's in-memory section.
    [[nodiscard]] Result<onestore::page::Page> page(const ExGuid& page) const;
    // The page, with the highest mark of the edits in it.
    [[nodiscard]] Result<section_thread::MarkedPage> marked_page(const ExGuid& page) const;
    // The serving section's state (one more with every rebuild), read without waiting.
    std::uint64_t generation() const;
    [[nodiscard]] Result<std::vector<onestore::section::PageEntry>> pages() const;
    [[nodiscard]] Result<std::vector<std::pair<ExGuid, section_thread::Identity>>> identities() const;
    [[nodiscard]] Result<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>>
    conflicts() const;
    [[nodiscard]] Result<
        std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>>
    versions() const;
    [[nodiscard]] Result<onestore::page::Page> version(const ExGuid& page,
                                                       const ExGuid& version) const;
    [[nodiscard]] Result<Moving> moving(const ExGuid& page) const;

    // Applies an edit; success means it is in memory and in the cache's queue, with this row id.
    // The `_async` forms post the wait as `ask_async` does.
    [[nodiscard]] Result<std::int64_t> apply(std::string_view author, onestore::op::Edit edit,
                                             std::chrono::milliseconds within = ANSWER_WAIT) const;
    task::Task<Result<std::int64_t>> apply_async(
        std::string_view author, onestore::op::Edit edit,
        std::chrono::milliseconds within = ANSWER_WAIT) const;
    // As `apply_async`, applied only while the page still matches `moving`.
    task::Task<Result<std::int64_t>> retire_async(
        std::string_view author, onestore::op::Edit edit, Moving moving,
        std::chrono::milliseconds within = ANSWER_WAIT) const;
    // Succeeds once every edit accepted before it is in the cache.
    [[nodiscard]] Result<void> written(std::chrono::milliseconds within = ANSWER_WAIT) const;
    task::Task<Result<void>> written_async(std::chrono::milliseconds within = ANSWER_WAIT) const;

    // Every queued edit of the cache in row-id order (what has been written only).
    [[nodiscard]] Result<std::vector<PendingEdit>> pending() const;
    // A complete section file: the cached base image with every queued edit applied and sealed.
    [[nodiscard]] Result<std::vector<std::uint8_t>> snapshot() const;
    // The cache's main database file while the slot is open.
    std::optional<std::string> path() const;
    // Lends the open cache.
    [[nodiscard]] Result<Lent> lock() const;
    // How much the cache holds, read under the slot lock.
    [[nodiscard]] Result<RecoverySummary> recovery_summary() const;

    // Held by one sync pass from start to end (sync/engine.hpp); only ever tried.
    std::mutex& sync_lock() { return sync_lock_; }

  private:
    // What a caller that stopped waiting hears: "The section did not answer in time", with the
    // last write's failure when there is one.
    [[nodiscard]] Error late() const;

    Replica(std::shared_ptr<section_thread::Thread> thread, ExGuid id)
        : thread_(std::move(thread)), id_(id) {}

    std::shared_ptr<section_thread::Thread> thread_;
    ExGuid id_;
    std::mutex sync_lock_;
};

// The main database's file name as SQLite reports it; none when it names none or it is not UTF-8.
std::optional<std::string> database_path(Connection& connection);

}  // namespace notebook

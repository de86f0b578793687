#pragma once

// The state a replica handle shares with every section thread started for it. Its locks (the
// cache slot's, the sender's, the thread list's, the listener's and the signal link's) are each
// held briefly and never while waiting for another thread's answer; where the slot lock and the
// reopening set's lock are both held, the slot lock comes first.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/aead.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/queue/seal.hpp"
#include "notebook/section_thread/applier.hpp"
#include "notebook/section_thread/cache.hpp"
#include "notebook/section_thread/request.hpp"

namespace notebook::task {
class Signal;
}

namespace notebook {

// Accepted edits not yet in any cache, over every section of the process; the application reads
// it when its window closes.
extern std::atomic<std::size_t> UNWRITTEN;

}  // namespace notebook

namespace notebook::section_thread {

struct Thread;

// Starts the rebuild of a section on a new remote snapshot (on a thread of its own, which takes
// over the channel by `Handover` or gives up by `RebuildFailed`). Returns whether it started one;
// when not, it has answered the requester itself.
class Rebuilder {
  public:
    virtual ~Rebuilder() = default;
    virtual bool rebuild(const std::shared_ptr<Thread>& thread, Request::Rebase rebase) const = 0;
};

// The rebuild that rebases the queued edits onto the snapshot (rebuild.hpp).
std::shared_ptr<const Rebuilder> rebasing_rebuilder();

// What a section needs beyond its cache: the edit rows' text form, the operation writer and the
// rebuild. By default the queue's JSON, the store's operation writer and the rebasing rebuild.
struct Services {
    std::shared_ptr<const queue::Codec> codec = queue::json_codec();
    Writer applier;
    // None: a `Rebase` is refused.
    std::shared_ptr<const Rebuilder> rebuilder = rebasing_rebuilder();
};

// What a rebuild merges: the base and remote images (by digest) and the queued edits' ids.
struct RebuildInputs {
    base::crypto::Sha256Digest base{};
    base::crypto::Sha256Digest remote{};
    std::vector<std::int64_t> edits;

    friend bool operator==(const RebuildInputs&, const RebuildInputs&) = default;
};

// A rebuild whose merge failed, and why. The same inputs would fail the same way, so a rebuild
// of them answers this error without merging again.
struct FailedRebuild {
    RebuildInputs inputs;
    Error error;
};

// The conflict page a rebuild made for a page, each of its marked elements with the element of
// the page it copies. A later collision on that page folds into it while the section lists it.
struct MadeConflict {
    ExGuid space;
    std::map<ExGuid, ExGuid> origins;
};

// Receives the ids of the pages to reload.
using Listener = std::function<void(const std::vector<ExGuid>&)>;

struct Thread {
    Thread(std::optional<std::string> path, Connection connection, std::optional<queue::Key> key,
           Services services, task::Sender<Request> sender);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Subtracts the unwritten share; lets every listed thread go without joining it.
    ~Thread();

    // The cache's main database file as SQLite named it when the replica started; none when it
    // named none or the name is not UTF-8.
    const std::optional<std::string> path;
    // The canonical path this thread entered in `HELD`, taken out again when it goes.
    std::optional<std::filesystem::path> held_as;
    // The cache's "-lock" held shared while this state lives, so that no seeder puts a cache of
    // its own at the path, even while the file is away; closed when it could not be had. Used
    // under the slot lock.
    base::os::File presence;
    Slot slot;
    // The section's protection; none for an unprotected section.
    const std::optional<queue::Key> key;
    const Services services;

    // The key as the queue takes it.
    const queue::Key* key_pointer() const { return key ? &*key : nullptr; }

    std::mutex signal_lock;
    std::weak_ptr<task::Signal> signal;

    std::mutex sender_lock;
    std::optional<task::Sender<Request>> sender;

    std::mutex threads_lock;
    std::vector<std::thread> threads;

    std::mutex rebuild_lock;
    std::optional<FailedRebuild> failed_rebuild;
    // This run's conflict pages by the page they belong to; under `rebuild_lock`.
    std::map<ExGuid, MadeConflict> made_conflicts;

    // The highest edit mark the serving section took in; a section opened again, or rebuilt,
    // starts from it. Only the serving thread writes it.
    std::atomic<std::uint64_t> marked{0};
    // The serving section's state: one more with every rebuild that took over (0 is "not told").
    std::atomic<std::uint64_t> generation{1};

    // This section's share of `UNWRITTEN`.
    std::atomic<std::size_t> unwritten{0};

    std::mutex listener_lock;
    Listener listener;

    // Run once this state is finally dropped, after its cache connection closed (the background
    // sync then takes the closed section up again).
    std::mutex release_lock;
    std::move_only_function<void()> release;

    // Why the last write failed; none once one succeeds. An asker that stops waiting says it.
    std::mutex failure_lock;
    std::optional<std::string> write_failure;
    void note_failure(std::optional<std::string> text);
    std::optional<std::string> last_failure();

    // Makes `count` this section's share, moving `UNWRITTEN` by the difference.
    void set_unwritten(std::size_t count);

    // A copy of the request sender; none once `stop` took it.
    std::optional<task::Sender<Request>> sender_copy();
    // Registers a section thread, so that `stop` joins it.
    void adopt(std::thread thread);
    // Wakes the sync worker after edits were written (nothing when it is gone).
    void wake_sync();
    // Calls the listener, under its lock, with the pages to reload.
    void reload(const std::vector<ExGuid>& pages);

    // Closes the request channel and joins every section thread of the replica; a thread that
    // stops its own replica lets itself go instead of joining itself.
    void stop();
};

}  // namespace notebook::section_thread

/*
 * Turns inotify records into batches of changes. Callers edit the table of watched folders through
 * add and remove, while one watcher thread loops in run: it polls the notification descriptor and
 * an eventfd, reads records, has read_batch match them against the table, and hands the gathered
 * result to the handler. The table and the list of paths are shared under one lock, which is
 * released before the handler runs, so the handler may itself call add, remove or watched.
 * Destruction signals the eventfd, joins the thread and then closes both descriptors.
 */
#if defined(__linux__)

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/os/thread.hpp"
#include "base/os/watch.hpp"

namespace base::os {

namespace {

// Writes, appearances and departures of a folder's entries, and the folder itself going.
constexpr std::uint32_t MASK = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// One notification read: enough for hundreds of records; a burst past it overflows the system's
// queue, which is reported as such.
constexpr std::size_t BUFFER = 65536;

// Records that follow each other this closely are one batch, gathered for this long at most.
constexpr std::chrono::milliseconds QUIET{20};
constexpr std::chrono::milliseconds GATHER{250};

// One inotify watch and what is wanted from it. A folder watched for itself and files watched
// inside it share this entry, as the system gives one descriptor per folder.
struct Folder {
    std::filesystem::path path;
    // Every entry is reported, not only the files named.
    bool whole = false;
    std::set<std::string> names;
};

}  // namespace

// State shared by the callers and the watcher thread. The lock guards `folders` and `order`; the
// descriptors and the handler are set before the thread starts and are read by it without the
// lock.
struct Watch::Impl {
    int notify = -1;
    int wake = -1;
    ChangeHandler handler;
    std::thread thread;

    mutable std::mutex lock;
    std::map<int, Folder> folders;
    std::vector<std::filesystem::path> order;

    ~Impl() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            // The thread polls this descriptor: a failed write can only mean it is already gone.
            while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
            }
            // The join comes before the closes, because run may still be polling or reading these
            // descriptors.
            thread.join();
        }
        if (notify >= 0) ::close(notify);
        if (wake >= 0) ::close(wake);
    }

    // The changes one batch of records tells, under the lock.
    std::vector<Change> read_batch(const char* bytes, std::size_t size) {
        std::vector<Change> batch;
        std::lock_guard hold(lock);
        const auto each_watched = [&](const Folder& folder, ChangeKind kind) {
            if (folder.whole) batch.push_back(Change{folder.path, kind});
            for (const std::string& name : folder.names) {
                batch.push_back(Change{folder.path / name, kind});
            }
        };
        // Records vary in length: a 16-byte header, then `len` bytes of name padded with NULs. A
        // name stored in 16 bytes makes a record of 32, so the next one starts 32 further on.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            inotify_event event;
            std::memcpy(&event, bytes + at, sizeof event);
            const std::size_t length = sizeof(inotify_event) + event.len;
            if (at + length > size) break;
            std::string name;
            if (event.len > 0) name.assign(bytes + at + sizeof(inotify_event));
            at += length;
            // An overflow record carries descriptor -1, so it has to be handled before the lookup,
            // which would drop it.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                for (const auto& [wd, folder] : folders) {
                    if (folder.whole) batch.push_back(Change{folder.path, ChangeKind::Overflowed});
                    for (const std::string& file : folder.names) {
                        batch.push_back(Change{folder.path / file, ChangeKind::Overflowed});
                    }
                }
                continue;
            }
            const auto found = folders.find(event.wd);
            // Records queued before a remove can still arrive for a descriptor no longer in the
            // table.
            if (found == folders.end()) continue;
            const Folder& folder = found->second;
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                // The folder went, and whatever was watched in it with it.
                each_watched(folder, ChangeKind::Gone);
                continue;
            }
            if ((event.mask & IN_IGNORED) != 0) {
                // The system dropped the watch (its folder is gone): nothing more comes from it,
                // and a later `add` watches the folder made again.
                std::erase_if(order, [&](const std::filesystem::path& path) {
                    return path == folder.path || path.parent_path() == folder.path;
                });
                // Erased last, because `folder` refers into this entry and the lambda above reads
                // it.
                folders.erase(found);
                continue;
            }
            if (name.empty() || (!folder.whole && !folder.names.contains(name))) continue;
            ChangeKind kind = ChangeKind::Written;
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) kind = ChangeKind::Appeared;
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) kind = ChangeKind::Gone;
            Change change{folder.path / name, kind};
            // A write reports many records in a row: one is enough.
            if (batch.empty() || batch.back() != change) batch.push_back(std::move(change));
        }
        return batch;
    }

    void run() {
        name_this_thread("quillmere-watch");
        // Aligned for the records the system writes.
        alignas(inotify_event) char bytes[BUFFER];
        while (true) {
            pollfd waiting[2] = {{notify, POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(waiting, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if ((waiting[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) return;
            if ((waiting[0].revents & POLLIN) == 0) {
                if ((waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
                continue;
            }
            // A program writing a file sends records for a while: what comes within `QUIET` of
            // the last read joins the batch, for `GATHER` at most, each change once.
            std::vector<Change> batch;
            const auto began = std::chrono::steady_clock::now();
            while (true) {
                const ssize_t got = ::read(notify, bytes, sizeof bytes);
                if (got < 0 && errno != EINTR && errno != EAGAIN) return;
                if (got > 0) {
                    for (Change& change : read_batch(bytes, static_cast<std::size_t>(got))) {
                        // read_batch drops only repeats that are next to each other; this search
                        // covers the whole batch, so writes to A, B and A again give A, B.
                        if (std::ranges::find(batch, change) == batch.end()) {
                            batch.push_back(std::move(change));
                        }
                    }
                }
                // Checked after each read: records coming every 15 ms leave no quiet gap, and the
                // read at about 255 ms closes the batch.
                if (std::chrono::steady_clock::now() - began >= GATHER) break;
                pollfd more[2] = {{notify, POLLIN, 0}, {wake, POLLIN, 0}};
                const int again = ::poll(more, 2, static_cast<int>(QUIET.count()));
                if (again < 0 && errno == EINTR) continue;
                if (again <= 0) break;
                // A stop while gathering drops the batch, and the handler is not called.
                if ((more[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) return;
                if ((more[0].revents & POLLIN) == 0) break;
            }
            if (!batch.empty()) handler(std::move(batch));
        }
    }
};

Result<Watch> Watch::start(ChangeHandler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // An early return destroys `impl`, which closes whatever was opened and skips the join, since
    // no thread was started.
    if (impl->notify < 0) return std::unexpected(Error::from_code(errno));
    impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake < 0) return std::unexpected(Error::from_code(errno));
    try {
        // The thread keeps a raw pointer to Impl, which stays at one heap address when the Watch
        // is moved.
        impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    } catch (const std::system_error& refused) {
        return std::unexpected(Error::from_code(refused.code().value()));
    }
    return Watch(std::move(impl));
}

Watch::Watch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Watch::Watch(Watch&&) noexcept = default;
Watch& Watch::operator=(Watch&&) noexcept = default;
Watch::~Watch() = default;

Result<void> Watch::add(const std::filesystem::path& path) {
    std::error_code failed;
    // The normal absolute form is the key in `order`, so `notes/../a.txt` and `a.txt` count as one
    // path.
    const std::filesystem::path full = std::filesystem::absolute(path, failed).lexically_normal();
    if (failed) return std::unexpected(Error::from_code(failed.value()));
    // A failure here is left unread: a path that does not exist yet counts as a file, and its
    // parent is watched for its appearance.
    const bool folder = std::filesystem::is_directory(full, failed);
    const std::filesystem::path watched = folder ? full : full.parent_path();
    // Held across inotify_add_watch too: otherwise the watcher thread could read a record for the
    // new descriptor before its entry exists, and discard it.
    std::lock_guard hold(impl_->lock);
    if (std::ranges::find(impl_->order, full) != impl_->order.end()) return {};
    const int wd = ::inotify_add_watch(impl_->notify, watched.c_str(), MASK);
    if (wd < 0) return std::unexpected(Error::from_code(errno));
    Folder& entry = impl_->folders[wd];
    entry.path = watched;
    if (folder) {
        entry.whole = true;
    } else {
        entry.names.insert(full.filename().string());
    }
    impl_->order.push_back(full);
    return {};
}

void Watch::remove(const std::filesystem::path& path) {
    std::error_code failed;
    const std::filesystem::path full = std::filesystem::absolute(path, failed).lexically_normal();
    if (failed) return;
    std::lock_guard hold(impl_->lock);
    const auto listed = std::ranges::find(impl_->order, full);
    if (listed == impl_->order.end()) return;
    impl_->order.erase(listed);
    for (auto it = impl_->folders.begin(); it != impl_->folders.end(); ++it) {
        Folder& folder = it->second;
        if (folder.path == full) {
            folder.whole = false;
        } else if (folder.path == full.parent_path()) {
            folder.names.erase(full.filename().string());
        } else {
            continue;
        }
        // The system's watch goes only when neither the folder nor a file in it is wanted: with /d
        // and /d/a watched, removing /d keeps the entry for a.
        if (!folder.whole && folder.names.empty()) {
            (void)::inotify_rm_watch(impl_->notify, it->first);
            // This invalidates `it`, so the return below must leave the loop before the next step.
            impl_->folders.erase(it);
        }
        return;
    }
}

std::vector<std::filesystem::path> Watch::watched() const {
    std::lock_guard hold(impl_->lock);
    return impl_->order;
}

}  // namespace base::os

#endif

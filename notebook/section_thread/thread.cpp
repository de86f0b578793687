#include "notebook/section_thread/thread.hpp"

#include "base/os/reaper.hpp"
#include "notebook/task/signal.hpp"

namespace notebook {

std::atomic<std::size_t> UNWRITTEN{0};

}  // namespace notebook

namespace notebook::section_thread {

Thread::Thread(std::optional<std::string> path_, Connection connection,
               std::optional<queue::Key> key_, Services services_, task::Sender<Request> sender_)
    : path(std::move(path_)),
      key(std::move(key_)),
      services(std::move(services_)),
      sender(std::move(sender_)) {
    slot.cache.state = Cache::Open{std::move(connection)};
    if (path) {
        if (auto side = hold_side_file(*path)) presence = std::move(*side);
        if (auto canonical = base::os::canonical(*path)) {
            auto& held = HELD();
            std::lock_guard guard(held.lock);
            held.paths.insert(*canonical);
            held_as = std::move(*canonical);
        }
    }
}

Thread::~Thread() {
    UNWRITTEN.fetch_sub(unwritten.exchange(0));
    // Whoever releases the state last is not waiting for these threads: they have ended or are
    // ending without touching it, and the reaper joins them.
    for (std::thread& thread : threads) base::os::reap(std::move(thread));
    std::move_only_function<void()> released;
    {
        std::lock_guard guard(release_lock);
        released = std::exchange(release, {});
    }
    // The connection goes before this process stops counting the cache as its own.
    slot.cache.state = Cache::Failed{};
    if (path) let_go_side_file(*path, presence);
    if (held_as) {
        auto& held = HELD();
        std::lock_guard guard(held.lock);
        if (const auto one = held.paths.find(*held_as); one != held.paths.end()) {
            held.paths.erase(one);
        }
    }
    if (released) {
        // Whoever is told may open the cache at once: the connection went first.
        released();
    }
}

void Thread::set_unwritten(std::size_t count) {
    const std::size_t old = unwritten.exchange(count);
    // Unsigned wrap-around keeps the sum exact whichever way the share moved.
    UNWRITTEN.fetch_add(count - old);
}

std::optional<task::Sender<Request>> Thread::sender_copy() {
    std::lock_guard guard(sender_lock);
    return sender;
}

void Thread::adopt(std::thread thread) {
    std::lock_guard guard(threads_lock);
    threads.push_back(std::move(thread));
}

void Thread::wake_sync() {
    std::shared_ptr<task::Signal> alive;
    {
        std::lock_guard guard(signal_lock);
        alive = signal.lock();
    }
    if (alive) alive->written();
}

void Thread::note_failure(std::optional<std::string> text) {
    std::lock_guard guard(failure_lock);
    write_failure = std::move(text);
}

std::optional<std::string> Thread::last_failure() {
    std::lock_guard guard(failure_lock);
    return write_failure;
}

void Thread::reload(const std::vector<ExGuid>& pages) {
    std::lock_guard guard(listener_lock);
    if (listener) listener(pages);
}

void Thread::stop() {
    std::optional<task::Sender<Request>> taken;
    {
        std::lock_guard guard(sender_lock);
        taken.swap(sender);
    }
    taken.reset();
    for (;;) {
        std::thread thread;
        {
            std::lock_guard guard(threads_lock);
            if (threads.empty()) break;
            thread = std::move(threads.back());
            threads.pop_back();
        }
        if (!thread.joinable()) continue;
        // The last handle can go on a section thread (a reply or listener holding it): that thread
        // finishes by itself once it sees the channel closed.
        if (thread.get_id() == std::this_thread::get_id()) {
            base::os::reap(std::move(thread));
        } else {
            thread.join();
        }
    }
}

}  // namespace notebook::section_thread

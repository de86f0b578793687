/*
 * Supplies the one-slot channel, the per-thread ban on blocking waits, and the threads that posted
 * work runs on.
 */
#include "notebook/task/task.hpp"

#include "base/os/thread.hpp"
#include "notebook/task/thread.hpp"

namespace notebook::task {

namespace {

// Nothing sets it back, so a thread that refused waits stays barred for life; other threads keep
// their own copy.
thread_local bool REFUSES_WAITS = false;

}  // namespace

std::pair<Sender<Unit>, Receiver<Unit>> channel() {
    return make_channel<Unit>(1);
}

void refuse_waits() {
    REFUSES_WAITS = true;
}

bool may_wait() {
    return !REFUSES_WAITS;
}

std::expected<void, base::os::Error> start_posted(std::string_view name,
                                                    std::move_only_function<void()> body) {
    // The name is copied because the caller's view may be gone before the thread reads it.
    return base::os::spawn_reaped(POSTED_STACK, [label = std::string(name),
                                                   body = std::move(body)]() mutable {
        name_this_thread(label);
        body();
    });
}

}  // namespace notebook::task

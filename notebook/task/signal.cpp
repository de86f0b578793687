/*
 * Tracks when edits were written, works out how long a sync pass stays held back, and wakes the
 * worker. Edit times gather under the lock until a pass begins; the deadline is computed from them
 * on each call, so a changed delay applies at once.
 */
#include "notebook/task/signal.hpp"

#include <algorithm>

namespace notebook::task {

std::pair<std::shared_ptr<Signal>, Receiver<Unit>> Signal::create() {
    auto [sender, receiver] = channel();
    return {std::shared_ptr<Signal>(new Signal(std::move(sender))), std::move(receiver)};
}

std::optional<std::chrono::nanoseconds> Signal::paused(Instant at) {
    std::lock_guard guard(lock_);
    if (!pause_.since) return std::nullopt;
    // On a tie the delay after the latest edit decides; either way the run waits at most 30 s.
    const Instant by_delay = pause_.last + pause_.delay;
    const Instant capped = *pause_.since + PAUSE_CAP;
    // With a 5 s delay, edits at 0 s and 28 s give min(33 s, 30 s), so the hold ends at 30 s.
    const Instant deadline = std::min(by_delay, capped);
    if (deadline <= at) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - at);
}

void Signal::wake() {
    (void)wake_.try_send(Unit{});
}

void Signal::written(Instant at) {
    {
        std::lock_guard guard(lock_);
        if (!pause_.since) pause_.since = at;
        pause_.last = at;
    }
    // Sent only once the times are stored and the lock is free, so a woken worker finds the edit
    // noted.
    wake();
}

void Signal::begin_pass() {
    std::lock_guard guard(lock_);
    // `last` may stay: `paused` ignores it while `since` is absent, and the next edit overwrites
    // it.
    pause_.since.reset();
}

void Signal::set_delay(std::chrono::nanoseconds delay) {
    std::lock_guard guard(lock_);
    pause_.delay = delay;
}

void Signal::take_over(Signal& old) {
    // Locking one mutex twice below would be undefined.
    if (&old == this) return;
    std::scoped_lock guard(old.lock_, lock_);
    suspended.store(old.suspended.load());
    pause_ = old.pause_;
}

Signal::Pause Signal::pause() {
    std::lock_guard guard(lock_);
    return pause_;
}

}  // namespace notebook::task

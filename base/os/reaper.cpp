/*
 * Counts threads that end by themselves and joins them one at a time on a single lasting thread. A
 * thread is counted first and handed in later; the serving thread takes it from the queue, joins
 * it and only then lowers the count under the shared lock, waking whoever waits for zero. If the
 * serving thread could not be started, a hand-in lowers the count at once and lets the thread go.
 */
#include "base/os/reaper.hpp"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/os/thread.hpp"

namespace base::os {

namespace {

struct Ended {
    std::move_only_function<void()> join;
    std::move_only_function<void()> let_go;
};

struct Reaper {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable settled;
    std::deque<Ended> ended;
    std::size_t outstanding = 0;
    // Without its thread (the system refused one) threads are let go as before.
    bool serving = false;

    void serve() {
        name_this_thread("reaper");
        for (;;) {
            Ended next;
            {
                std::unique_lock hold(lock);
                work.wait(hold, [&] { return !ended.empty(); });
                next = std::move(ended.front());
                ended.pop_front();
            }
            // Outside the lock: a thread may hand itself in while still running, so this can
            // block, and others must be able to count and hand in meanwhile.
            next.join();
            // What the closures hold is released before the count drops, so a waiter that sees
            // zero knows that is gone too.
            next = {};
            std::lock_guard hold(lock);
            --outstanding;
            settled.notify_all();
        }
    }
};

Reaper& reaper() {
    // Never destroyed: its thread serves until the process ends.
    static Reaper* const REAPER = [] {
        auto* made = new Reaper;
        try {
            std::thread([made] { made->serve(); }).detach();
            made->serving = true;
        } catch (const std::system_error&) {
        }
        std::atexit([] { (void)settle(SETTLE_AT_EXIT); });
        return made;
    }();
    return *REAPER;
}

}  // namespace

void counted() {
    Reaper& r = reaper();
    std::lock_guard hold(r.lock);
    ++r.outstanding;
}

void uncounted() {
    Reaper& r = reaper();
    std::lock_guard hold(r.lock);
    --r.outstanding;
    r.settled.notify_all();
}

void hand_in(std::move_only_function<void()> join, std::move_only_function<void()> let_go) {
    Reaper& r = reaper();
    {
        std::lock_guard hold(r.lock);
        if (r.serving) {
            r.ended.push_back(Ended{std::move(join), std::move(let_go)});
            r.work.notify_one();
            return;
        }
        --r.outstanding;
        r.settled.notify_all();
    }
    let_go();
}

void reap(std::thread thread) {
    if (!thread.joinable()) return;
    counted();
    // Both closures need the one handle and just one of them runs; either leaves it not joinable,
    // as the destructor of std::thread requires.
    auto shared = std::make_shared<std::thread>(std::move(thread));
    hand_in([shared] { shared->join(); }, [shared] { shared->detach(); });
}

// Returns at once when the count is already zero. A thread that is itself still counted cannot see
// zero here and waits out the whole time.
bool settle(std::chrono::milliseconds within) {
    Reaper& r = reaper();
    std::unique_lock hold(r.lock);
    return r.settled.wait_for(hold, within, [&] { return r.outstanding == 0; });
}

bool remove_settled(const std::filesystem::path& folder, int tries) {
    std::error_code ignored;
    // With the default 40 tries the waits add up to about 4 s while threads run on, or 1 s once
    // they have ended.
    for (int tried = 0; tried < tries; ++tried) {
        // A thread still running may make again what a removal took: gone counts once they ended.
        const bool settled = settle(std::chrono::milliseconds(100));
        std::filesystem::remove_all(folder, ignored);
        if (settled && !std::filesystem::exists(folder, ignored)) return true;
        // No thread left to wait for: a short pause before the next try.
        if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return !std::filesystem::exists(folder, ignored);
}

}  // namespace base::os

#include "notebook/session/held.hpp"

#include <thread>

#include "notebook/replica.hpp"

namespace notebook::session {

namespace {

// How often an opener looks again at a cache whose reopen guard another holder has for a moment
// (a cache being discarded), and for how long.
constexpr std::chrono::milliseconds GUARD_RETRY{20};
constexpr std::chrono::milliseconds GUARD_WAIT{2'000};

}  // namespace

void CacheHold::passing(std::optional<std::filesystem::path> cache) {
    {
        std::lock_guard guard(passing_lock_);
        passing_ = std::move(cache);
    }
    passing_changed_.notify_all();
}

CacheHold::Released CacheHold::await_released(const std::filesystem::path& cache,
                                              std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(passing_lock_);
    const auto holds = [&] { return passing_ && *passing_ == cache; };
    if (!holds()) return Released::NotHeld;
    if (!passing_changed_.wait_until(guard, deadline, [&] { return !holds(); })) {
        return Released::TimedOut;
    }
    return Released::Released;
}

Result<std::shared_ptr<Replica>> opened(
    const std::weak_ptr<CacheHold>& hold, const std::filesystem::path& cache,
    const std::function<Result<std::shared_ptr<Replica>>()>& open) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + OPEN_WAIT;
    bool tried_after_release = false;
    while (true) {
        auto replica = open();
        if (replica || !replica.error().is_busy()) return replica;
        const auto shared = hold.lock();
        const auto released =
            shared ? shared->await_released(cache, deadline) : CacheHold::Released::NotHeld;
        if (released == CacheHold::Released::Released) {
            tried_after_release = false;
            continue;
        }
        if (released == CacheHold::Released::TimedOut) return replica;
        // Not the background's: a holder that has the reopen guard for a moment (a discard) is
        // waited for briefly; a section open elsewhere is told at once.
        if (const auto* database = replica.error().database_error();
            database && database->message == HELD_WHILE_REOPENING &&
            std::chrono::steady_clock::now() < start + GUARD_WAIT) {
            std::this_thread::sleep_for(GUARD_RETRY);
            continue;
        }
        // Just let go by the background (it may have finished as we looked): once more.
        if (tried_after_release || !shared) return replica;
        tried_after_release = true;
    }
}

}  // namespace notebook::session

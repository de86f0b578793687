#pragma once

// Threads that end by themselves are joined rather than let go, so that when the process ends
// none is still on its way out: a leak checker that stops every thread at exit stumbles over one
// half torn down. One lasting thread joins them in turn, and the process waits for it at exit
// for a short while (`SETTLE_AT_EXIT`), never longer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace base::os {

inline constexpr std::chrono::milliseconds SETTLE_AT_EXIT{2'000};

// Joins `thread` on the reaper's thread once it ends; it may be the calling thread itself.
void reap(std::thread thread);

// For the platform's own joinable threads: `counted` before such a thread is started (and
// `uncounted` if it never starts); once its body is over it hands in `join`, which waits for the
// thread's end, and `let_go`, used instead when there is no reaper to join it.
void counted();
void uncounted();
void hand_in(std::move_only_function<void()> join, std::move_only_function<void()> let_go);

// True once every thread counted so far has been joined; false when `within` passed first.
[[nodiscard]] bool settle(std::chrono::milliseconds within);

// Removes `folder` with all it holds once the counted threads have ended: one may still be
// finishing a write in it (a section file, a cache), which would keep the folder or make part of
// it again. Waits a tenth of a second a try for them, `tries` times at most, and removes at each
// try. Whether it is gone.
[[nodiscard]] bool remove_settled(const std::filesystem::path& folder, int tries = 40);

}  // namespace base::os

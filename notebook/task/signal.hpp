#pragma once

// The steering of a section's periodic sync thread. Everyone else reaches that thread through its
// `Signal`: the section thread notes written edits, the application asks for a pass or suspends
// syncing, the background sync marks the section as watched, and the owner stops it. A wake is a
// send that never blocks on a channel of capacity one, so wakes sent before the worker looks
// collapse into one. It lives here, below the section thread, so that the section thread can
// wake the sync thread without knowing it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "notebook/task/task.hpp"

namespace notebook::task {

using Instant = std::chrono::steady_clock::time_point;

// A run of edits is never held back longer than this after its first edit.
inline constexpr std::chrono::seconds PAUSE_CAP{30};

class Signal {
  public:
    // A signal with nothing noted, no delay and every flag clear, and the receiving end of its
    // wake channel (for the worker thread).
    static std::pair<std::shared_ptr<Signal>, Receiver<Unit>> create();

    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // How long a pass is still held back at `at`; none when it is not.
    std::optional<std::chrono::nanoseconds> paused(Instant at = std::chrono::steady_clock::now());

    // Wakes the worker without blocking; a full or closed channel is ignored.
    void wake();
    // Notes edits written into the cache at `at` and wakes the worker.
    void written(Instant at = std::chrono::steady_clock::now());

    // What the worker loop takes at the start of a pass: `since` becomes absent.
    void begin_pass();

    void set_delay(std::chrono::nanoseconds delay);

    // Moving a section: this signal takes over `suspended`, `since`, `last` and `delay` of `old`,
    // holding both locks (the old one first).
    void take_over(Signal& old);

    // Under the lock: when the first edit was written after the last pass began, and the latest.
    struct Pause {
        std::optional<Instant> since;
        Instant last{};
        std::chrono::nanoseconds delay{0};
    };
    Pause pause();

    // Time of the last successful pass (the edit clock's units; 0 before the first).
    std::atomic<std::uint64_t> synced{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> suspended{false};
    std::atomic<bool> woken{false};
    std::atomic<bool> watched{false};

  private:
    explicit Signal(Sender<Unit> wake) : wake_(std::move(wake)) {}

    Sender<Unit> wake_;
    std::mutex lock_;
    Pause pause_;
};

}  // namespace notebook::task

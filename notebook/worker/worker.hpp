#pragma once

// The steering of a section's periodic sync thread. Everyone else reaches that thread through its
// `Signal`: the section thread notes written edits, the application asks for a pass or suspends
// syncing, the background sync marks the section as watched, and the owner stops it. A wake is a
// send that never blocks on a channel of capacity one, so wakes sent before the worker looks
// collapse into one.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "notebook/connection.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/task/task.hpp"
#include "notebook/task/thread.hpp"

namespace notebook::worker {

using Instant = std::chrono::steady_clock::time_point;

// Makes a sync thread's remote copy: at its first cycle, and again after the thread dropped it.
// A failure (a connection that could not be made) counts as a pass that failed at the remote.
using Recipe = std::function<std::expected<std::unique_ptr<sync::Remote>, IoError>()>;

// A run of edits is never held back longer than this after its first edit.
inline constexpr std::chrono::seconds PAUSE_CAP{30};

class Signal {
  public:
    // A signal with nothing noted, no delay and every flag clear, and the receiving end of its
    // wake channel (for the worker thread).
    static std::pair<std::shared_ptr<Signal>, task::Receiver<task::Unit>> create();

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
    explicit Signal(task::Sender<task::Unit> wake) : wake_(std::move(wake)) {}

    task::Sender<task::Unit> wake_;
    std::mutex lock_;
    Pause pause_;
};

// The owner's handle on one worker thread: its signal and the thread.
class SyncWorker {
  public:
    // The thread's result: nothing, or the error its loop ended with.
    using Outcome = Result<void>;

    // Starts `body` on a thread named `name` (the worker's loop, given the signal and the wake
    // channel's receiving end). The system's refusal to start it is an `Io` error.
    [[nodiscard]] static Result<SyncWorker> start(
        std::string_view name,
        std::move_only_function<Outcome(std::shared_ptr<Signal>, task::Receiver<task::Unit>)> body);
    // The same over a signal the caller made (and set up) first, with its wake channel's
    // receiving end: the thread sees the signal as it was set before it started.
    [[nodiscard]] static Result<SyncWorker> start(
        std::string_view name, std::pair<std::shared_ptr<Signal>, task::Receiver<task::Unit>> made,
        std::move_only_function<Outcome(std::shared_ptr<Signal>, task::Receiver<task::Unit>)> body);

    SyncWorker(SyncWorker&&) noexcept = default;
    SyncWorker& operator=(SyncWorker&& other) noexcept;
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;
    // Dropping without `stop`: sets `stop`, wakes, and lets the thread go without waiting.
    ~SyncWorker();

    const std::shared_ptr<Signal>& signal() const { return signal_; }

    // Sets `stop`, wakes the worker and waits for its thread; its result, or "Synchronization
    // worker panicked" when it ended by an unrecoverable failure.
    [[nodiscard]] Outcome stop() &&;

  private:
    struct Ending {
        std::mutex lock;
        std::optional<Outcome> outcome;
    };
    SyncWorker(std::shared_ptr<Signal> signal, std::thread thread, std::shared_ptr<Ending> ending)
        : signal_(std::move(signal)), thread_(std::move(thread)), ending_(std::move(ending)) {}
    void abandon();

    std::shared_ptr<Signal> signal_;
    std::optional<std::thread> thread_;
    std::shared_ptr<Ending> ending_;
};

}  // namespace notebook::worker

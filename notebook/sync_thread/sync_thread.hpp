#pragma once

// The owner's handle on a section's periodic sync thread, and the recipe of its remote. The thread
// is steered through its `Signal` (task/signal.hpp).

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
#include "notebook/task/signal.hpp"
#include "notebook/task/task.hpp"
#include "notebook/task/thread.hpp"

namespace notebook::sync_thread {

using task::Instant;
using task::PAUSE_CAP;
using task::Signal;

// Makes a sync thread's remote copy: at its first cycle, and again after the thread dropped it.
// A failure (a connection that could not be made) counts as a pass that failed at the remote.
using Recipe = std::function<std::expected<std::unique_ptr<sync::Remote>, IoError>()>;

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

}  // namespace notebook::sync_thread

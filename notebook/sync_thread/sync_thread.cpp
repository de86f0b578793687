/*
 * Runs a worker body on its own thread and hands the caller the handle that ends it. The thread
 * leaves its result in a shared `Ending`, which `stop` reads after joining; destruction and move
 * assignment go through `abandon`, which signals the thread but discards its result.
 */
#include "notebook/sync_thread/sync_thread.hpp"

#include <algorithm>
#include <exception>

#include "base/os/reaper.hpp"

namespace notebook::sync_thread {

Result<SyncWorker> SyncWorker::start(
    std::string_view name,
    std::move_only_function<Outcome(std::shared_ptr<Signal>, task::Receiver<task::Unit>)> body) {
    return start(name, Signal::create(), std::move(body));
}

Result<SyncWorker> SyncWorker::start(
    std::string_view name, std::pair<std::shared_ptr<Signal>, task::Receiver<task::Unit>> made,
    std::move_only_function<Outcome(std::shared_ptr<Signal>, task::Receiver<task::Unit>)> body) {
    auto [signal, wake] = std::move(made);
    // Shared with the thread, which may still store its outcome after an abandoned handle is gone.
    auto ending = std::make_shared<Ending>();
    auto thread = task::spawn(
        name, [signal = signal, wake = std::move(wake), ending, body = std::move(body)]() mutable {
            std::optional<Outcome> outcome;
            try {
                outcome.emplace(body(std::move(signal), std::move(wake)));
            } catch (...) {
                // Left empty: the owner reports the thread as panicked.
            }
            std::lock_guard guard(ending->lock);
            ending->outcome = std::move(outcome);
        });
    if (!thread) return std::unexpected(Error::io(std::move(thread.error())));
    return SyncWorker(std::move(signal), std::move(*thread), std::move(ending));
}

SyncWorker& SyncWorker::operator=(SyncWorker&& other) noexcept {
    if (this != &other) {
        // The old thread must go first: assigning over a joinable `std::thread` terminates the
        // process.
        abandon();
        signal_ = std::move(other.signal_);
        thread_ = std::move(other.thread_);
        ending_ = std::move(other.ending_);
    }
    return *this;
}

SyncWorker::~SyncWorker() {
    abandon();
}

void SyncWorker::abandon() {
    // Null once the handle was moved from, stopped or abandoned, so a second call does nothing.
    if (!signal_) return;
    signal_->stop.store(true);
    signal_->wake();
    if (thread_ && thread_->joinable()) base::os::reap(std::move(*thread_));
    thread_.reset();
    signal_.reset();
}

SyncWorker::Outcome SyncWorker::stop() && {
    quillmere_invariant(signal_ != nullptr && thread_.has_value(), "Worker owns its thread");
    // Set before the wake, or the worker could wake, find no stop and wait again.
    signal_->stop.store(true);
    signal_->wake();
    std::thread thread = std::move(*thread_);
    thread_.reset();
    // After the join the outcome is final; empty then means the body threw.
    if (thread.joinable()) thread.join();
    std::optional<Outcome> outcome;
    {
        std::lock_guard guard(ending_->lock);
        outcome = std::move(ending_->outcome);
    }
    // Leaves the destructor's `abandon` nothing to do.
    signal_.reset();
    if (!outcome) return std::unexpected(Error::io(Sentence::WorkerPanicked));
    return std::move(*outcome);
}

}  // namespace notebook::sync_thread

#pragma once

// The picture thread "page pictures": one per process, started by the first job and never
// joined, running jobs one at a time in the order they were sent. A job waits for its earliest
// start, then works only while its result slot still has an owner: the scene record holds the
// only strong handle and the job a weak one, so releasing the handle cancels the job. The result
// is stored before the waker is woken, so the update a wake causes finds it.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace canvas::gpu::page {

// A point on `base::os::monotonic_time`'s clock.
using Instant = std::chrono::nanoseconds;

// Tells the scene's owner that a result is waiting. Shared by every job of one update.
class Waker {
  public:
    virtual ~Waker() = default;
    virtual void wake() const = 0;
};
using WakerHandle = std::shared_ptr<const Waker>;

// Asks for nothing: for owners that poll.
WakerHandle silent_waker();

// Where a job leaves its result; each slot has its own lock.
template <class T>
class Slot {
  public:
    void store(T value) {
        const std::lock_guard hold(lock_);
        result_ = std::move(value);
    }
    std::optional<T> take() {
        const std::lock_guard hold(lock_);
        return std::exchange(result_, std::nullopt);
    }

  private:
    std::mutex lock_;
    std::optional<T> result_;
};

namespace queue {

// One job as the thread runs it: it waits for `start`, then runs `run` once.
struct Job {
    Instant start{};
    std::move_only_function<void()> run;
};

// The sending end of the thread's channel; made, with the thread, on first use and never
// dropped.
class Worker {
  public:
    virtual ~Worker() = default;
    virtual void send(Job job) = 0;
};
Worker& worker();

// Queues `work` to start no earlier than `start` and returns the slot it fills.
template <class T>
[[nodiscard]] std::shared_ptr<Slot<T>> queue(std::move_only_function<T()> work, Instant start,
                                             WakerHandle waker) {
    auto slot = std::make_shared<Slot<T>>();
    std::weak_ptr<Slot<T>> weak = slot;
    worker().send(Job{start, [work = std::move(work), weak = std::move(weak),
                              waker = std::move(waker)]() mutable {
                          auto owner = weak.lock();
                          if (!owner) return;  // released: no work, no wake
                          owner->store(work());
                          if (waker) waker->wake();
                      }});
    return slot;
}

}  // namespace queue
}  // namespace canvas::gpu::page

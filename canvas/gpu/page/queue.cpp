/*
 * Runs picture jobs on one background thread. `send` appends a job to the process-wide channel
 * under its lock and signals; `serve` takes jobs from the front, waits until each one's start and
 * runs it with the lock released, so a running job may send another without deadlock.
 */
#include "canvas/gpu/page/queue.hpp"

#include <condition_variable>
#include <deque>
#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"
#include "base/os/thread.hpp"

namespace canvas::gpu::page {
namespace {

class Silent final : public Waker {
  public:
    void wake() const override {}
};

// The platform's usual default; decoders may recurse.
constexpr std::size_t STACK_BYTES = std::size_t{8} << 20;

class Channel final : public queue::Worker {
  public:
    void send(queue::Job job) override {
        {
            const std::lock_guard hold(lock_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    void serve() {
        base::os::name_this_thread("page pictures");
        for (;;) {
            queue::Job job;
            {
                std::unique_lock hold(lock_);
                // The predicate is tested under the lock before any wait, so a job sent before the
                // thread got here is not missed and a spurious wake takes nothing from an empty
                // deque.
                ready_.wait(hold, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Jobs behind a delayed one wait with it.
            if (const auto ahead = job.start - base::os::monotonic_time(); ahead.count() > 0)
                std::this_thread::sleep_for(ahead);
            job.run();
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<queue::Job> jobs_;
};

Channel* start() {
    // Never dropped: the detached thread serves it until the process ends.
    auto* channel = new Channel;
    const auto started = base::os::spawn_detached(STACK_BYTES, [channel] { channel->serve(); });
    quillmere_invariant(started.has_value(), "The picture thread starts");
    return channel;
}

}  // namespace

WakerHandle silent_waker() {
    static const WakerHandle silent = std::make_shared<Silent>();
    return silent;
}

queue::Worker& queue::worker() {
    // Initialised once even when several threads call first, so there is one channel and one
    // thread.
    static Channel* const WORKER = start();
    return *WORKER;
}

}  // namespace canvas::gpu::page

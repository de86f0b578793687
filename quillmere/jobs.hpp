#pragma once

// How work leaves the UI thread and comes back. A job runs on a thread of its own (detached,
// 2 MiB of stack, counted in `RUNNING` until its last action); it reports by answering a `Reply`,
// which posts its continuation to the UI thread as a user event. Nothing ever joins a job.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "notebook/task/task.hpp"
#include "quillmere/error.hpp"
#include "quillmere/events.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere {

// Every job thread's stack.
inline constexpr std::size_t JOB_STACK = 2 * 1024 * 1024;

// Job threads started and not yet finished.
extern std::atomic<std::uint64_t> RUNNING;

// The answer a replay gives the next file dialog, taken (and so emptied) by the one that uses it.
struct Answer {
    std::mutex lock;
    std::optional<std::filesystem::path> path;

    void set(std::filesystem::path answer);
    std::optional<std::filesystem::path> take();
};
extern Answer ANSWER;

// Runs `job` on a new job thread. A thread the system refuses is reported on standard error and
// the job dropped unrun (its replies unanswered).
void spawn(std::move_only_function<void()> job);
// The same for a job that is an awaitable computation, driven to its end on the job thread.
void spawn_async(std::move_only_function<notebook::task::Task<notebook::task::Unit>()> make);

// A one-shot answer of type T from any thread: answering it posts the continuation with the value
// to the UI thread; dropping it unanswered releases what the continuation holds and runs nothing.
template <class T>
class Reply {
  public:
    using Then = OnState<T>;

    Reply(platform::Proxy proxy, Then then) : proxy_(std::move(proxy)), then_(std::move(then)) {}

    void answer(T value) && {
        if (!proxy_) return;
        const platform::Proxy proxy = std::move(*proxy_);
        proxy_.reset();
        // After the loop has ended the event comes back and is dropped here, unrun.
        (void)proxy.send(UserEvent{
            UserEvent::Reply{[then = std::move(then_), value = std::move(value)](
                                 State& state) mutable { return then(state, std::move(value)); }}});
    }

    // The proxy it answers through; none once answered.
    const platform::Proxy* proxy() const { return proxy_ ? &*proxy_ : nullptr; }

    // Runs `work` on a thread of its own (not a job: not counted) and answers with what it gives;
    // nothing answers nothing.
    static void after(Reply reply, std::move_only_function<std::optional<T>()> work);

  private:
    std::optional<platform::Proxy> proxy_;
    Then then_;
};

// Starts `body` on an uncounted thread; false when the system refuses (the body is dropped).
bool start_thread(std::move_only_function<void()> body);

template <class T>
void Reply<T>::after(Reply reply, std::move_only_function<std::optional<T>()> work) {
    (void)start_thread([reply = std::move(reply), work = std::move(work)]() mutable {
        std::optional<T> value = work();
        if (value) std::move(reply).answer(std::move(*value));
    });
}

// The token of an open modal dialog: its reply holds it, the state only looks at it. When the
// last holder lets go, the window is asked to redraw, whatever the answer was.
class Prompt {
  public:
    explicit Prompt(platform::Proxy proxy) : proxy_(std::move(proxy)) {}
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;
    ~Prompt() { (void)proxy_.send(UserEvent{UserEvent::Redraw{}}); }

  private:
    platform::Proxy proxy_;
};

}  // namespace quillmere

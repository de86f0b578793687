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
#include "quillmere/platform/pick.hpp"

namespace quillmere {

// Every job thread's stack.
inline constexpr std::size_t JOB_STACK = 2 * 1024 * 1024;

// Job threads started and not yet finished.
extern std::atomic<std::uint64_t> RUNNING;

// The answer a replay gives the next file dialog (the dialogs take it themselves).
using platform::Answer;
using platform::ANSWER;

// Runs `job` on a new job thread. A thread the system refuses is reported on standard error and
// the job dropped unrun (its replies unanswered).
void spawn(std::move_only_function<void()> job);
// The same, telling whether the thread started (false: the job was dropped unrun).
[[nodiscard]] bool spawned(std::move_only_function<void()> job);
// What starts a job: `spawned`, or a test's stand-in.
using Starter = std::function<bool(std::move_only_function<void()>)>;
// The same for a job that is an awaitable computation, driven to its end on the job thread.
void spawn_async(std::move_only_function<notebook::task::Task<notebook::task::Unit>()> make);

// What the UI thread holds of a job it waits for: the replies bound to it run only while it is
// held. Dropping it (or replacing it with another) cancels them: they never run, answered or not,
// whatever the job still does. Held and dropped on the UI thread only.
class Handle {
  public:
    // Holds nothing: no reply is bound to it.
    Handle() = default;
    // A handle of its own, for a job about to start.
    static Handle fresh() {
        Handle made;
        made.alive_ = std::make_shared<const int>(0);
        return made;
    }

    explicit operator bool() const { return alive_ != nullptr; }
    // What a reply or a result watches: expired once every copy of this handle has gone.
    std::weak_ptr<const int> watch() const { return alive_; }
    // Whether `watch` was taken from this handle (or a copy of it).
    bool holds(const std::weak_ptr<const int>& watch) const {
        return alive_ && !watch.owner_before(alive_) && !alive_.owner_before(watch);
    }

  private:
    std::shared_ptr<const int> alive_;
};

// A one-shot answer of type T from any thread: answering it posts the continuation with the value
// to the UI thread; dropping it unanswered releases what the continuation holds and runs nothing.
// Bound to a handle, the continuation runs only while the handle is still held.
template <class T>
class Reply {
  public:
    using Then = OnState<T>;

    Reply(platform::Proxy proxy, Then then) : proxy_(std::move(proxy)), then_(std::move(then)) {}
    Reply(platform::Proxy proxy, const Handle& handle, Then then)
        : proxy_(std::move(proxy)), then_(std::move(then)), bound_(true), handle_(handle.watch()) {}

    void answer(T value) && {
        if (!proxy_) return;
        const platform::Proxy proxy = std::move(*proxy_);
        proxy_.reset();
        // After the loop has ended the event comes back and is dropped here, unrun.
        (void)proxy.send(UserEvent{UserEvent::Reply{
            [then = std::move(then_), value = std::move(value), bound = bound_,
             handle = std::move(handle_)](State& state) mutable -> std::expected<void, Error> {
                // Its handle dropped on the UI thread before this ran: cancelled.
                if (bound && handle.expired()) return {};
                return then(state, std::move(value));
            }}});
    }

    // Whether its handle was dropped: what it answers would never run.
    bool cancelled() const { return bound_ && handle_.expired(); }

    // The proxy it answers through; none once answered.
    const platform::Proxy* proxy() const { return proxy_ ? &*proxy_ : nullptr; }

    // Runs `work` on a thread of its own (not a job: not counted) and answers with what it gives;
    // nothing answers nothing.
    static void after(Reply reply, std::move_only_function<std::optional<T>()> work);

  private:
    std::optional<platform::Proxy> proxy_;
    Then then_;
    bool bound_ = false;
    std::weak_ptr<const int> handle_;
};

// The asker's side of a question: the chosen button's index goes back to the UI thread through
// `reply`.
inline std::move_only_function<void(std::size_t)> answering(Reply<std::size_t> reply) {
    return
        [reply = std::move(reply)](std::size_t index) mutable { std::move(reply).answer(index); };
}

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

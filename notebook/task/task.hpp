#pragma once

// The notebook layer's task utilities. A `Task` is the handle of a result that may not exist yet.
// A call named `_async` posts its work (`post`: a thread of its own, named for what it does) and
// returns the handle at once; the caller's thread never waits in it. A coroutine returning a
// `Task` starts when called and runs until it awaits a task that is not finished: it then
// suspends and is resumed, on the thread that finishes that task, once the result is there.
// Only `complete` waits, blocking its thread: a job thread may call it, a thread that said it
// never waits (`refuse_waits`, the window's thread) may not.

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/os/error.hpp"
#include "notebook/task/channel.hpp"

namespace notebook::task {

// The message of a channel that carries no data.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

// A bounded channel of capacity one without data: a completion or wake-up signal.
std::pair<Sender<Unit>, Receiver<Unit>> channel();

// The calling thread never waits from now on: `complete` there is a programming error.
void refuse_waits();
// Whether the calling thread may block in `complete`.
bool may_wait();

// Every posted task's thread: its stack.
inline constexpr std::size_t POSTED_STACK = 2 * 1024 * 1024;

// Starts `body` on a thread named `name` that the process never leaves running at its end; the
// system's refusal comes back with `body` dropped unrun.
[[nodiscard]] std::expected<void, base::os::Error> start_posted(
    std::string_view name, std::move_only_function<void()> body);

namespace detail {

// What a task's handle, its producer and its awaiter share.
template <class T>
struct Shared {
    std::mutex lock;
    std::condition_variable finished;
    std::optional<T> value;
    std::exception_ptr failure;
    // The coroutine suspended on it, resumed once (outside the lock) when it finishes.
    std::coroutine_handle<> waiter;
    bool done = false;

    void finish(std::optional<T> result, std::exception_ptr thrown) {
        std::coroutine_handle<> resume;
        {
            std::lock_guard guard(lock);
            value = std::move(result);
            failure = thrown;
            done = true;
            resume = std::exchange(waiter, {});
        }
        finished.notify_all();
        if (resume) resume.resume();
    }
};

}  // namespace detail

// A result that may not exist yet. Dropping the handle drops only the result: the work goes on
// (an edit is still written) and a suspended awaiter still resumes.
template <class T>
class [[nodiscard]] Task {
  public:
    struct promise_type {
        std::shared_ptr<detail::Shared<T>> shared = std::make_shared<detail::Shared<T>>();
        std::optional<T> value;
        std::exception_ptr failure;

        Task get_return_object() { return Task(shared); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        // The frame goes by itself at its end; the handle keeps only the shared result.
        std::suspend_never final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& result) {
            value.emplace(std::forward<U>(result));
        }
        void unhandled_exception() { failure = std::current_exception(); }
        // Published once the body's locals are gone, so that an awaiter resumed by it never
        // runs beside this frame's destruction.
        ~promise_type() { shared->finish(std::move(value), failure); }
    };

    // A finished task holding `value`.
    static Task ready(T value) {
        auto shared = std::make_shared<detail::Shared<T>>();
        shared->finish(std::move(value), nullptr);
        return Task(std::move(shared));
    }

    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Whether the result is there.
    bool done() const {
        std::lock_guard guard(shared_->lock);
        return shared_->done;
    }

    // Awaiting suspends the awaiting coroutine until the result is there.
    bool await_ready() const { return done(); }
    bool await_suspend(std::coroutine_handle<> awaiter) {
        std::lock_guard guard(shared_->lock);
        if (shared_->done) return false;
        quillmere_invariant(!shared_->waiter, "a task is awaited once");
        shared_->waiter = awaiter;
        return true;
    }
    T await_resume() { return take(); }

    // The finished task's result.
    T take() {
        std::lock_guard guard(shared_->lock);
        quillmere_invariant(shared_->done, "a task's result is taken once it is there");
        if (shared_->failure) std::rethrow_exception(shared_->failure);
        quillmere_invariant(shared_->value.has_value(), "a finished task holds its result once");
        T out = std::move(*shared_->value);
        shared_->value.reset();
        return out;
    }

  private:
    template <class U>
    friend class Promise;
    template <class U>
    friend U complete(Task<U> task);
    explicit Task(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<detail::Shared<T>> shared_;
};

// The producing end of a task: `keep` gives it its value once. Dropped unkept, it gives the
// value its `unkept` call makes, so that no awaiter waits for ever.
template <class T>
class Promise {
  public:
    explicit Promise(std::move_only_function<T()> unkept)
        : shared_(std::make_shared<detail::Shared<T>>()), unkept_(std::move(unkept)) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&&) noexcept = delete;
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() {
        if (shared_ && unkept_) shared_->finish(unkept_(), nullptr);
    }

    // The handle; taken once.
    Task<T> task() {
        quillmere_invariant(!handed_, "a promise hands out one task");
        handed_ = true;
        return Task<T>(shared_);
    }
    void keep(T value) && {
        unkept_ = nullptr;
        if (auto shared = std::move(shared_)) shared->finish(std::move(value), nullptr);
    }

  private:
    std::shared_ptr<detail::Shared<T>> shared_;
    std::move_only_function<T()> unkept_;
    bool handed_ = false;
};

// Posts `work` to a thread of its own named `name` and returns its task at once. A thread the
// system refuses gives the task `refused`'s value for the system's error, without running `work`.
// What `work` captured is gone before the task finishes.
template <class T>
Task<T> post(std::string_view name, std::move_only_function<T()> work,
             std::move_only_function<T(const base::os::Error&)> refused) {
    // Kept by the thread that finishes; unkept only when the work never ran, which `refused`
    // answers below.
    auto promise = std::make_shared<Promise<T>>(nullptr);
    Task<T> handle = promise->task();
    auto started = start_posted(name, [promise, work = std::move(work)]() mutable {
        std::optional<T> value(work());
        work = nullptr;
        std::move(*promise).keep(std::move(*value));
    });
    if (!started) std::move(*promise).keep(refused(started.error()));
    return handle;
}

// Waits for the task on this thread and gives its result. Blocking: only on a thread that may
// wait (a job's, a posted task's, a test's), never on one that refused waits.
template <class T>
T complete(Task<T> task) {
    quillmere_invariant(may_wait(), "This thread never waits: post the work and await it");
    {
        std::unique_lock guard(task.shared_->lock);
        task.shared_->finished.wait(guard, [&] { return task.shared_->done; });
    }
    return task.take();
}

// A boxed call without arguments that answers a stored reply with a stored value.
using Completion = std::move_only_function<void()>;

}  // namespace notebook::task

#pragma once

// The notebook layer's task utilities. An awaitable operation here (`Task`) runs to its end the
// moment it is called: every wait inside it blocks the calling thread on a native channel, so it
// never suspends, and awaiting one simply takes its finished value. `complete` runs a body that
// way and states the rule.

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "notebook/task/channel.hpp"

namespace notebook::task {

// The message of a channel that carries no data.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

// A bounded channel of capacity one without data: a completion or wake-up signal.
std::pair<Sender<Unit>, Receiver<Unit>> channel();

// An awaitable body with a result. It starts when called and is finished when the call returns.
template <class T>
class [[nodiscard]] Task {
  public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr failure;

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& result) {
            value.emplace(std::forward<U>(result));
        }
        void unhandled_exception() { failure = std::current_exception(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Whether the body has run to its end.
    bool done() const { return handle_ && handle_.done(); }

    // Awaiting never suspends: the body has finished (`take` states it).
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    T await_resume() { return take(); }

    // The finished body's result.
    T take() {
        quillmere_invariant(done(), "Native waits block rather than pend");
        auto& promise = handle_.promise();
        if (promise.failure) std::rethrow_exception(promise.failure);
        quillmere_invariant(promise.value.has_value(), "a finished task holds its result");
        return std::move(*promise.value);
    }

  private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Runs an awaitable body to its end on this thread; a body that reports it is pending breaks the
// rule that native waits block.
template <class T>
T complete(Task<T> body) {
    quillmere_invariant(body.done(), "Native waits block rather than pend");
    return body.take();
}

// A boxed call without arguments that answers a stored reply with a stored value.
using Completion = std::move_only_function<void()>;

}  // namespace notebook::task

#pragma once

// The notebook layer's channels between threads. A channel has any number of senders and one
// receiver. When the last sender goes the receiver sees the channel disconnected once it has taken
// every message; when the receiver goes every later send gives its message back. Waits block the
// calling thread: nothing here suspends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace notebook::task {

namespace detail {

template <class T>
struct State {
    std::mutex lock;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> messages;
    // 0: unbounded.
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver = true;

    bool full() const { return capacity != 0 && messages.size() >= capacity; }
};

}  // namespace detail

// Why a receive gave nothing.
enum class Empty : std::uint8_t {
    // Nothing waiting (a time-out, or nothing there for `try_receive`).
    Timeout,
    // Nothing waiting and every sender gone.
    Disconnected,
};

// What a refused send gives back.
enum class Refusal : std::uint8_t { Full, Closed };

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            detach();
            state_ = other.state_;
            attach();
        }
        return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    // Posts `value`, waiting for room in a bounded channel; the value comes back when the receiver
    // is gone.
    std::optional<T> send(T value) {
        if (!state_) return std::optional<T>(std::move(value));
        std::unique_lock guard(state_->lock);
        state_->writable.wait(guard, [&] { return !state_->receiver || !state_->full(); });
        if (!state_->receiver) return std::optional<T>(std::move(value));
        state_->messages.push_back(std::move(value));
        guard.unlock();
        state_->readable.notify_one();
        return std::nullopt;
    }

    // Posts `value` only when that needs no wait; otherwise gives it back with the reason.
    std::optional<std::pair<Refusal, T>> try_send(T value) {
        if (!state_) return std::pair{Refusal::Closed, std::move(value)};
        std::unique_lock guard(state_->lock);
        if (!state_->receiver) return std::pair{Refusal::Closed, std::move(value)};
        if (state_->full()) return std::pair{Refusal::Full, std::move(value)};
        state_->messages.push_back(std::move(value));
        guard.unlock();
        state_->readable.notify_one();
        return std::nullopt;
    }

    // Whether the receiver is still there.
    bool connected() const {
        if (!state_) return false;
        std::lock_guard guard(state_->lock);
        return state_->receiver;
    }

    explicit operator bool() const { return state_ != nullptr; }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {
        attach();
    }
    void attach() {
        if (!state_) return;
        std::lock_guard guard(state_->lock);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard guard(state_->lock);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver() = default;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // Messages still waiting are dropped with the receiver.
    ~Receiver() { close(); }

    // The next message, waiting without limit; none once every sender is gone and nothing waits.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock guard(state_->lock);
        state_->readable.wait(guard,
                              [&] { return !state_->messages.empty() || state_->senders == 0; });
        return take(guard);
    }

    // The next message, waiting at most `limit`.
    std::pair<std::optional<T>, Empty> receive_for(std::chrono::nanoseconds limit) {
        if (!state_) return {std::nullopt, Empty::Disconnected};
        std::unique_lock guard(state_->lock);
        state_->readable.wait_for(
            guard, limit, [&] { return !state_->messages.empty() || state_->senders == 0; });
        auto message = take(guard);
        if (message) return {std::move(message), Empty::Timeout};
        return {std::nullopt, state_->senders == 0 ? Empty::Disconnected : Empty::Timeout};
    }

    // A message already waiting, without any wait: a zero-length timed wait would still make a
    // system call and hand the lock over, once per pass of the section thread.
    std::pair<std::optional<T>, Empty> try_receive() {
        if (!state_) return {std::nullopt, Empty::Disconnected};
        std::unique_lock guard(state_->lock);
        auto message = take(guard);
        if (message) return {std::move(message), Empty::Timeout};
        return {std::nullopt, state_->senders == 0 ? Empty::Disconnected : Empty::Timeout};
    }

    explicit operator bool() const { return state_ != nullptr; }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>& guard) {
        if (state_->messages.empty()) return std::nullopt;
        std::optional<T> message(std::move(state_->messages.front()));
        state_->messages.pop_front();
        guard.unlock();
        state_->writable.notify_one();
        return message;
    }

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard guard(state_->lock);
            state_->receiver = false;
            dropped.swap(state_->messages);
        }
        state_->writable.notify_all();
        state_.reset();
        // Dropped outside the lock: a message may own senders of this very channel.
    }

    std::shared_ptr<detail::State<T>> state_;
};

// A channel holding at most `capacity` messages; 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::State<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace notebook::task

#pragma once

// A sleep that another thread can end. The event loop sleeps on the window system's connection
// and on a wake: a post from any thread, or a thread that read the connection's events into the
// window system's own queue (where a sleep on the connection alone would never see them), ends
// it. An eventfd on Linux in wake_posix.cpp; a Windows form waits on an event object beside the
// thread's message queue.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/os/file.hpp"

namespace base::os {

class Wake {
  public:
    [[nodiscard]] static Result<Wake> make();

    Wake(Wake&&) noexcept;
    Wake& operator=(Wake&&) noexcept;
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    ~Wake();

    // Ends the sleep under way, or the next one: wakes given before a sleep are not lost.
    // Any thread; never blocks.
    void wake() const noexcept;

    enum class Woke : std::uint8_t { Woken, Readable, TimedOut };
    // Sleeps until woken, `watched` (a descriptor; negative for none) has something to read, or
    // `timeout` passes (none: no bound). Woken, also when both, takes back every wake given so
    // far. An interrupted sleep returns Woken, so that the caller looks again.
    Woke sleep(int watched, std::optional<std::chrono::milliseconds> timeout) const;

  private:
    struct Impl;
    explicit Wake(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace base::os

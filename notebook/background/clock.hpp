#pragma once

// The time a notebook's background sync goes by: the instant it schedules with, and the wait for a
// wake-up. Tests put a clock of their own in its place, so that an hour of schedule passes at once.

#include <chrono>
#include <memory>
#include <optional>

#include "notebook/task/task.hpp"

namespace notebook::background {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    // Waits for a message on `wake`, at most `timeout` (none: without limit); a message sent
    // before the wait ends it at once.
    virtual void wait(task::Receiver<task::Unit>& wake, std::optional<Duration> timeout) = 0;
};

// The steady clock and the channel's own timed wait.
std::shared_ptr<Clock> steady_clock();

}  // namespace notebook::background

#pragma once

// The replay driver: a thread of its own that posts a script's steps to the UI thread one by one.
// Input goes at once; a wait ticks on a 16.667 ms grid; a settle step waits until the UI thread
// says the window is idle, ticking meanwhile, and gives up after a minute. At most one tick is in
// flight (`TICKING`), so a slow frame never lets ticks pile up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "quillmere/error.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/replay/script.hpp"
#include "quillmere/replay/step.hpp"

namespace quillmere {

// Set while a tick step is in flight: the driver sets it as it posts one, the UI thread clears it
// as it handles it.
extern std::atomic<bool> TICKING;

// The grid of a wait's ticks and of a settle's deadlines.
inline constexpr std::chrono::nanoseconds REPLAY_FRAME{16'667'000};
// A settle step that has not settled after this long ends the run.
inline constexpr std::chrono::seconds SETTLE_LIMIT{60};

// What the driver waits with: the steady clock, or a test's own.
class ReplayPace {
  public:
    virtual ~ReplayPace() = default;
    virtual ReplayInstant now() = 0;
    virtual void sleep_until(ReplayInstant when) = 0;
    // Takes the window's settled value from `channel`, waiting until `deadline` at the latest.
    virtual bool settled_by(SettleChannel& channel, ReplayInstant deadline) = 0;
};

// Posts a step to the UI thread; false when the loop has ended.
using ReplayPost = std::function<bool(ReplayStep)>;

enum class ReplayEnd : std::uint8_t {
    Done,
    // A post failed: the loop is gone, and nothing more can reach it.
    LoopGone,
    // A settle step waited `SETTLE_LIMIT` in vain.
    NeverSettled,
};

// Runs the driver's body on the calling thread.
[[nodiscard]] ReplayEnd drive_replay(Replay replay, ReplayPace& pace, const ReplayPost& post);

// Reads the script and starts the driver thread posting into `proxy` (which queues until the loop
// runs); the first faulty line is returned and nothing starts.
[[nodiscard]] std::expected<void, Error> replay(std::string_view script, platform::Proxy proxy);

// Ends an automated run that cannot go on: the message and a line feed on standard error, then
// exit status 1.
[[noreturn]] void end_replay_run(std::string_view message);

}  // namespace quillmere

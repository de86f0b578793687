/*
 * Plays a parsed script from its own thread: steps go to the UI thread through a post callback,
 * while waits and settles are spent here. Parsing comes before the thread is started, and the
 * thread runs the entries in order until one reports an end. The two threads share the tick flag
 * and the settle channel. The clock is passed in, so the same loop can run on another kind of
 * time.
 */
#include "quillmere/replay/driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/os/thread.hpp"

namespace quillmere {

std::atomic<bool> TICKING{false};

namespace {

using std::chrono::nanoseconds;

// The driver's stack: it holds the steps and little else.
constexpr std::size_t DRIVER_STACK = 512 * 1024;

nanoseconds duration_of(ReplayWait wait) {
    // A wait too long to count in nanoseconds is as good as forever.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing the limit keeps the multiplication below from wrapping: the longest wait converted
    // is 9,223,372,036,854 ms. A longer one in practice ends only when the loop is gone.
    if (wait.milliseconds > most / 1'000'000) return nanoseconds::max();
    return nanoseconds(static_cast<std::int64_t>(wait.milliseconds * 1'000'000));
}

class SteadyPace final : public ReplayPace {
  public:
    ReplayInstant now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(ReplayInstant when) override { std::this_thread::sleep_until(when); }
    bool settled_by(SettleChannel& channel, ReplayInstant deadline) override {
        return channel.receive_until(deadline);
    }
};

class Driver {
  public:
    Driver(ReplayPace& pace, const ReplayPost& post) : pace_(pace), post_(post) {}

    // A tick unless one is in flight; false when the loop is gone.
    bool tick() {
        // The exchange tests and claims the flag in one step. If it was already set, an earlier
        // tick is still unhandled, and skipping this one counts as success.
        if (TICKING.exchange(true)) return true;
        if (post_(ReplayStep{ReplayStep::StopTicking{}})) return true;
        // Nothing was posted, so no handler would clear the flag.
        TICKING.store(false);
        return false;
    }

    std::optional<ReplayEnd> wait(ReplayWait wait) {
        const nanoseconds length = duration_of(wait);
        const ReplayInstant start = pace_.now();
        while (pace_.now() - start < length) {
            // The first grid point after now, counted from the start.
            const auto passed = pace_.now() - start;
            // Whole frames are rounded down and one is added: 20 ms in, 20 / 16.667 gives 1, so
            // the next tick is at 33.334 ms. Counting from the start keeps late wakes from
            // shifting the grid. A 40 ms wait ends at the third point, 50.001 ms.
            const auto next = start + REPLAY_FRAME * (passed / REPLAY_FRAME + 1);
            pace_.sleep_until(next);
            if (!tick()) return ReplayEnd::LoopGone;
        }
        return std::nullopt;
    }

    std::optional<ReplayEnd> step(ReplayStep step) {
        std::shared_ptr<SettleChannel> settled;
        // The channel is copied out before the step is moved into the post.
        if (auto* settle = std::get_if<ReplayStep::Settle>(&step.kind)) settled = settle->channel;
        // Unbatched buttons are stamped just before posting, so the gaps between them follow the
        // script's waits.
        if (auto* input = std::get_if<ReplayStep::Input>(&step.kind); input && !input->batch) {
            for (ui::Event& event : input->events) {
                if (auto* button = std::get_if<ui::Event::Button>(&event.kind)) {
                    button->time = pace_.now();
                }
            }
        }
        if (!post_(std::move(step))) return ReplayEnd::LoopGone;
        if (!settled) return std::nullopt;

        const ReplayInstant start = pace_.now();
        // Each pass waits at most one frame for the answer, then ticks. The limit is tested only
        // after a failed wait, so an answer arriving in the last frame still counts.
        while (!pace_.settled_by(*settled, pace_.now() + REPLAY_FRAME)) {
            if (pace_.now() - start >= SETTLE_LIMIT) return ReplayEnd::NeverSettled;
            if (!tick()) return ReplayEnd::LoopGone;
        }
        return std::nullopt;
    }

  private:
    ReplayPace& pace_;
    const ReplayPost& post_;
};

}  // namespace

ReplayEnd drive_replay(Replay replay, ReplayPace& pace, const ReplayPost& post) {
    Driver driver(pace, post);
    for (auto& entry : replay.entries) {
        std::optional<ReplayEnd> end;
        if (auto* wait = std::get_if<ReplayWait>(&entry)) {
            end = driver.wait(*wait);
        } else {
            end = driver.step(std::move(std::get<ReplayStep>(entry)));
        }
        if (end) return *end;
    }
    return ReplayEnd::Done;
}

std::expected<void, Error> replay(std::string_view script, platform::Proxy proxy) {
    auto steps = parse_replay(script, std::make_shared<SettleChannel>());
    if (!steps) return std::unexpected(steps.error());
    auto started = base::os::spawn_reaped(
        DRIVER_STACK, [steps = std::move(*steps), proxy = std::move(proxy)]() mutable {
            base::os::name_this_thread("replay");
            SteadyPace pace;
            const ReplayPost post = [&proxy](ReplayStep step) {
                return !proxy.send(
                    UserEvent{UserEvent::Replay{std::make_shared<ReplayStep>(std::move(step))}});
            };
            if (drive_replay(std::move(steps), pace, post) == ReplayEnd::NeverSettled) {
                end_replay_run("The replay never settled");
            }
        });
    if (!started) return std::unexpected(Error::io(started.error(), "Starting the replay"));
    return {};
}

void end_replay_run(std::string_view message) {
    const std::string line = std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
    // `_Exit` need not flush the C streams.
    std::fflush(stderr);
    // The UI thread may be anywhere: nothing of the program's is torn down on the way out.
    std::_Exit(1);
}

}  // namespace quillmere

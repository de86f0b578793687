// The replay driver on a fake clock: a wait ticks on its 16.667 ms grid with at most one tick in
// flight, a settle step waits for the window's value or gives up after a minute, single buttons
// are stamped as they go, and a loop that is gone ends the driver. One run on the real clock and
// a real event loop goes from "settle" to "quit".

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/replay/driver.hpp"
#include "quillmere/replay/player.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the driver sleeps or waits. The window it stands beside takes
// `frame` to handle a tick (clearing `TICKING` then) and answers a settle step after `settle_after`
// ticks, if ever.
struct FakeWindow final : ReplayPace {
    ReplayInstant clock{std::chrono::hours(1)};
    std::chrono::nanoseconds frame{0};
    std::optional<int> settle_after;

    std::vector<std::string> posted;
    int ticks = 0;
    std::optional<ReplayInstant> tick_done;
    std::shared_ptr<SettleChannel> settling;
    int ticks_since_settle = 0;
    std::optional<ReplayInstant> button_time;
    bool gone = false;

    ReplayInstant now() override { return clock; }
    void sleep_until(ReplayInstant when) override { advance(when); }
    bool settled_by(SettleChannel& channel, ReplayInstant deadline) override {
        if (channel.try_receive()) return true;
        advance(deadline);
        return channel.try_receive();
    }

    void advance(ReplayInstant to) {
        if (to > clock) clock = to;
        if (tick_done && clock >= *tick_done) {
            TICKING.store(false);
            tick_done.reset();
            if (settling && settle_after && ++ticks_since_settle >= *settle_after) {
                settling->send();
                settling.reset();
            }
        }
    }

    bool post(ReplayStep step) {
        if (gone) return false;
        if (std::holds_alternative<ReplayStep::StopTicking>(step.kind)) {
            ++ticks;
            posted.push_back("tick");
            tick_done = clock + frame;
            advance(clock);
        } else if (auto* settle = std::get_if<ReplayStep::Settle>(&step.kind)) {
            posted.push_back("settle");
            settling = settle->channel;
            ticks_since_settle = 0;
            if (settle_after == 0) {
                settling->send();
                settling.reset();
            }
        } else if (auto* input = std::get_if<ReplayStep::Input>(&step.kind)) {
            posted.push_back("input");
            for (const ui::Event& event : input->events) {
                if (auto* button = std::get_if<ui::Event::Button>(&event.kind)) {
                    button_time = button->time;
                }
            }
        } else {
            posted.push_back("other");
        }
        return true;
    }

    ReplayEnd run(std::string_view script) {
        TICKING.store(false);
        auto steps = parse_replay(script, std::make_shared<SettleChannel>());
        EXPECT_TRUE(steps.has_value());
        const ReplayPost poster = [this](ReplayStep step) { return post(std::move(step)); };
        return drive_replay(std::move(*steps), *this, poster);
    }
};

TEST(ReplayDriver, AWaitTicksOnItsGridWithOneTickInFlight) {
    struct Case {
        std::string_view script;
        std::chrono::nanoseconds frame;
        int least;
        int most;
    };
    const Case cases[] = {
        // 250 ms on a 16.667 ms grid: the fifteenth point lies past 250 ms.
        {"wait 250", 0ns, 15, 15},
        {"wait 16", 0ns, 1, 1},
        {"wait 17", 0ns, 2, 2},
        {"wait 0", 0ns, 0, 0},
        // Frames of 30 ms: the grid points while a tick is in flight post nothing.
        {"wait 250", 30ms, 7, 8},
        // A frame longer than the wait: one tick, never a second one behind it.
        {"wait 250", 1s, 1, 1},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        window.frame = c.frame;
        const ReplayInstant start = window.clock;
        EXPECT_EQ(window.run(c.script), ReplayEnd::Done) << c.script;
        EXPECT_GE(window.ticks, c.least) << c.script << " frame " << c.frame.count();
        EXPECT_LE(window.ticks, c.most) << c.script << " frame " << c.frame.count();
        if (c.script == "wait 250") {
            EXPECT_GE(window.clock - start, 250ms);
        }
    }
}

TEST(ReplayDriver, ASettleStepGoesOnOnceTheWindowAnswers) {
    FakeWindow window;
    window.settle_after = 3;
    EXPECT_EQ(window.run("settle\nquit"), ReplayEnd::Done);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"settle", "tick", "tick", "tick", "other"}));

    // Answered before the first deadline: no tick at all.
    FakeWindow quick;
    quick.settle_after = 0;
    EXPECT_EQ(quick.run("accessibility a.txt\nsettle\nquit"), ReplayEnd::Done);
    EXPECT_EQ(quick.posted, (std::vector<std::string>{"settle", "settle", "other"}));
}

TEST(ReplayDriver, AWindowThatNeverSettlesEndsTheRunAfterAMinute) {
    FakeWindow window;
    const ReplayInstant start = window.clock;
    EXPECT_EQ(window.run("settle\nquit"), ReplayEnd::NeverSettled);
    EXPECT_GE(window.clock - start, SETTLE_LIMIT);
    EXPECT_LT(window.clock - start, SETTLE_LIMIT + 2 * REPLAY_FRAME);
    // A tick at every deadline but the last; the quit never goes.
    EXPECT_NEAR(window.ticks, 3600, 2);
    EXPECT_EQ(window.posted.back(), "tick");
}

TEST(ReplayDriver, SingleButtonsAreStampedAsTheyGoAndBatchesAreNot) {
    FakeWindow window;
    EXPECT_EQ(window.run("wait 100\npress"), ReplayEnd::Done);
    EXPECT_EQ(window.button_time, window.clock);

    FakeWindow batch;
    EXPECT_EQ(batch.run("wait 100\nbatch\nrelease\nend"), ReplayEnd::Done);
    EXPECT_EQ(batch.button_time, ReplayInstant{});
}

TEST(ReplayDriver, ALoopThatIsGoneEndsTheDriverAndLeavesNoTickInFlight) {
    for (const std::string_view script : {"wait 100\nquit", "settle\nquit", "quit\nwait 100"}) {
        FakeWindow window;
        window.gone = true;
        EXPECT_EQ(window.run(script), ReplayEnd::LoopGone) << script;
        EXPECT_FALSE(TICKING.load()) << script;
        EXPECT_TRUE(window.posted.empty()) << script;
    }
}

TEST(ReplayDriver, ATickInFlightBeforeTheWaitHoldsBackTheNext) {
    FakeWindow window;
    auto steps = parse_replay("wait 100", std::make_shared<SettleChannel>());
    ASSERT_TRUE(steps.has_value());
    // Nobody handles the tick posted before this wait.
    TICKING.store(true);
    const ReplayPost poster = [&](ReplayStep step) { return window.post(std::move(step)); };
    EXPECT_EQ(drive_replay(std::move(*steps), window, poster), ReplayEnd::Done);
    EXPECT_EQ(window.ticks, 0);
    TICKING.store(false);
}

// The UI thread of a real loop, carrying out the steps on a window that is always idle.
struct IdleWindow final : ReplayTarget, platform::Handler {
    platform::EventLoop* loop = nullptr;
    std::optional<ReplayWaiter> waiter;
    std::vector<std::string> seen;

    ReplayInstant now() override { return std::chrono::steady_clock::now(); }
    void input(ui::Event) override { seen.push_back("input"); }
    ui::access::TreeUpdate accessibility_tree() override { return {}; }
    [[nodiscard]] std::expected<void, Error> access_action(ui::access::Action, ui::Id) override { return {}; }
    ui::access::TreeUpdate page_accessibility_tree() override { return {}; }
    [[nodiscard]] std::expected<void, Error> page_access_action(
        ui::access::Action, ui::Id, std::optional<std::string>,
        std::optional<ui::access::TextSelection>) override {
        return {};
    }
    [[nodiscard]] std::expected<void, Error> pinch(float) override { return {}; }
    void snapshot(std::filesystem::path) override {}
    void set_appearance(bool) override {}
    void resize(float, float) override {}
    void switch_renderer(settings::Backend) override {}
    void split(bool) override {}
    void close_pane() override {}
    [[nodiscard]] std::expected<void, Error> save_settings(const std::filesystem::path&) override { return {}; }
    void set_clipboard(std::string) override {}
    void close() override {
        seen.push_back("close");
        loop->exit();
    }
    bool busy() override { return false; }
    bool indexing() override { return false; }
    [[nodiscard]] std::expected<void, Error> write_accessibility(const std::filesystem::path&) override {
        seen.push_back("dump");
        return {};
    }
    void post(ReplayStep step) override {
        (void)loop->proxy().send(
            UserEvent{UserEvent::Replay{std::make_shared<ReplayStep>(std::move(step))}});
    }
    void frame() override {}
    void report(std::string_view line) override { seen.push_back(std::string(line)); }
    void end_run(std::string_view message) override { seen.push_back(std::string(message)); }

    void resumed(platform::EventLoop& l) override { loop = &l; }
    void window_event(platform::EventLoop&, std::uint32_t, platform::WindowEvent) override {}
    void user_event(platform::EventLoop&, UserEvent event) override {
        if (auto* step = std::get_if<UserEvent::Replay>(&event.kind)) {
            play_replay_step(std::move(*step->step), waiter, *this);
        }
    }
    void about_to_wait(platform::EventLoop&) override {}
    void exiting(platform::EventLoop&) override {}
};

TEST(ReplayDriver, OnARealLoopASettledWindowLetsTheScriptGoOn) {
    TICKING.store(false);
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    IdleWindow window;
    // Posted before the loop runs: the proxy queues the steps until it does.
    ASSERT_TRUE(replay("type a\naccessibility a.txt\nwait 50\nquit", (*loop)->proxy()).has_value());
    ASSERT_TRUE((*loop)->run(window).has_value());
    EXPECT_EQ(window.seen, (std::vector<std::string>{"input", "dump", "close"}));
}

TEST(ReplayDriver, AFaultyScriptStartsNothing) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    const auto started = replay("quit\nmove 1", (*loop)->proxy());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().to_string(), "move takes X Y");
}

}  // namespace
}  // namespace quillmere

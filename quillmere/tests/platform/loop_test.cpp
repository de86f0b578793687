// The event loop without a window: user events from other threads in the order they were posted,
// waking the loop from its sleep, deadlines, and what posting does once the loop has ended.

#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <thread>

#include "quillmere/platform/loop.hpp"

namespace quillmere::platform {
namespace {

// Records what the loop hands it; quits on Close.
struct Recorder final : Handler {
    // Calls in the order they came. Waits are only counted below and not listed here, because how
    // often the loop goes to sleep depends on timing and would make exact comparisons fail.
    std::vector<std::string> seen;
    std::function<void(EventLoop&)> on_resume;
    std::function<void(EventLoop&)> on_wait;
    int waits = 0;

    void resumed(EventLoop& loop) override {
        seen.push_back("resumed");
        // The hook runs after the entry is written, so whatever a hook adds itself comes behind
        // "resumed".
        if (on_resume) on_resume(loop);
    }
    void window_event(EventLoop&, std::uint32_t, WindowEvent) override { seen.push_back("window"); }
    void user_event(EventLoop& loop, UserEvent event) override {
        if (auto* open = std::get_if<UserEvent::Open>(&event.kind)) {
            // Only the first path is noted. An event without paths would throw here and not pass
            // unnoticed.
            seen.push_back("open " + open->paths.at(0));
        } else if (std::holds_alternative<UserEvent::Close>(event.kind)) {
            seen.push_back("close");
            loop.exit();
        } else {
            // A Reply ends up here without being run, so one that was delivered would leave
            // "other" in the list.
            seen.push_back("other");
        }
    }
    void about_to_wait(EventLoop& loop) override {
        // Counted before the hook runs, so the hook sees 1 on the first wait.
        ++waits;
        if (on_wait) on_wait(loop);
    }
    void exiting(EventLoop&) override { seen.push_back("exiting"); }
};

UserEvent open(std::string path) {
    return UserEvent{UserEvent::Open{{std::move(path)}}};
}

TEST(EventLoop, UserEventsFromOtherThreadsArriveInOrderAndWakeTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    Recorder recorder;
    std::thread sender;
    // The sender starts from inside the running loop, so no post can come before it. The thread
    // object lives outside the hook because it has to be joined after the run.
    recorder.on_resume = [&](EventLoop& l) {
        const Proxy proxy = l.proxy();
        // Posted while the loop sleeps without a deadline: each post must wake it.
        sender = std::thread([proxy] {
            for (int i = 0; i < 200; ++i) {
                // The pauses come before events 0, 50, 100 and 150. They give the loop time to
                // empty its queue and fall asleep, while the posts between them arrive in bursts,
                // so both waking and order are tried.
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // An empty result means the event was accepted. An event that can't be delivered
                // comes back as the value.
                EXPECT_FALSE(proxy.send(open(std::to_string(i))).has_value());
            }
            // Posted last from the same thread, so it can only end the loop once the 200 events
            // before it were handed over, as long as the order is kept.
            EXPECT_FALSE(proxy.send(UserEvent{UserEvent::Close{}}).has_value());
        });
    };
    ASSERT_TRUE((*loop)->run(recorder).has_value());
    // The loop may end while the sender is still returning from its last post. A thread that is
    // still joinable when destroyed would end the program.
    sender.join();
    std::vector<std::string> expected{"resumed"};
    for (int i = 0; i < 200; ++i) expected.push_back("open " + std::to_string(i));
    expected.push_back("close");
    expected.push_back("exiting");
    EXPECT_EQ(recorder.seen, expected);
}

TEST(EventLoop, APostAfterTheEndComesBackQueuedOnesAreDroppedUnrunAndARunAgainTakesPosts) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    const Proxy proxy = (*loop)->proxy();
    // The pointer tells two things apart: its count shows whether the queued function was
    // destroyed, its number whether it was run.
    auto kept = std::make_shared<int>(0);
    Recorder recorder;
    recorder.on_resume = [&](EventLoop& l) {
        // Queued behind the close: never run, and what it holds is let go.
        EXPECT_FALSE(proxy.send(UserEvent{UserEvent::Close{}}).has_value());
        EXPECT_FALSE(
            proxy
                .send(UserEvent{UserEvent::Reply{[kept](State&) -> std::expected<void, Error> {
                    ++*kept;
                    return {};
                }}})
                .has_value());
        (void)l;
    };
    ASSERT_TRUE((*loop)->run(recorder).has_value());
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"resumed", "close", "exiting"}));
    // The queued function held a copy, so a count of 1 means it was let go by the time run
    // returned, not only when the loop itself is destroyed.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(*kept, 0);
    // The proxy may still be used after the end. The event comes back with its contents, so the
    // caller can deal with it and nothing is lost.
    auto back = proxy.send(open("late"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<UserEvent::Open>(back->kind).paths.at(0), "late");

    // Run again, the loop takes posts again.
    Recorder again;
    again.on_resume = [&](EventLoop& l) {
        // Should the post be turned away, nothing would be left to wake the loop and the test
        // would hang. The hook therefore notes it and exits by itself.
        if (proxy.send(UserEvent{UserEvent::Close{}}).has_value()) {
            again.seen.push_back("given back");
            l.exit();
        }
    };
    ASSERT_TRUE((*loop)->run(again).has_value());
    // Neither the dropped Reply nor the late event from before turns up in the second run.
    EXPECT_EQ(again.seen, (std::vector<std::string>{"resumed", "close", "exiting"}));
}

TEST(EventLoop, ADeadlineWakesTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    Recorder recorder;
    const auto start = Clock::now();
    recorder.on_wait = [&](EventLoop& l) {
        // The first wait sets the deadline, and the second can only come after the loop has woken,
        // so it ends the run.
        if (recorder.waits == 1) {
            l.wait_until(start + std::chrono::milliseconds(30));
        } else {
            l.exit();
        }
    };
    ASSERT_TRUE((*loop)->run(recorder).has_value());
    // Waking too early would also lead to the second wait and the exit, so the elapsed time is
    // what catches it. There is no upper bound, which keeps a slow machine from failing the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.waits, 2);
}

TEST(Keys, TheToolkitsKeyOfEachKeycode) {
    struct Case {
        std::int32_t keycode;
        const char* typed;
        ui::Key key;
    };
    // A named key wins over its text: Space stays Space although it typed " ". For other keys the
    // typed text wins, so the 2 key with "@" is "@". Without text the keycode itself is the
    // character, as 0xE9 becomes the two UTF-8 bytes C3 A9. Keys with neither a name here nor a
    // character are Other.
    const Case cases[] = {
        {SDLK_ESCAPE, "", ui::NamedKey::Escape},   {SDLK_RETURN, "", ui::NamedKey::Enter},
        {SDLK_KP_ENTER, "", ui::NamedKey::Enter},  {SDLK_SPACE, " ", ui::NamedKey::Space},
        {SDLK_TAB, "", ui::NamedKey::Tab},         {SDLK_BACKSPACE, "", ui::NamedKey::Backspace},
        {SDLK_DELETE, "", ui::NamedKey::Delete},   {SDLK_PAGEDOWN, "", ui::NamedKey::PageDown},
        {SDLK_F6, "", ui::NamedKey::F6},           {SDLK_F5, "", ui::NamedKey::F5},
        {SDLK_LSHIFT, "", ui::NamedKey::Modifier}, {SDLK_RCTRL, "", ui::NamedKey::Modifier},
        {SDLK_a, "A", ui::Key::character("A")},    {SDLK_a, "", ui::Key::character("a")},
        {SDLK_2, "@", ui::Key::character("@")},    {0xE9, "", ui::Key::character("\xC3\xA9")},
        {SDLK_INSERT, "", ui::NamedKey::Other},    {SDLK_F8, "", ui::NamedKey::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(key_of(c.keycode, c.typed), c.key) << c.keycode;
}

// Whatever the layout, a key's position keeps its US character for shortcuts.
TEST(Keys, TheUsCharacterOfEachKeyPosition) {
    // Zero stands for a position without a character. SDL numbers the digit positions from 1 to 9
    // with 0 after them, so counting on from 1 would turn the 0 key into ':'.
    const std::pair<SDL_Scancode, char32_t> cases[] = {
        {SDL_SCANCODE_A, U'a'},          {SDL_SCANCODE_C, U'c'},     {SDL_SCANCODE_Z, U'z'},
        {SDL_SCANCODE_1, U'1'},          {SDL_SCANCODE_9, U'9'},     {SDL_SCANCODE_0, U'0'},
        {SDL_SCANCODE_EQUALS, U'='},     {SDL_SCANCODE_MINUS, U'-'}, {SDL_SCANCODE_BACKSLASH, U'\\'},
        {SDL_SCANCODE_APOSTROPHE, U'\''}, {SDL_SCANCODE_GRAVE, U'`'}, {SDL_SCANCODE_SLASH, U'/'},
        {SDL_SCANCODE_F7, 0},            {SDL_SCANCODE_RETURN, 0},   {SDL_SCANCODE_LCTRL, 0},
    };
    for (const auto& [code, latin] : cases) EXPECT_EQ(latin_of(code), latin) << code;
}

}  // namespace
}  // namespace quillmere::platform

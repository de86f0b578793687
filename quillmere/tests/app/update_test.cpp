#include <gtest/gtest.h>

#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/update/updates.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

class AppUpdate : public testing::WindowTest {
  protected:
    // A checker whose asked check finds `outcome`, announced to the window as the real one is.
    static update::Updates checker(const platform::Proxy& proxy, update::Status outcome) {
        update::Hooks hooks;
        hooks.check = [outcome](const std::function<void(const update::Status&)>&)
            -> std::expected<update::Status, std::string> { return outcome; };
        hooks.notify = [proxy] { (void)proxy.send(UserEvent{UserEvent::Update{}}); };
        hooks.clock = update::system_clock();
        hooks.may_check_alone = [] { return false; };
        return update::Updates::start_with(false, std::move(hooks));
    }

    // Runs the window, asks for a check, and answers its question with `button`; the questions'
    // titles and the staged program the exit handed on.
    std::pair<std::vector<std::string>, std::optional<std::filesystem::path>> answered(
        update::Status outcome, std::size_t button) {
        auto loop = EventLoop::create();
        EXPECT_TRUE(loop.has_value());
        App app((*loop)->proxy(), record());
        int phase = 0;
        std::vector<std::string> titles;
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            if (phase == 0) {
                s.updates = checker(s.proxy, outcome);
                s.updates->check_now();
                phase = 1;
            } else if (phase == 1 && !s.questions.empty() && s.questions.front().opened) {
                titles.push_back(s.questions.front().title);
                std::move(*s.questions.front().reply).answer(button);
                s.questions.front().reply.reset();
                phase = 2;
            } else if (phase == 2 && !s.install_on_exit) {
                // "Later": nothing closes the window, so the test does.
                s.quit();
                phase = 3;
            }
        });
        return {titles, app.staged_update};
    }
};

const update::Version NEWER = *update::Version::parse("2026-10-20-r53");

TEST_F(AppUpdate, RestartToUpdateClosesTheWindowAndHandsTheStagedBuildOn) {
    const std::filesystem::path program = home_ / ".quillmere.update" / "quillmere";
    const auto [titles, staged] = answered(update::Ready{NEWER, program, {}}, 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Update ready"});
    EXPECT_EQ(staged, program);
}

TEST_F(AppUpdate, LaterLeavesTheStagedBuildWhereItIs) {
    const std::filesystem::path program = home_ / ".quillmere.update" / "quillmere";
    const auto [titles, staged] = answered(update::Ready{NEWER, program, {}}, 1);
    EXPECT_EQ(titles, std::vector<std::string>{"Update ready"});
    EXPECT_EQ(staged, std::nullopt);
}

}  // namespace
}  // namespace quillmere

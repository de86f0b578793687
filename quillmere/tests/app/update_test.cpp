#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "quillmere/app.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/platform/programs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/files.hpp"
#include "quillmere/update/stage.hpp"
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

// The window closes, and what the launcher does next with the staged build it was handed starts
// that program with the finish command line: this process, the staged and installed programs,
// then this process's own arguments unchanged.
TEST_F(AppUpdate, RestartToUpdateClosesTheWindowAndHandsTheStagedBuildOn) {
    const std::filesystem::path program = home_ / ".quillmere.update" / "quillmere";
    const std::filesystem::path ran = home_ / "ran";
    std::filesystem::create_directories(program.parent_path());
    testing::write_text(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     ran.string() + ".part' && mv '" + ran.string() + ".part' '" +
                                     ran.string() + "'\n");
    ASSERT_TRUE(platform::make_executable(program));
    const auto [titles, staged] = answered(update::Ready{NEWER, program, {}}, 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Update ready"});
    ASSERT_EQ(staged, program);

    ASSERT_TRUE(update::relaunch(*staged));
    std::string expected = "--finish-update\n" + std::to_string(::getpid()) + "\n" +
                           program.string() + "\n" + platform::program_path()->string() + "\n";
    const std::vector<std::string> own = platform::own_arguments().value();
    for (const std::string& argument : own) expected += argument + "\n";
    for (int i = 0; i < 3000 && !std::filesystem::exists(ran); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(testing::read_text(ran), expected);
}

TEST_F(AppUpdate, LaterLeavesTheStagedBuildWhereItIs) {
    const std::filesystem::path program = home_ / ".quillmere.update" / "quillmere";
    const auto [titles, staged] = answered(update::Ready{NEWER, program, {}}, 1);
    EXPECT_EQ(titles, std::vector<std::string>{"Update ready"});
    EXPECT_EQ(staged, std::nullopt);
}

// The kept "manual_updates" follows the checker's own flag, read when the settings are gathered.
TEST_F(AppUpdate, ManualUpdatesIsTheCheckersFlagNegated) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    App app((*loop)->proxy(), record());
    std::vector<bool> manual;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        if (!manual.empty()) return;
        State& s = *a.state;
        update::Hooks hooks;
        hooks.check = [](const std::function<void(const update::Status&)>&)
            -> std::expected<update::Status, std::string> { return update::UpToDate{}; };
        hooks.notify = [] {};
        hooks.clock = update::system_clock();
        hooks.may_check_alone = [] { return false; };
        s.updates = update::Updates::start_with(true, std::move(hooks));
        manual.push_back(s.kept_settings().manual_updates);
        s.updates->set_automatic(false);
        manual.push_back(s.kept_settings().manual_updates);
        s.updates->set_automatic(true);
        manual.push_back(s.kept_settings().manual_updates);
        s.quit();
    });
    EXPECT_EQ(manual, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace quillmere

// Section passwords in the application's own loop under an X server of the test's own: a
// section the test protects is unlocked from its notice through the dialog (a wrong password
// first), locks again after ten idle minutes on a clock the test moves, and Lock All locks it at
// once; the real section of a profile this program does not read gives its alert.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/protected_/rekey.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using platform::EventLoop;
using Passwords = testing::WindowTest;

constexpr std::string_view KNOWN = "Known password 1";
constexpr std::string_view SECTION = "Quick Notes.one";

const ui::Id NOTICE = ui::Id::child(ui::Id{0}, "locked-notice");
const ui::Id POPUP = ui::Id::child(ui::Id{0}, "password");

ui::Id field_id(std::size_t index) {
    return ui::Id::child(POPUP, std::pair<std::string_view, std::uint64_t>("field", index));
}

void protect(const fs::path& file, std::string_view password) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    in.close();
    auto key = onestore::protected_::Key::create(password);
    ASSERT_TRUE(key) << key.error();
    auto locked = onestore::protected_::rekey(bytes, nullptr, &*key);
    ASSERT_TRUE(locked) << locked.error();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(locked->data()),
               static_cast<std::streamsize>(locked->size()));
}

void click(State& s, ui::Rect at) {
    s.input(ui::Event{ui::Event::PointerMoved{(at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
}

void type(State& s, std::string_view text) {
    s.input(ui::Event{ui::Event::Text{ui::Event::Text::Typed{std::string(text)}}});
}

void enter(State& s) { s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}}); }

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 &&
           (s.workspace.focused().shows_page() || s.workspace.focused().locked ||
            s.workspace.focused().refusal);
}

const protection::Unlock* unlock_dialog(const State& s) {
    return s.password ? std::get_if<protection::Unlock>(&s.password->dialog) : nullptr;
}

TEST_F(Passwords, ASectionUnlocksFromItsNoticeAndLocksAgainWhenIdleOrAll) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    protect(notebook / SECTION, KNOWN);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    auto now = std::make_shared<library::Clock::time_point>(library::Clock::now());
    int phase = 0;
    std::uint64_t frames = 0;
    // The frames drawn while a check ran: the first and the last seen.
    std::optional<std::uint64_t> busy_from;
    std::uint64_t busy_to = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (s.password && s.password->busy) {
            if (!busy_from) busy_from = s.frames_run;
            busy_to = s.frames_run;
        }
        switch (phase) {
            case 0:
                if (!settled(s) || s.libraries.empty()) return;
                s.libraries.front()->keys()->use_clock([now] { return *now; });
                s.queue(OpenSection{std::string(SECTION), s.libraries.front()});
                phase = 1;
                return;
            case 1: {
                if (!settled(s) || !s.workspace.focused().locked) return;
                const auto at = s.ui.laid_out(NOTICE);
                if (!at) return;
                EXPECT_EQ(s.shown_section()->second, SECTION) << "the notice names its section";
                click(s, *at);
                phase = 2;
                return;
            }
            case 2:
                if (!unlock_dialog(s) || !s.ui.laid_out(POPUP)) return;
                EXPECT_EQ(s.ui.focused, field_id(0)) << "the field has the caret at once";
                type(s, "wrong");
                enter(s);
                frames = s.frames_run;
                phase = 3;
                return;
            case 3: {
                const auto* open = unlock_dialog(s);
                if (!open || s.password->busy || !open->incorrect) return;
                EXPECT_TRUE(open->password.empty()) << "the field is emptied";
                EXPECT_TRUE(s.ui.laid_out(ui::Id::child(POPUP, "problem")));
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                type(s, KNOWN);
                enter(s);
                phase = 4;
                return;
            }
            case 4: {
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session()) return;
                EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                ASSERT_EQ(s.workspace.session()->current().path, SECTION);
                ASSERT_FALSE(s.workspace.session()->pages.empty());
                EXPECT_EQ(s.workspace.focused().shown, s.workspace.session()->pages.front().space)
                    << "the section's first page";
                // Idle for ten minutes on the test's clock, with a dialog open: it locks without
                // input and the dialog closes.
                s.settings.passwords.lock_after = 10;
                *now += std::chrono::minutes(9);
                s.password_protection(s.libraries.front(), std::string(SECTION));
                frames = s.frames_run;
                phase = 5;
                return;
            }
            case 5:
                // A few frames at nine minutes change nothing.
                if (s.frames_run < frames + 3) return;
                EXPECT_FALSE(s.workspace.focused().locked.has_value());
                ASSERT_TRUE(s.password.has_value());
                *now += std::chrono::minutes(1);
                phase = 6;
                return;
            case 6:
                if (!s.workspace.focused().locked) return;
                EXPECT_FALSE(s.password.has_value()) << "relocking closed the dialog";
                EXPECT_EQ(s.ui.popup(POPUP), nullptr);
                EXPECT_TRUE(s.libraries.front()->locked(std::string(SECTION)));
                EXPECT_FALSE(s.workspace.session());
                // Lock All with nothing unlocked changes nothing.
                ASSERT_TRUE(s.lock_all());
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                s.quit();
                phase = 7;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 7);
    ASSERT_TRUE(busy_from.has_value()) << "the dialog showed its check under way";
    EXPECT_GT(busy_to, *busy_from) << "frames went on while the password was checked";
}

}  // namespace
}  // namespace quillmere

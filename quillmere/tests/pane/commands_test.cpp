// Commands queued for the focused pane, in the application's own loop under an X server of the
// test's own: pages of the open section and other sections shown through the queue, loads made
// stale by later ones, a batch that fails, and the notice of a password-protected section.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/support/shown.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

using Commands = testing::WindowTest;

using testing::title_is_drawn;

// On the study notes: two pages asked for in one frame run in order, and only the second shows
// (the first load's ticket is stale when it comes back); going back to the page shown while
// another loads drops that load; an `OpenSection` of another section shows its first page, and
// one back to the first section shows the page left there.
TEST_F(Commands, PagesAndSectionsShowThroughTheQueue) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    int phase = 0;
    std::vector<onestore::section::PageEntry> pages;
    std::string first;
    std::string second;
    std::uint64_t tickets = 0;
    int frames = 0;
    const auto settled = [](State& s) {
        return !s.loading() && s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
               s.workspace.focused().shows_page();
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (phase) {
            case 0: {
                if (!settled(s)) return;
                pages = s.workspace.session()->pages;
                first = s.workspace.session()->current().path;
                ASSERT_GE(pages.size(), 3u) << first;
                EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                tickets = s.loads_started;
                s.queue(ShowPage{pages[1].space});
                s.queue(ShowPage{pages[2].space});
                // Queued, not applied: the frame applies them.
                EXPECT_EQ(s.commands.size(), 2u);
                EXPECT_EQ(s.loads_started, tickets);
                phase = 1;
                return;
            }
            case 1: {
                if (!settled(s)) return;
                EXPECT_EQ(s.loads_started, tickets + 2) << "both pages were loaded";
                ASSERT_EQ(s.workspace.focused().shown, pages[2].space) << "the later load shows";
                EXPECT_EQ(s.workspace.session()->current().path, first);
                EXPECT_EQ(s.window.title(), page_window_title(pages[2].title, first));
                std::string why;
                EXPECT_TRUE(title_is_drawn(s, pages[2].space, &why))
                    << "\"" << pages[2].title << "\": " << why;
                tickets = s.loads_started;
                s.queue(ShowPage{pages[1].space});
                s.queue(ShowPage{pages[2].space});
                phase = 2;
                return;
            }
            case 2: {
                if (!s.commands.empty()) return;
                EXPECT_FALSE(s.loading()) << "back to the page shown: the other load is dropped";
                EXPECT_FALSE(s.workspace.focused().load) << "its handle with it";
                EXPECT_EQ(s.loads_started, tickets + 1);
                if (!settled(s) || ++frames < 3) return;
                EXPECT_EQ(s.workspace.focused().shown, pages[2].space);
                for (const auto& tab : s.workspace.session()->library->tabs("")) {
                    if (tab.path != first) {
                        second = tab.path;
                        break;
                    }
                }
                ASSERT_FALSE(second.empty());
                s.queue(OpenSection{second, s.workspace.session()->library});
                phase = 3;
                return;
            }
            case 3: {
                if (!settled(s) || s.workspace.session()->current().path == first) return;
                EXPECT_EQ(s.workspace.session()->current().path, second);
                ASSERT_FALSE(s.workspace.session()->pages.empty());
                EXPECT_EQ(s.workspace.focused().shown, s.workspace.session()->pages.front().space);
                EXPECT_EQ(s.window.title(),
                          page_window_title(s.workspace.session()->pages.front().title, second));
                std::string why;
                EXPECT_TRUE(title_is_drawn(s, s.workspace.session()->pages.front().space, &why))
                    << why;
                // Back to the first section: the page left there comes back.
                s.queue(OpenSection{first, s.workspace.session()->library});
                phase = 4;
                return;
            }
            case 4: {
                if (!settled(s) || s.workspace.session()->current().path != first) return;
                EXPECT_EQ(s.workspace.focused().shown, pages[2].space)
                    << "the page left in the section";
                s.quit();
                phase = 5;
                return;
            }
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 5);
}

// A command that needs a section fails without one; the rest of its batch is dropped unapplied.
TEST_F(Commands, AFailureDropsTheRestOfItsBatch) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record());
    bool ran = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        ASSERT_FALSE((s.workspace.session() != nullptr));
        std::filesystem::create_directories(home_ / "empty");
        auto library = std::make_shared<library::Library>(
            library::Library::notebook((home_ / "empty").string(), home_ / "cache"));
        const std::uint64_t tickets = s.loads_started;
        s.queue(ShowPage{});
        s.queue(OpenSection{"A.one", library});
        const auto applied = s.apply_queued();
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().to_string(), "No section is open");
        EXPECT_TRUE(s.commands.empty());
        EXPECT_EQ(s.loads_started, tickets) << "the section after the failure was not opened";
        EXPECT_FALSE(s.loading());
        const auto nothing = s.apply_queued();
        ASSERT_TRUE(nothing.has_value());
        EXPECT_FALSE(*nothing) << "nothing was left to run";
        ran = true;
        s.quit();
    });
    EXPECT_TRUE(ran);
}

// A notebook of a password-protected section and a readable one: the protected section, opened
// at the start on a job and then through a command, shows its notice on the pane and starts no
// load; its notice takes the keyboard focus, and Enter asks for its password, whose check gives
// the alert of a profile this program does not read. The readable section
// shows its page.
TEST_F(Commands, AProtectedSectionShowsItsNotice) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path notebook = home_ / "Locked";
    fs::create_directories(notebook);
    fs::copy_file(base::testing::real_fixtures() / "protected.one", notebook / "Locked.one");
    fs::copy_file(base::testing::real_fixtures() / "file-data.one", notebook / "Open.one");
    for (const auto& entry : fs::directory_iterator(notebook))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    const ui::Id notice = ui::Id::child(ui::Id{0}, "locked-notice");
    int phase = 0;
    int notices = 0;
    std::uint64_t tickets = 0;
    const auto settled = [](State& s) {
        return !s.loading() && s.commands.empty() && RUNNING.load() == 0 &&
               (s.workspace.focused().shows_page() || s.workspace.focused().locked ||
                s.workspace.focused().refusal);
    };
    // The notice as the pane draws it: no page, no session, its boxes laid out with the words.
    const auto check_notice = [&](State& s) {
        ++notices;
        EXPECT_FALSE(s.workspace.focused().shows_page());
        EXPECT_FALSE(s.workspace.focused().refusal.has_value()) << *s.workspace.focused().refusal;
        EXPECT_FALSE((s.workspace.session() != nullptr));
        ASSERT_TRUE(s.workspace.focused().locked.has_value());
        EXPECT_EQ(s.workspace.focused().locked->path, "Locked.one");
        const auto box = s.ui.laid_out(notice);
        ASSERT_TRUE(box.has_value()) << "the notice is laid out";
        EXPECT_EQ(box->x1 - box->x0, 380);
        const auto title = s.ui.laid_out(ui::Id::child(ui::Id::child(notice, "words"), "title"));
        ASSERT_TRUE(title.has_value());
        const auto tree = s.ui.accessibility_tree(s.window.title(), 1);
        const auto node = std::ranges::find_if(
            tree.nodes, [&](const auto& entry) { return entry.first == notice; });
        ASSERT_NE(node, tree.nodes.end());
        EXPECT_EQ(node->second.label, "This section is password protected. Unlock it");
        EXPECT_EQ(s.ui.focused, notice);
        // Something is drawn on the title's line: the words, not bare paper.
        const auto size = s.window.inner_size();
        auto pixels = s.capture(size);
        ASSERT_TRUE(pixels) << pixels.error();
        const testing::Picture frame{size[0], size[1], std::move(*pixels)};
        const float scale = s.screen.render_scale;
        testing::Picture line{static_cast<std::uint32_t>((title->x1 - title->x0) * scale),
                              static_cast<std::uint32_t>((title->y1 - title->y0) * scale),
                              {}};
        for (std::uint32_t y = 0; y < line.height; ++y) {
            const std::uint8_t* row = frame.at(static_cast<std::uint32_t>(title->x0 * scale),
                                               static_cast<std::uint32_t>(title->y0 * scale) + y);
            line.pixels.insert(line.pixels.end(), row, row + std::size_t{line.width} * 4);
        }
        const auto drawn = testing::drawn_box(line);
        EXPECT_LT(drawn[0], drawn[2]) << "the notice's title line is blank";
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (phase) {
            case 0:
                // The start section, whichever it is; then the readable one through a command.
                if (!settled(s)) return;
                ASSERT_TRUE(s.workspace.focused().locked.has_value())
                    << "the start section is the locked one";
                check_notice(s);
                ASSERT_FALSE(s.libraries.empty());
                s.queue(OpenSection{"Open.one", s.libraries.front()});
                phase = 1;
                return;
            case 1:
                if (!settled(s) || s.workspace.focused().locked) return;
                ASSERT_TRUE(s.workspace.focused().shows_page())
                    << s.workspace.focused().refusal.value_or("");
                EXPECT_FALSE(s.workspace.focused().locked.has_value());
                ASSERT_TRUE((s.workspace.session() != nullptr));
                EXPECT_EQ(s.workspace.session()->current().path, "Open.one");
                // The section shown, asked for again, stays as it is: its own open would wait
                // for the cache the pane holds.
                tickets = s.loads_started;
                ASSERT_TRUE(s.apply(OpenSection{"Open.one", s.libraries.front()}));
                EXPECT_FALSE(s.loading());
                EXPECT_EQ(s.loads_started, tickets);
                tickets = s.loads_started;
                {
                    // Asked for while a job holds the keys' lock, it returns at once.
                    auto held = s.libraries.front()->keys()->hold();
                    ASSERT_TRUE(s.apply(OpenSection{"Locked.one", s.libraries.front()}));
                }
                phase = 2;
                return;
            case 2:
                // Whether it is locked is answered on a job; then nothing of it is read.
                if (!s.commands.empty() || !settled(s)) return;
                EXPECT_FALSE(s.loading()) << "nothing of a locked section is loaded";
                EXPECT_FALSE((s.workspace.session() != nullptr))
                    << "the section shown before is let go";
                ASSERT_TRUE(s.workspace.focused().locked.has_value());
                // The asking job's load, whose handle the notice dropped: a load under way would
                // be stale.
                EXPECT_EQ(s.loads_started, tickets + 1);
                EXPECT_FALSE(s.workspace.focused().load);
                phase = 3;
                return;
            case 3:
                // A frame has laid the notice out.
                if (!s.ui.laid_out(notice)) return;
                check_notice(s);
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 4;
                return;
            case 4:
                // Enter opened the password dialog; the file's right password is of a profile
                // this program does not read: an alert of its own, not "Password is incorrect.".
                if (!s.password || !std::holds_alternative<protection::Unlock>(s.password->dialog) ||
                    !s.ui.laid_out(ui::Id::child(ui::Id{0}, "password"))) {
                    return;
                }
                s.input(ui::Event{ui::Event::Text{ui::Event::Text::Typed{"Password01!"}}});
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 5;
                return;
            case 5:
                if (s.questions.empty()) return;
                EXPECT_EQ(s.questions.front().title, "Couldn't unlock the section");
                EXPECT_NE(s.questions.front().message.find("not supported"), std::string::npos)
                    << s.questions.front().message;
                EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                s.quit();
                phase = 6;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 6);
    EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace quillmere

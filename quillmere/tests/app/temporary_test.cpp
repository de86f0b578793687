// Pages with no saved copy: a text file opened as a page to type into, a page of a section shown
// alone, and the question quitting asks once such a page changed.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/tests/support/driven.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

class TemporaryPages : public testing::WindowTest {};

// The text of the shown page's outlines, a line each.
std::vector<std::string> shown_text(const State& s) {
    std::vector<std::string> lines;
    const auto& view = s.workspace.focused().view;
    if (!view.editor) return lines;
    for (const auto& outline : view.editor->outlines) {
        if (const auto text = page_text(outline)) lines.push_back(*text);
    }
    return lines;
}

TEST_F(TemporaryPages, ATextFileIsShownToTypeIntoAndAChangedOneAsksBeforeQuitting) {
    const auto notes = home_ / "notes.txt";
    { std::ofstream(notes) << "alpha\nbeta\n"; }
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notes.string()}));
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        ASSERT_TRUE(a.state.has_value());
        State& s = *a.state;
        const auto close_box = [&] {
            a.window_event(l, s.window.id(),
                           platform::WindowEvent{platform::WindowEvent::CloseRequested{}});
        };
        switch (phase) {
            case 0:
                if (!s.workspace.focused().shows_page()) return;
                EXPECT_EQ(s.window.title(), "Untitled \u00B7 Temporary page");
                EXPECT_FALSE(s.workspace.session());
                EXPECT_EQ(shown_text(s), (std::vector<std::string>{"alpha\nbeta\n"}));
                s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                phase = 1;
                return;
            case 1:
                if (shown_text(s) == std::vector<std::string>{"alpha\nbeta\n"}) return;
                EXPECT_EQ(shown_text(s), (std::vector<std::string>{"xalpha\nbeta\n"}));
                close_box();
                phase = 2;
                return;
            case 2:
                if (s.questions.empty() || !s.questions.front().opened) return;
                EXPECT_EQ(s.questions.front().title, "Discard this page?");
                EXPECT_EQ(s.questions.front().buttons,
                          (std::vector<std::string>{"Discard Changes", "Keep Editing"}));
                // Enter presses the last button: the page stays to be edited.
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 3;
                return;
            case 3:
                if (!s.questions.empty()) return;
                EXPECT_EQ(shown_text(s), (std::vector<std::string>{"xalpha\nbeta\n"}));
                (void)s.proxy.send(UserEvent{UserEvent::Quit{}});
                phase = 4;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 4);
    // Nothing was written back to the file.
    EXPECT_EQ(base::testing::read_file(notes).size(), std::string("alpha\nbeta\n").size());
}

TEST_F(TemporaryPages, APageShownAloneIsEditableAndQuitsAtOnceWhileUnchanged) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto tables = base::testing::real_fixtures().parent_path() / "sections" / "tables.one";
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({"--page", tables.string(), "Forms, Form Sections, Views"}));
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        ASSERT_TRUE(a.state.has_value());
        State& s = *a.state;
        switch (phase) {
            case 0: {
                if (!s.workspace.focused().shows_page()) return;
                EXPECT_EQ(s.window.title(), "Forms, Form Sections, Views \u00B7 Temporary page");
                const auto& view = s.workspace.focused().view;
                ASSERT_TRUE(view.editor);
                const auto lines = shown_text(s);
                EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
                    return line.find("Read on for more info") != std::string::npos;
                })) << lines.size();
                // Unchanged: the close request ends the program with no question.
                a.window_event(l, s.window.id(),
                               platform::WindowEvent{platform::WindowEvent::CloseRequested{}});
                phase = 1;
                return;
            }
            default:
                EXPECT_TRUE(s.questions.empty());
                return;
        }
    });
    EXPECT_EQ(phase, 1);
}

}  // namespace
}  // namespace quillmere

// Pages with no saved copy: a text file opened as a page to type into, a page of a section shown
// alone, and the question quitting asks once such a page changed.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/pictures.hpp"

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

// Where the page's title, drawn alone by the reference back end, lies in the frame captured now:
// the pixel of the page's origin it puts there, left and top. None when it is not in the frame.
std::optional<std::array<float, 2>> title_origin(State& s, const onestore::page::Page& page) {
    const float scale = s.workspace.focused().view.pixels_per_point * s.screen.render_scale /
                        s.window.scale_factor();
    const testing::Picture alone = testing::page_title_alone(page, s.dark, scale);
    const auto box = testing::drawn_box(alone);
    if (box[0] >= box[2]) return std::nullopt;
    const auto size = s.window.inner_size();
    auto pixels = s.capture(size);
    if (!pixels) return std::nullopt;
    const testing::Picture frame{size[0], size[1], std::move(*pixels)};
    const auto found = testing::find_patch(frame, alone, box, 2);
    if (!found) return std::nullopt;
    return std::array<float, 2>{static_cast<float>((*found)[0]) - static_cast<float>(box[0]),
                                static_cast<float>((*found)[1]) - static_cast<float>(box[1])};
}

// A reference page given with a text file, or alone, is drawn read-only beside the temporary
// page, 24 points right of the text's 468: its title where the reference back end draws it, the
// window titled by it. Typing goes to the text page and leaves the reference where it was.
TEST_F(TemporaryPages, AReferencePageIsDrawnBesideTheTextAndStaysAsTyped) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto tables = base::testing::real_fixtures().parent_path() / "sections" / "tables.one";
    constexpr std::string_view TITLE = "Forms, Form Sections, Views";
    const auto notes = home_ / "notes.txt";
    { std::ofstream(notes) << "alpha\nbeta"; }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> text;
    };
    const Case cases[] = {
        {"with a text file",
         {notes.string(), "--reference", tables.string(), std::string(TITLE)},
         {"alpha\nbeta"}},
        // No text file: an empty page, no outline yet.
        {"alone", {"--reference", tables.string(), std::string(TITLE)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchRecord launched = record(c.arguments);
        const auto* text = std::get_if<Input::Text>(&launched.input.value);
        ASSERT_TRUE(text && text->reference);
        EXPECT_EQ(text->width, 468.0f);
        const onestore::page::Page reference = *text->reference;
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), std::move(launched));
        int phase = 0;
        std::optional<std::array<float, 2>> first;
        testing::run(app, **loop, [&](EventLoop& l, App& a) {
            ASSERT_TRUE(a.state.has_value());
            State& s = *a.state;
            s.window.request_redraw();
            const Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!pane.shows_page() || !s.reference || s.frames_run < 2) return;
                    EXPECT_EQ(s.window.title(),
                              std::string(TITLE) + " \u00B7 Reference and temporary notes");
                    EXPECT_EQ(shown_text(s), c.text);
                    first = title_origin(s, reference);
                    ASSERT_TRUE(first) << "the reference page's title is not in the frame";
                    // The reference page's origin: the text page's, 468 + 24 points on.
                    const auto laid = s.ui.laid_out(pane.id);
                    ASSERT_TRUE(laid);
                    const float factor = s.screen.render_scale / s.window.scale_factor();
                    const float x = laid->x0 * s.screen.render_scale + pane.view.offset[0] * factor +
                                    492.0f * pane.view.pixels_per_point * factor;
                    const float y = laid->y0 * s.screen.render_scale + pane.view.offset[1] * factor;
                    EXPECT_LE(std::abs((*first)[0] - x), 1.0f) << (*first)[0] << " against " << x;
                    EXPECT_LE(std::abs((*first)[1] - y), 1.0f) << (*first)[1] << " against " << y;
                    if (c.text.empty()) {
                        l.exit();
                        phase = 2;
                        return;
                    }
                    s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                    phase = 1;
                    return;
                }
                case 1: {
                    if (shown_text(s) == c.text) return;
                    EXPECT_EQ(shown_text(s).front().front(), 'x');
                    EXPECT_EQ(title_origin(s, reference), first) << "the reference moved";
                    // A changed temporary page would ask before quitting.
                    l.exit();
                    phase = 2;
                    return;
                }
                default:
                    return;
            }
        });
        EXPECT_EQ(phase, 2);
    }
}

}  // namespace
}  // namespace quillmere

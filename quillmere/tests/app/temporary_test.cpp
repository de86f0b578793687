// Pages with no saved copy: a text file opened as a page to type into, a page of a section shown
// alone, and the question quitting asks once such a page changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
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

// A press and release at `at` (window points).
void click(State& s, std::array<float, 2> at) {
    s.input(ui::Event{ui::Event::PointerMoved{at[0], at[1]}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
}

// An empty text file's page takes typing as any empty page does: at the first key, or where it
// was clicked, a new outline there; across an Enter too. Nothing is refused and reloaded.
TEST_F(TemporaryPages, AnEmptyTemporaryPageTakesTyping) {
    const auto empty = home_ / "empty.txt";
    { std::ofstream(empty) << ""; }
    struct Row {
        const char* name;
        bool click;
        std::vector<std::string> typed;
        std::vector<std::string> text;
    };
    const Row rows[] = {
        {"typed at once", false, {"x"}, {"x"}},
        {"clicked into the body, then typed", true, {"x"}, {"x"}},
        {"clicked, typed, Enter, typed", true, {"x", "y"}, {"x\ny"}},
    };
    // Page points of the click, well inside the body and away from the corner.
    constexpr std::array<float, 2> CLICKED{150, 120};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refused = home_ / (std::string("refused ") + row.name);
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), record({empty.string()}));
        int phase = 0;
        std::size_t typed = 0;
        std::uint64_t settled = 0;
        testing::run(app, **loop, [&](EventLoop& l, App& a) {
            ASSERT_TRUE(a.state.has_value());
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!pane.shows_page() || s.frames_run < 2) return;
                    s.refused_folder = refused;
                    EXPECT_TRUE(shown_text(s).empty());
                    if (row.click) {
                        const auto laid = s.ui.laid_out(pane.id);
                        ASSERT_TRUE(laid);
                        const float scale = s.window.scale_factor();
                        const float p = pane.view.pixels_per_point;
                        click(s, {laid->x0 + (pane.view.offset[0] + CLICKED[0] * p) / scale,
                                  laid->y0 + (pane.view.offset[1] + CLICKED[1] * p) / scale});
                    }
                    phase = 1;
                    return;
                }
                case 1:
                    // One keystroke a frame, each after the one before it was taken.
                    if (typed > 0) {
                        s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                    }
                    s.input(ui::Event{
                        ui::Event::Text{ui::Event::Text::Committed{row.typed[typed]}}});
                    if (++typed == row.typed.size()) {
                        settled = s.frames_run;
                        phase = 2;
                    }
                    return;
                case 2: {
                    // Some frames on: a refusal would have reloaded the empty page by now.
                    if (s.frames_run < settled + 10) return;
                    EXPECT_EQ(shown_text(s), row.text);
                    EXPECT_FALSE(std::filesystem::exists(refused)) << "the change was refused";
                    ASSERT_TRUE(pane.view.editor);
                    ASSERT_EQ(pane.view.editor->outlines.size(), 1u);
                    if (row.click) {
                        // Where it was clicked, within a grid step or two (the caret's line is
                        // raised to the pointer and snapped).
                        const auto& limits = pane.view.editor->outlines.front().limits;
                        EXPECT_NEAR(limits.x.value_or(0), CLICKED[0], 20.0f);
                        EXPECT_NEAR(limits.y.value_or(0), CLICKED[1], 20.0f);
                    }
                    l.exit();
                    phase = 3;
                    return;
                }
                default:
                    return;
            }
        });
        EXPECT_EQ(phase, 3);
    }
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

// The frame captured now against `page` drawn whole by the reference back end with its origin
// at `origin` (frame pixels), over the part of the pane right of `origin[0]`, its scroll bars'
// strips left out: how many pixels the page inks there, and how many differ.
struct Compared {
    std::size_t inked = 0;
    std::size_t differing = 0;
    std::optional<std::array<std::uint32_t, 2>> first;
};
std::optional<Compared> compare_with_alone(State& s, const onestore::page::Page& page,
                                           std::array<float, 2> origin) {
    const Pane& pane = s.workspace.focused();
    const auto laid = s.ui.laid_out(pane.id);
    if (!laid) return std::nullopt;
    const auto size = s.window.inner_size();
    auto pixels = s.capture(size);
    EXPECT_TRUE(pixels) << pixels.error().to_string();
    if (!pixels) return std::nullopt;
    const testing::Picture frame{size[0], size[1], std::move(*pixels)};
    const float scale =
        pane.view.pixels_per_point * s.screen.render_scale / s.window.scale_factor();
    // Drawn with the same fraction of a pixel as the frame, so that glyphs land alike.
    const std::array<float, 2> whole{std::floor(origin[0]), std::floor(origin[1])};
    const testing::Picture alone = testing::page_alone(
        page, s.dark, scale, size, true, {origin[0] - whole[0], origin[1] - whole[1]});
    if (alone.width != size[0]) return std::nullopt;
    const float r = s.screen.render_scale;
    const float strip = 20 * r;
    const auto at = [](float v, std::uint32_t hi) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(hi)));
    };
    const std::uint32_t x0 = at(std::max(whole[0], laid->x0 * r), size[0]);
    const std::uint32_t y0 = at(std::max(whole[1], laid->y0 * r), size[1]);
    const std::uint32_t x1 = at(laid->x1 * r - strip, size[0]);
    const std::uint32_t y1 = at(laid->y1 * r - strip, size[1]);
    const auto dx = static_cast<std::uint32_t>(whole[0]);
    const auto dy = static_cast<std::uint32_t>(whole[1]);
    const std::uint8_t* paper = alone.at(0, 0);
    Compared out;
    for (std::uint32_t y = y0; y < y1 && y - dy < alone.height; ++y) {
        for (std::uint32_t x = x0; x < x1 && x - dx < alone.width; ++x) {
            const std::uint8_t* drawn = alone.at(x - dx, y - dy);
            const std::uint8_t* shown = frame.at(x, y);
            bool inked = false;
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                inked = inked || drawn[c] != paper[c];
                same = same && std::abs(int(drawn[c]) - int(shown[c])) <= 2;
            }
            if (inked) ++out.inked;
            if (!same) {
                if (!out.first) out.first = std::array<std::uint32_t, 2>{x, y};
                ++out.differing;
            }
        }
    }
    return out;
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
                    if (!pane.shows_page() || !s.reference || s.frames_run < 2 ||
                        !s.pictures_in_view())
                        return;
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
                    // The whole page, pixel for pixel, as the reference back end draws it there.
                    const auto compared = compare_with_alone(s, reference, {x, y});
                    ASSERT_TRUE(compared);
                    EXPECT_GT(compared->inked, 2000u) << "little of the page is in view";
                    EXPECT_EQ(compared->differing, 0u)
                        << "first at " << (compared->first ? (*compared->first)[0] : 0) << ", "
                        << (compared->first ? (*compared->first)[1] : 0);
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

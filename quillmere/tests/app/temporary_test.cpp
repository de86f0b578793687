// Pages with no saved copy: a text file opened as a page to type into, a page of a section shown
// alone, and the question quitting asks once such a page changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/editor.hpp"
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

// Where the reference page's origin lies in frames of `s` now, in pixels from the window's
// corner: 24 points right of the text page's width, at its top.
std::array<float, 2> reference_origin(const State& s) {
    const Pane& pane = s.workspace.focused();
    const auto laid = s.ui.laid_out(pane.id);
    EXPECT_TRUE(laid);
    if (!laid) return {0, 0};
    const float factor = s.screen.render_scale / s.window.scale_factor();
    return {laid->x0 * s.screen.render_scale + pane.view.offset[0] * factor +
                s.reference->left * pane.view.pixels_per_point * factor,
            laid->y0 * s.screen.render_scale + pane.view.offset[1] * factor};
}

// The frame captured now against `page` drawn alone by the reference back end where the frame
// has its origin: the pixels of the pane (its scroll bars' strips left out) where the page draws
// anything must match. How many pixels were compared where the page drew; none when it failed.
std::optional<std::size_t> matches_alone(State& s, const onestore::page::Page& page) {
    const Pane& pane = s.workspace.focused();
    const auto laid = s.ui.laid_out(pane.id);
    if (!laid) return std::nullopt;
    const auto size = s.window.inner_size();
    auto pixels = s.capture(size);
    EXPECT_TRUE(pixels) << pixels.error().to_string();
    if (!pixels) return std::nullopt;
    const testing::Picture frame{size[0], size[1], std::move(*pixels)};
    const auto origin = reference_origin(s);
    const std::array<float, 2> whole{std::floor(origin[0]), std::floor(origin[1])};
    const float scale = pane.view.pixels_per_point * s.screen.render_scale / s.window.scale_factor();
    const testing::Picture alone = testing::page_alone(
        page, s.dark, scale, size, true, {origin[0] - whole[0], origin[1] - whole[1]});
    if (alone.width != size[0]) return std::nullopt;
    const auto box = testing::drawn_box(alone);
    const float strip = 20 * s.screen.render_scale;
    const auto clip = [](float v, float lo, float hi) { return std::clamp(v, lo, hi); };
    const float x0 = clip(std::max(laid->x0 * s.screen.render_scale, whole[0] + float(box[0])), 0,
                          float(size[0]));
    const float y0 = clip(std::max(laid->y0 * s.screen.render_scale, whole[1] + float(box[1])), 0,
                          float(size[1]));
    const float x1 = clip(std::min(laid->x1 * s.screen.render_scale - strip, whole[0] + float(box[2])),
                          x0, float(size[0]));
    const float y1 = clip(std::min(laid->y1 * s.screen.render_scale - strip, whole[1] + float(box[3])),
                          y0, float(size[1]));
    std::size_t compared = 0, differing = 0;
    const std::uint8_t* paper = alone.at(0, 0);
    for (auto y = std::uint32_t(y0); y < std::uint32_t(y1); ++y) {
        for (auto x = std::uint32_t(x0); x < std::uint32_t(x1); ++x) {
            const std::uint8_t* drawn = alone.at(x - std::uint32_t(whole[0]), y - std::uint32_t(whole[1]));
            const std::uint8_t* shown = frame.at(x, y);
            bool inked = false, same = true;
            for (int c = 0; c < 3; ++c) {
                inked = inked || drawn[c] != paper[c];
                same = same && std::abs(int(drawn[c]) - int(shown[c])) <= 2;
            }
            if (inked) ++compared;
            if (!same) ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "of the pixels " << x0 << ".." << x1 << " by " << y0 << ".." << y1;
    return compared;
}

// The reference page given with a text file, or alone, is drawn read-only beside the temporary
// page, 24 points right of the text's 468, as the reference back end draws it alone; the text
// page's scroll range reaches its far edge. Typing goes to the text page and leaves the reference
// where it was.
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
            Pane& pane = s.workspace.focused();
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
                    const auto origin = reference_origin(s);
                    EXPECT_LE(std::abs((*first)[0] - origin[0]), 1.0f) << (*first)[0] << " against " << origin[0];
                    EXPECT_LE(std::abs((*first)[1] - origin[1]), 1.0f) << (*first)[1] << " against " << origin[1];
                    const auto compared = matches_alone(s, reference);
                    ASSERT_TRUE(compared);
                    EXPECT_GT(*compared, 2000u) << "little of the page is in view";
                    // The page reaches past the window: the far edge of what it covers comes
                    // into view at the end of the scroll range.
                    const auto laid = s.ui.laid_out(pane.id);
                    ASSERT_TRUE(laid);
                    const float p = pane.view.pixels_per_point;
                    const auto range = pane.view.scroll();
                    auto& beside = s.reference->view;
                    const auto viewport = beside.viewport;
                    beside.viewport = {0, 0};
                    const auto own = beside.scroll();
                    beside.viewport = viewport;
                    const float far = s.reference->left * p + own[2];
                    ASSERT_GT(far, float(pane.view.viewport[0]) + 50)
                        << "the window shows the reference page whole";
                    EXPECT_GE(range[2] + float(pane.view.viewport[0]), far - 1);
                    EXPECT_GE(range[3] + float(pane.view.viewport[1]), own[3] - 1);
                    (void)pane.view.scroll_to(0, range[2]);
                    (void)pane.view.scroll_to(1, range[3]);
                    EXPECT_EQ(-pane.view.offset[0], range[2]);
                    phase = 1;
                    return;
                }
                case 1: {
                    // Drawn again where the scroll put it, its pictures decoded.
                    if (!s.pictures_in_view()) return;
                    const auto compared = matches_alone(s, reference);
                    ASSERT_TRUE(compared);
                    EXPECT_GT(*compared, 200u) << "the far side of the page is not in view";
                    (void)pane.view.scroll_to(0, 0);
                    (void)pane.view.scroll_to(1, 0);
                    if (c.text.empty()) {
                        l.exit();
                        phase = 3;
                        return;
                    }
                    s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                    phase = 2;
                    return;
                }
                case 2: {
                    if (shown_text(s) == c.text) return;
                    EXPECT_EQ(shown_text(s).front().front(), 'x');
                    EXPECT_EQ(title_origin(s, reference), first) << "the reference moved";
                    // A changed temporary page would ask before quitting.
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

// The window point of page point `at` of the reference page.
std::array<float, 2> on_reference(const State& s, std::array<float, 2> at) {
    const Pane& pane = s.workspace.focused();
    const auto laid = s.ui.laid_out(pane.id);
    const float scale = s.window.scale_factor();
    const float p = pane.view.pixels_per_point;
    return {laid->x0 + (pane.view.offset[0] + (s.reference->left + at[0]) * p) / scale,
            laid->y0 + (pane.view.offset[1] + at[1] * p) / scale};
}

void click(State& s, std::array<float, 2> at) {
    s.input(ui::Event{ui::Event::PointerMoved{at[0], at[1]}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
}

// A click on the reference page reaches its own view: a double-click selects a word there and
// the arrows move its caret; typing and Enter change neither page. A click back on the text page
// gives it the keys again.
TEST_F(TemporaryPages, ClicksOnTheReferencePageSelectThereAndTypeNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto tables = base::testing::real_fixtures().parent_path() / "sections" / "tables.one";
    const auto notes = home_ / "notes.txt";
    { std::ofstream(notes) << "alpha\nbeta"; }
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notes.string(), "--reference", tables.string(),
                                      "Forms, Form Sections, Views"}));
    const std::vector<std::string> text = {"alpha\nbeta"};
    int phase = 0;
    std::optional<onestore::page::Page> stored;
    std::optional<canvas::editor::Selection> on_text, word;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        ASSERT_TRUE(a.state.has_value());
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        switch (phase) {
            case 0: {
                if (!pane.shows_page() || !s.reference || s.frames_run < 2) return;
                ASSERT_TRUE(pane.view.editor);
                ASSERT_TRUE(s.reference->view.editor) << "the reference page takes no caret";
                auto page = s.reference->view.editor->page();
                ASSERT_TRUE(page) << page.error().message();
                stored = std::move(*page);
                on_text = pane.view.editor->selection();
                // The middle of the first line of the reference page's first outline.
                const auto& outline = s.reference->view.editor->outlines.front();
                const auto frame = canvas::editor::outline_frame(outline);
                const auto& line = outline.layout.paragraphs.front();
                const auto at = on_reference(
                    s, {frame[0] + line.origin[0] + 12, frame[1] + line.origin[1] + 6});
                click(s, at);
                click(s, at);
                phase = 1;
                return;
            }
            case 1: {
                ASSERT_TRUE(s.reference->active) << "the click went to the text page";
                word = s.reference->view.editor->selection();
                EXPECT_NE(word->positions[0], word->positions[1]) << "no word selected";
                EXPECT_EQ(pane.view.editor->selection(), on_text);
                EXPECT_FALSE(pane.view.focused);
                EXPECT_TRUE(s.reference->view.focused);
                s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::ArrowRight, false}});
                phase = 2;
                return;
            }
            case 2: {
                EXPECT_EQ(shown_text(s), text);
                auto page = s.reference->view.editor->page();
                ASSERT_TRUE(page) << page.error().message();
                EXPECT_TRUE(*page == *stored) << "the reference page changed";
                const auto caret = s.reference->view.editor->selection();
                EXPECT_EQ(caret.positions[0], caret.positions[1]) << "the arrow kept the word";
                EXPECT_EQ(caret.positions[0], word->positions[1]);
                // Back on the text page: its first line.
                const auto laid = s.ui.laid_out(pane.id);
                ASSERT_TRUE(laid);
                const auto& outline = pane.view.editor->outlines.front();
                const auto frame = canvas::editor::outline_frame(outline);
                const float scale = s.window.scale_factor();
                const float p = pane.view.pixels_per_point;
                click(s, {laid->x0 + (pane.view.offset[0] + (frame[0] + 1) * p) / scale,
                          laid->y0 + (pane.view.offset[1] + (frame[1] + 6) * p) / scale});
                phase = 3;
                return;
            }
            case 3:
                EXPECT_FALSE(s.reference->active);
                s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                phase = 4;
                return;
            case 4:
                if (shown_text(s) == text) return;
                EXPECT_EQ(shown_text(s), (std::vector<std::string>{"xalpha\nbeta"}));
                l.exit();
                phase = 5;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 5);
}

// An empty temporary page takes typing as any empty page does: an outline made where it was
// clicked, or at the first key; nothing saved, no refusal.
TEST_F(TemporaryPages, AnEmptyTemporaryPageTakesTyping) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto tables = base::testing::real_fixtures().parent_path() / "sections" / "tables.one";
    const auto empty = home_ / "empty.txt";
    { std::ofstream(empty) << ""; }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool click;
    };
    const Case cases[] = {
        {"beside a reference page, clicked", {"--reference", tables.string(), "Forms, Form Sections, Views"}, true},
        {"beside a reference page, at the first key", {"--reference", tables.string(), "Forms, Form Sections, Views"}, false},
        {"an empty text file, clicked", {empty.string()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = home_ / c.name;
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), record(c.arguments));
        int phase = 0;
        int frames = 0;
        testing::run(app, **loop, [&](EventLoop& l, App& a) {
            ASSERT_TRUE(a.state.has_value());
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!pane.shows_page() || s.frames_run < 2) return;
                    if (c.arguments.front() == "--reference" && !s.reference) return;
                    s.refused_folder = refused;
                    EXPECT_TRUE(shown_text(s).empty());
                    if (c.click) {
                        const auto laid = s.ui.laid_out(pane.id);
                        ASSERT_TRUE(laid);
                        click(s, {laid->x0 + 100, laid->y0 + 120});
                    }
                    s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"x"}}});
                    phase = 1;
                    return;
                }
                case 1:
                    // Still there some frames on: nothing refused and reloaded it.
                    if (++frames < 10) return;
                    EXPECT_EQ(shown_text(s), (std::vector<std::string>{"x"}));
                    EXPECT_FALSE(std::filesystem::exists(refused)) << "the change was refused";
                    ASSERT_TRUE(pane.view.editor);
                    EXPECT_EQ(pane.view.editor->outlines.size(), 1u);
                    l.exit();
                    phase = 2;
                    return;
                default:
                    return;
            }
        });
        EXPECT_EQ(phase, 2);
    }
}

}  // namespace
}  // namespace quillmere

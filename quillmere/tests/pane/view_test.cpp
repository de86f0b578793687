// The focused pane's page view on the study notes, in the application's own loop under an X server
// of the test's own: scrolling and zooming past both ends stop at the view's one range, and a
// point clicked lands on the page where the frame drew the glyph under it, at every zoom.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/outline/outline.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

using PaneView = testing::WindowTest;

// The study notes' first page shown and nothing under way.
bool settled(State& s) {
    return !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
           RUNNING.load() == 0 && s.workspace.session() && s.workspace.focused().shows_page();
}

// The pane's box in window points; laid out once the page is shown.
ui::Rect pane_box(State& s) {
    const auto laid = s.ui.laid_out(s.workspace.focused().id);
    EXPECT_TRUE(laid.has_value());
    return laid.value_or(ui::Rect{});
}

// Zoomed in and out past both ends, the zoom stops at 400 % and 25 %; at each end, the wheel and
// the scroll bar's position past both ends of the range stop at them, and the page point under
// the fingers stays where it was while the zoom is within the range.
TEST_F(PaneView, ScrollingAndZoomingPastBothEndsStopAtTheViewsRange) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    bool checked = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (checked || !settled(s)) return;
        checked = true;
        const ui::Rect box = pane_box(s);
        // The fingers in the middle of the pane.
        const std::array<float, 2> fingers{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
        s.input(ui::Event{ui::Event::PointerMoved{fingers[0], fingers[1]}});
        const canvas::interaction::PageView& view = s.workspace.focused().view;
        const float ppp = view.pixels_per_point;
        const auto under = s.page_point(fingers);
        s.pinch(2.0f);
        EXPECT_NEAR(view.zoom(), 2.0f, 1e-4);
        const auto still = s.page_point(fingers);
        EXPECT_NEAR(still[0], under[0], 0.05f);
        EXPECT_NEAR(still[1], under[1], 0.05f);

        struct End {
            float factor;
            float zoom;
        };
        for (const End end : {End{1e6f, 4.0f}, End{1e-6f, 0.25f}, End{64.0f, 4.0f}}) {
            s.pinch(end.factor);
            EXPECT_NEAR(view.zoom(), end.zoom, 1e-4) << end.factor;
            EXPECT_NEAR(view.pixels_per_point, ppp * end.zoom, 1e-3);
            // The wheel past both ends, then the scroll bar's position past both ends.
            for (const float far : {1e7f, -1e7f}) {
                const auto range = view.scroll();
                s.scroll_page({far, far});
                const std::size_t at = far > 0 ? 0 : 2;
                EXPECT_EQ(-view.offset[0], range[at]) << end.zoom << " " << far;
                EXPECT_EQ(-view.offset[1], range[at + 1]) << end.zoom << " " << far;
                for (int axis = 0; axis < 2; ++axis) {
                    (void)s.workspace.focused().view.scroll_to(axis, far < 0 ? -far : far);
                    EXPECT_EQ(-view.offset[static_cast<std::size_t>(axis)],
                              range[static_cast<std::size_t>(axis) + 2]);
                    (void)s.workspace.focused().view.scroll_to(axis, far < 0 ? far : -far);
                    EXPECT_EQ(-view.offset[static_cast<std::size_t>(axis)],
                              range[static_cast<std::size_t>(axis)]);
                }
            }
        }
        // A page of the study notes is longer than the pane at 400 %: it scrolls.
        const auto range = view.scroll();
        EXPECT_GT(range[3], range[1]);
        s.quit();
    });
    EXPECT_TRUE(checked) << "the study notes' first page never showed";
}

// At 25 %, 100 % and 400 %: the first glyph of the page's title, drawn alone by the reference
// back end, is found in the frame; a click on the place it was found lands on the page point
// the reference drew it at.
TEST_F(PaneView, AClickLandsOnThePagePointOfTheGlyphDrawnUnderIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    const std::vector<float> zooms{0.25f, 1.0f, 4.0f};
    std::size_t next = 0;
    bool zoomed = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (next == zooms.size() || !settled(s)) return;
        const ui::Rect box = pane_box(s);
        if (!zoomed) {
            // Zoomed about the pane's corner, where the page starts: the title stays in view.
            s.input(ui::Event{ui::Event::PointerMoved{box.x0, box.y0}});
            s.pinch(zooms[next] / s.workspace.focused().view.zoom());
            // Without the keyboard focus (the window lost it) no outline shows its chrome or
            // caret: only the title's own glyphs where they are looked for.
            s.focused = false;
            zoomed = true;
            return;  // drawn in the next frame
        }
        zoomed = false;
        const float zoom = zooms[next++];
        ASSERT_NEAR(s.workspace.focused().view.zoom(), zoom, 1e-4);
        auto replica = s.workspace.session()->section.replica();
        ASSERT_TRUE(replica) << replica.error().to_string();
        auto model = (*replica)->page(*s.workspace.focused().shown);
        ASSERT_TRUE(model) << model.error().to_string();
        const float scale = s.window.scale_factor();
        const float ppp =
            s.workspace.focused().view.pixels_per_point * s.screen.render_scale / scale;
        // The reference keeps the frame's place within a pixel: the view may put the page's
        // origin between pixels (the room kept around content near its edge, say).
        const auto within = [](float at) { return at - std::floor(at); };
        const std::array<float, 2> shift{
            within(s.workspace.focused().view.offset[0] * s.screen.render_scale / scale),
            within(s.workspace.focused().view.offset[1] * s.screen.render_scale / scale)};
        const testing::Picture alone =
            testing::page_title_alone(std::move(*model), s.dark, ppp, shift);
        const auto drawn = testing::drawn_box(alone);
        ASSERT_LT(drawn[0], drawn[2]) << "the reference drew no title";
        // The title's first glyphs, full height: no other place of the frame looks like them.
        const std::uint32_t side = std::max(12u, static_cast<std::uint32_t>(12 * ppp));
        const std::array<std::uint32_t, 4> corner{drawn[0], drawn[1],
                                                  std::min(drawn[0] + side, drawn[2]), drawn[3]};
        const auto size = s.window.inner_size();
        auto pixels = s.capture(size);
        ASSERT_TRUE(pixels) << pixels.error().to_string();
        const testing::Picture frame{size[0], size[1], std::move(*pixels)};
        const auto found = testing::find_patch(frame, alone, corner, 2);
        ASSERT_TRUE(found.has_value()) << "the title's first glyph is not in the frame at " << zoom;
        // The reference draws page points at `ppp` pixels from its origin.
        const std::array<float, 2> glyph{(static_cast<float>(drawn[0]) - shift[0]) / ppp,
                                         (static_cast<float>(drawn[1]) - shift[1]) / ppp};
        const auto clicked = s.page_point({(static_cast<float>((*found)[0]) + 0.5f) / scale,
                                           (static_cast<float>((*found)[1]) + 0.5f) / scale});
        // Within a pixel of the frame's.
        const float pixel = 1.0f / s.workspace.focused().view.pixels_per_point;
        EXPECT_NEAR(clicked[0], glyph[0] + 0.5f * pixel, pixel) << zoom;
        EXPECT_NEAR(clicked[1], glyph[1] + 0.5f * pixel, pixel) << zoom;
        if (next == zooms.size()) s.quit();
    });
    EXPECT_EQ(next, zooms.size()) << "not every zoom was looked at";
}

// The page's first outline with two text paragraphs, the second put under the first and the
// first collapsed, laid out again in the view as a stored collapsed heading would be: a click on
// its mark, through the pane's own pointer handling, draws the paragraph under it.
TEST_F(PaneView, AClickOnACollapseMarkDrawsTheParagraphsUnderIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    using canvas::gpu::page::Content;
    enum class Step { Collapse, Click, Look, Done } step = Step::Collapse;
    std::size_t texts_before = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (step == Step::Done || !settled(s)) return;
        auto& view = s.workspace.focused().view;
        const auto texts = [&] {
            const auto drawn = view.primitives(canvas::gpu::Paper{});
            EXPECT_TRUE(drawn.has_value());
            return drawn ? static_cast<std::size_t>(std::ranges::count_if(*drawn, [](const auto& p) {
                return std::holds_alternative<draw::render::Primitive::Text>(p.value);
            }))
                         : 0u;
        };
        if (step == Step::Collapse) {
            ASSERT_TRUE(view.editor && s.page_engine);
            // The page is shown through its editor: its title made again with a copy of its
            // paragraph under it, collapsed.
            for (auto& o : view.editor->outlines) {
                auto outline = o.snapshot();
                auto& paragraphs = outline.paragraphs;
                if (!o.title || paragraphs.empty() ||
                    !paragraphs[0].content.get_if<onestore::page::TextObject>())
                    continue;
                auto under = paragraphs[0];
                // No identity of the page.
                under.id.n += 1'000'000;
                under.content.get_if<onestore::page::TextObject>()->id.n += 1'000'000;
                paragraphs.insert(paragraphs.begin() + 1, std::move(under));
                paragraphs[0].collapsed = true;
                paragraphs[1].parent = paragraphs[0].id;
                paragraphs[1].level = static_cast<std::uint8_t>(paragraphs[0].level + 1);
                auto made = canvas::editor::TextOutline::from_outline(
                    *s.page_engine, outline, view.editor->definitions);
                ASSERT_TRUE(made.has_value()) << made.error();
                made->title = true;
                o = std::move(*made);
                break;
            }
            for (auto& entry : view.scene && view.scene->content
                                   ? std::span<Content>(*view.scene->content)
                                   : std::span<Content>()) {
                auto* o = std::get_if<Content::Outline>(&entry.value);
                if (o == nullptr || o->outline.paragraphs.size() < 2) continue;
                auto& paragraphs = o->outline.paragraphs;
                if (!paragraphs[0].content.get_if<onestore::page::TextObject>() ||
                    !paragraphs[1].content.get_if<onestore::page::TextObject>())
                    continue;
                paragraphs[0].collapsed = true;
                paragraphs[1].parent = paragraphs[0].id;
                paragraphs[1].level = static_cast<std::uint8_t>(paragraphs[0].level + 1);
                auto laid = canvas::outline::outline_layout(o->outline, *s.page_engine,
                                                            view.scene->definitions,
                                                            canvas::outline::stored_width(o->outline));
                ASSERT_TRUE(laid.has_value()) << laid.error();
                o->layout = std::move(*laid);
                break;
            }
            ASSERT_EQ(view.collapse_marks().size(), 1u) << "no outline with two text paragraphs";
            texts_before = texts();
            step = Step::Click;
            return;  // drawn in the next frame
        }
        if (step == Step::Click) {
            const auto mark = view.collapse_marks().at(0);
            ASSERT_TRUE(mark.collapsed);
            const ui::Rect box = pane_box(s);
            const float scale = s.window.scale_factor();
            const auto point = [&](float x, float y) {
                return std::array<float, 2>{
                    box.x0 + (x * view.pixels_per_point + view.offset[0]) / scale,
                    box.y0 + (y * view.pixels_per_point + view.offset[1]) / scale};
            };
            const auto centre =
                point((mark.rect[0] + mark.rect[2]) / 2, (mark.rect[1] + mark.rect[3]) / 2);
            s.input(ui::Event{ui::Event::PointerMoved{centre[0], centre[1]}});
            s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
            s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
            step = Step::Look;
            return;
        }
        const auto marks = view.collapse_marks();
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_FALSE(marks[0].collapsed) << "the click did not reach the mark";
        EXPECT_GT(texts(), texts_before) << "the paragraph under the heading is not drawn";
        step = Step::Done;
        s.quit();
    });
    EXPECT_EQ(step, Step::Done);
}

// A page shown takes the keys, also from another box that held them (the fields that keep them
// are in_field's); its tree's one node says nothing more while the page shows through its editor,
// and "Read-only" once it shows as stored.
TEST_F(PaneView, AShownPageTakesTheKeysAndAPageWithoutAnEditorIsSaidToBeReadOnly) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    // Who holds the keys before each page is shown, and whether the page takes them.
    struct Case {
        ui::Id before;
        bool taken;
    };
    const std::vector<Case> cases{{ui::Id::child(ui::Id{0}, "body"), true}};
    std::size_t next = 0;
    bool done = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (done || !settled(s)) return;
        Pane& pane = s.workspace.focused();
        const auto& pages = s.workspace.session()->pages;
        ASSERT_GE(pages.size(), cases.size() + 1);
        if (next == 0) {
            EXPECT_EQ(s.ui.focused, std::optional<ui::Id>(pane.id)) << "the first page shown";
        } else {
            if (pane.shown != pages[next].space) return;
            EXPECT_EQ(s.ui.focused == pane.id, cases[next - 1].taken) << next;
        }
        if (next < cases.size()) {
            s.ui.focused = cases[next].before;
            ++next;
            s.queue(ShowPage{pages[next].space});
            return;
        }
        ASSERT_TRUE(pane.view.editor.has_value());
        // The page's root, node 0.
        const auto root_description = [&] {
            const auto tree = s.fresh_page_tree();
            for (const auto& [id, node] : tree.nodes)
                if (id == ui::Id{0}) return node.description;
            return std::optional<std::string>("no root");
        };
        EXPECT_EQ(root_description(), std::nullopt);
        pane.view.editor.reset();
        EXPECT_EQ(root_description(), std::optional<std::string>("Read-only"));
        done = true;
        s.quit();
    });
    EXPECT_TRUE(done);
}

// Leaving a page for the next, the next takes the font new text was typed in; coming back, the
// page is where it was left: the outline that had the focus has it again, with its selection.
TEST_F(PaneView, ThePageLeftKeepsItsFocusAndTheNextTakesItsTypingFont) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    enum class Step { Leave, Next, Back, Done } step = Step::Leave;
    std::optional<canvas::interaction::Place> left;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (step == Step::Done || !settled(s)) return;
        Pane& pane = s.workspace.focused();
        const auto& pages = s.workspace.session()->pages;
        ASSERT_GE(pages.size(), 2u);
        ASSERT_TRUE(pane.view.editor.has_value());
        auto& editor = *pane.view.editor;
        switch (step) {
            case Step::Leave: {
                // The last outline focused, its text from its first character on selected.
                const auto& last = editor.outlines.back();
                ASSERT_TRUE(editor.focus_outline(last.id));
                auto selection = editor.selection();
                selection.positions[0].offset = 0;
                selection.positions[1].offset = 1;
                ASSERT_TRUE(editor.select(selection));
                editor.default_font.face = "Consolas";
                editor.default_font.size = 14;
                left = pane.view.place();
                s.queue(ShowPage{pages[1].space});
                step = Step::Next;
                return;
            }
            case Step::Next:
                if (pane.shown != pages[1].space) return;
                EXPECT_EQ(editor.default_font.face, "Consolas");
                EXPECT_EQ(editor.default_font.size, 14);
                s.queue(ShowPage{pages[0].space});
                step = Step::Back;
                return;
            case Step::Back:
                if (pane.shown != pages[0].space) return;
                EXPECT_EQ(pane.view.place(), left);
                step = Step::Done;
                s.quit();
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

// A page switched to waits while a job rasterises its glyphs in view that the atlas lacks; the
// frame it arrives in uploads those and rasterises only what the rest of the window newly needs
// (the page list's row in its selected colours), fewer than the page brought.
TEST_F(PaneView, APageSwitchedToArrivesWithItsGlyphsRasterisedAhead) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    std::optional<onestore::revisions::ExGuid> wanted;
    std::shared_ptr<GlyphsAhead> ahead;
    std::uint64_t before = 0;
    bool checked = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        if (checked) return;
        if (!wanted) {
            if (!settled(s)) return;
            const auto& pages = s.workspace.session()->pages;
            ASSERT_GE(pages.size(), 2u);
            // An odd zoom, so that the page's glyphs are at a size none was rasterised at.
            s.pinch(1.37f);
            wanted = pages.back().space;
            s.queue(ShowPage{*wanted});
            return;
        }
        if (pane.shown != wanted) {
            if (pane.pending && pane.pending->glyphs) ahead = pane.pending->glyphs;
            before = s.screen.renderer->glyphs_rasterised();
            return;
        }
        checked = true;
        ASSERT_NE(ahead, nullptr) << "the page never waited for its glyphs";
        EXPECT_TRUE(ahead->done);
        EXPECT_GT(ahead->taken, 20u);
        const std::uint64_t arrival = s.screen.renderer->glyphs_rasterised() - before;
        // The page list's row is a few words; a page placed otherwise than it was prepared for
        // would rasterise its glyphs again.
        EXPECT_LE(arrival * 4, ahead->taken);
        // Taken by that frame alone.
        EXPECT_EQ(s.screen.renderer->prepared_glyphs(), 0u);
        s.quit();
    });
    EXPECT_TRUE(checked) << "the page switched to never showed";
}

// A page switch changes the pane and the page list's rows, not the ribbon, the tabs or the
// outline's long edges between them: its frames are drawn and copied to the window in part, none
// whole but where the window asked for all of it again (an exposure from the X server).
TEST_F(PaneView, APageSwitchDrawsOnlyWhatChangedNotTheWholeWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    std::optional<onestore::revisions::ExGuid> wanted;
    std::uint64_t whole = 0;
    std::uint64_t asked = 0;
    std::uint64_t partial = 0;
    int switches = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        // The window's opening eases over everything first.
        if (!settled(s) || (!wanted && s.ui.animating)) return;
        if (wanted) {
            if (s.workspace.focused().shown != wanted) return;
            SCOPED_TRACE("switch " + std::to_string(switches));
            EXPECT_LE(s.screen.whole_frames - whole, s.screen.whole_asked - asked)
                << "a frame of the switch was drawn whole";
            EXPECT_GT(s.screen.partial_frames, partial) << "the page arrived in no frame drawn";
        }
        const auto& pages = s.workspace.session()->pages;
        ASSERT_GE(pages.size(), 2u);
        if (++switches > 4) {
            s.quit();
            return;
        }
        wanted = pages[switches % 2].space;
        whole = s.screen.whole_frames;
        asked = s.screen.whole_asked;
        partial = s.screen.partial_frames;
        s.queue(ShowPage{*wanted});
    });
    EXPECT_GT(switches, 4);
}

}  // namespace
}  // namespace quillmere

// The page box's input reaching the shown page's view in the application's own loop: a
// read-only page (here an earlier version) takes the keys that move around it and nothing that
// types; an editable one types; a link the view asks to open only shows where it leads.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

using PageInput = testing::WindowTest;

bool settled(State& s) {
    return !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
           RUNNING.load() == 0 && s.workspace.session() && s.workspace.focused().shows_page();
}

std::string caret_leaf(const Pane& pane) {
    const auto& o = pane.view.editor->active_outline();
    const auto* p = o.document.paragraph(o.selection.positions[1].paragraph);
    return p ? p->text : std::string();
}

// Then a link asked for is shown as a question, and the focus leaving the page ends its drag.
TEST_F(PageInput, AReadOnlyPageTakesOnlyTheKeysThatMoveAroundIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    enum class Step { ReadOnly, Moved, Editable, Typed, Unfocused, Done } step = Step::ReadOnly;
    std::string before;
    canvas::document::TextPosition caret{};
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (step == Step::Done || !settled(s)) return;
        Pane& pane = s.workspace.focused();
        ASSERT_TRUE(pane.view.editor.has_value());
        const auto type = [&] {
            s.input(ui::Event{ui::Event::Key{ui::Key::character("z")}});
            s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{"y"}}});
            s.input(ui::Event{ui::Event::Text{ui::Event::Text::Composing{"w", std::nullopt}}});
            s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter}});
            s.input(ui::Event{ui::Event::Key{ui::NamedKey::Backspace}});
        };
        switch (step) {
            case Step::ReadOnly: {
                ASSERT_EQ(s.ui.focused, std::optional<ui::Id>(pane.id));
                ASSERT_TRUE(pane.view.editor->select(canvas::editor::Selection::at({0, 1})));
                before = caret_leaf(pane);
                ASSERT_GE(before.size(), 3U) << "a caret inside the first paragraph";
                pane.version = pane.shown;
                type();
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::ArrowRight}});
                step = Step::Moved;
                return;
            }
            case Step::Moved:
                EXPECT_EQ(caret_leaf(pane), before) << "nothing typed on a read-only page";
                EXPECT_FALSE(pane.view.editor->composition);
                EXPECT_EQ(pane.view.editor->selection().positions[1],
                          (canvas::document::TextPosition{0, 2}))
                    << "the arrow moved the caret";
                caret = pane.view.editor->selection().positions[1];
                pane.version.reset();
                s.input(ui::Event{ui::Event::Key{ui::Key::character("z")}});
                step = Step::Editable;
                return;
            case Step::Editable: {
                std::string expected = before;
                expected.insert(caret.offset, "z");
                EXPECT_EQ(caret_leaf(pane), expected);
                // The view asks to open a link: the window only says where it leads.
                s.request(canvas::interaction::Request{
                    canvas::interaction::Request::OpenLink{"file:///etc/passwd"}});
                ASSERT_EQ(s.commands.size(), 1U);
                EXPECT_TRUE(std::holds_alternative<OpenLink>(s.commands.front().second));
                step = Step::Typed;
                return;
            }
            case Step::Typed:
                ASSERT_FALSE(s.questions.empty());
                EXPECT_EQ(s.questions.back().message, "file:///etc/passwd");
                // Another widget takes the keys: the drag under way ends, the space tool too.
                pane.view.drag = canvas::interaction::Drag{
                    canvas::interaction::Drag::Select{0, pane.view.editor->selection()}};
                pane.view.space_armed = true;
                s.ui.focused = ui::Id::child(ui::Id{0}, "body");
                step = Step::Unfocused;
                return;
            case Step::Unfocused:
                EXPECT_FALSE(pane.view.focused);
                EXPECT_FALSE(pane.view.drag);
                EXPECT_FALSE(pane.view.space_armed);
                step = Step::Done;
                s.quit();
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

}  // namespace
}  // namespace quillmere

// Undo and redo of the shown page's own edits through the Undo and Redo commands: typing undone
// and redone, an open composition cancelled by Undo or recorded by Redo first, and a page left
// taking its steps with it, so that Undo on another page, and on the page shown again, never
// reaches an editor that is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;

using UndoPageSteps = testing::WindowTest;

// The gate between phases: each phase checks what the input of the one before it did, so it may
// run only once no edit, load, queued command or step is outstanding and the focused pane shows a
// page.
bool settled(State& s) {
    // Not before the frame has saved what the last step typed.
    return !s.edited && !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
           s.steps_in_flight == 0 && s.timeline.waiting.empty() && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

// Control goes down and up in events of its own around the key, because the key event carries only
// the character. Without the closing event the next phase's input would follow with Control still
// held.
void press(State& s, std::string_view key) {
    s.input(ui::Event{ui::Event::Modifiers{ui::CONTROL}});
    s.input(ui::Event{ui::Event::Key{draw::edit::Key::character(std::string(key)), false, 0}});
    s.input(ui::Event{ui::Event::Modifiers{0}});
}

// Sends one event per byte, so the text must be ASCII. "abc" arrives as three separate inputs,
// which phase 2 expects a single Undo to take back together.
void commit(State& s, std::string_view text) {
    for (const char c : text)
        s.input(ui::Event{ui::Event::Text{ui::Event::Text::Committed{std::string(1, c)}}});
}

// Leaves the text as an open composition: nothing is committed here, so the next Undo or Redo has
// to deal with it.
void compose(State& s, std::string_view text) {
    s.input(
        ui::Event{ui::Event::Text{ui::Event::Text::Composing{std::string(text), std::nullopt}}});
}

// The reference is into the live document, or to a static empty string when the outline has no
// first paragraph. A caller that needs the text in a later phase must copy it, as `before` does.
const std::string& first_text(const Pane& pane) {
    const auto& o = pane.view.editor->active_outline();
    static const std::string none;
    const auto* p = o.document.paragraph(0);
    return p ? p->text : none;
}

std::size_t steps_of(const std::vector<undo::Step>& list, const ExGuid& page) {
    return static_cast<std::size_t>(std::ranges::count(list, undo::Step{undo::Step::Page{page}}));
}

// The timeline's invariant for the shown page: one step per entry of its editor's histories.
void expect_in_step(const State& s, const Pane& pane) {
    // Needs a shown page with an editor, since both are dereferenced. After phase 1's Undo, for
    // example, the page should have one redo step in the timeline and one entry in the editor's
    // redo list.
    EXPECT_EQ(steps_of(s.timeline.undo, *pane.shown), pane.view.editor->history.size());
    EXPECT_EQ(steps_of(s.timeline.redo, *pane.shown), pane.view.editor->redo.size());
}

TEST_F(UndoPageSteps, TypingCompositionsAndPagesLeftThroughTheCommands) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    // Kept outside the callback because each phase runs in a separate call of it.
    std::string before;
    std::string other_before;
    ExGuid first;
    ExGuid second;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        // Asked for before the early return, so that another frame follows while the state is
        // still settling.
        s.window.request_redraw();
        if (!settled(s)) return;
        Pane& pane = s.workspace.focused();
        // A failed ASSERT leaves only this call and skips the increment at the end, so the phase
        // does not advance.
        ASSERT_TRUE(pane.view.editor.has_value());
        const auto caret_at_end = [&] {
            const auto& text = first_text(pane);
            // The caret offset counts UTF-16 units, not the bytes of the string, so text outside
            // ASCII still gets its caret at the end.
            ASSERT_TRUE(pane.view.editor->select(canvas::editor::Selection::at(
                {0, static_cast<std::uint32_t>(onestore::page::text::utf16_length(text))})));
        };
        const auto undo_enabled = [&] {
            return s.status(Choice::of(commands::Kind::Undo), {}).enabled;
        };
        switch (phase) {
            case 0:
                ASSERT_GE(pane.session->pages.size(), 2U);
                first = *pane.shown;
                second = pane.session->pages[1].space;
                EXPECT_FALSE(undo_enabled()) << "nothing to undo on a page just shown";
                caret_at_end();
                before = first_text(pane);
                commit(s, "abc");
                break;
            case 1:
                EXPECT_EQ(first_text(pane), before + "abc");
                expect_in_step(s, pane);
                EXPECT_TRUE(undo_enabled());
                press(s, "z");
                break;
            case 2:
                EXPECT_EQ(first_text(pane), before) << "one Undo takes the typing burst";
                expect_in_step(s, pane);
                EXPECT_EQ(pane.view.editor->redo.size(), 1U);
                press(s, "y");
                break;
            case 3:
                EXPECT_EQ(first_text(pane), before + "abc") << "Redo brings it back";
                expect_in_step(s, pane);
                // Composed over a redone "abc", so that the next two Undos can be told apart: the
                // first drops only "w", the second takes "abc".
                compose(s, "w");
                break;
            case 4:
                ASSERT_TRUE(pane.view.editor->composition.has_value());
                EXPECT_EQ(first_text(pane), before + "abcw");
                press(s, "z");
                break;
            case 5:
                EXPECT_FALSE(pane.view.editor->composition) << "Undo cancels the composition";
                EXPECT_EQ(first_text(pane), before + "abc") << "and nothing else";
                expect_in_step(s, pane);
                press(s, "z");
                break;
            case 6:
                EXPECT_EQ(first_text(pane), before);
                // Composed while "abc" waits to be redone, so Redo meets both an open composition
                // and an older redo entry.
                compose(s, "w");
                break;
            case 7:
                ASSERT_TRUE(pane.view.editor->composition.has_value());
                // Composing alone must not clear the redo entry, or the empty redo list in phase 8
                // would say nothing about Redo recording the composition.
                ASSERT_EQ(pane.view.editor->redo.size(), 1U);
                press(s, "y");
                break;
            case 8:
                // Recorded first, the composition is the newest change: nothing is left to redo.
                EXPECT_FALSE(pane.view.editor->composition) << "Redo records the composition";
                // The result is "w" without "abc": recording the composition discarded the redo
                // entry instead of applying it.
                EXPECT_EQ(first_text(pane), before + "w");
                EXPECT_TRUE(pane.view.editor->redo.empty());
                expect_in_step(s, pane);
                press(s, "z");
                break;
            case 9:
                EXPECT_EQ(first_text(pane), before) << "the recorded composition undone";
                press(s, "y");
                break;
            case 10:
                EXPECT_EQ(first_text(pane), before + "w");
                // The page is left with the redone "w" still on its undo list, so the zero count
                // in the next phase shows that leaving removed it.
                s.queue(ShowPage{second});
                break;
            case 11:
                ASSERT_EQ(pane.shown, second);
                EXPECT_EQ(steps_of(s.timeline.undo, first), 0U) << "the page left took its steps";
                EXPECT_EQ(steps_of(s.timeline.redo, first), 0U);
                caret_at_end();
                other_before = first_text(pane);
                commit(s, "q");
                break;
            case 12:
                EXPECT_EQ(first_text(pane), other_before + "q");
                press(s, "z");
                break;
            case 13:
                EXPECT_EQ(first_text(pane), other_before) << "Undo on B takes B's step";
                EXPECT_FALSE(undo_enabled());
                // Pressed although the command is disabled, to check that the key does nothing
                // either.
                press(s, "z");
                break;
            case 14:
                EXPECT_EQ(first_text(pane), other_before) << "and then nothing";
                s.queue(ShowPage{first});
                break;
            case 15:
                ASSERT_EQ(pane.shown, first);
                // The text keeps "w" while Undo is disabled: the edit was saved, but its steps
                // went when the page was left.
                EXPECT_EQ(first_text(pane), before + "w") << "the saved edit read back";
                EXPECT_FALSE(undo_enabled());
                press(s, "z");
                break;
            case 16:
                EXPECT_EQ(first_text(pane), before + "w") << "forgotten steps do nothing";
                expect_in_step(s, pane);
                // Returns before the increment, so a complete run ends with the phase still at 16.
                l.exit();
                return;
        }
        ++phase;
    });
    // Catches a run that stopped early, whose later checks would otherwise be missed silently.
    EXPECT_EQ(phase, 16);
}

}  // namespace
}  // namespace quillmere

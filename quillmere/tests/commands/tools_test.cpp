// The draw commands in the application's own loop: which tool each sets, their enabled and
// checked states as the page turns read-only (a version shown, a question open), a disabled row
// run changing nothing, the pen gallery's choice kept in the settings, a pen's pressure as the
// option allows, and the tool kept when another page is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using canvas::interaction::Tool;
using commands::Id;
using commands::Kind;
using onestore::page::ink::ShapeKind;
using platform::EventLoop;

using DrawCommands = testing::WindowTest;

const canvas::editor::format::FormatState NO_FORMAT;

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

TEST_F(DrawCommands, ToolsEnabledCheckedAndRun) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        Pane& pane = s.workspace.focused();
        const auto status = [&](const Choice& choice) { return s.status(choice, NO_FORMAT); };
        const Id line = Id::shape(ShapeKind::Line);
        const Id oval = Id::shape(ShapeKind::Ellipse);
        // Each draw row run on an editable page: it is checked, and so many rows with it (the
        // Pen command and the pen gallery both check for the pen tool).
        struct Row {
            Choice choice;
            std::size_t checked;
        };
        const std::vector<Row> rows = {
            {Choice::of(Kind::SelectType), 1},
            {Choice::of(Kind::Pen), 2},
            {Choice::of(Kind::Eraser), 1},
            {Choice::of(Kind::Lasso), 1},
            {Choice::of(line), 1},
            {Choice{Choice::Pen{6}}, 2},
        };
        const auto name = [](const Choice& c) {
            return c.id() ? std::string(c.id()->text_name()) : std::string("pen 6");
        };
        switch (phase) {
            case 0: {
                EXPECT_TRUE(pane.view.tool.text());
                EXPECT_EQ(status(Choice::of(Kind::SelectType)), (Status{true, true}));
                EXPECT_EQ(status(Choice::of(Kind::Pen)), (Status{true, false}));
                for (const Row& row : rows) {
                    SCOPED_TRACE(name(row.choice));
                    pane.view.ink.selected = {onestore::revisions::ExGuid{{}, 7}};
                    ASSERT_TRUE(s.run(row.choice));
                    EXPECT_EQ(status(row.choice), (Status{true, true}));
                    EXPECT_TRUE(pane.view.ink.selected.empty()) << "the lasso's choice goes";
                    const auto checked = std::ranges::count_if(rows, [&](const Row& other) {
                        return status(other.choice).checked == true;
                    });
                    EXPECT_EQ(std::size_t(checked), row.checked);
                }
                // The gallery's pen 6 is the yellow highlighter, kept in the settings.
                EXPECT_EQ(s.settings.toolbar.pen, 6U);
                const auto* pen = std::get_if<Tool::Pen>(&pane.view.tool.value);
                ASSERT_NE(pen, nullptr);
                EXPECT_EQ(pen->pen, (canvas::editor::ink::Pen{0x00FFFF, 70, true}));
                ASSERT_TRUE(s.run(Choice::of(Kind::Pen)));
                EXPECT_EQ(std::get<Tool::Pen>(pane.view.tool.value).pen.width, 70.0F)
                    << "the Pen command takes the chosen pen";
                ASSERT_TRUE(s.run(Choice::of(oval)));
                const auto& shape = std::get<Tool::Shape>(pane.view.tool.value);
                EXPECT_EQ(shape.kind, ShapeKind::Ellipse);
                EXPECT_EQ(shape.pen.width, 50.0F);
                EXPECT_FALSE(shape.pen.highlighter);
                EXPECT_EQ(status(Choice::of(oval)).checked, true);
                EXPECT_EQ(status(Choice::of(line)).checked, false);

                // A version shown is read-only: the ink rows are off, Select & Type stays.
                ASSERT_TRUE(s.run(Choice::of(Kind::Lasso)));
                pane.version = pane.shown;
                for (const Id id : {Id(Kind::Pen), Id(Kind::Eraser), Id(Kind::Lasso), line})
                    EXPECT_FALSE(status(Choice::of(id)).enabled) << id.text_name();
                EXPECT_FALSE(status(Choice{Choice::Pen{1}}).enabled);
                EXPECT_TRUE(status(Choice::of(Kind::SelectType)).enabled);
                ASSERT_TRUE(s.run(Choice::of(Kind::Eraser)));
                ASSERT_TRUE(s.run(Choice{Choice::Pen{1}}));
                EXPECT_TRUE(std::holds_alternative<Tool::Lasso>(pane.view.tool.value))
                    << "a disabled row run does nothing";
                EXPECT_EQ(s.settings.toolbar.pen, 6U);
                pane.version.reset();

                // A question open disables them all.
                s.ask(
                    Question{"Asked", "A question is open.", {"OK"}, std::nullopt, {}, {}, false});
                EXPECT_FALSE(status(Choice::of(Kind::SelectType)).enabled);
                EXPECT_FALSE(status(Choice::of(Kind::Pen)).enabled);
                s.questions.clear();

                // A pen's pressure reaches the view unless "Use pen pressure sensitivity" is
                // off; a mouse reports none.
                struct PressureRow {
                    bool ignored;
                    std::optional<float> given;
                    std::optional<float> kept;
                };
                const std::vector<PressureRow> pressures = {
                    {false, 0.6f, 0.6f}, {true, 0.6f, std::nullopt},
                    {false, std::nullopt, std::nullopt}};
                for (const PressureRow& row : pressures) {
                    s.settings.ignore_pen_pressure = row.ignored;
                    s.page_input(pane, {ui::Event{ui::Event::Pressure{row.given}}});
                    EXPECT_EQ(pane.view.pressure, row.kept) << row.ignored;
                }
                s.settings.ignore_pen_pressure = false;

                ASSERT_TRUE(s.run(Choice::of(Kind::Eraser)));
                s.queue(ShowPage{pane.session->pages.at(1).space});
                break;
            }
            case 1:
                EXPECT_EQ(pane.shown, pane.session->pages.at(1).space);
                EXPECT_TRUE(std::holds_alternative<Tool::Eraser>(pane.view.tool.value))
                    << "the tool stays from page to page";
                l.exit();
                return;
        }
        ++phase;
    });
    EXPECT_EQ(phase, 1);
}

}  // namespace
}  // namespace quillmere

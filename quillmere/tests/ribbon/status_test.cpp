// The ribbon's status table kept from frame to frame: built again when anything a status reads
// changes, and only then, so that it always holds what asking each command now would give.

#include "quillmere/ribbon/ribbon.hpp"

#include <gtest/gtest.h>

#include <functional>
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

using KeptStatusTable = testing::WindowTest;

// A frame is worth checking only when nothing is still on its way: no loading, queued command,
// running work or animation. Anything left could change a status by itself and move the build
// count without the test's doing. The session is tested before focused() is reached, and the &&
// chain stops there while there is none.
bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
           s.workspace.focused().shows_page() && !s.ui.animating;
}

// What each command's status is now, asked one by one.
StatusTable asked(const State& s) {
    // Taken once and shared by every row, so the whole answer describes a single moment.
    const auto format = s.format_state();
    return StatusTable::build(s.tag_list().size(),
                              [&](const Choice& choice) { return s.status(choice, format); });
}

TEST_F(KeptStatusTable, TheTableIsBuiltAgainWhenWhatItReadsChangesAndOnlyThen) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    // Each change, made to the state between two frames, and the command whose row it moves.
    struct Case {
        std::string name;
        std::function<void(State&)> change;
        Id moved;
    };
    // The value is captured by copy, so each case keeps its own tool until its turn comes. The
    // parameter is generic because the tools passed in are of different types.
    const auto tool = [](auto value) {
        return [value](State& s) { s.workspace.focused().view.tool.value = value; };
    };
    // The cases run in this order on one state, and none is undone, so each starts from what those
    // before it left. The answered question needs the open one before it, and the text tool shows
    // a change because the ellipse was in hand.
    const std::vector<Case> cases = {
        {"sidebar", [](State& s) { s.settings.sidebar = !s.settings.sidebar; }, Id(Kind::Sidebar)},
        {"full page view", [](State& s) { s.full_page_view = !s.full_page_view; },
         Id(Kind::FullPageView)},
        {"page list", [](State& s) { s.page_list_shown = !s.page_list_shown; }, Id(Kind::PageList)},
        {"light pages", [](State& s) { s.light_pages = !s.light_pages; },
         Id(Kind::PagesMatchTheme)},
        {"hide spelling", [](State& s) { s.settings.hide_spelling = !s.settings.hide_spelling; },
         Id(Kind::HideSpelling)},
        {"markdown", [](State& s) { s.settings.ignore_markdown = !s.settings.ignore_markdown; },
         Id(Kind::MarkdownShortcuts)},
        {"grid", [](State& s) { s.settings.ignore_grid = !s.settings.ignore_grid; },
         Id(Kind::SnapToGrid)},
        {"eraser", tool(Tool::Eraser{}), Id(Kind::Eraser)},
        {"lasso", tool(Tool::Lasso{}), Id(Kind::Lasso)},
        {"ellipse", tool(Tool::Shape{ShapeKind::Ellipse, {}}), Id::shape(ShapeKind::Ellipse)},
        {"text tool", tool(Tool::Text{}), Id(Kind::SelectType)},
        {"a question open",
         [](State& s) {
             Question asked;
             asked.title = "Asked";
             asked.message = "A question.";
             asked.buttons = {"OK"};
             s.questions.push_back(std::move(asked));
         },
         Id(Kind::NewPage)},
        {"the question answered", [](State& s) { s.questions.clear(); }, Id(Kind::NewPage)},
        {"a tag more",
         [](State& s) {
             // A copy of the list with its first tag repeated at the end, so n tags become n + 1.
             // When the list starts as the defaults, the new tag's index equals their count, which
             // is the id looked up below.
             auto tags = s.tag_list();
             tags.push_back(tags.front());
             s.settings.tags = std::move(tags);
         },
         Id::tag(static_cast<std::uint32_t>(settings::NoteTag::defaults().size()))},
    };

    int phase = 0;
    std::size_t at = 0;
    std::uint64_t builds = 0;
    StatusTable before;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        // Asked for before the early return, so that a frame that is not yet settled still leads
        // to another one.
        s.window.request_redraw();
        if (!settled(s)) return;
        ASSERT_TRUE(s.kept_status) << "the ribbon built no table";
        const StatusTable& table = s.kept_status->table;
        switch (phase) {
            case 0:
                // Only notes the count and leaves the state alone, so the next settled frame shows
                // what an idle frame does.
                builds = s.kept_status->builds;
                phase = 1;
                return;
            case 1:
                // A frame that changes nothing builds nothing.
                EXPECT_EQ(s.kept_status->builds, builds);
                EXPECT_EQ(table.rows, asked(s).rows);
                // Leaves the switch instead of returning, so the first change is made below in
                // this same frame. The phase then stays at 2 for all the cases.
                phase = 2;
                break;
            case 2: {
                const Case& done = cases[at];
                SCOPED_TRACE(done.name);
                // Exactly one more: an unchanged count means a stale table, and a higher one means
                // building without cause.
                EXPECT_EQ(s.kept_status->builds, builds + 1) << "the change built the table again";
                EXPECT_EQ(table.rows, asked(s).rows) << "the table holds what each status is";
                // Agreeing with the fresh answers is not enough, since a change that touched no
                // status would pass too. The named row must also differ from the one before.
                EXPECT_NE(table.lookup(done.moved), before.lookup(done.moved))
                    << done.moved.text_name() << "'s row moved";
                ++at;
                break;
            }
        }
        // Checked before the next change is made, as `at` would otherwise index past the last
        // case.
        if (at == cases.size()) {
            l.exit();
            return;
        }
        // The count and a copy of the table are taken before the change. `table` only refers to
        // the kept one, so it cannot serve as the earlier state.
        builds = s.kept_status->builds;
        before = table;
        cases[at].change(s);
    });
    // A failed ASSERT in the callback leaves only that call, and the run may end early, so the
    // number of cases reached is checked here.
    EXPECT_EQ(at, cases.size()) << "every change was seen";
}

}  // namespace
}  // namespace quillmere

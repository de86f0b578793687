// Page rows dragged with the pointer in a real window on a copy of the study notes: Escape sends
// a carried row back and its release moves nothing; a later row dropped above the first moves
// there at level 1; a row dropped on another section's tab moves into that section. Another copy
// of the program reads both sections back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using PageDrag = testing::WindowTest;
using onestore::revisions::ExGuid;

// Finds a box of the current frame by id, for what it was built with, such as its shadow. The
// result is null when no box has the id. It points into `s.ui.boxes`, so look it up again in each
// call instead of keeping it.
const ui::Built* built(const State& s, ui::Id id) {
    const auto found = std::ranges::find(s.ui.boxes, id, &ui::Built::id);
    return found == s.ui.boxes.end() ? nullptr : &*found;
}

// The pages' identities in list order, so that two states of the list compare equal only when no
// page has moved, whatever the titles are.
std::vector<ExGuid> order(const Session& session) {
    std::vector<ExGuid> spaces;
    for (const auto& entry : session.pages) spaces.push_back(entry.space);
    return spaces;
}

// The loop calls the lambda repeatedly and `phase` picks the step. A step sends its input and
// returns, so that the window handles it before the next step checks the result. Whatever must
// outlast one call is therefore declared outside the lambda.
TEST_F(PageDrag, EscapeSendsARowBackADropMovesItAndATabTakesIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    // Row ids are derived from their parents' ids, so this has to name the same chain of boxes the
    // window builds around the page list.
    const ui::Id panel = ui::Id::child(ui::Id::child(ui::Id{0}, "frame"), "panel");
    int phase = 0;
    std::vector<ExGuid> before;
    std::optional<ExGuid> shown, last, sent;
    std::string section, other, sent_title;
    std::size_t queued = 0;
    // Where the carried row was drawn, frame by frame after Escape.
    float held_y = 0;
    std::vector<float> eased;
    int settling = 0;
    bool ended = false;
    ui::Rect from{}, to{};
    const auto move = [](State& s, float x, float y) {
        s.input(ui::Event{ui::Event::PointerMoved{x, y}});
    };
    // A button event carries no position: it acts where the pointer was last moved, so `move`
    // comes before each press.
    const auto button = [](State& s, bool down) {
        s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, down}});
    };
    const auto centre = [](const ui::Rect& r) {
        return std::pair{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        // Some phases only wait or watch the row ease and send no input, so each call asks for the
        // next frame itself.
        s.window.request_redraw();
        if (!s.workspace.session() || !s.reported) return;
        Pane& pane = s.workspace.focused();
        Session& session = *pane.session;
        // Measures the row afresh at each use, because rows shift during a drag. It is empty when
        // the page has no row laid out.
        const auto row = [&](const ExGuid& page) {
            return s.ui.laid_out(ui::Id::child(panel, page));
        };
        switch (phase) {
            case 0: {
                // Starts from rest: a load or job finishing later could shift the rows after they
                // are measured.
                if (s.loading() || !s.commands.empty() || RUNNING.load() != 0 ||
                    !pane.shows_page()) {
                    return;
                }
                // A section of a group with other sections beside it.
                if (session.current().path != "Notes/Daily Notes 2019.one") {
                    // This phase is entered many times before the section shows, so the command is
                    // queued only while nothing is opening.
                    if (!pane.opening) {
                        s.queue(OpenSection{"Notes/Daily Notes 2019.one", session.library});
                    }
                    return;
                }
                section = session.current().path;
                // Three pages leave at least one that is neither shown nor `last`, to be sent to
                // the other tab later; two tabs give it somewhere to go.
                ASSERT_GE(session.pages.size(), 3u) << section;
                ASSERT_GE(session.tabs.size(), 2u) << section;
                before = order(session);
                shown = pane.shown;
                // A row a little down the list, in view however long the list is.
                last = before[std::min<std::size_t>(3, before.size() - 1)];
                const auto first = row(before.front());
                const auto end = row(*last);
                ASSERT_TRUE(first && end);
                from = *first;
                to = *end;
                const auto [x, y] = centre(from);
                move(s, x, y);
                button(s, true);
                phase = 1;
                return;
            }
            case 1:
                // Ten points is past the 4 that turn a press into a drag. It is a call of its own,
                // so the press is seen first at its own place.
                move(s, centre(from).first, centre(from).second + 10);
                phase = 2;
                return;
            case 2:
                ASSERT_TRUE(s.dragged && s.dragged->started) << "past 4 points it is a drag";
                // Well below the later row. With rows 29 high and `last` at index 3, the pointer
                // ends 116 + 20 - 14.5 = 121.5 points below the press, which leaves ample room for
                // the 50 checked next.
                move(s, centre(to).first, to.y1 + 20);
                phase = 3;
                return;
            case 3: {
                const auto carried = row(before.front());
                ASSERT_TRUE(carried);
                held_y = carried->y0;
                EXPECT_GT(held_y, from.y0 + 50) << "the row follows the pointer down";
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
                phase = 4;
                return;
            }
            // Both phases run the same checks, giving two samples of the easing row. The second
            // compares them and only then releases the button.
            case 4:
            case 5: {
                // Sent back with the button still down: the row eases up to its own place over
                // the frames after Escape, drawn lifted, with no jump.
                ASSERT_TRUE(s.dragged && s.dragged->cancelled);
                const auto carried = row(before.front());
                ASSERT_TRUE(carried);
                const ui::Built* box = built(s, ui::Id::child(panel, before.front()));
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(box->spec.shadow.has_value()) << "still drawn as the carried row";
                EXPECT_LE(carried->y0, held_y);
                // Half a point is the distance at which `ghost_place` counts a row as settled, so
                // the row must still be further off than that.
                EXPECT_GT(carried->y0, from.y0 + 0.5f) << "back at its place in one frame";
                eased.push_back(carried->y0);
                held_y = carried->y0;
                if (phase == 5) {
                    EXPECT_LT(eased.back(), eased.front()) << "it did not move towards its place";
                    // Taken just before the release, so that any command the release adds shows up
                    // as a difference in the next phase.
                    queued = s.commands.size();
                    button(s, false);
                }
                ++phase;
                return;
            }
            case 6:
                // Let go: it settles where it was and the list closes up, frames later.
                EXPECT_EQ(s.commands.size(), queued) << "a cancelled drag moves and opens nothing";
                if (s.dragged) {
                    ASSERT_TRUE(s.dragged->dropped);
                    ++settling;
                    ASSERT_LT(settling, 1000) << "the row never settled";
                    return;
                }
                // The frame that ended the drag still drew the carried row; the next draws the
                // list.
                if (!std::exchange(ended, true)) return;
                {
                    // Reached on the second call without a drag, since `ended` turns back the
                    // first.
                    const auto back = row(before.front());
                    ASSERT_TRUE(back);
                    EXPECT_NEAR(back->y0, from.y0, 0.5f);
                    const ui::Built* box = built(s, ui::Id::child(panel, before.front()));
                    ASSERT_NE(box, nullptr);
                    EXPECT_FALSE(box->spec.shadow.has_value()) << "back in the list";
                }
                phase = 7;
                return;
            case 7: {
                // Once the queue is empty and nothing loads, a page opened by the release would
                // already be in `pane.shown`.
                if (s.loading() || !s.commands.empty()) return;
                EXPECT_EQ(order(session), before);
                EXPECT_EQ(pane.shown, shown) << "the release opened a page";
                // The later row carried above the first.
                const auto end = row(*last);
                ASSERT_TRUE(end);
                to = *end;
                move(s, centre(to).first, centre(to).second);
                button(s, true);
                phase = 8;
                return;
            }
            case 8:
                move(s, centre(to).first, centre(to).second - 10);
                phase = 9;
                return;
            case 9:
                // `from` still holds the first row's place. Two points below its top is above its
                // middle (14.5 down in a row 29 high), so the drop counts as before it, at index
                // 0.
                move(s, centre(to).first, from.y0 + 2);
                phase = 10;
                return;
            case 10:
                // `page_drop` tells where a release would land now: `index` for a place in the
                // list, `tab` for another section. It is checked while the button is still down.
                ASSERT_TRUE(s.page_drop && s.page_drop->index);
                EXPECT_EQ(*s.page_drop->index, 0u);
                button(s, false);
                phase = 11;
                return;
            case 11: {
                // Measured once the dropped row has settled and the list closed up.
                if (s.loading() || !s.commands.empty() || RUNNING.load() != 0 || s.dragged) return;
                // The moved order may reach the session's list some calls after the release, so
                // this waits for it.
                if (session.pages.front().space != *last) return;
                // A page dropped at the top has none above it to be a subpage of, so it takes
                // level 1 whatever it had before.
                EXPECT_EQ(session.pages.front().level, 1u);
                EXPECT_EQ(pane.shown, shown) << "a drop opens nothing";
                // A page neither shown nor just moved goes onto another tab of the folder.
                for (const auto& entry : session.pages) {
                    if (entry.space != pane.shown && entry.space != *last) {
                        sent = entry.space;
                        sent_title = entry.title;
                        break;
                    }
                }
                ASSERT_TRUE(sent.has_value());
                // The first tab, or the second when the first is the section shown, so the target
                // always differs from the source.
                const std::size_t target = session.tab == 0 ? 1 : 0;
                other = session.tabs[target].path;
                // The key must match the tab row's own in both types and values, or no tab is
                // found.
                const auto tab = s.ui.laid_out(ui::Id::child(
                    s.reported->tabs.strip, std::tuple<std::string_view, std::uint64_t>(
                                                "tab", target)));
                const auto carried = row(*sent);
                ASSERT_TRUE(tab && carried);
                // From here `from` is the row to be sent and `to` is the tab, no longer two rows
                // of the list.
                from = *carried;
                to = *tab;
                move(s, centre(from).first, centre(from).second);
                button(s, true);
                phase = 12;
                return;
            }
            case 12:
                // The 4 points count in any direction, so a sideways move starts the drag too.
                move(s, centre(from).first + 10, centre(from).second);
                phase = 13;
                return;
            case 13:
                move(s, centre(to).first, centre(to).second);
                phase = 14;
                return;
            case 14:
                ASSERT_TRUE(s.page_drop.has_value());
                EXPECT_EQ(s.page_drop->tab, std::optional(other));
                button(s, false);
                phase = 15;
                return;
            case 15: {
                if (s.loading() || !s.commands.empty() || RUNNING.load() != 0) return;
                // The page leaving this list shows that the source section has taken the move.
                if (std::ranges::any_of(session.pages,
                                        [&](const auto& e) { return e.space == *sent; })) {
                    return;
                }
                // The readers below open the notebook on their own, so the test quits only when
                // the replica has no changes left to write out. Until then it wakes the session's
                // signal, if there is one, on each call.
                auto pending = session.replica->pending();
                ASSERT_TRUE(pending) << pending.error().to_string();
                if (!pending->empty()) {
                    if (session.signal) session.signal->wake();
                    return;
                }
                s.quit();
                phase = 16;
                return;
            }
            default:
                return;
        }
    });
    // A failed ASSERT inside the lambda leaves only that call, so the phase reached is checked
    // here before anything is read back.
    ASSERT_EQ(phase, 16);

    const auto source_read = testing::pages_elsewhere(notebook, home_ / "reader-1", section);
    ASSERT_TRUE(source_read) << source_read.error();
    const auto target_read = testing::pages_elsewhere(notebook, home_ / "reader-0", other);
    ASSERT_TRUE(target_read) << target_read.error();
    const auto& source = *source_read;
    const auto& target = *target_read;
    // `front()` needs at least one page, so an empty section stops the test here.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(source.front().space, *last) << "the dropped row is first in the file";
    EXPECT_TRUE(std::ranges::none_of(source, [&](const auto& e) { return e.space == *sent; }));
    // Counted by title, so the check does not depend on the page keeping its identity in the new
    // section. Exactly one also rules out a page that arrived twice.
    EXPECT_EQ(std::ranges::count(target, sent_title, &onestore::section::PageEntry::title), 1)
        << "the page dropped on the tab is in that section";
}

}  // namespace
}  // namespace quillmere

// A conflict page in a real window on a copy of the study notes: two writers retyped the same two
// paragraphs of a page of the shown section apart, and the merge of their versions gave the page
// a conflict page, which the section file lists. The banner of the page with conflicts shows it,
// the conflict page's banner and menu show over it (opened by a click, its rows in the
// accessibility tree, banner and menu drawn as the reference back end draws them; "Copy Page To"
// by the keys lists every section), the steps select each changed paragraph in turn, "Copy Page
// To" copies it into a section of another group no pane holds open and "Delete Conflict Page"
// deletes it; a page row dropped at the top moves there. Another copy of the program reads both
// sections back.

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "notebook/tests/support/collided.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using ConflictWindow = testing::WindowTest;
using onestore::revisions::ExGuid;

// The pointer leads into the list of boxes, so use it before that list changes; it is null when no
// box has the id.
const ui::Built* built(const State& s, ui::Id id) {
    const auto found = std::ranges::find(s.ui.boxes, id, &ui::Built::id);
    return found == s.ui.boxes.end() ? nullptr : &*found;
}

// A missing box and a box without text both give a placeholder, so a comparison fails with a
// readable message and no null is followed.
std::string text_of(const State& s, ui::Id id) {
    const ui::Built* box = built(s, id);
    return box && box->spec.text ? *box->spec.text : "(none)";
}

// Counts matches and does not stop at the first, because the test needs to see none before the
// copy and exactly one after it.
std::size_t titled(const std::vector<onestore::section::PageEntry>& pages, const std::string& t) {
    return static_cast<std::size_t>(
        std::ranges::count(pages, t, &onestore::section::PageEntry::title));
}

// The text of the paragraph the editor's selection starts in.
std::string selected_text(const Pane& pane) {
    // With no active outline or no such paragraph the result is a text in brackets, which then
    // fails the caller's comparison and says why.
    const auto* outline = pane.view.editor->active();
    if (outline == nullptr) return "(no outline)";
    const auto* words =
        outline->document.paragraph(pane.view.editor->selection().positions[0].paragraph);
    return words ? words->text : "(no paragraph)";
}

// The conflict pages a section file lists, by the page they belong to.
[[nodiscard]] std::expected<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>,
              std::string>
conflicts_in(const std::filesystem::path& file) {
    // Parses the file's own bytes, without a library or session, so the answer is what is on disk
    // and not what the running program remembers.
    const auto image = base::testing::read_file(file);
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    // Both failures, opening the section and reading its list, come back as text, so the caller
    // can print them.
    if (!section) return std::unexpected(section.error().to_string());
    auto listed = section->conflicts();
    if (!listed) return std::unexpected(listed.error().to_string());
    return std::move(*listed);
}

// A state machine: the loop calls the lambda repeatedly, and each phase checks what the last one
// caused, queues the next command or input and returns so that it can take effect. A failed ASSERT
// leaves only that call of the lambda, not the test, so the check of phase after the loop decides
// whether the files are worth reading.
TEST_F(ConflictWindow, TheBannersStepsCopyDeleteAndADroppedRow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    const std::string shown_section = "Notes/Daily Notes 2019.one";
    const auto shown_file = notebook / shown_section;
    // Two writers collided on a page of the section before the program opens it.
    const auto collided = notebook::testing::collided(base::testing::read_file(shown_file));
    ASSERT_TRUE(collided) << collided.error();
    // This has to happen before the App is created, so that the program's first read of the
    // section already finds the conflict page.
    ASSERT_TRUE(base::os::replace_file(shown_file, collided->image));
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    // Shown in one group, copied into another: no tab of the shown folder names the target.
    const std::string target = "Tools/Acronyms.one";
    // The step to do next. It only goes up, and reaches 14 once the program has been told to quit.
    int phase = 0;
    std::string section;
    // Filled in by the phases and read again after the loop, so they live outside the lambda.
    std::optional<ExGuid> primary, copy, moved;
    std::string copy_title, moved_title;
    // Pages in the target section before the copy; the end expects one more.
    std::size_t target_before = 0;
    std::size_t changes = 0;
    // An id is derived from its parent's id and a name, so these chains must match the ones the
    // window builds. If a name on the way to the banner's texts differs, phase 2 reads "(none)".
    const ui::Id column = ui::Id::child(ui::Id::child(ui::Id{0}, "frame"), "column");
    const ui::Id banner = ui::Id::child(column, "conflict");
    const ui::Id said = ui::Id::child(ui::Id::child(banner, "message"), "said");
    const ui::Id action = ui::Id::child(ui::Id::child(banner, "message"), "action");
    const ui::Id menu = ui::Id::child(banner, "conflict-menu");
    const ui::Id copies = ui::Id::child(banner, "conflict-copy");
    // Calls spent waiting for the menu's animation in phase 5.
    int waited = 0;
    // Counted through phases 6 and 7 together, which is why the second limit is higher than the
    // first.
    int keyed = 0;
    // The paragraph each step selected.
    std::vector<std::string> seen;
    // This does not ask whether there is a session; the caller tests that first and only then
    // calls it.
    const auto settled = [](const State& s) {
        return !s.loading() && s.commands.empty() && RUNNING.load() == 0 &&
               s.workspace.focused().shows_page();
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        // Asked for on each call, before any early return, because several phases wait for
        // something that is laid out or drawn in a later frame.
        s.window.request_redraw();
        if (!s.workspace.session() || !settled(s)) return;
        Pane& pane = s.workspace.focused();
        Session& session = *pane.session;
        switch (phase) {
            case 0: {
                if (session.current().path != shown_section) {
                    // While the section is still opening no second command is queued; the phase
                    // stays 0 until the path matches.
                    if (!pane.opening) s.queue(OpenSection{shown_section, session.library});
                    return;
                }
                section = session.current().path;
                // The session lists the conflict page the merge made, as the file holds it.
                primary = collided->page;
                // The expected ids and title come from the prepared collision, not from the
                // session, so the session's list is checked against an independent source.
                copy = collided->copy.space;
                copy_title = collided->copy.title;
                // The copy takes the title the conflict page's record holds.
                ASSERT_FALSE(copy_title.empty());
                // Exactly one entry, which also makes the calls to front() below valid.
                ASSERT_EQ(session.conflicts.size(), 1u);
                ASSERT_EQ(session.conflicts.front().first, *primary);
                ASSERT_EQ(session.conflicts.front().second,
                          std::vector<onestore::pages::ConflictPage>{collided->copy});
                ASSERT_EQ(collided->copy.objects.size(), collided->conflicting.size())
                    << "each retyped paragraph is a change";
                EXPECT_TRUE(std::ranges::any_of(
                    session.pages, [&](const auto& e) { return e.space == *primary; }));
                EXPECT_TRUE(std::ranges::none_of(
                    session.pages, [&](const auto& e) { return e.space == *copy; }))
                    << "a conflict page is not in the page list";
                // A separate library with its own folder reads the target, so the session under
                // test is not the one that opens it.
                const auto before = testing::read_section(
                    std::make_shared<library::Library>(
                        library::Library::notebook(notebook.string(), home_ / "before")),
                    target);
                ASSERT_TRUE(before);
                target_before = before->pages.size();
                // The end expects exactly one page with this title, which proves the copy only if
                // there was none to begin with.
                EXPECT_EQ(titled(before->pages, copy_title), 0u) << "pick another title";
                // The page may already be the one shown; phase 1 waits for the same state either
                // way.
                if (pane.shown != primary) {
                    s.queue(ShowPage{*primary});
                }
                phase = 1;
                return;
            }
            case 1:
                if (pane.shown != primary) return;
                // A frame laid out with the page shown.
                phase = 2;
                return;
            case 2:
                EXPECT_EQ(text_of(s, said), conflict::UNMERGED_SAID);
                // The action says show because no conflict pages are listed in the pane yet.
                EXPECT_EQ(text_of(s, action), conflict::SHOW_UNMERGED);
                // Only the list is asked for, yet phase 3 waits for the copy to be shown: opening
                // the list also takes the pane to the conflict page.
                s.queue(ShowConflicts{*primary, true});
                phase = 3;
                return;
            case 3:
                if (pane.shown != copy) return;
                phase = 4;
                return;
            case 4: {
                // The pane shows the copy but still remembers the page it belongs to.
                EXPECT_EQ(pane.conflicts_of, primary);
                EXPECT_EQ(text_of(s, said), conflict::CONFLICT_SAID);
                EXPECT_EQ(text_of(s, action), conflict::CONFLICT_ACTION);
                const auto found = s.changes(pane);
                // Kept for the later phases, which check the steps against this count.
                changes = found.size();
                ASSERT_EQ(changes, collided->conflicting.size())
                    << "each paragraph both writers retyped is a change";
                // A click on the banner opens its menu.
                const auto box = s.ui.laid_out(banner);
                ASSERT_TRUE(box);
                // The button events carry no position, so the pointer has to be moved to the
                // middle of the banner first. A press and a release make the click.
                s.input(ui::Event{ui::Event::PointerMoved{(box->x0 + box->x1) / 2,
                                                          (box->y0 + box->y1) / 2}});
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
                phase = 5;
                return;
            }
            case 5: {
                ASSERT_NE(s.ui.popup(menu), nullptr) << "the click opened no menu";
                // Drawn once it has opened all the way.
                if (s.ui.animating && ++waited < 500) return;
                EXPECT_TRUE(s.commands.empty()) << "the click queued a command";
                const auto dump = home_ / "conflict-menu.txt";
                ASSERT_TRUE(s.write_accessibility(dump));
                const std::string tree = testing::read_text(dump);
                // No change is selected yet, so there is none to go back to, while Next can start
                // at the first.
                const std::vector<std::string> rows = {
                    testing::named_line("MenuItem", "Delete Conflict Page", false),
                    testing::named_line("MenuItem", "Copy Page To", false),
                    testing::named_line("MenuItem", "Select Previous Conflicting Change", false) +
                        " [disabled]",
                    testing::named_line("MenuItem", "Select Next Conflicting Change", false),
                    testing::named_line("MenuItem", "Collapse Conflict Pages", false),
                };
                // Whole lists are compared, so an extra, missing or misplaced row fails as well as
                // a wrong name.
                EXPECT_EQ(testing::lines_under(tree, "Menu [focused]"), rows) << tree;
                // The banner itself appears in the accessibility tree as a button named by its
                // sentence.
                EXPECT_NE(tree.find(testing::named_line("Button", conflict::CONFLICT_SAID,
                                                        false)),
                          std::string::npos)
                    << tree;

                // The window's pixels where the banner and its menu are, as the reference back
                // end draws the same frame's layers.
                const auto painted = testing::painted_and_reference(s);
                ASSERT_TRUE(painted);
                // The first is what the window painted and the second the reference drawing of the
                // same layers; scale and size turn laid-out boxes into pixels.
                const auto& [frame, alone, scale, size] = *painted;
                for (const ui::Id id : {banner, menu}) {
                    const auto laid = s.ui.laid_out(id);
                    ASSERT_TRUE(laid);
                    const auto rect = testing::pixel_rect(*laid, scale, size);
                    // An empty rectangle would hold no differing pixels and let the comparison
                    // below pass without comparing anything.
                    ASSERT_LT(rect[0], rect[2]);
                    ASSERT_LT(rect[1], rect[3]);
                    // The reference is compared with a flat fill first: if both back ends drew
                    // only a background they would agree, and the equality below would prove
                    // nothing.
                    EXPECT_GT(testing::differing(alone, testing::flat(alone, rect), rect, 2),
                              200u)
                        << "bare colour, no words";
                    EXPECT_EQ(testing::differing(frame, alone, rect, 2), 0u)
                        << (id == banner ? "the banner" : "its menu")
                        << " differs from the reference";
                }
                phase = 6;
                return;
            }
            case 6: {
                // "Copy Page To" chosen by the keys opens the list of sections.
                const auto* open = s.ui.popup(menu);
                ASSERT_NE(open, nullptr);
                // One key for each call, then a return, so the highlight is read afresh before the
                // next. The limit allows 19 presses.
                if (open->highlighted != std::optional<std::size_t>(conflict::CopyRow)) {
                    ASSERT_LT(++keyed, 20) << "the keys never reached Copy Page To";
                    s.input(ui::Event{ui::Event::Key{ui::NamedKey::ArrowDown, false}});
                    return;
                }
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 7;
                return;
            }
            case 7: {
                ASSERT_NE(s.ui.popup(copies), nullptr) << "Copy Page To opened no list";
                // Opened as the menu chose, it is laid out from the next frame on.
                if (!s.ui.laid_out(copies)) {
                    // The count goes on from phase 6: after 2 presses there, 37 calls are left to
                    // wait for the layout.
                    ASSERT_LT(++keyed, 40) << "the list was never laid out";
                    return;
                }
                EXPECT_TRUE(s.commands.empty()) << "opening the list queued a command";
                const auto dump = home_ / "conflict-copy.txt";
                ASSERT_TRUE(s.write_accessibility(dump));
                const std::string tree = testing::read_text(dump);
                // The expected rows are built from the destinations the state offers, in their
                // order, so the list must show them all and nothing else.
                std::vector<std::string> rows;
                for (const auto& destination : s.destinations()) {
                    rows.push_back(testing::named_line("MenuItem", destination.name, false));
                }
                // Keeps the comparison below from passing on an empty or nearly empty list.
                ASSERT_GT(rows.size(), 2u);
                EXPECT_EQ(testing::lines_under(tree, "Menu [focused]"), rows) << tree;
                // Searches the whole tree, as the rows compared above are only those under the
                // focused menu.
                EXPECT_EQ(tree.find("Delete Conflict Page"), std::string::npos)
                    << "the conflict page's menu stayed open under the list";
                // The list is closed without a choice; the copy is queued as a command in phase
                // 10.
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Escape, false}});
                phase = 8;
                return;
            }
            case 8:
                EXPECT_EQ(s.ui.popup(copies), nullptr) << "Escape left the list open";
                // Both run before phase 9 looks, since settled needs an empty queue. With nothing
                // selected, back does nothing and on goes to index 0; had back selected a change,
                // on would not have ended there.
                s.queue(StepChange{false});
                s.queue(StepChange{true});
                phase = 9;
                return;
            case 9: {
                // The second member of the pair is the index of the selected change.
                ASSERT_TRUE(pane.change.has_value()) << "backward before any step does nothing";
                EXPECT_EQ(pane.change->second, 0u);
                const auto found = s.changes(pane);
                ASSERT_EQ(found.size(), changes);
                ASSERT_NE(pane.view.editor->active(), nullptr);
                // A change is a pair too: the outline it lies in and the selection that covers it.
                // Both must have reached the editor.
                EXPECT_EQ(pane.view.editor->active()->id, found[0].first);
                EXPECT_EQ(pane.view.editor->selection(), found[0].second);
                EXPECT_TRUE(selected_text(pane).starts_with(collided->conflicting[0]))
                    << selected_text(pane);
                // Each step on selects the next changed paragraph.
                seen.push_back(selected_text(pane));
                // The 1 only stands for some section being there; the row read here depends on the
                // changes and the cursor.
                EXPECT_FALSE(conflict::conflict_menu(1, changes, 0)[conflict::NextRow].disabled);
                s.queue(StepChange{true});
                phase = 10;
                return;
            }
            case 10: {
                ASSERT_TRUE(pane.change.has_value());
                // Comes back to this phase until the last change is selected. With 2 changes the
                // index is already 1 and this is skipped; with 3 it runs once, for index 1.
                if (pane.change->second + 1 < changes) {
                    const auto found = s.changes(pane);
                    EXPECT_EQ(pane.view.editor->selection(), found[pane.change->second].second);
                    // Phase 9 stored the first text, so the number stored equals the current
                    // index; a step that skipped or repeated a change breaks this.
                    EXPECT_EQ(pane.change->second, seen.size());
                    seen.push_back(selected_text(pane));
                    EXPECT_FALSE(conflict::conflict_menu(1, changes,
                                                         pane.change->second)[conflict::NextRow]
                                     .disabled);
                    s.queue(StepChange{true});
                    return;
                }
                EXPECT_EQ(pane.change->second, changes - 1);
                seen.push_back(selected_text(pane));
                for (std::size_t i = 0; i < changes; ++i) {
                    // The size is tested first, so a walk that was too short fails with a message
                    // and does not read past the end.
                    EXPECT_TRUE(i < seen.size() &&
                                seen[i].starts_with(collided->conflicting[i]))
                        << "step " << i << " selected \"" << (i < seen.size() ? seen[i] : "")
                        << "\"";
                }
                const auto found = s.changes(pane);
                EXPECT_EQ(pane.view.editor->selection(), found.back().second);
                EXPECT_TRUE(
                    conflict::conflict_menu(1, changes, changes - 1)[conflict::NextRow].disabled)
                    << "Next is disabled on the last change";
                // One more step forward stays on the last.
                s.queue(StepChange{true});
                const auto listed = s.destinations();
                EXPECT_TRUE(std::ranges::any_of(
                    listed, [&](const auto& d) { return d.path == target; }))
                    << "the sections of the groups are listed";
                // Sections in the notebook's recycle bin must not be offered as targets.
                EXPECT_TRUE(std::ranges::none_of(listed, [](const auto& d) {
                    return d.path.starts_with("OneNote_RecycleBin");
                }));
                // Queued behind the extra step, so phase 11 sees the result of both.
                s.queue(ImportPage{target, session.library, *copy});
                phase = 11;
                return;
            }
            case 11:
                // The extra step forward from the last change left the cursor where it was.
                EXPECT_EQ(pane.change->second, changes - 1);
                // A failed command shows up as a question to the user. The message is read only
                // when the check fails, so front() is not called on an empty list.
                EXPECT_TRUE(s.questions.empty()) << "the copy failed: " << s.questions.front().message;
                // Deleted only now that the import has settled, because the import needs the page
                // that this removes.
                s.queue(DeleteConflict{*primary, *copy});
                phase = 12;
                return;
            case 12:
                // No command asks for the primary page; the pane has to return to it when its
                // conflict page goes.
                if (pane.shown != primary) return;
                EXPECT_TRUE(session.conflicts.empty()) << "the session still lists it";
                EXPECT_FALSE(pane.conflicts_of.has_value()) << "no conflict pages are left";
                {
                    // The last page dropped at the top: level 1 before the first.
                    const auto& last = session.pages.back();
                    // Copied out, because last refers into the session's page list, which the move
                    // reorders, and the id is needed again after the loop.
                    moved = last.space;
                    moved_title = last.title;
                    // Row 0 is the top of the list, so the place found must be anchored at the
                    // page that is first now.
                    const auto place = drop_place(session.pages, last.space, 0);
                    ASSERT_TRUE(place.has_value());
                    EXPECT_EQ(place->anchor, session.pages.front().space);
                    auto edit = onestore::pages::PageEdit::move_to(
                        last.space,
                        onestore::pages::PagePosition{
                            onestore::pages::PagePosition::Before{place->anchor}},
                        place->level);
                    ASSERT_TRUE(edit.has_value());
                    s.queue(MovePages{{std::move(*edit)}});
                }
                phase = 13;
                return;
            case 13: {
                // Waits until the session's own list shows the page at the top.
                if (session.pages.front().space != moved) return;
                auto pending = session.replica->pending();
                ASSERT_TRUE(pending) << pending.error().to_string();
                // The checks after the loop read the files, so the program may quit only when the
                // replica has nothing pending. Until then the signal, if there is one, is woken
                // and the phase runs again.
                if (!pending->empty()) {
                    if (session.signal) session.signal->wake();
                    return;
                }
                s.quit();
                phase = 14;
                return;
            }
            // Calls that still arrive after quitting do nothing.
            default:
                return;
        }
    });
    // Stops here if a phase did not finish: the optionals followed below are filled only on the
    // way to 14.
    ASSERT_EQ(phase, 14);

    // Another copy of the program reads both sections.
    const auto shown_read = testing::pages_elsewhere(notebook, home_ / "reader-1", section);
    ASSERT_TRUE(shown_read) << shown_read.error();
    // The two readers get separate folders, so neither starts from what the other left behind.
    const auto target_read = testing::pages_elsewhere(notebook, home_ / "reader-0", target);
    ASSERT_TRUE(target_read) << target_read.error();
    const auto& shown_pages = *shown_read;
    const auto& target_pages = *target_read;
    // Read from the file itself, since the page lists above do not include conflict pages.
    const auto left = conflicts_in(shown_file);
    ASSERT_TRUE(left) << left.error();
    EXPECT_TRUE(left->empty()) << "the conflict page is deleted from the file";
    EXPECT_TRUE(
        std::ranges::any_of(shown_pages, [&](const auto& e) { return e.space == *primary; }))
        << "its page stays";
    // Needed before front() is called.
    ASSERT_FALSE(shown_pages.empty());
    EXPECT_EQ(shown_pages.front().space, *moved) << "the dropped row is first";
    // Dropped at the top, the page is at level 1, whatever level it had at the end of the list.
    EXPECT_EQ(shown_pages.front().level, 1u);
    // With the title count below, this shows that the section gained one page and that it is the
    // copy.
    EXPECT_EQ(target_pages.size(), target_before + 1);
    EXPECT_EQ(titled(target_pages, copy_title), 1u) << "the copy is in the group's section";
}

}  // namespace
}  // namespace quillmere

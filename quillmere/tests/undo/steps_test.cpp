// Undo and redo in the window, on a copy of the study notes with its own cache: a new page made,
// undone and redone; a page deleted from its menu and a page made a subpage, both undone; then
// the section read back from its file as the window last listed it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/section_thread/cache.hpp"
#include "quillmere/app.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using menus::Action;
using menus::Target;
using onestore::revisions::ExGuid;
using onestore::section::PageEntry;
using platform::EventLoop;
using Kind = menus::Action::Kind;

using UndoSteps = testing::WindowTest;

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && s.steps_in_flight == 0 &&
           s.timeline.waiting.empty() && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

void press(State& s, std::string_view key, std::uint32_t bits) {
    s.input(ui::Event{ui::Event::Modifiers{bits}});
    s.input(ui::Event{ui::Event::Key{draw::edit::Key::character(std::string(key)), false, 0}});
    s.input(ui::Event{ui::Event::Modifiers{0}});
}

std::vector<ExGuid> ids(const std::vector<PageEntry>& pages) {
    std::vector<ExGuid> made;
    for (const auto& page : pages) made.push_back(page.space);
    return made;
}

std::vector<std::pair<ExGuid, std::uint32_t>> levels(const std::vector<PageEntry>& pages) {
    std::vector<std::pair<ExGuid, std::uint32_t>> made;
    for (const auto& page : pages) made.emplace_back(page.space, page.level);
    return made;
}

// Titles and levels: a page put back is a new page of the section, with the old one's content.
std::vector<std::pair<std::string, std::uint32_t>> shapes(const std::vector<PageEntry>& pages) {
    std::vector<std::pair<std::string, std::uint32_t>> made;
    for (const auto& page : pages) made.emplace_back(page.title, page.level);
    return made;
}

// The identity a page keeps wherever it goes.
std::optional<onestore::revisions::Guid> identity_of(const Pane& pane, const ExGuid& page) {
    auto model = pane.session->replica->page(page);
    EXPECT_TRUE(model.has_value());
    return model ? model->identity : std::nullopt;
}

bool lists(const std::vector<PageEntry>& pages, const ExGuid& page) {
    return std::ranges::find(pages, page, &PageEntry::space) != pages.end();
}

// Sections tried in turn for one of at least four pages whose second page is at level 1.
const char* const CANDIDATES[] = {"Quick Notes.one", "Notes/Technical.one",
                                  "Notes/Daily Notes 2019.one", "Notes/Meeting Notes.one",
                                  "Notes/Study List.one", "Notes/Javascript.one"};

constexpr std::string_view BIN = "OneNote_RecycleBin/OneNote_DeletedPages.one";

// Whether the shown section fits; otherwise the next candidate is opened.
bool fitting(State& s, std::size_t& candidate) {
    const auto& pages = s.workspace.session()->pages;
    if (pages.size() >= 4 && pages[1].level == 1) return true;
    EXPECT_LT(candidate, std::size(CANDIDATES)) << "no section fits";
    if (candidate < std::size(CANDIDATES)) {
        s.queue(OpenSection{CANDIDATES[candidate++], s.workspace.session()->library});
    }
    return false;
}

TEST_F(UndoSteps, NewPageDeleteAndSubpageAreUndoneAndRedoneInTheWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    std::size_t candidate = 0;
    std::vector<PageEntry> original;
    std::vector<PageEntry> last;
    std::string section;
    ExGuid before_new;
    ExGuid made;
    std::optional<onestore::revisions::Guid> made_identity;
    std::optional<onestore::revisions::Guid> deleted_identity;
    ExGuid deleted;
    ExGuid subpage;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        const Pane& pane = s.workspace.focused();
        const auto& pages = pane.session->pages;
        const auto target = [&](const ExGuid& page) {
            return Target{Target::Page{pane.session->current().path, pane.session->library, page}};
        };
        switch (phase) {
            case 0:
                if (!fitting(s, candidate)) return;
                original = pages;
                section = pane.session->current().path;
                before_new = *pane.shown;
                press(s, "n", ui::CONTROL);
                break;
            case 1:
                // An untitled page, shown, at the end of the list.
                ASSERT_EQ(pages.size(), original.size() + 1);
                made = pages.back().space;
                EXPECT_FALSE(lists(original, made));
                EXPECT_EQ(pane.shown, made);
                EXPECT_EQ(pane.title, "");
                made_identity = identity_of(pane, made);
                ASSERT_TRUE(made_identity.has_value());
                EXPECT_TRUE(s.status(Choice::of(commands::Kind::Undo), {}).enabled);
                press(s, "z", ui::CONTROL);
                break;
            case 2:
                EXPECT_EQ(ids(pages), ids(original));
                EXPECT_EQ(pane.shown, before_new);
                EXPECT_TRUE(s.status(Choice::of(commands::Kind::Redo), {}).enabled);
                press(s, "y", ui::CONTROL);
                break;
            case 3:
                // The same page back, with its identity, shown.
                ASSERT_EQ(pages.size(), original.size() + 1);
                made = pages.back().space;
                EXPECT_EQ(identity_of(pane, made), made_identity);
                EXPECT_EQ(pane.shown, made);
                deleted = original[0].space;
                deleted_identity = identity_of(pane, deleted);
                s.act_on(target(deleted), Action(Kind::Open));
                break;
            case 4: {
                ASSERT_EQ(pane.shown, deleted);
                // Delete outside the bin asks nothing: the page goes through the bin.
                const auto rows = s.actions(target(deleted));
                ASSERT_EQ(rows.size(), 11u);
                EXPECT_EQ(rows[1].action, Action(Kind::Delete));
                EXPECT_FALSE(rows[1].item.disabled);
                s.act_on(target(deleted), rows[1].action);
                EXPECT_TRUE(s.questions.empty());
                break;
            }
            case 5: {
                EXPECT_FALSE(lists(pages, deleted));
                EXPECT_EQ(pane.shown, original[1].space) << "the next page shows";
                // The copy lacks the bin's section: the deletion made it, and the notebook's new
                // listing was taken in.
                EXPECT_TRUE(pane.session->library->contains(BIN));
                // Make Subpage on the level-1 page after the first.
                subpage = pages[1].space;
                ASSERT_EQ(pages[1].level, 1u);
                const auto rows = s.actions(target(subpage));
                ASSERT_EQ(rows[7].action, Action(Kind::MakeSubpage));
                EXPECT_FALSE(rows[7].item.disabled);
                s.act_on(target(subpage), rows[7].action);
                break;
            }
            case 6: {
                const auto at = std::ranges::find(pages, subpage, &PageEntry::space);
                ASSERT_NE(at, pages.end());
                if (at->level != 2) return;  // the list is read again on a job
                press(s, "z", ui::CONTROL);
                break;
            }
            case 7: {
                const auto at = std::ranges::find(pages, subpage, &PageEntry::space);
                ASSERT_NE(at, pages.end());
                if (at->level != 1) return;
                press(s, "z", ui::CONTROL);
                break;
            }
            case 8: {
                // The deleted page is back in its place, the new page still at the end.
                auto expected = shapes(original);
                expected.emplace_back("", 1);
                if (shapes(pages) != expected) return;
                EXPECT_EQ(pages.back().space, made);
                EXPECT_EQ(pane.shown, pages.front().space);
                EXPECT_EQ(identity_of(pane, pages.front().space), deleted_identity);
                last = pages;
                break;
            }
            case 9: {
                // Once the section's sync has written every edit to its file.
                auto pending = pane.session->replica->pending();
                ASSERT_TRUE(pending.has_value());
                if (!pending->empty()) return;
                l.exit();
                break;
            }
            default:
                break;
        }
        ++phase;
    });
    ASSERT_EQ(phase, 10);

    // The section as its file holds it now, read through a cache of its own.
    auto reread = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_.path() / "second cache"));
    const auto read = testing::read_section(reread, section);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(levels(read->pages), levels(last));

    // The recycle bin took the deleted page and gave it back: it holds no copy of it.
    auto cached = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_.path() / "cache"));
    auto bin = library::Library::open_by(cached, BIN,
                                         std::make_shared<library::Wake>(),
                                         library::Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(bin.has_value()) << bin.error().to_string();
    auto replica = bin->replica();
    ASSERT_TRUE(replica.has_value());
    auto binned = (*replica)->pages();
    ASSERT_TRUE(binned.has_value());
    for (const auto& page : *binned) EXPECT_NE(page.title, original[0].title);
    EXPECT_TRUE(notebook::session::Section::close(std::move(*bin)));
}

// A change step of the shown section.
undo::Step step_of(const Pane& pane, undo::Change change) {
    return undo::Step{undo::Step::Change{
        pane.session->library->address(), std::move(change),
        pane.session->library->section_identity(pane.session->current().path)}};
}

// Section steps that cannot start keep their place (the notebook's structure lock held, no
// thread for the job); requests pressed quickly wait for the step under way, and one that finds
// nothing to do goes on to the next older step; the page menu's rows; new subpages under the
// last page and under a level-3 page.
TEST_F(UndoSteps, StepsThatCannotStartWaitingRequestsAndThePageMenu) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    std::size_t candidate = 0;
    std::vector<PageEntry> original;
    std::string title;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        const Pane& pane = s.workspace.focused();
        const auto& pages = pane.session->pages;
        const auto target = [&](const ExGuid& page) {
            return Target{Target::Page{pane.session->current().path, pane.session->library, page}};
        };
        switch (phase) {
            case 0: {
                if (!fitting(s, candidate)) return;
                original = pages;
                title = pages[1].title;
                const undo::Step renamed = step_of(pane, undo::Retitle{"Second", title, pages[1].space});
                const undo::Step deletion = step_of(pane, undo::Remove{{pages[2].space}, {}, false});
                s.timeline.record(renamed);
                s.timeline.record(deletion);

                // Another change of the notebook holds its structure lock: refused in our words,
                // the step left where it was.
                {
                    auto held = library::StructureLock::try_hold(pane.session->library->structure());
                    ASSERT_TRUE(held.has_value());
                    auto taken = s.take(undo::UNDO);
                    ASSERT_FALSE(taken.has_value());
                    EXPECT_EQ(plain(taken.error(), "page"), library::STRUCTURE_BUSY);
                    EXPECT_TRUE(library::structure_busy(taken.error()));
                }
                EXPECT_EQ(s.timeline.undo, (std::vector<undo::Step>{renamed, deletion}));
                // No thread for the job: the same, and the pane is not left waiting.
                s.start_job = [](std::move_only_function<void()>) { return false; };
                auto refused = s.take(undo::UNDO);
                s.start_job = spawned;
                ASSERT_FALSE(refused.has_value());
                EXPECT_EQ(refused.error().to_string(), THREAD_REFUSED);
                EXPECT_EQ(s.timeline.undo, (std::vector<undo::Step>{renamed, deletion}));
                EXPECT_FALSE(s.loading());
                EXPECT_EQ(s.steps_in_flight, 0u);

                // A step whose page is gone does nothing; the same request goes on to the next
                // older one (two requests reach both retitles). Requests pressed at once wait for
                // each step in turn.
                s.timeline.undo.clear();
                s.timeline.record(step_of(pane, undo::Retitle{"Second", title, pages[1].space}));
                s.timeline.record(step_of(pane, undo::Retitle{title, "Second", pages[1].space}));
                s.timeline.record(step_of(pane, undo::Remove{{ExGuid{{7}, 1}}, {}, false}));
                s.timeline.waiting = {undo::UNDO, undo::UNDO};
                ASSERT_TRUE(s.take_waiting().has_value());
                EXPECT_EQ(s.steps_in_flight, 1u);
                EXPECT_EQ(s.timeline.waiting.size(), 1u) << "the other waits";
                EXPECT_TRUE(s.can_step(undo::UNDO)) << "judged again when its turn comes";
                break;
            }
            case 1:
                // Retitled to "Second" and back: both inverses wait to be redone.
                EXPECT_TRUE(s.timeline.undo.empty());
                EXPECT_EQ(s.timeline.redo.size(), 2u);
                EXPECT_EQ(pages[1].title, title);
                EXPECT_FALSE(s.can_step(undo::UNDO));
                EXPECT_TRUE(s.can_step(undo::REDO));
                EXPECT_EQ(ids(pages), ids(original));
                {
                    // The page menu: eleven rows for the shown section, eight for another's.
                    struct Row {
                        const char* name;
                        std::size_t page;
                        std::vector<std::uint32_t> levels;
                        bool make;
                        bool promote;
                    };
                    const std::vector<Row> rows = {
                        {"first page", 0, {}, false, false},
                        {"level 1 after level 1", 1, {1, 1}, true, false},
                        {"level 2 after level 1", 1, {1, 2}, false, true},
                        {"level 2 after level 2", 2, {1, 2, 2}, true, true},
                        {"level 3", 2, {1, 2, 3}, false, true},
                    };
                    auto& listed = s.workspace.focused().session->pages;
                    const auto kept = listed;
                    for (const auto& row : rows) {
                        SCOPED_TRACE(row.name);
                        for (std::size_t i = 0; i < row.levels.size(); ++i) {
                            listed[i].level = row.levels[i];
                        }
                        const auto menu = s.actions(target(listed[row.page].space));
                        ASSERT_EQ(menu.size(), 11u);
                        const std::vector<Kind> kinds = {
                            Kind::Rename,  Kind::Delete,     Kind::MoveOrCopy,  Kind::CopyLink,
                            Kind::MarkRead, Kind::NewPage,   Kind::NewSubpage,  Kind::MakeSubpage,
                            Kind::PromoteSubpage, Kind::PageVersions, Kind::Themes};
                        for (std::size_t i = 0; i < kinds.size(); ++i) {
                            EXPECT_EQ(menu[i].action.kind, kinds[i]) << i;
                        }
                        EXPECT_EQ(menu[7].item.disabled, !row.make);
                        EXPECT_EQ(menu[8].item.disabled, !row.promote);
                        EXPECT_EQ(menu[9].item.label, "Show Page Versions");
                        EXPECT_FALSE(menu[1].item.disabled);
                        EXPECT_TRUE(menu[0].item.disabled) << "renaming is not built";
                        listed = kept;
                    }
                    auto elsewhere = target(pages[0].space);
                    std::get<Target::Page>(elsewhere.value).section = "Elsewhere.one";
                    const auto menu = s.actions(elsewhere);
                    ASSERT_EQ(menu.size(), 8u);
                    EXPECT_EQ(menu.back().action.kind, Kind::Themes);
                    EXPECT_TRUE(menu.back().item.rule_before);
                }
                // A real level-3 page for the subpage below it: levels 1, 2, 3.
                {
                    auto second = onestore::pages::PageEdit::set_level(pages[1].space, 2);
                    auto third = onestore::pages::PageEdit::set_level(pages[2].space, 3);
                    ASSERT_TRUE(second && third);
                    s.queue(MovePages{{*second, *third}});
                }
                break;
            case 2:
                if (pages[2].level != 3) return;
                s.queue(NewPage{std::string(), true, pages[2].space});
                break;
            case 3:
                // Level 3, right after its level-3 parent, whatever follows.
                ASSERT_EQ(pages.size(), original.size() + 1);
                EXPECT_EQ(pages[3].level, 3u);
                EXPECT_EQ(pane.shown, pages[3].space);
                EXPECT_EQ(pages[4].space, original[3].space);
                s.queue(NewPage{std::string(), true, pages.back().space});
                break;
            case 4:
                // Under the last page: one level deeper, at the end.
                ASSERT_EQ(pages.size(), original.size() + 2);
                EXPECT_EQ(pane.shown, pages.back().space);
                EXPECT_EQ(pages.back().level,
                          std::min<std::uint32_t>(pages[pages.size() - 2].level + 1, 3));
                {
                    // Fake editor histories: a step of page A while another page is shown does
                    // nothing and stays; a new page X still holding edit steps is shown first,
                    // its removal left in place.
                    const ExGuid a_page = pages[0].space;
                    const ExGuid x_page = pages[1].space;
                    s.timeline = {};
                    s.timeline.record(undo::Step{undo::Step::Page{a_page}});
                    ASSERT_TRUE(s.take(undo::UNDO).has_value());
                    EXPECT_EQ(s.timeline.undo.size(), 1u);
                    EXPECT_TRUE(s.commands.empty());
                    EXPECT_FALSE(s.can_step(undo::UNDO)) << "A's step is not the shown page's";
                    s.timeline.record(undo::Step{undo::Step::Page{x_page}});
                    s.timeline.record(step_of(pane, undo::Remove{{x_page}, {}, true}));
                    const auto kept = s.timeline.undo;
                    ASSERT_TRUE(s.take(undo::UNDO).has_value());
                    EXPECT_EQ(s.timeline.undo, kept);
                    ASSERT_EQ(s.commands.size(), 1u);
                    const auto* shows = std::get_if<ShowPage>(&s.commands.front().second);
                    ASSERT_NE(shows, nullptr);
                    EXPECT_EQ(shows->page, x_page);
                }
                l.exit();
                break;
            default:
                break;
        }
        ++phase;
    });
    EXPECT_EQ(phase, 5);
}

// The reply's rarer roads. A step that takes the last page out of a section of the recycle bin
// leaves no page to show there (none is made in the bin): the notebook's first section shows.
// A deletion whose new notebook instance cannot be taken in (the shown section's file renamed
// meanwhile) still records its inverse: once the file is back, Undo puts the page back.
TEST_F(UndoSteps, AGoneShowAndAFailedAdoptionKeepWhatTheStepDid) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    std::optional<std::string> first;
    std::string renamed;
    std::vector<PageEntry> original;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        const Pane& pane = s.workspace.focused();
        const auto& pages = pane.session->pages;
        const std::string path = pane.session->current().path;
        switch (phase) {
            case 0:
                first = pane.session->library->first_section();
                ASSERT_TRUE(first.has_value());
                ASSERT_EQ(path, *first);
                original = pages;
                press(s, "n", ui::CONTROL);
                break;
            case 1:
                // The blank new page goes to the bin, the bin's only page.
                ASSERT_EQ(pages.size(), original.size() + 1);
                s.act_on(Target{Target::Page{path, pane.session->library, pages.back().space}},
                         Action(Kind::Delete));
                break;
            case 2:
                ASSERT_EQ(pages.size(), original.size());
                s.queue(OpenSection{std::string(BIN), pane.session->library});
                break;
            case 3:
                ASSERT_EQ(path, BIN);
                ASSERT_EQ(pages.size(), 1u);
                s.timeline = {};
                ASSERT_TRUE(s.change_pages(undo::Remove{{pages[0].space}, std::nullopt, true}));
                break;
            case 4:
                if (path == BIN) return;  // the first section opens after the reply
                EXPECT_EQ(path, *first);
                EXPECT_EQ(s.timeline.undo.size(), 1u) << "the page can be put back";
                break;
            case 5: {
                ASSERT_GE(pages.size(), 2u);
                original = pages;
                // Another program renames the shown section's file: the notebook's listing read
                // after the deletion no longer holds the section.
                renamed = path;
                fs::rename(notebook / path, notebook / (path + ".away"));
                s.timeline = {};
                ASSERT_TRUE(s.change_pages(undo::Remove{{pages[1].space}, std::nullopt, false}));
                break;
            }
            case 6: {
                // The page went and its inverse is kept, although the new listing was refused.
                ASSERT_EQ(s.timeline.undo.size(), 1u);
                const auto* restore =
                    std::get_if<undo::Restore>(&s.timeline.undo.back().change()->change);
                ASSERT_NE(restore, nullptr);
                ASSERT_EQ(restore->kept.size(), 1u);
                EXPECT_EQ(restore->kept[0].page.title, original[1].title);
                fs::rename(notebook / (renamed + ".away"), notebook / renamed);
                press(s, "z", ui::CONTROL);
                break;
            }
            case 7:
                if (pages.size() != original.size()) return;
                EXPECT_EQ(shapes(pages), shapes(original));
                EXPECT_TRUE(s.timeline.undo.empty());
                l.exit();
                break;
            default:
                break;
        }
        ++phase;
    });
    EXPECT_EQ(phase, 8);
}

// While the section's cache is held by another (its thread cannot take an edit), a new page, the
// Undo of a deletion and two Undos pressed at once wait on their jobs: the window goes on drawing
// frames, and the pages show once the cache is let go of.
TEST_F(UndoSteps, ABusySectionNeverHoldsTheWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    // Frames drawn while the job waits for the cache; enough to show the window never stood.
    constexpr std::uint64_t FRAMES = 40;
    std::size_t candidate = 0;
    std::vector<PageEntry> original;
    std::optional<notebook::Lent> held;
    std::uint64_t frames_before = 0;
    std::vector<std::uint64_t> drawn;
    std::size_t waited = 0;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (held) {
            // Still waiting for the section: the page has not changed yet.
            ASSERT_TRUE(s.loading() || s.steps_in_flight > 0 || !s.commands.empty());
            if (phase == 6 && s.steps_in_flight > 0) {
                waited = std::max(waited, s.timeline.waiting.size());
            }
            if (s.frames_run - frames_before < FRAMES) return;
            drawn.push_back(s.frames_run - frames_before);
            held.reset();
            return;
        }
        if (!settled(s)) return;
        const Pane& pane = s.workspace.focused();
        const auto& pages = pane.session->pages;
        const auto hold = [&] {
            auto lent = pane.session->replica->lock();
            ASSERT_TRUE(lent.has_value());
            held.emplace(std::move(*lent));
            frames_before = s.frames_run;
        };
        const auto delete_page = [&](const ExGuid& page) {
            s.act_on(Target{Target::Page{pane.session->current().path, pane.session->library,
                                         page}},
                     Action(Kind::Delete));
        };
        switch (phase) {
            case 0:
                if (!fitting(s, candidate)) return;
                original = pages;
                hold();
                press(s, "n", ui::CONTROL);
                break;
            case 1:
                ASSERT_EQ(pages.size(), original.size() + 1);
                EXPECT_EQ(pane.shown, pages.back().space);
                delete_page(original[1].space);
                break;
            case 2:
                ASSERT_EQ(pages.size(), original.size());
                hold();
                press(s, "z", ui::CONTROL);
                break;
            case 3:
                ASSERT_EQ(pages.size(), original.size() + 1);
                EXPECT_EQ(pages[1].title, original[1].title);
                delete_page(pages[1].space);
                break;
            case 4:
                // The page after it: put back first, it is a new page the other goes before.
                delete_page(pages[1].space);
                break;
            case 5:
                // Undo pressed twice quickly while the first step waits for the section: the
                // second request waits for it, then puts back the other page.
                ASSERT_EQ(pages.size(), original.size() - 1);
                hold();
                press(s, "z", ui::CONTROL);
                press(s, "z", ui::CONTROL);
                break;
            case 6: {
                auto expected = shapes(original);
                expected.emplace_back("", 1);
                EXPECT_EQ(shapes(pages), expected);
                l.exit();
                break;
            }
            default:
                break;
        }
        ++phase;
    });
    EXPECT_EQ(phase, 7);
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(waited, 1u) << "the second request waited while the first step ran";
}

}  // namespace
}  // namespace quillmere

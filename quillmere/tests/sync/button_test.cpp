// The sync button: the sections folded into one status, its words and clouds, the first 400 ms of
// a sync on a fake clock, the update dot and note, and the popup it toggles.

#include "quillmere/sync/button.hpp"

#include "quillmere/library/library.hpp"
#include "quillmere/sync/panel.hpp"

#include <gtest/gtest.h>

#include "draw/render/icon/icon.hpp"
#include "quillmere/tests/ribbon/harness.hpp"
#include "quillmere/update/version.hpp"

namespace quillmere::sync {
namespace {

using notebook::IoError;
using notebook::IoKind;
using notebook::session::SyncStatus;
using testing::Frames;

// A request of one flag.
Requests asking(bool Requests::*flag) {
    // The other flags keep their defaults, so comparing a whole `Requests` with this one also
    // checks that nothing else was asked for.
    Requests requests;
    requests.*flag = true;
    return requests;
}


// Without pending changes such a section counts as up to date, state 0; with some it counts as
// syncing, state 1.
SyncStatus synced(std::uint64_t at, std::uint64_t pending = 0) {
    SyncStatus s;
    s.synced_at = at;
    s.pending = pending;
    return s;
}

// It has a sync time and nothing pending, so the failure alone sets it apart from an up-to-date
// section.
SyncStatus failed(IoKind kind, std::string message) {
    SyncStatus s = synced(5);
    s.failure = IoError{kind, 0, std::move(message)};
    return s;
}

// The fold takes the earliest sync time, the sum of the pending changes and the failure that ranks
// worst.
TEST(SyncOverall, FoldsTheSections) {
    const SyncStatus busy = failed(IoKind::WouldBlock, "busy");
    const SyncStatus denied = failed(IoKind::PermissionDenied, "denied");
    const SyncStatus denied_later = failed(IoKind::PermissionDenied, "later");
    SyncStatus never;
    never.pending = 2;

    // The times 30, 10 and 20 give 10, since the whole is only as fresh as its stalest section.
    // The changes add up as 1 + 2 + 0 = 3, and waiting changes make the state 1.
    const SyncStatus all = overall(std::vector{synced(30, 1), synced(10, 2), synced(20)});
    EXPECT_EQ(all.synced_at, 10u);
    EXPECT_EQ(all.pending, 3u);
    EXPECT_EQ(all.state(), 1);
    // One section never synced: no sync time at all.
    EXPECT_FALSE(overall(std::vector{synced(30), never}).synced_at);
    // The missing time does not drop the section's changes: 0 + 2 = 2.
    EXPECT_EQ(overall(std::vector{synced(30), never}).pending, 2u);
    // The worst code's failure, a later section winning a tie.
    EXPECT_EQ(overall(std::vector{busy, denied, synced(3)}).failure, denied.failure);
    // `busy` comes after `denied` but ranks lower, so it does not replace it. The two denied
    // failures differ only in their message, which is what shows that the later one was kept.
    EXPECT_EQ(overall(std::vector{denied, busy, denied_later}).failure, denied_later.failure);
    EXPECT_EQ(overall(std::vector{synced(4), synced(5)}).state(), 0);
    // No sections: nothing synced yet.
    EXPECT_EQ(overall({}).state(), 1);
}

// The rows pin the precedence. Offline beats every code and the note. Inside the early span code 1
// still reads as up to date, but only when every section has synced before; with one that never
// has, the words change at once.
TEST(SyncLook, TextAndCloud) {
    const struct {
        bool offline;
        std::uint8_t code;
        bool early;
        bool all_synced;
        bool note;
        Look look;
    } cases[] = {
        {true, 0, false, true, false, {"Offline", Cloud::Crossed}},
        {true, 4, false, true, true, {"Offline", Cloud::Crossed}},
        {false, 0, false, true, false, {"Up to date", Cloud::Check}},
        {false, 1, true, true, false, {"Up to date", Cloud::Check}},
        {false, 1, true, false, false, {"Syncing\u2026", Cloud::Arrow}},
        {false, 1, false, true, false, {"Syncing\u2026", Cloud::Arrow}},
        {false, 2, false, true, false, {"Waiting for another device", Cloud::Arrow}},
        {false, 3, false, true, false, {"Waiting for connection", Cloud::Crossed}},
        {false, 4, false, true, false, {"Can\u2019t save changes", Cloud::Exclamation}},
        {false, 5, false, true, false, {"Password-protected section", Cloud::Exclamation}},
        {false, 6, false, true, false, {"Can\u2019t read a section", Cloud::Exclamation}},
        {false, 7, false, true, false, {"Unable to sync", Cloud::Exclamation}},
        // A sign-in note turns only the green check yellow.
        {false, 0, false, true, true, {"Up to date", Cloud::Warning}},
        {false, 1, false, true, true, {"Syncing\u2026", Cloud::Arrow}},
    };
    for (const auto& c : cases) {
        // The code is an 8-bit integer, which a stream would print as a character without the
        // cast.
        EXPECT_EQ(look(c.offline, c.code, c.early, c.all_synced, c.note), c.look)
            << int(c.code) << " " << c.look.text;
    }
}

TEST(SyncLook, EveryCloudDraws) {
    // The kinds are listed by hand, so a new one has to be added here to be covered.
    for (const Cloud kind :
         {Cloud::Check, Cloud::Arrow, Cloud::Exclamation, Cloud::Warning, Cloud::Crossed}) {
        const Icon& icon = cloud(kind);
        // The views point into the icon's own strings, which stay alive through `icon` while the
        // rasterizer reads them.
        std::vector<std::string_view> layers(icon.begin(), icon.end());
        const auto bitmap = draw::render::icon::rasterize(layers, 32, {0, 0, 0});
        // Only the size is checked, which shows that the layers were accepted, not what they look
        // like.
        EXPECT_EQ(bitmap.width, 32u);
    }
    // The blue arrow's disc takes the theme's accent.
    EXPECT_NE(cloud(Cloud::Arrow).back().find(R"(class="accent")"), std::string::npos);
}

// A test changes `facts` and calls `frame`, which builds the button alone in a row and moves the
// fake clock on. Results are then read from the boxes of the last frame.
struct Button : ::testing::Test {
    Frames f;
    ButtonFacts facts;
    void frame() {
        f.frame([&] {
            ui::BoxSpec row;
            row.width = ui::Size::share(1);
            row.height = ui::Size::fixed(28);
            (void)f.ui.open("row", std::move(row));
            sync_button(f.ui, facts);
            f.ui.pop();
        });
    }
    // The button must have been built by an earlier frame, since its box is dereferenced
    // unchecked. A node without a value reads as empty.
    std::string value() const { return f.box(button())->node->value.value_or(""); }
};

TEST_F(Button, UpToDateForTheFirst400MillisecondsOfASync) {
    // A settled frame comes first, so that the pending change below is seen as the start of a
    // sync.
    facts.overall = synced(10);
    frame();
    EXPECT_EQ(value(), "Up to date");
    facts.overall = synced(10, 1);
    frame();
    // The 400 ms count from the frame that first saw the pending change, and this is that frame's
    // time.
    const ui::Instant began = f.time;
    EXPECT_EQ(value(), "Up to date");
    EXPECT_EQ(f.box(button())->spec.icon, cloud(Cloud::Check));
    // The switch comes without input: the toolkit is asked to wake when 400 ms are up.
    ASSERT_TRUE(f.ui.wake);
    EXPECT_EQ(*f.ui.wake, began + std::chrono::milliseconds(400));
    // Runs a frame only while the next one would still fall short of the limit. With frames 16 ms
    // apart that makes 24 of them, the last at 384 ms; the one that would land on 400 ms is left
    // to the lines below.
    while (f.time + std::chrono::milliseconds(16) < began + std::chrono::milliseconds(400)) {
        frame();
        EXPECT_EQ(value(), "Up to date");
    }
    frame();
    frame();
    EXPECT_EQ(value(), "Syncing\u2026");
    EXPECT_EQ(f.box(button())->spec.icon, cloud(Cloud::Arrow));
    // A break restarts the timer.
    facts.overall = synced(10);
    // A single settled frame is enough to forget the old start, so the next pending change gets a
    // full 400 ms again.
    frame();
    facts.overall = synced(10, 1);
    frame();
    EXPECT_EQ(value(), "Up to date");
}

TEST_F(Button, NeverSyncedSyncsAtOnceAndOfflineWins) {
    // Without a sync time there was no earlier "Up to date" to hold on to, so the early span does
    // not apply and the first frame already says syncing.
    facts.overall.pending = 1;
    frame();
    EXPECT_EQ(value(), "Syncing\u2026");
    facts.offline = true;
    frame();
    EXPECT_EQ(value(), "Offline");
    EXPECT_EQ(f.box(button())->spec.icon, cloud(Cloud::Crossed));
}

TEST_F(Button, UpdateDotNoteAndAccessibility) {
    const update::Version version{"2026-11-02", 7};
    // The id is derived from the button's, so the key must match the one the button builds its dot
    // with.
    const ui::Id dot = ui::Id::child(button(), "update");
    facts.overall = synced(10);
    // A download still under way shows neither dot nor description; both wait until there is
    // something to act on.
    facts.update = update::Downloading{version};
    frame();
    EXPECT_EQ(f.box(dot), nullptr);
    EXPECT_FALSE(f.box(button())->node->description);
    facts.update = update::Ready{version, {}, {}};
    frame();
    ASSERT_NE(f.box(dot), nullptr);
    EXPECT_EQ(f.box(dot)->spec.fill, f.ui.theme.accent);
    EXPECT_EQ(f.box(button())->node->description,
              "Quillmere build 2026-11-02 revision 7 is ready");
    facts.update = update::Available{version, {}};
    frame();
    EXPECT_EQ(f.box(button())->node->description,
              "Quillmere build 2026-11-02 revision 7 is available");
    // The label stays the same whatever happens: the sync status goes into the value and the
    // update into the description.
    EXPECT_EQ(f.box(button())->node->label, "Notebook Sync Status");
    EXPECT_EQ(value(), "Up to date");

    // Two clicks open and close the panel's popup.
    EXPECT_EQ(f.box(button())->node->expanded, false);
    f.click(button());
    frame();
    ASSERT_NE(f.ui.popup(popup()), nullptr);
    // The popup exists after the frame that took the click; the button's node is checked one frame
    // later, when it has been built with the popup open.
    frame();
    EXPECT_EQ(f.box(button())->node->expanded, true);
    f.click(button());
    frame();
    EXPECT_EQ(f.ui.popup(popup()), nullptr);
}

TEST(SyncPanel, WaitingText) {
    // Zero gives no words at all, and one takes the singular.
    EXPECT_EQ(waiting(0), "");
    EXPECT_EQ(waiting(1), "1 change waiting");
    EXPECT_EQ(waiting(3), "3 changes waiting");
}

// Adds the panel below the button. `panel_frame` reads `panel_facts.button`, so the inherited
// `facts` and `frame` have no part in these tests.
struct Panel : Button {
    Facts panel_facts;
    // What the last frame's panel returned, overwritten by each frame, so a click's request has to
    // be read before the next one.
    Requests asked;
    // Must match the id of the panel's outermost box, because all ids below are derived from it.
    const ui::Id inside = ui::Id::child(popup(), "panel");

    void panel_frame() {
        f.frame([&] {
            ui::BoxSpec row;
            row.width = ui::Size::share(1);
            row.height = ui::Size::fixed(28);
            (void)f.ui.open("row", std::move(row));
            sync_button(f.ui, panel_facts.button);
            f.ui.pop();
            asked = panel(f.ui, panel_facts);
        });
    }
    // Rows are keyed by kind and index. Null means the row was not built, which the tests use to
    // check for absence.
    const ui::Built* in(std::string_view key, std::uint64_t i) const {
        return f.box(ui::Id::child(inside, std::pair<std::string_view, std::uint64_t>(key, i)));
    }
    // `label` is the key the control was built with, often but not necessarily its visible words:
    // the offline control goes by "offline".
    ui::Id control(std::string_view row, std::string_view label) const {
        return ui::Id::child(ui::Id::child(inside, row), label);
    }
    // Clicks `id` and gives what the next frame asked for.
    Requests click(ui::Id id) {
        // The click only takes effect in the frame built after it, whose requests are returned.
        f.click(id);
        panel_frame();
        return asked;
    }
};

TEST_F(Panel, RowsAndRequests) {
    panel_facts.name = "Study Notes";
    panel_facts.sections = {{"Biology.one", "Biology", synced(10, 2), true},
                            {"Physics.one", "Physics", failed(IoKind::PermissionDenied, "no"), false},
                            {"Chemistry.one", "Chemistry", SyncStatus{}, false}};
    // The headline follows this fold, which the test supplies itself and the panel does not work
    // out from the rows. The denied failure decides it, hence "Can’t save changes".
    panel_facts.button.overall = overall(std::vector{synced(10, 2),
                                                     failed(IoKind::PermissionDenied, "no")});
    panel_frame();
    // The panel is called in every frame but builds nothing while its popup is closed.
    EXPECT_EQ(f.box(inside), nullptr);
    f.ui.open_popup(popup());
    panel_frame();
    ASSERT_NE(f.box(inside), nullptr);
    EXPECT_EQ(f.box(ui::Id::child(inside, "headline"))->spec.text, "Can\u2019t save changes");
    // The last row is checked first, so that the rows before it can be dereferenced below.
    ASSERT_NE(in("section", 2), nullptr);
    EXPECT_EQ(in("section", 0)->node->label, "Biology");
    // Only the beginning is compared: what follows tells of the last sync, in the place where the
    // third row has "Never synced".
    EXPECT_TRUE(in("section", 0)->node->value->starts_with("Syncing\u2026, 2 changes waiting, "));
    EXPECT_TRUE(in("section", 1)->node->value->starts_with("Can\u2019t save changes, "));
    // A closed section the background never synced.
    EXPECT_EQ(in("section", 2)->node->value, "Syncing\u2026, Never synced");
    EXPECT_EQ(in("section", 3), nullptr);
    // No file to show: no button for it; no conflicts: no rows.
    EXPECT_EQ(f.box(control("buttons", "Show in Explorer")), nullptr);
    EXPECT_EQ(in("conflict", 0), nullptr);

    EXPECT_TRUE(click(control("buttons", "Sync Now")).sync_now);
    // `asked` still holds the requests of the Sync Now click above, not of a new one.
    EXPECT_FALSE(asked.work_offline);
    EXPECT_TRUE(click(control("buttons", "offline")).work_offline);
    panel_facts.can_show_file = true;
    // The button has to be built by a frame before it can be clicked.
    panel_frame();
    EXPECT_EQ(click(control("buttons", "Show in Explorer")), asking(&Requests::show_file));
}

TEST_F(Panel, ConflictRowsOpenTheirPage) {
    const onestore::revisions::ExGuid first{{}, 7}, second{{}, 9};
    // The second page has no title, and its row must still be there and lead to its own page.
    panel_facts.conflicts = {{first, "Lab notes"}, {second, ""}};
    f.ui.open_popup(popup());
    panel_frame();
    ASSERT_NE(in("conflict", 1), nullptr);
    EXPECT_EQ(in("conflict", 0)->node->label, "Lab notes");
    const ui::Id row = ui::Id::child(inside, std::pair<std::string_view, std::uint64_t>("conflict", 1));
    // Clicking the second row and expecting `second` shows that the request carries that row's
    // page and not simply the first.
    EXPECT_EQ(click(ui::Id::child(row, "Open Page")).open_page, second);
}

TEST_F(Panel, MoreShowsEverySection) {
    for (int i = 0; i < 10; ++i) {
        panel_facts.sections.push_back({std::to_string(i), "S" + std::to_string(i), synced(5), true});
    }
    f.ui.open_popup(popup());
    panel_frame();
    // The rows count from zero, so the last one of the short list has the index FEW_ROWS - 1.
    EXPECT_NE(in("section", FEW_ROWS - 1), nullptr);
    EXPECT_EQ(in("section", FEW_ROWS), nullptr);
    EXPECT_TRUE(click(control("rows", "All 10 sections")).more);
    // The panel only asks; the caller keeps the setting and flips it. The same `more` request
    // therefore serves both directions, as the "Fewer sections" click below shows.
    panel_facts.more = true;
    panel_frame();
    EXPECT_NE(in("section", 9), nullptr);
    EXPECT_TRUE(click(control("rows", "Fewer sections")).more);
}

TEST_F(Panel, UpdateBlockFollowsTheStatus) {
    const update::Version version{"2026-11-02", 7};
    const struct {
        update::Status status;
        std::string_view line;
        std::vector<std::string_view> buttons;
        std::vector<std::string_view> absent;
    } cases[] = {
        {update::Ready{version, {}, {}}, "Quillmere build 2026-11-02 revision 7 is ready",
         {"Restart to Update", "Check for Updates"}, {"Build Folder"}},
        {update::Available{version, {}}, "Quillmere build 2026-11-02 revision 7 is available",
         {"Build Folder", "Check for Updates"}, {"Restart to Update"}},
        {update::Downloading{version}, "Downloading Quillmere build 2026-11-02 revision 7",
         {}, {"Check for Updates", "Restart to Update", "Build Folder"}},
    };
    f.ui.open_popup(popup());
    // The popup stays open throughout, so each case also checks that the buttons of the status
    // before it have gone.
    for (const auto& c : cases) {
        panel_facts.button.update = c.status;
        panel_frame();
        EXPECT_EQ(f.box(ui::Id::child(inside, "update"))->spec.text, c.line);
        for (const auto label : c.absent) EXPECT_EQ(f.box(control("updates", label)), nullptr) << label;
        for (const auto label : c.buttons) ASSERT_NE(f.box(control("updates", label)), nullptr) << label;
    }
    // The loop ended on the downloading status, which has no buttons, so a status with buttons is
    // set again.
    panel_facts.button.update = update::Ready{version, {}, {}};
    panel_frame();
    EXPECT_EQ(click(control("updates", "Restart to Update")), asking(&Requests::restart));
    EXPECT_EQ(click(control("updates", "Check for Updates")), asking(&Requests::check_updates));
    panel_facts.button.update = update::Available{version, {}};
    panel_frame();
    EXPECT_EQ(click(control("updates", "Build Folder")), asking(&Requests::build_folder));
}

// Counts the wake-ups a signal's worker would take.
std::size_t drain(notebook::task::Receiver<notebook::task::Unit>& wakes) {
    // Counting also empties the receiver, so the next count covers only the wake-ups that came
    // after this one.
    std::size_t n = 0;
    while (wakes.try_receive().first) ++n;
    return n;
}

// Runs a job at once, counting it.
struct Now {
    std::size_t jobs = 0;
    // The starter refers back to this object, which must outlive it. The job runs within the call,
    // so its effects are there once `carry_out` returns; the true it returns says the job was
    // taken.
    Starter starter() {
        return [this](std::move_only_function<void()> job) {
            ++jobs;
            job();
            return true;
        };
    }
};

TEST(SyncPanel, WorkOfflineTwiceAndSyncNow) {
    // The offline switch belongs to the whole process, so its value is kept and put back at the
    // end for the tests that follow. The checks below are all of the kind that let the test run
    // on, so the restoring line is reached even when one fails.
    const bool was = library::OFFLINE.load();
    auto [first, first_wakes] = notebook::sync_thread::Signal::create();
    auto [second, second_wakes] = notebook::sync_thread::Signal::create();
    // The first section shows in two panes: it is told once.
    const std::vector<std::shared_ptr<notebook::sync_thread::Signal>> every{first, second, first};
    // The second section belongs to a notebook that is not shown, so it tells the two requests
    // apart: going offline concerns it, Sync Now does not.
    const std::vector<std::shared_ptr<notebook::sync_thread::Signal>> shown{first};
    const Workers workers{every, shown, {}, {}};
    Now now;
    std::size_t woken_first = 0, woken_second = 0;
    // The first round flips the switch and the second flips it back. Each round drains both
    // receivers, so two wake-ups in total mean one for each round, even for the section listed
    // twice.
    for (int i = 0; i < 2; ++i) {
        carry_out(asking(&Requests::work_offline), workers, now.starter());
        EXPECT_EQ(library::OFFLINE.load(), i == 0 ? !was : was);
        EXPECT_EQ(first->suspended.load(), library::OFFLINE.load());
        EXPECT_EQ(second->suspended.load(), library::OFFLINE.load());
        woken_first += drain(first_wakes);
        woken_second += drain(second_wakes);
    }
    EXPECT_EQ(library::OFFLINE.load(), was);
    EXPECT_EQ(woken_first, 2u);
    EXPECT_EQ(woken_second, 2u);
    // Nothing kept and no background: no job.
    EXPECT_EQ(now.jobs, 0u);
    // Sync Now reaches the shown notebook's workers only.
    carry_out(asking(&Requests::sync_now), workers, now.starter());
    // The offline rounds woke both workers without leaving this flag set on `second`, so the flag
    // tells a Sync Now from a plain wake-up.
    EXPECT_TRUE(first->woken.load());
    EXPECT_FALSE(second->woken.load());
    EXPECT_EQ(drain(first_wakes), 1u);
    EXPECT_EQ(drain(second_wakes), 0u);
    library::OFFLINE.store(was);
}

}  // namespace
}  // namespace quillmere::sync

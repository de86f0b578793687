// The page list's rows and the tab row's parts that stand without a window: rows by level with
// "Untitled page", the sub-rows listed under the shown page, what a click on a row reports, how a
// press becomes a drag, and the colours and heading of the tab row.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "quillmere/drag.hpp"
#include "quillmere/pages.hpp"
#include "quillmere/platform/dates.hpp"
#include "quillmere/tabs.hpp"
#include "ui/tests/frames.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

using onestore::section::PageEntry;

ExGuid id(std::uint8_t n) {
    return ExGuid{{n}, 1};
}

// A list box holding rows, laid out frame by frame on a fake clock.
struct Rows {
    ui::testing::Frames f;
    RowLook look;
    notebook::session::Conflicts conflicts;
    notebook::session::Versions versions;
    ShownRows shown;
    std::vector<PageEntry> pages;
    PageRowOutcome outcome;
    std::vector<float> heights;
    const ui::Id list = ui::Id::child(ui::Id{0}, "list");

    Rows() {
        look.palette = {ui::theme::hex(0x808080), ui::theme::hex(0x707070),
                        ui::theme::hex(0x4060c0), ui::theme::hex(0x203060),
                        ui::theme::hex(0x102030)};
    }
    void frame() {
        f.frame([&] {
            ui::BoxSpec box;
            box.width = ui::Size::fixed(240);
            box.height = ui::Size::share(1);
            box.vertical = true;
            f.ui.open_as(list, box);
            outcome = {};
            heights.clear();
            for (const PageEntry& entry : pages) {
                heights.push_back(
                    page_row(f.ui, look, conflicts, versions, shown, entry, 0, false, outcome));
            }
            f.ui.pop();
        });
    }
    ui::Id row(const ExGuid& item) const { return ui::Id::child(list, item); }
    const ui::Built& box(const ExGuid& item) const {
        const ui::Built* found = f.box(row(item));
        if (found == nullptr) throw std::runtime_error("no row " + item.to_string());
        return *found;
    }
    std::string label(const ExGuid& item) const {
        const ui::Built* text = f.box(ui::Id::child(row(item), "label"));
        return text && text->spec.text ? *text->spec.text : "(none)";
    }
    bool laid(const ExGuid& item) const { return f.box(row(item)) != nullptr; }
};

// 2019-05-06 09:02:00 UTC as a file time.
constexpr std::uint64_t MAY_2019 = 132'016'465'200'000'000ull;

// Rows by level with "Untitled page" (dimmed unless selected); the shown page's row selected and
// reported; versions and conflict pages listed only under the page the pane lists them for, each
// sub-row 29 high at the page's level, the current one selected instead of the page.
TEST(PageRow, RowsByLevelAndTheSubRowsOfTheShownPage) {
    Rows r;
    r.pages = {{id(1), "Plans", 1}, {id(2), "", 2}, {id(3), "Notes", 3}};
    r.versions = {{id(1),
                   {{id(11), MAY_2019, std::string("Ann")},
                    {id(12), std::nullopt, std::string("Bo")},
                    {id(13), std::nullopt, std::nullopt}}},
                  {id(3), {{id(31), std::nullopt, std::string("Cy")}}}};
    r.conflicts = {{id(1), {{id(21), MAY_2019, "Plans (conflict)", "Ann", {}}}}};

    r.shown.page = id(1);
    r.frame();
    EXPECT_EQ(r.heights, (std::vector<float>{29, 29, 29}));
    EXPECT_EQ(r.outcome.selected, r.row(id(1)));
    EXPECT_EQ(r.label(id(1)), "Plans");
    EXPECT_EQ(r.label(id(2)), "Untitled page");
    // Padding by level: 16 at level 1 (selected), 13 more per level less 3 on the right side.
    EXPECT_EQ(r.box(id(1)).spec.padding.x, 16);
    EXPECT_EQ(r.box(id(2)).spec.padding.x, 29);
    EXPECT_EQ(r.box(id(3)).spec.padding.x, 45);
    EXPECT_EQ(r.box(id(1)).spec.fill, r.f.ui.theme.paper);
    EXPECT_EQ(r.box(id(3)).spec.fill, r.look.palette[2]);
    const auto colour = [&](const ExGuid& item) {
        return r.f.box(ui::Id::child(r.row(item), "label"))->spec.text_colour;
    };
    EXPECT_EQ(colour(id(1)), r.f.ui.theme.ink);
    EXPECT_EQ(colour(id(3)), r.f.ui.theme.emphasis);
    EXPECT_NE(colour(id(2)), r.f.ui.theme.emphasis) << "an untitled row is dimmed";
    // The conflict mark on the page that has conflict pages only.
    EXPECT_NE(r.f.box(ui::Id::child(r.row(id(1)), "conflict")), nullptr);
    EXPECT_EQ(r.f.box(ui::Id::child(r.row(id(3)), "conflict")), nullptr);
    EXPECT_FALSE(r.laid(id(11)) || r.laid(id(21)) || r.laid(id(31))) << "nothing listed yet";

    // Versions of the first page: three sub-rows, date and author, author alone, empty.
    r.shown.versions_of = id(1);
    r.frame();
    EXPECT_EQ(r.heights, (std::vector<float>{116, 29, 29}));
    const std::string date = platform::short_date(MAY_2019);
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(r.label(id(11)), date + " Ann");
    EXPECT_EQ(r.label(id(12)), "Bo");
    EXPECT_EQ(r.label(id(13)), "");
    EXPECT_EQ(r.box(id(11)).spec.padding.x, 13);
    EXPECT_FALSE(r.laid(id(31))) << "another page's versions stay unlisted";
    EXPECT_EQ(r.outcome.selected, r.row(id(1)));

    // A version shown: its sub-row is selected, the page's row is not.
    r.shown.version = id(12);
    r.frame();
    EXPECT_EQ(r.outcome.selected, r.row(id(12)));
    EXPECT_EQ(r.box(id(12)).spec.fill, r.f.ui.theme.paper);
    EXPECT_NE(r.box(id(1)).spec.fill, r.f.ui.theme.paper);

    // Conflict pages follow the versions; the shown conflict page's sub-row is current.
    r.shown = {};
    r.shown.page = id(21);
    r.shown.conflicts_of = id(1);
    r.frame();
    EXPECT_EQ(r.heights, (std::vector<float>{58, 29, 29}));
    EXPECT_EQ(r.label(id(21)), date + " Plans (conflict)");
    EXPECT_EQ(r.outcome.selected, r.row(id(21)));

    // Under a page the pane does not show, the lists follow the record, not the selection.
    r.shown = {};
    r.shown.page = id(3);
    r.shown.versions_of = id(3);
    r.frame();
    EXPECT_EQ(r.heights, (std::vector<float>{29, 29, 58}));
    EXPECT_EQ(r.label(id(31)), "Cy");
}

// A click on a row that is not selected opens its page; the selected row and a current sub-row
// report nothing; a version sub-row reports (page, version); a conflict sub-row opens the
// conflict page; a secondary click asks for the menu and a double click for a rename.
TEST(PageRow, WhatAClickReports) {
    Rows r;
    r.pages = {{id(1), "Plans", 1}, {id(2), "Notes", 1}};
    r.versions = {{id(1), {{id(11), std::nullopt, std::string("Ann")}, {id(12), MAY_2019, {}}}}};
    r.conflicts = {{id(1), {{id(21), std::nullopt, "Plans (conflict)", "Ann", {}}}}};
    r.shown.page = id(1);
    r.shown.version = id(11);
    r.shown.versions_of = id(1);
    r.shown.conflicts_of = id(1);
    r.frame();

    struct Case {
        const char* what;
        ExGuid target;
        std::function<void(const PageRowOutcome&)> check;
    };
    const Case cases[] = {
        {"a row not selected", id(2),
         [](const PageRowOutcome& o) {
             EXPECT_EQ(o.open, id(2));
             EXPECT_FALSE(o.version);
         }},
        {"the current version", id(11),
         [](const PageRowOutcome& o) { EXPECT_FALSE(o.open || o.version); }},
        {"another version", id(12),
         [](const PageRowOutcome& o) {
             EXPECT_EQ(o.version, (std::pair{id(1), id(12)}));
             EXPECT_FALSE(o.open);
         }},
        {"a conflict page", id(21), [](const PageRowOutcome& o) { EXPECT_EQ(o.open, id(21)); }},
        // With a version shown the page's own row is not selected: it opens the page.
        {"the page under its version", id(1),
         [](const PageRowOutcome& o) { EXPECT_EQ(o.open, id(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.f.click(r.row(c.target));
        r.frame();
        c.check(r.outcome);
        EXPECT_FALSE(r.outcome.hover == c.target && c.target == id(11));
    }

    // The selected row: no open, no hover.
    r.shown.version.reset();
    r.frame();
    r.f.click(r.row(id(1)));
    r.frame();
    EXPECT_FALSE(r.outcome.open);
    EXPECT_FALSE(r.outcome.hover);
    EXPECT_EQ(r.outcome.selected, r.row(id(1)));
    // Hovering another row reports it (for its prefetch); the button held on it is a press.
    r.f.point(r.row(id(2)));
    r.f.press(true);
    r.frame();
    EXPECT_EQ(r.outcome.hover, id(2));
    EXPECT_EQ(r.outcome.press, id(2));
    r.f.press(false);
    r.frame();
    r.f.ui.event(ui::Event{ui::Event::Button{r.f.time, 1, true}});
    r.frame();
    ASSERT_TRUE(r.outcome.context.has_value());
    EXPECT_EQ(r.outcome.context->first, id(2));
    r.f.ui.event(ui::Event{ui::Event::Button{r.f.time, 1, false}});
    // A second later, two presses in a row.
    r.f.frame([&] {}, std::chrono::seconds(1));
    r.frame();
    r.f.press(true);
    r.f.press(false);
    r.f.press(true);
    r.frame();
    EXPECT_EQ(r.outcome.rename, id(2));
    r.f.press(false);
}

// A row's marks: four peer dots at most and "+n" past four; the unread dot; a search hit leans
// the row's colour towards yellow.
TEST(PageTab, PeersUnreadAndSearchHits) {
    struct Case {
        const char* what;
        std::size_t peers;
        std::size_t dots;
        const char* more;
    };
    const Case cases[] = {
        {"no peers", 0, 0, nullptr},
        {"four peers", 4, 4, nullptr},
        {"five peers", 5, 4, "+1"},
        {"seven peers", 7, 4, "+3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows r;
        PageTabInfo info;
        info.title = "Plans";
        info.peers.assign(c.peers, ui::theme::hex(0x20a060));
        info.unread = c.peers == 4;
        info.search_hit = c.peers == 5;
        r.f.frame([&] {
            r.f.ui.open_as(r.list, ui::BoxSpec{});
            (void)page_tab(r.f.ui, r.look, id(1), info, false);
            r.f.ui.pop();
        });
        std::size_t dots = 0;
        for (std::uint64_t k = 0; k < 8; ++k) {
            const ui::Id dot =
                ui::Id::child(r.row(id(1)), std::tuple<std::string_view, std::uint64_t>("peer", k));
            if (r.f.box(dot) != nullptr) ++dots;
        }
        EXPECT_EQ(dots, c.dots);
        const ui::Built* more = r.f.box(ui::Id::child(r.row(id(1)), "more peers"));
        if (c.more == nullptr) {
            EXPECT_EQ(more, nullptr);
        } else {
            ASSERT_NE(more, nullptr);
            EXPECT_EQ(more->spec.text, c.more);
        }
        EXPECT_EQ(r.f.box(ui::Id::child(r.row(id(1)), "unread")) != nullptr, info.unread);
        EXPECT_EQ(r.box(id(1)).spec.fill == r.look.palette[2], !info.search_hit);
    }
}

// Frame by frame, a press becomes a drag only past 4 points; its release is then no click. A
// press while another kind's drag is carried changes nothing.
TEST(FollowPress, APressIsAClickUntilItMovesPastFourPoints) {
    using Kind = menus::Dragged::Kind;
    struct Frame {
        bool held;
        std::array<float, 2> pointer;
        bool moved;  // what the frame reports
    };
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"pressed and released in place", {{true, {10, 10}, false}, {false, {10, 10}, false}}},
        {"moved exactly 4 points",
         {{true, {10, 10}, false}, {true, {14, 10}, false}, {false, {14, 10}, false}}},
        {"moved diagonally 3 by 3 (4.24 points)",
         {{true, {10, 10}, false}, {true, {13, 13}, true}, {false, {13, 13}, true}}},
        {"moved away and back: a drag still",
         {{true, {10, 10}, false},
          {true, {30, 10}, true},
          {true, {10, 10}, true},
          {false, {10, 10}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<menus::Dragged> dragged;
        for (const Frame& frame : c.frames) {
            std::optional<menus::Dragged> held;
            if (frame.held) {
                held.emplace();
                held->index = 2;
                held->press = frame.pointer;
            }
            EXPECT_EQ(follow_press(dragged, Kind::Tab, held, frame.pointer), frame.moved);
            EXPECT_EQ(dragged.has_value(), frame.held) << "the release leaves no drag behind";
            if (dragged) {
                EXPECT_EQ(dragged->kind, Kind::Tab);
                EXPECT_EQ(dragged->index, 2u);
                EXPECT_EQ(dragged->press, (std::array<float, 2>{10, 10}));
            }
        }
    }

    // A page row pressed while a tab drag is carried: the tab's drag stays as it was.
    std::optional<menus::Dragged> dragged;
    menus::Dragged tab;
    tab.press = {0, 0};
    ASSERT_FALSE(follow_press(dragged, Kind::Tab, tab, {0, 0}));
    ASSERT_TRUE(follow_press(dragged, Kind::Tab, tab, {50, 0}));
    menus::Dragged page;
    page.page = id(4);
    EXPECT_FALSE(follow_press(dragged, Kind::Pages, page, {60, 0}));
    EXPECT_FALSE(follow_press(dragged, Kind::Pages, std::nullopt, {60, 0}));
    ASSERT_TRUE(dragged.has_value());
    EXPECT_EQ(dragged->kind, Kind::Tab);
    EXPECT_TRUE(dragged->started);
}

// A page row let go is carried on while it eases into its place: frames without a press keep
// it, whoever asks, and the next press of any kind replaces it at once.
TEST(FollowPress, ADragLetGoStaysUntilItsOwnerEndsItAndGivesWayToAPress) {
    using Kind = menus::Dragged::Kind;
    menus::Dragged settling;
    settling.kind = Kind::Pages;
    settling.page = id(4);
    settling.started = true;
    settling.dropped = true;
    for (const Kind asking : {Kind::Pages, Kind::Tab, Kind::Sidebar}) {
        std::optional<menus::Dragged> dragged = settling;
        EXPECT_FALSE(follow_press(dragged, asking, std::nullopt, {60, 0}));
        ASSERT_TRUE(dragged.has_value()) << "a frame without a press ends nothing";
        EXPECT_EQ(dragged->page, id(4));

        menus::Dragged pressed;
        pressed.index = 1;
        pressed.page = id(5);
        pressed.press = {10, 10};
        EXPECT_FALSE(follow_press(dragged, asking, pressed, {10, 10}));
        ASSERT_TRUE(dragged.has_value());
        EXPECT_EQ(dragged->kind, asking) << "the new press took the record";
        EXPECT_EQ(dragged->page, id(5));
        EXPECT_FALSE(dragged->started || dragged->dropped);
        // It is an ordinary press from here: a click when let go in place.
        EXPECT_FALSE(follow_press(dragged, asking, std::nullopt, {10, 10}));
        EXPECT_FALSE(dragged.has_value());
    }
}

// The carried row on a fake clock: held where the pointer puts it, then, let go, easing towards
// its place frame by frame by the time that passed (not by the number of frames), never past
// it, settled only within half a point; taken up again it jumps back to the pointer.
TEST(GhostRow, HeldThenEasesIntoItsPlaceByTheClock) {
    const ui::Id id = ui::Id::child(ui::Id{0}, "dragged");
    const auto frames_to_settle = [&](ui::testing::Frames& f, float from, float slot,
                                      std::chrono::milliseconds step) {
        GhostPlace place;
        for (int k = 0; k < 3; ++k) {
            f.frame([&] { place = ghost_place(f.ui, id, from, slot); });
            EXPECT_EQ(place.y, from);
            EXPECT_FALSE(place.settled) << "a held row never settles";
        }
        float last = from;
        int frames = 0;
        while (!place.settled && frames < 200) {
            f.frame([&] { place = ghost_place(f.ui, id, std::nullopt, slot); }, step);
            ++frames;
            EXPECT_LE(std::fabs(place.y - slot), std::fabs(last - slot)) << "frame " << frames;
            EXPECT_EQ(place.y > slot, from > slot) << "it went past its place, frame " << frames;
            EXPECT_EQ(place.settled, std::fabs(place.y - slot) <= 0.5f);
            last = place.y;
        }
        return frames;
    };
    ui::testing::Frames f;
    // From 200 points below its place: a few frames, not one.
    const int at_16 = frames_to_settle(f, 260, 60, 16ms);
    EXPECT_GT(at_16, 5);
    EXPECT_LT(at_16, 60);
    // Upwards as well; twice as long a step settles in about half the frames.
    ui::testing::Frames g;
    const int at_32 = frames_to_settle(g, -140, 60, 32ms);
    EXPECT_LE(at_32, at_16 / 2 + 1);
    EXPECT_GE(at_32, at_16 / 2 - 1);

    // Taken up again halfway: at the pointer at once.
    ui::testing::Frames h;
    GhostPlace place;
    h.frame([&] { place = ghost_place(h.ui, id, 300.0f, 0); });
    for (int k = 0; k < 3; ++k) h.frame([&] { place = ghost_place(h.ui, id, std::nullopt, 0); });
    ASSERT_GT(place.y, 1);
    ASSERT_LT(place.y, 300);
    h.frame([&] { place = ghost_place(h.ui, id, 120.0f, 0); });
    EXPECT_EQ(place.y, 120);
    EXPECT_FALSE(place.settled);
}

// Section colours are 0x00BBGGRR; none is #8AA8E4. The recycle bin's heading and its folder.
TEST(TabRow, ColoursAndTheRecycleBin) {
    EXPECT_EQ(section_colour(0x0000FFu), ui::theme::hex(0xFF0000));
    EXPECT_EQ(section_colour(0x336699u), ui::theme::hex(0x996633));
    EXPECT_EQ(section_colour(std::nullopt), ui::theme::hex(0x8AA8E4));
    EXPECT_EQ(recycle_heading("Study Notes"), "Recycle Bin for \u201CStudy Notes\u201D:");
    EXPECT_TRUE(in_recycle_bin("OneNote_RecycleBin/Deleted Pages.one"));
    EXPECT_FALSE(in_recycle_bin("Physics/OneNote_RecycleBin/A.one"));
    EXPECT_FALSE(in_recycle_bin("OneNote_RecycleBin.one"));
}

}  // namespace
}  // namespace quillmere

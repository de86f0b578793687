// What the banner over a page says and offers, worked out from the pane: which banner shows, its
// texts, the conflict page's menu rows and which are disabled, stepping through the changes, and
// the rows of the section list a page is copied to.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillmere/conflict/conflict.hpp"

namespace quillmere::conflict {
namespace {

// Different numbers give different ids: n goes into the braced first part, and the second part is
// fixed at 1.
ExGuid id(std::uint8_t n) {
    return ExGuid{{n}, 1};
}

// Only space and title are filled in; the other fields keep their defaults, which no expectation
// here reads.
onestore::pages::ConflictPage copy(std::uint8_t n) {
    onestore::pages::ConflictPage page;
    page.space = id(n);
    page.title = "Copy " + std::to_string(n);
    return page;
}

// Page 1 keeps conflict pages 11 and 12; page 2 a list left empty; page 3 none at all.
notebook::session::Conflicts listed() {
    // Page 2 has an entry with nothing in it and page 3 has no entry, so the cases cover both ways
    // of having no conflicts; both must give no banner.
    return {{id(1), {copy(11), copy(12)}}, {id(2), {}}};
}

TEST(ConflictBanner, WhichBannerShowsForWhatThePaneShows) {
    struct Case {
        const char* what;
        // In order: the page shown, whether it is an earlier version, and the page whose conflict
        // pages are listed.
        Facts facts;
        Mode mode;
        // For a conflict page this is the page it belongs to, so 12 shown gives 1; in the other
        // cases with a banner it is the shown page itself.
        std::optional<ExGuid> primary;
        // True only where the shown page has conflicts and is also the one listed. With conflict
        // page 12 shown it stays false, though page 1's list is open.
        bool listed;
    };
    // The version flag is the stronger fact: 12 with the flag set gives Mode::Version and keeps 12
    // as the primary, where without the flag it gives Mode::ConflictPage and 1.
    const Case cases[] = {
        {"nothing shown", {std::nullopt, false, std::nullopt}, Mode::None, std::nullopt, false},
        {"a page without conflicts", {id(3), false, std::nullopt}, Mode::None, std::nullopt, false},
        {"a page whose conflict list is empty", {id(2), false, id(2)}, Mode::None, std::nullopt,
         false},
        {"a page with conflicts, hidden", {id(1), false, std::nullopt}, Mode::WithConflicts, id(1),
         false},
        {"a page with conflicts, another page's listed", {id(1), false, id(3)},
         Mode::WithConflicts, id(1), false},
        {"a page with conflicts, its own listed", {id(1), false, id(1)}, Mode::WithConflicts,
         id(1), true},
        {"the second conflict page", {id(12), false, id(1)}, Mode::ConflictPage, id(1), false},
        {"an earlier version wins over a conflict page", {id(12), true, id(1)}, Mode::Version,
         id(12), false},
        {"an earlier version of a plain page", {id(3), true, std::nullopt}, Mode::Version, id(3),
         false},
    };
    const auto conflicts = listed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Banner shown = banner(conflicts, c.facts);
        EXPECT_EQ(shown.mode, c.mode);
        EXPECT_EQ(shown.primary, c.primary);
        EXPECT_EQ(shown.listed, c.listed);
    }
}

// The listed flag changes only the action, from show to hide, and only WithConflicts is tried both
// ways. Without a banner both texts are empty strings.
TEST(ConflictBanner, TextsByMode) {
    struct Case {
        Banner banner;
        std::string_view said;
        std::string_view action;
    };
    // Adjacent literals join into one string, so the space that ends a first half is part of the
    // expected text.
    const Case cases[] = {
        {{Mode::ConflictPage, id(1), false},
         "Conflicting changes are highlighted in red. This page cannot be edited, but you can "
         "copy changes to the primary page.",
         "Click here for more options."},
        {{Mode::WithConflicts, id(1), false},
         "This page has changes that could not be merged during synchronization.",
         "Click here to show versions of the page with unmerged changes."},
        {{Mode::WithConflicts, id(1), true},
         "This page has changes that could not be merged during synchronization.",
         "Click here to hide versions of the page with unmerged changes."},
        {{Mode::Version, id(1), false},
         "This is an earlier version of the page. It will be deleted over time.",
         "Click here to restore or delete this version."},
        {{Mode::None, std::nullopt, false}, "", ""},
    };
    for (const Case& c : cases) {
        const auto [said, action] = texts(c.banner);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(action, c.action);
    }
}

// The steps through the changes: previous only past the first selected change, next until the
// last; with none selected, next starts at the first.
TEST(ConflictBanner, SteppingThroughTheChanges) {
    // The cursor and both results are zero-based indexes into the changes; an empty result means
    // there is no step that way.
    struct Case {
        const char* what;
        std::size_t count;
        std::optional<std::size_t> cursor;
        std::optional<std::size_t> back;
        std::optional<std::size_t> on;
    };
    // The cursor may be stale: with 2 changes and cursor 5, back gives 1, the last index that
    // still exists, and not 4, while on gives nothing.
    const Case cases[] = {
        {"no changes", 0, std::nullopt, std::nullopt, std::nullopt},
        {"none selected yet", 3, std::nullopt, std::nullopt, 0},
        {"the first selected", 3, 0, std::nullopt, 1},
        {"a middle one", 3, 1, 0, 2},
        {"the last of several", 3, 2, 1, std::nullopt},
        {"a single change, selected", 1, 0, std::nullopt, std::nullopt},
        {"a cursor past a list that shrank", 2, 5, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two predicates must agree with step, or a menu row could be enabled with nowhere to
        // go; one expected value serves both.
        EXPECT_EQ(can_go_back(c.count, c.cursor), c.back.has_value());
        EXPECT_EQ(can_go_on(c.count, c.cursor), c.on.has_value());
        // The last argument is the direction: false steps back, true steps on.
        EXPECT_EQ(step(c.count, c.cursor, false), c.back);
        EXPECT_EQ(step(c.count, c.cursor, true), c.on);
    }
}

TEST(ConflictBanner, TheConflictPageMenuAndItsDisabledRows) {
    // In row order, so an index here matches PreviousRow, CollapseRow and the disabled flags
    // below; a new row has to be added to all of them.
    const std::vector<std::string> labels = {
        "Delete Conflict Page", "Copy Page To", "Select Previous Conflicting Change",
        "Select Next Conflicting Change", "Collapse Conflict Pages"};
    struct Case {
        const char* what;
        // Only zero matters here: it disables Copy Page To, as there is nowhere to copy.
        std::size_t sections;
        std::size_t changes;
        std::optional<std::size_t> cursor;
        std::vector<bool> disabled;
    };
    // The two step rows follow the stepping rules: 3 changes with cursor 2 leave Previous enabled
    // and Next disabled, and 2 with cursor 0 the reverse. Delete and Collapse stay enabled
    // throughout.
    const Case cases[] = {
        {"no changed paragraphs", 4, 0, std::nullopt, {false, false, true, true, false}},
        {"changes, none selected", 4, 2, std::nullopt, {false, false, true, false, false}},
        {"the last of several selected", 4, 3, 2, {false, false, false, true, false}},
        {"a notebook that lists no sections", 0, 2, 0, {false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto items = conflict_menu(c.sections, c.changes, c.cursor);
        // Stops here on a wrong count, since the loop uses the menu's index on labels and on the
        // disabled flags.
        ASSERT_EQ(items.size(), labels.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(labels[i]);
            EXPECT_EQ(items[i].label, labels[i]);
            EXPECT_EQ(items[i].disabled, c.disabled[i]);
            // Rules above the first step and above Collapse.
            EXPECT_EQ(items[i].rule_before, i == PreviousRow || i == CollapseRow);
            EXPECT_EQ(items[i].icon.has_value(), i != CollapseRow);
        }
    }
}

TEST(ConflictBanner, TheSectionListNamesEverySectionAndDisablesNone) {
    const std::vector<Destination> listed = {
        {"Overview.one", "Overview"}, {"Notes/Training.one", "Training"}};
    const auto items = destination_menu(listed);
    ASSERT_EQ(items.size(), 2u);
    // The label is the destination's name and not its path, so Notes/Training.one reads Training.
    EXPECT_EQ(items[0].label, "Overview");
    EXPECT_EQ(items[1].label, "Training");
    for (const auto& item : items) {
        EXPECT_FALSE(item.disabled);
        EXPECT_FALSE(item.icon.has_value());
    }
    // No destinations give no rows at all, not a placeholder row.
    EXPECT_TRUE(destination_menu({}).empty());
}

}  // namespace
}  // namespace quillmere::conflict

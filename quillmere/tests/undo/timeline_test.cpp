// The undo timeline's bookkeeping: page steps kept in step with an editor's history lengths,
// changes recorded, put back, forgotten and closed, and which places a direction reaches.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quillmere/undo/timeline.hpp"

namespace quillmere::undo {
namespace {

ExGuid page(std::uint32_t n) { return ExGuid{onestore::revisions::Guid{std::uint8_t(n)}, n}; }

Identity section(std::uint8_t n) {
    Identity made{};
    made[0] = n;
    return made;
}

// Steps written as words: "A".."D" page steps of pages 1..4; "x1" a change of notebook "x" in
// section 1, "x" one of notebook "x" with no section, the digit naming the change apart.
Step step(const std::string& word) {
    if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'D') {
        return Step{Step::Page{page(std::uint32_t(word[0] - 'A' + 1))}};
    }
    Step::Change change{std::string(1, word[0]), Retitle{word, word, page(99)}, std::nullopt};
    if (word.size() > 1 && word[1] != '-') change.section = section(std::uint8_t(word[1] - '0'));
    return Step{std::move(change)};
}

std::vector<Step> steps(const std::vector<std::string>& words) {
    std::vector<Step> made;
    for (const auto& word : words) made.push_back(step(word));
    return made;
}

struct Case {
    const char* name;
    std::vector<std::string> undo;
    std::vector<std::string> redo;
    std::function<void(Timeline&)> act;
    std::vector<std::string> undo_after;
    std::vector<std::string> redo_after;
};

TEST(UndoTimeline, EachOperationKeepsTheOrderOfWhatItDoesNotTouch) {
    const std::vector<Case> cases = {
        {"record keeps redo's page steps and drops its changes", {"A"}, {"B", "x1", "A", "y-"},
         [](Timeline& t) { t.record(step("x2")); }, {"A", "x2"}, {"B", "A"}},
        {"edited below the count drops only that page's newest steps",
         {"A", "x1", "B", "A", "y-", "A"}, {"x3"},
         [](Timeline& t) { t.edited(page(1), 1, 0, false); }, {"A", "x1", "B", "y-"}, {"x3"}},
        {"edited above the count appends steps and clears redo's changes", {"B"}, {"x1", "A"},
         [](Timeline& t) { t.edited(page(1), 2, 1, false); }, {"B", "A", "A"}, {"A"}},
        {"typing at unchanged lengths makes the burst the newest action", {"A", "x1", "B"},
         {"A", "y-"}, [](Timeline& t) { t.edited(page(1), 1, 1, true); }, {"x1", "B", "A"},
         {"A"}},
        {"typing on a page with no step yet adds none", {"x1"}, {"y-"},
         [](Timeline& t) { t.edited(page(1), 0, 0, true); }, {"x1"}, {}},
        {"unchanged lengths without typing change nothing", {"A", "x1"}, {"A", "y-"},
         [](Timeline& t) { t.edited(page(1), 1, 1, false); }, {"A", "x1"}, {"A", "y-"}},
        {"a shorter redo history drops the page's newest redo steps", {}, {"A", "B", "A", "x1"},
         [](Timeline& t) { t.edited(page(1), 0, 1, false); }, {}, {"A", "B", "x1"}},
        {"forget leaves changes in place", {"A", "x1", "B", "A"}, {"B", "y-"},
         [](Timeline& t) {
             const std::vector<ExGuid> gone{page(1), page(2)};
             t.forget(gone);
         },
         {"x1"}, {"y-"}},
        {"close leaves page steps and other notebooks in place", {"A", "x1", "y-", "x-"},
         {"x2", "B"}, [](Timeline& t) { t.close("x"); }, {"A", "y-"}, {"B"}},
        {"put back inserts at the index it had", {"A", "x1"}, {},
         [](Timeline& t) { t.put_back(UNDO, 1, step("y2")); }, {"A", "y2", "x1"}, {}},
        {"put back at the end of redo", {}, {"B"},
         [](Timeline& t) { t.put_back(REDO, 1, step("x1")); }, {}, {"B", "x1"}},
        {"drop_newest past the page's steps stops at none", {"A", "B", "A"}, {},
         [](Timeline& t) { drop_newest(t.undo, page(1), 5); }, {"B"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline;
        timeline.undo = steps(c.undo);
        timeline.redo = steps(c.redo);
        c.act(timeline);
        EXPECT_EQ(timeline.undo, steps(c.undo_after));
        EXPECT_EQ(timeline.redo, steps(c.redo_after));
    }
}

TEST(UndoTimeline, ADirectionReachesTheSectionsAndTheNotebookOfItsChanges) {
    Timeline timeline;
    timeline.undo = steps({"A", "x1", "y-"});
    timeline.redo = steps({"B"});
    struct Row {
        Direction direction;
        const char* notebook;
        std::uint8_t section;
        bool reached;
    };
    const Row rows[] = {
        {UNDO, "x", 1, true},   // its own section
        {UNDO, "x", 2, false},  // another section of the notebook
        {UNDO, "y", 7, true},   // a notebook step reaches every section
        {UNDO, "z", 1, false},  // another notebook
        {REDO, "x", 1, false},  // page steps never count
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.notebook) + char('0' + row.section));
        EXPECT_EQ(timeline.reaches(row.direction, row.notebook, section(row.section)), row.reached);
    }
    // An unlisted section's steps carry zero bytes and still match it.
    timeline.record(Step{Step::Change{"u", Remove{}, Identity{}}});
    EXPECT_TRUE(timeline.reaches(UNDO, "u", Identity{}));
    EXPECT_FALSE(timeline.reaches(UNDO, "u", section(1)));
}

TEST(UndoTimelineDeath, PuttingAStepBackPastTheEndOfItsListIsABrokenInvariant) {
    Timeline timeline;
    EXPECT_DEATH(timeline.put_back(UNDO, 1, step("x1")), "a step goes back within its list");
}

}  // namespace
}  // namespace quillmere::undo

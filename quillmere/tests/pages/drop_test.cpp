// Where a page row dragged in the page list lands: the place among the other rows from the row's
// middle, and the move that place makes (its anchor and level).

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "quillmere/drag.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using onestore::section::PageEntry;

ExGuid id(std::uint8_t n) {
    return ExGuid{{n}, 1};
}

TEST(PageDrop, ThePlaceAmongTheOtherRowsFromTheDraggedRowsMiddle) {
    // Four rows of 29; the third is 58 high (it lists a sub-row).
    const std::vector<float> tops = {0, 29, 58, 116};
    struct Case {
        const char* what;
        std::size_t own;
        float centre;
        std::size_t index;
    };
    const Case cases[] = {
        {"above every row", 1, -20, 0},
        {"at its own place", 1, 43.5f, 1},
        {"exactly on a middle: not past it", 0, 43.5f, 0},
        {"just past the second row's middle", 0, 44, 1},
        {"below the last", 0, 400, 3},
        {"the tall row counts by its top and half a row", 3, 73, 3},
        {"the tall row not yet passed", 3, 72, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drop_index(tops, c.own, c.centre), c.index);
    }
}

TEST(PageDrop, TheMoveADropMakes) {
    // A (1), B (2), C (3), D (1).
    const std::vector<PageEntry> pages = {
        {id(1), "A", 1}, {id(2), "B", 2}, {id(3), "C", 3}, {id(4), "D", 1}};
    struct Case {
        const char* what;
        ExGuid page;
        std::size_t index;
        std::optional<DropPlace> place;
    };
    const Case cases[] = {
        {"to the top: level 1 before the first", id(3), 0, DropPlace{id(1), 1}},
        {"a level-3 page after a level-1 page: level 2", id(3), 3, DropPlace{std::nullopt, 2}},
        {"before the page it stands before: nothing", id(3), 2, std::nullopt},
        {"to the end, no anchor", id(1), 3, DropPlace{std::nullopt, 1}},
        {"past the end is the end", id(2), 9, DropPlace{std::nullopt, 2}},
        {"a level-1 page stays level 1 after a deep one", id(4), 2, DropPlace{id(3), 1}},
        {"a level-2 page after a level-3 page keeps level 2", id(2), 2, DropPlace{id(4), 2}},
        {"the same place: nothing", id(2), 1, std::nullopt},
        {"a page not listed: nothing", id(9), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drop_place(pages, c.page, c.index), c.place);
    }
}

}  // namespace
}  // namespace quillmere

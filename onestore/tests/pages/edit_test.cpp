/*
 * Checks how page edits are built and refused before they touch a section. move_to is run over a
 * table of spaces, positions and levels with a random source that fills in fixed bytes, so the
 * edit's identity can be compared exactly; another source reports failure and its error must come
 * through. set_level is called without a source, so there only the difference between two
 * identities can be checked. Refusals are compared by message text.
 */
#include "onestore/pages/edit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "onestore/vocabulary/error.hpp"

namespace {

using onestore::pages::PageEdit;
using onestore::pages::PagePosition;
using onestore::revisions::ExGuid;
using onestore::revisions::Guid;

const std::string LEVEL = "Choose an existing page space and indentation level 1 through 3";
const std::string ANCHOR = "Choose a different page as the movement anchor";

ExGuid space(std::uint8_t byte, std::uint32_t number = 1) {
    Guid guid{};
    guid.fill(byte);
    return {guid, number};
}

// Returning true reports a successful draw. With every bit set, the bits that the identity code
// clears become visible.
bool draws_ones(std::span<std::uint8_t, 16> out) {
    std::ranges::fill(out, std::uint8_t{0xFF});
    return true;
}

struct MoveCase {
    const char* name;
    ExGuid space;
    PagePosition position;
    std::uint32_t level;
    std::string expected;
};

TEST(PageEditMoveTo, ChecksLevelSpaceAndAnchor) {
    // An anchor is compared as a whole identity: the same GUID with number 2 is a different page
    // and is accepted. The last case breaks two rules, and the level's message must win.
    const MoveCase cases[] = {
        {"before another page", space(1), {PagePosition::Before{space(2)}}, 2, "accepted"},
        {"to the end", space(1), {PagePosition::Before{}}, 1, "accepted"},
        {"kept in place at level 3", space(1), {PagePosition::Keep{}}, 3, "accepted"},
        {"level 0", space(1), {PagePosition::Keep{}}, 0, LEVEL},
        {"level 4", space(1), {PagePosition::Keep{}}, 4, LEVEL},
        {"zero space", ExGuid{Guid{}, 1}, {PagePosition::Keep{}}, 1, LEVEL},
        {"zero anchor", space(1), {PagePosition::Before{ExGuid{Guid{}, 2}}}, 1, ANCHOR},
        {"itself as anchor", space(1), {PagePosition::Before{space(1)}}, 1, ANCHOR},
        {"its GUID with another number as anchor",
         space(1),
         {PagePosition::Before{space(1, 2)}},
         1,
         "accepted"},
        {"level checked before anchor", space(1), {PagePosition::Before{space(1)}}, 9, LEVEL},
    };
    for (const auto& c : cases) {
        const auto edit = PageEdit::move_to(c.space, c.position, c.level, draws_ones);
        ASSERT_EQ(edit ? std::string("accepted") : std::string(edit.error().message()), c.expected)
            << c.name;
        if (!edit) continue;
        EXPECT_EQ(edit->space, c.space) << c.name;
        EXPECT_EQ(edit->level, c.level) << c.name;
        EXPECT_EQ(edit->position, c.position) << c.name;
        // The version replaces the high four bits of byte 7, so 0xFF becomes 0x4F, and the variant
        // replaces the top two bits of byte 8, giving 0xBF.
        Guid expected{};
        expected.fill(0xFF);
        expected[7] = 0x4F;
        expected[8] = 0xBF;
        EXPECT_EQ(edit->guid, expected) << c.name << ": a version-4 identity";
    }
}

TEST(PageEditMoveTo, AFailingRandomSourceIsReported) {
    const auto edit = PageEdit::move_to(space(1), {PagePosition::Keep{}}, 1,
                                        [](std::span<std::uint8_t, 16>) { return false; });
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error().message(), "System random source failed");
}

TEST(PageEditSetLevel, KeepsThePageWhereItIsWithAFreshIdentity) {
    const auto first = PageEdit::set_level(space(1), 2);
    const auto second = PageEdit::set_level(space(1), 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->position, PagePosition{PagePosition::Keep{}});
    EXPECT_NE(first->guid, second->guid);
    EXPECT_NE(*first, *second) << "the edit identity takes part in equality";
    EXPECT_EQ(PageEdit::set_level(space(1), 0).error().message(), LEVEL);
}

}  // namespace

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {
namespace {

using testing::ConflictSpec;
using testing::made_guid;

// Three spaces made by another writer's rules beside the first page of the first real section:
// a conflict page with everything, a bare one, and one whose metadata is a plain page's; the
// page lists them, in memory with a space the section lacks in between.
struct Conflicted {
    Arena arena;
    std::optional<Section> section;
    std::vector<std::uint8_t> bytes;
    ExGuid page;
    ExGuid first;
    ExGuid bare;
};

void make(Conflicted& c, bool with_missing) {
    ASSERT_FALSE(testing::open_sections().empty());
    c.bytes = testing::open_sections().front().second;
    auto opened = Section::open(c.arena, c.bytes);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    c.section.emplace(std::move(*opened));
    auto pages = c.section->pages();
    ASSERT_TRUE(pages.has_value());
    ASSERT_FALSE(pages->empty());
    auto none = c.section->conflicts();
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty());

    c.page = pages->front().space;
    const ConflictSpec specs[] = {
        {1, "Copy", "Ann", 132'000'000'000'000'000},
        {2, std::nullopt, std::nullopt, std::nullopt},
        {3, "Not a conflict", {}, {}, testing::jcid::PAGE_METADATA},
    };
    std::vector<ExGuid> made;
    for (const ConflictSpec& spec : specs) {
        auto space = testing::add_conflict_space(*c.section, spec);
        ASSERT_TRUE(space.has_value()) << space.error();
        made.push_back(*space);
    }
    c.first = made[0];
    c.bare = made[1];
    const ExGuid missing{made_guid(9, 0), 0};
    std::vector<ExGuid> linked_spaces{made[0], missing, made[2], made[1]};
    if (!with_missing) linked_spaces.erase(linked_spaces.begin() + 1);
    auto linked = testing::link_spaces(*c.section, c.page, linked_spaces);
    ASSERT_TRUE(linked.has_value()) << linked.error();
}

// The page's conflict pages, last listed first; only marked objects are named; a space whose
// metadata is not conflict metadata, or that the section lacks, is no conflict page.
void expect_listed(Section& section, const Conflicted& c) {
    auto listed = section.conflicts();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().first, c.page);
    const std::vector<pages::ConflictPage> expected{
        {c.bare, std::nullopt, "", "", {ExGuid{made_guid(2, 3), 1}}},
        {c.first, 132'000'000'000'000'000, "Copy", "Ann", {ExGuid{made_guid(1, 3), 1}}},
    };
    EXPECT_EQ(listed->front().second, expected);
}

TEST(SectionConflicts, ListedInReverseOrderWithTheirMarks) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Conflicted c;
    ASSERT_NO_FATAL_FAILURE(make(c, true));
    expect_listed(*c.section, c);
}

// The spaces `create_space` made are sealed as new spaces (declared in the root list, a first
// revision each); the file reopened lists the same conflict pages. (A file may not name a space it
// lacks, so the missing one stays out here.)
TEST(SectionConflicts, SealedAndReopenedTheyListTheSame) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Conflicted c;
    ASSERT_NO_FATAL_FAILURE(make(c, false));
    auto sealed = c.section->seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value());
    expect_listed(*c.section, c);

    auto on_disk = testing::commit_to_copy(c.bytes, **sealed);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    EXPECT_EQ(*on_disk, c.section->image());
    const auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    Arena arena;
    auto reopened = Section::open(arena, *on_disk);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    for (const ExGuid& space : {c.first, c.bare}) {
        ASSERT_TRUE(reopened->spaces().contains(space));
        EXPECT_EQ(reopened->revisions().at(space), c.section->revisions().at(space));
    }
    expect_listed(*reopened, c);
}

}  // namespace
}  // namespace onestore::section

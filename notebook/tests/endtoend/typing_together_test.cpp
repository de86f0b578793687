// Two copies of the program typing into one paragraph of a real section, each with its own cache,
// a sync pass of each between rounds of typing. The one that passes first alternates, so each
// side's queue collides with what the other published every other round. A page keeps at most
// one conflict page per side however often the two collide, and every marker typed stands in
// the page or in a conflict page of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/passes.hpp"
#include "notebook/tests/support/two_writers.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/section/section.hpp"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Side {
    char mark;
    std::string author;
    fs::path cache;
    std::shared_ptr<Replica> replica;
    std::vector<std::string> typed;
};

// The length of the typed text on the side's page, in UTF-16 units.
std::uint32_t length_on(Replica& replica, const testing::Typed& at) {
    auto page = replica.page(at.space);
    EXPECT_TRUE(page.has_value()) << page.error();
    if (!page) return 0;
    const auto now = testing::typed(at.space, *page);
    EXPECT_TRUE(now && now->text == at.text) << "the typed paragraph left its place";
    return now ? now->length : 0;
}

// The conflict pages of `page` in the file, by author.
std::map<std::string, int> conflict_pages(const Bytes& image, const ExGuid& page) {
    std::map<std::string, int> out;
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    EXPECT_TRUE(section.has_value());
    if (!section) return out;
    auto conflicts = section->conflicts();
    EXPECT_TRUE(conflicts.has_value());
    if (!conflicts) return out;
    for (const auto& [of, list] : *conflicts) {
        if (of != page) continue;
        for (const auto& copy : list) ++out[copy.author];
    }
    return out;
}

TEST(TypingTogetherTest, OneParagraphLeavesOneConflictPagePerSide) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path section =
        base::testing::real_fixtures().parent_path() / "sections" / "long-text.one";
    const Bytes original = base::testing::read_file(section);
    const auto pages = testing::typed_pages(original);
    ASSERT_FALSE(pages.empty());
    const testing::Typed& at = pages.front();

    base::testing::ScratchFolder folder;
    const fs::path file = folder.path() / "s.one";
    ASSERT_TRUE(base::os::replace_file(file, original).has_value());
    std::vector<Side> sides;
    sides.push_back(Side{'L', "Here", folder.path() / "here" / "s.sqlite", nullptr, {}});
    sides.push_back(Side{'R', "There", folder.path() / "there" / "s.sqlite", nullptr, {}});
    for (auto& side : sides) {
        fs::create_directories(side.cache.parent_path());
        ASSERT_TRUE(Replica::seed(side.cache, original, std::nullopt).has_value());
        auto opened = Replica::open_with(side.cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(opened.has_value()) << opened.error();
        side.replica = std::move(*opened);
    }

    // Six rounds: about what two people typing for 20 s with a pass every few seconds make.
    constexpr int ROUNDS = 6;
    for (int round = 1; round <= ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (auto& side : sides) {
            // Two keystrokes a round, each an edit of its own as the editor sends them.
            for (int key = 0; key < 2; ++key) {
                std::string marker = std::string("[") + side.mark +
                                     std::to_string(side.typed.size() + 1) + "]";
                const std::uint32_t end = length_on(*side.replica, at);
                auto id = side.replica->apply(
                    side.author, testing::page_edit(at.space, {testing::typing(at, end, end,
                                                                               marker)}));
                ASSERT_TRUE(id.has_value()) << marker << ": " << id.error();
                side.typed.push_back(std::move(marker));
            }
            ASSERT_TRUE(task::complete(side.replica->written_async()).has_value());
        }
        // Odd rounds this side publishes first and the other side's queue collides; even
        // rounds the other way round.
        for (const int which : round % 2 == 1 ? std::vector{0, 1} : std::vector{1, 0}) {
            auto& side = sides[static_cast<std::size_t>(which)];
            auto drained = testing::drain_file(*side.replica, file, side.cache);
            ASSERT_TRUE(drained.has_value()) << side.author << ": " << drained.error();
            ASSERT_EQ(testing::count_of(*side.replica, "SELECT count(*) FROM edits"), 0);
        }
        for (const auto& [author, count] : conflict_pages(base::testing::read_file(file),
                                                          at.space)) {
            EXPECT_EQ(count, 1) << author << " has " << count << " conflict pages";
        }
    }
    // Both sides take the file in.
    for (auto& side : sides) {
        auto passed = testing::pass_file(*side.replica, file, side.cache);
        ASSERT_TRUE(passed.has_value()) << passed.error();
    }

    const Bytes final = base::testing::read_file(file);
    const auto copies = conflict_pages(final, at.space);
    // Each side's queue collided in three rounds; each kept one conflict page.
    EXPECT_EQ(copies, (std::map<std::string, int>{{"Here", 1}, {"There", 1}}));
    auto markers = testing::markers_by_page(final);
    ASSERT_TRUE(markers.has_value());
    onestore::section::Arena arena;
    auto opened = onestore::section::Section::open(arena, final);
    ASSERT_TRUE(opened.has_value());
    auto conflicts = opened->conflicts();
    ASSERT_TRUE(conflicts.has_value());
    std::vector<ExGuid> holders{at.space};
    for (const auto& [of, list] : *conflicts) {
        if (of != at.space) continue;
        for (const auto& copy : list) holders.push_back(copy.space);
    }
    for (const auto& side : sides) {
        for (const auto& marker : side.typed) {
            bool kept = false;
            for (const auto& holder : holders) kept = kept || (*markers)[holder].contains(marker);
            EXPECT_TRUE(kept) << marker << " typed " << side.author << " is lost";
        }
    }
    // Both caches hold the file's section.
    for (auto& side : sides) {
        auto mine = side.replica->snapshot();
        ASSERT_TRUE(mine.has_value()) << mine.error();
        EXPECT_EQ(conflict_pages(*mine, at.space), copies) << side.author;
    }
}

}  // namespace
}  // namespace notebook

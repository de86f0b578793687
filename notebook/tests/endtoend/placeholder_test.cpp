// A section OneNote created and never wrote a page into, seeded and opened as a replica with the
// program's own operation writer: the section thread answers as an empty section, takes a first
// page (the writer gives the section its first revision), seals it into a transaction that the
// file takes, and the cache opened again replays to the same page and takes more.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/now.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;
using onestore::section::Arena;
using onestore::section::Section;

onestore::op::Edit new_page(const std::string& title) {
    auto creation = onestore::pages::PageCreation::create(std::nullopt, title, "Ada");
    EXPECT_TRUE(creation.has_value());
    onestore::op::Edit edit;
    edit.at = now();
    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{
        onestore::op::SectionOp{onestore::op::SectionOp::Create{std::move(*creation)}}}});
    return edit;
}

TEST(ReplicaPlaceholder, AnswersEmptyTakesItsFirstPageAndReplaysIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes bytes = onestore::testing::placeholder_section();
    base::testing::ScratchFolder folder;
    const auto cache = folder / "s.sqlite";
    ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());
    auto replica = Replica::open_with(cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(replica.has_value()) << replica.error();
    const Replica& r = **replica;

    auto pages = r.pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_TRUE(pages->empty());
    auto identities = r.identities();
    ASSERT_TRUE(identities.has_value()) << identities.error();
    EXPECT_TRUE(identities->empty());
    auto conflicts = r.conflicts();
    ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
    EXPECT_TRUE(conflicts->empty());
    auto versions = r.versions();
    ASSERT_TRUE(versions.has_value()) << versions.error();
    EXPECT_TRUE(versions->empty());
    auto nothing = r.snapshot();
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    EXPECT_EQ(*nothing, bytes);

    auto applied = r.apply("Ada", new_page("First"));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    pages = r.pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ(pages->front().title, "First");

    auto sealed = r.ask<std::optional<section_thread::Sealed>>(
        [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value() && (*sealed)->transaction.has_value());
    const auto copy = folder / "s.one";
    {
        std::ofstream out(copy, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(onestore::commit::commit_file(copy, *(*sealed)->transaction).has_value());
    const Bytes committed = base::testing::read_file(copy);
    EXPECT_TRUE(onestore::write::check(committed).has_value());
    Arena arena;
    auto section = Section::open(arena, committed);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_EQ(section->pages(), *pages);
    // The file reads as the section the program shows, without the cache.
    auto read = onestore::section::ReadOnly::parse(onestore::store::make_image(Bytes(committed)));
    ASSERT_TRUE(read.has_value()) << read.error();
    auto listed = read->stored_pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().page.title, "First");

    // The cache opened again replays the page onto the placeholder, and takes a second page and
    // a colour.
    replica->reset();
    auto reopened = Replica::open_with(cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ((*reopened)->pages(), *pages);
    auto again = (*reopened)->snapshot();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, committed);
    applied = (*reopened)->apply("Ada", new_page("Second"));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    applied = (*reopened)->apply("Ada", testing::color_edit(0x00336699));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    auto two = (*reopened)->pages();
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->front(), pages->front());
    EXPECT_EQ(two->back().title, "Second");
    auto coloured = (*reopened)->snapshot();
    ASSERT_TRUE(coloured.has_value()) << coloured.error();
    EXPECT_EQ(testing::image_color(*coloured), 0x00336699u);
}

}  // namespace
}  // namespace notebook

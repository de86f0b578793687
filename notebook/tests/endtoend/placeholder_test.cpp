// A section OneNote created and never wrote a page into, seeded and opened as a replica: the
// section thread answers as an empty section, takes a first page, seals it into a transaction
// that the file takes, and the cache opened again replays to the same page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;
using onestore::section::Arena;
using onestore::section::PageEntry;
using onestore::section::Section;

// Stands in for the operation writer: every edit makes one new page, listed after the others, in
// the batch of the edit.
class NewPage final : public working::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        Section& section, std::string_view, const onestore::op::Edit& edit) const override {
        section.begin_batch();
        // The colour the codec carries numbers the page.
        const auto* op = std::get_if<onestore::op::Op::Section>(&edit.ops.at(0).value);
        const auto* color =
            op == nullptr ? nullptr : std::get_if<onestore::op::SectionOp::Color>(&op->op.value);
        const auto n = static_cast<std::uint8_t>(color != nullptr ? color->value.value_or(0) : 0);
        auto space = onestore::testing::add_page_space(section, n, "Page " + std::to_string(n));
        auto listed =
            space ? onestore::testing::list_page(section, *space)
                  : std::expected<void, onestore::store::Error>(std::unexpect, space.error());
        section.end_batch(listed.has_value());
        if (!listed) return std::unexpected(onestore::op::OpError::failed(listed.error()));
        return {};
    }
};

working::Services new_pages() {
    auto services = working::Services{};
    services.applier = std::make_shared<NewPage>();
    return services;
}

TEST(ReplicaPlaceholder, AnswersEmptyTakesItsFirstPageAndReplaysIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes bytes = onestore::testing::placeholder_section();
    ::base::testing::ScratchFolder folder;
    const auto cache = folder / "s.sqlite";
    ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());
    auto replica = Replica::open_with(cache, std::nullopt, new_pages());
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

    ASSERT_TRUE(r.apply("Ada", testing::color_edit(0x71)).has_value());
    pages = r.pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ(pages->front().title, "Page 113");

    auto sealed = r.ask<std::optional<working::Sealed>>(
        [](auto reply) { return working::Request::Seal{std::move(reply)}; });
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value() && (*sealed)->transaction.has_value());
    const auto copy = folder / "s.one";
    {
        std::ofstream out(copy, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(onestore::commit::commit_file(copy, *(*sealed)->transaction).has_value());
    const Bytes committed = ::base::testing::read_file(copy);
    EXPECT_TRUE(onestore::write::check(committed).has_value());
    Arena arena;
    auto section = Section::open(arena, committed);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_EQ(section->pages(), *pages);

    // The cache opened again replays the page onto the placeholder, and takes a second one.
    replica->reset();
    auto reopened = Replica::open_with(cache, std::nullopt, new_pages());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ((*reopened)->pages(), *pages);
    auto again = (*reopened)->snapshot();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, committed);
    ASSERT_TRUE((*reopened)->apply("Ada", testing::color_edit(0x72)).has_value());
    auto two = (*reopened)->pages();
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->front(), pages->front());
    EXPECT_EQ(two->back().title, "Page 114");
}

}  // namespace
}  // namespace notebook

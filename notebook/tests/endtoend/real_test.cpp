// Every real unprotected section, seeded and opened as a replica: the section thread answers as
// the section itself does, a snapshot with nothing queued is the file, and colour edits sealed and
// committed to a copy leave it valid with the last colour, which the reopened cache replays to.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;
using onestore::section::Arena;
using onestore::section::Section;

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
void same(const Result<T>& answered, const std::expected<T, onestore::store::Error>& own) {
    if (!own) {
        ASSERT_FALSE(answered.has_value());
        ASSERT_NE(answered.error().document_error(), nullptr) << answered.error();
        EXPECT_EQ(*answered.error().document_error(), own.error());
        return;
    }
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_EQ(*answered, *own);
}

TEST(ReplicaRealFiles, AnswersSnapshotsAndCommittedColours) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& sections = onestore::testing::open_sections();
    ASSERT_FALSE(sections.empty());
    for (const auto& [path, bytes] : sections) {
        SCOPED_TRACE(path.string());
        ::base::testing::ScratchFolder folder;
        const auto cache = folder / "s.sqlite";
        ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());
        auto replica = Replica::open_with(cache, std::nullopt, testing::color_services());
        ASSERT_TRUE(replica.has_value()) << replica.error();
        const Replica& r = **replica;

        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value());
        EXPECT_EQ(r.id(), section->root());
        same(r.pages(), section->pages());
        same(r.conflicts(), section->conflicts());
        same(r.versions(), section->versions());
        auto identities = r.identities();
        ASSERT_TRUE(identities.has_value()) << identities.error();
        EXPECT_EQ(identities->size(), section->series().value().size());
        const auto own_pages = section->pages();
        ASSERT_TRUE(own_pages.has_value());
        for (const auto& entry : *own_pages) {
            same(r.page(entry.space), section->page(entry.space));
        }
        // A few stored versions per section: each answer parses the whole image.
        const auto own_versions = section->versions();
        ASSERT_TRUE(own_versions.has_value());
        std::size_t read_here = 0;
        for (const auto& [page, list] : *own_versions) {
            for (const auto& version : list) {
                if (read_here == 2) break;
                auto stored = section->stored_version(page, version.version);
                ASSERT_TRUE(stored.has_value());
                Arena earlier_arena;
                auto state = section->revisions();
                state[page] = stored->revision;
                auto earlier = Section::open_at(earlier_arena, {bytes}, state);
                ASSERT_TRUE(earlier.has_value());
                same(r.version(page, version.version), earlier->page(page));
                ++read_here;
            }
        }

        auto snapshot = r.snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(*snapshot, bytes);
        auto fresh = r.recovery_summary();
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        EXPECT_EQ(*fresh, (RecoverySummary{0, 0, 0, bytes.size(), 0, 0, 0}));

        // Colour edits, sealed and committed to a copy of the file.
        const auto copy = folder / "s.one";
        write_file(copy, bytes);
        const std::uint32_t colors[] = {0x00A1B2C3, 0x00102030, 0x00FF8800};
        for (const auto color : colors) {
            auto id = r.apply("Tester", testing::color_edit(color));
            ASSERT_TRUE(id.has_value()) << id.error();
        }
        auto sealed = r.ask<std::optional<working::Sealed>>(
            [](auto reply) { return working::Request::Seal{std::move(reply)}; });
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        ASSERT_TRUE(sealed->has_value() && (*sealed)->transaction.has_value());
        ASSERT_TRUE(onestore::commit::commit_file(copy, *(*sealed)->transaction).has_value());
        auto summary = r.recovery_summary();
        ASSERT_TRUE(summary.has_value()) << summary.error();
        // A seal with a transaction marks its batch attempted.
        EXPECT_EQ(summary->edits, 3U);
        EXPECT_EQ(summary->attempted, 3U);
        EXPECT_EQ(summary->base, bytes.size());
        const Bytes committed = ::base::testing::read_file(copy);
        EXPECT_TRUE(onestore::write::check(committed).has_value());
        EXPECT_EQ(testing::image_color(committed), colors[2]);

        // The cache, opened again, replays to the same colour.
        replica->reset();
        auto reopened = Replica::open_with(cache, std::nullopt, testing::color_services());
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        auto again = (*reopened)->snapshot();
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(testing::image_color(*again), colors[2]);
        EXPECT_EQ(*again, committed);
    }
}

}  // namespace
}  // namespace notebook

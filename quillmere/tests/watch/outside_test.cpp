// What a look at a shown section's file tells, when it meets a commit of this program's own sync
// half done: the file as the commit is writing it is this program's change, not another's.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/sync/file_remote.hpp"
#include "quillmere/outside/outside.hpp"

namespace quillmere {
namespace {

using outside::Found;

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(OutsideCheck, ALookThatMeetsACommitOfOursHalfDoneIsOurs) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto original = ::base::testing::read_file(
        ::base::testing::real_fixtures().parent_path() / "sections" / "tables.one");
    ASSERT_GT(original.size(), 4096u);
    onestore::revisions::Guid identity{};
    std::copy_n(original.begin() + 16, 16, identity.begin());
    // Cut short, as a commit's writes can leave the file for a moment.
    const std::vector<std::uint8_t> cut(original.begin(), original.begin() + 4096);

    const struct {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        bool under_way;
        Found found;
        bool ours;
    } cases[] = {
        {"a readable change of another's", &original, false, Found::Changed, false},
        {"a readable file while our commit runs", &original, true, Found::Changed, true},
        {"a cut file of another's", &cut, false, Found::Unreadable, false},
        {"a cut file while our commit runs", &cut, true, Found::Changed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::base::testing::ScratchFolder folder;
        const auto file = folder / "section.one";
        write(file, *c.bytes);
        std::optional<notebook::sync::CommitUnderWay> commit;
        if (c.under_way) commit.emplace(file);
        const auto checked = outside::check(file, identity, nullptr);
        EXPECT_EQ(checked.found, c.found);
        EXPECT_EQ(checked.ours, c.ours);
    }
}

}  // namespace
}  // namespace quillmere

// Two copies of the program on one section file: this one holds queued edits with its sync
// suspended while a second copy (this test program run again, with a cache of its own) edits the
// same real section and publishes; then this side's passes rebase its queue onto the changed file
// and publish it. The cases (text in other paragraphs of a page, the same paragraph, cells of a
// table, a page deleted under an edit, deleted and moved pages, a restored version) each have a
// page of their own. Every numbered marker of both sides must be kept, none twice in a page, a
// local one in its page or a conflict page of it; the file, and the section each cache holds,
// must validate.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/children.hpp"
#include "notebook/tests/support/passes.hpp"
#include "notebook/tests/support/two_writers.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* CHILD_FOLDER = "QUILLMERE_TWO_WRITERS_FOLDER";
constexpr const char* CHILD_PIPE = "QUILLMERE_TWO_WRITERS_PIPE";
constexpr const char* TEST_NAME = "TwoWritersTest.BothSidesKeepEveryEdit";

fs::path copy_in(const fs::path& folder) {
    return folder / "s.one";
}
// Each copy of the program has its own cache folder.
fs::path here_in(const fs::path& folder) {
    return folder / "here" / "s.sqlite";
}
fs::path there_in(const fs::path& folder) {
    return folder / "there" / "s.sqlite";
}

// The other copy: its edits, each reported with its row id once answered, then published.
int child(const fs::path& folder, int pipe) {
    const Bytes image = base::testing::read_file(copy_in(folder));
    const auto plan = testing::plan_for(image);
    if (!plan) return 2;
    auto replica = Replica::open_with(there_in(folder), std::nullopt, section_thread::Services{});
    if (!replica) {
        std::fprintf(stderr, "the other copy could not open: %s\n",
                     replica.error().to_string().c_str());
        return 3;
    }
    for (auto& edit : testing::remote_edits(*plan)) {
        auto id = (*replica)->apply("There", std::move(edit.edit));
        if (!id) {
            std::fprintf(stderr, "the other copy's edit failed: %s\n",
                         id.error().to_string().c_str());
            return 4;
        }
        if (!testing::report(pipe, std::to_string(*id) + " " + edit.marker)) return 5;
    }
    if (!task::complete((*replica)->written_async())) return 6;
    auto drained = testing::drain_file(**replica, copy_in(folder), there_in(folder), 20);
    if (!drained) {
        std::fprintf(stderr, "the other copy could not publish: %s\n",
                     drained.error().to_string().c_str());
        return 7;
    }
    if (testing::count_of(**replica, "SELECT count(*) FROM batches") != 0) return 8;
    return testing::report(pipe, "published") ? 0 : 5;
}

class OtherWriter final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* folder = std::getenv(CHILD_FOLDER);
        const int pipe = testing::report_pipe(CHILD_PIPE);
        if (folder != nullptr && pipe >= 0) std::_Exit(child(folder, pipe));
    }
};

[[maybe_unused]] ::testing::Environment* const OTHER_WRITER =
    ::testing::AddGlobalTestEnvironment(new OtherWriter);

// The sections of the cases: seven of the fixtures' sections (three of them with pages whose
// conflict copies the writer once refused), the study notebook's, and those of
// the notebooks QUILLMERE_NOTEBOOKS names.
std::vector<fs::path> sections() {
    const fs::path fixtures = base::testing::real_fixtures().parent_path();
    std::vector<fs::path> out;
    for (const char* name :
         {"long-text.one", "tables.one", "many-pages.one", "page-versions.one",
          "table-cell-indents.one", "pictures-and-ink.one", "attachments.one"}) {
        out.push_back(fixtures / "sections" / name);
    }
    std::vector<fs::path> roots{fixtures / "notebooks" / "study-notes"};
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own != nullptr && *own != 0) {
        roots.emplace_back(own);
    }
    for (const auto& root : roots) {
        std::error_code error;
        std::vector<fs::path> found;
        for (auto it = fs::recursive_directory_iterator(root, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it->path().extension() == ".one") {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// A section only its password opens is not synced without it.
bool locked(const Bytes& image) {
    auto file = onestore::section::ReadOnly::parse(image);
    return !file || discover::locked(*file);
}

void expect_sound(const std::string& where, const Bytes& image, const testing::Plan& plan,
                  const std::vector<testing::Marked>& local,
                  const std::vector<testing::Marked>& remote) {
    for (const auto& fault : testing::judge(image, plan, local, remote)) {
        ADD_FAILURE() << where << ": " << fault;
    }
}

TEST(TwoWritersTest, BothSidesKeepEveryEdit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::set<std::string> covered;
    int files = 0;
    for (const auto& path : sections()) {
        SCOPED_TRACE(path.string());
        const Bytes original = base::testing::read_file(path);
        if (original.empty() || locked(original)) {
            std::cout << "two writers: " << path.filename().string() << " left out (locked)\n";
            continue;
        }
        const auto plan = testing::plan_for(original);
        ASSERT_TRUE(plan.has_value()) << "the section does not open";
        if (plan->cases().empty()) {
            std::cout << "two writers: " << path.filename().string() << " has no case\n";
            continue;
        }
        base::testing::ScratchFolder folder;
        fs::create_directories(here_in(folder.path()).parent_path());
        fs::create_directories(there_in(folder.path()).parent_path());
        ASSERT_TRUE(base::os::replace_file(copy_in(folder.path()), original).has_value());
        for (const auto& cache : {here_in(folder.path()), there_in(folder.path())}) {
            ASSERT_TRUE(Replica::seed(cache, original, std::nullopt).has_value());
        }
        auto here = Replica::open_with(here_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(here.has_value()) << here.error();
        const auto local = testing::local_edits(*plan);
        for (const auto& edit : local) {
            auto id = (*here)->apply("Here", edit.edit);
            ASSERT_TRUE(id.has_value()) << edit.marker << ": " << id.error();
        }
        ASSERT_TRUE(task::complete((*here)->written_async()).has_value());

        // The other copy edits and publishes while this side's edits wait in its queue.
        std::vector<std::string> reported;
        {
            testing::SelfChild other(TEST_NAME, {{CHILD_FOLDER, folder.path().string()}},
                                     CHILD_PIPE);
            ASSERT_GT(other.pid(), 0);
            const auto on_line = [&](const std::string& line) { reported.push_back(line); };
            const auto limit = std::chrono::steady_clock::now() + 120s;
            while (std::chrono::steady_clock::now() < limit &&
                   other.read_lines(std::chrono::steady_clock::now() + 1s, on_line)) {
            }
            const int status = other.reap(on_line);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the other copy ended with " << status;
        }
        const auto remote = testing::remote_edits(*plan);
        ASSERT_EQ(reported.size(), remote.size() + 1);
        ASSERT_EQ(reported.back(), "published");
        const Bytes theirs = base::testing::read_file(copy_in(folder.path()));
        ASSERT_NE(theirs, original) << "the other copy published nothing";
        EXPECT_EQ(testing::count_of(**here, "SELECT count(*) FROM edits"),
                  static_cast<std::int64_t>(local.size()));
        {
            // What the other copy published holds its own edits whole.
            testing::Plan theirs_only = *plan;
            theirs_only.local_deletes.reset();
            theirs_only.local_moves.reset();
            if (theirs_only.restore) theirs_only.restore->texts.clear();
            expect_sound("the other copy's file", theirs, theirs_only, {}, remote);
        }
        std::ostringstream shown;
        for (const auto& name : plan->cases()) {
            covered.insert(name);
            shown << (shown.tellp() > 0 ? ", " : "") << name;
        }
        std::cout << "two writers: " << path.filename().string() << ": " << local.size()
                  << " edits here, " << remote.size() << " there; " << shown.str() << "\n";

        // This side's passes rebase onto what the other published, then publish.
        auto drained =
            testing::drain_file(**here, copy_in(folder.path()), here_in(folder.path()), 20);
        if (!drained) {
            // Each section is a case of its own: the next still runs.
            ADD_FAILURE() << "this side's pass failed: " << drained.error();
            continue;
        }
        EXPECT_EQ(testing::count_of(**here, "SELECT count(*) FROM edits"), 0);
        const Bytes file = base::testing::read_file(copy_in(folder.path()));
        expect_sound("the file", file, *plan, local, remote);
        auto mine = (*here)->snapshot();
        ASSERT_TRUE(mine.has_value()) << mine.error();
        expect_sound("this side's cache", *mine, *plan, local, remote);

        // The other copy takes the file in on its next pass.
        auto there = Replica::open_with(there_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(there.has_value()) << there.error();
        auto passed = testing::pass_file(**there, copy_in(folder.path()), there_in(folder.path()));
        ASSERT_TRUE(passed.has_value()) << passed.error();
        auto theirs_now = (*there)->snapshot();
        ASSERT_TRUE(theirs_now.has_value()) << theirs_now.error();
        expect_sound("the other side's cache", *theirs_now, *plan, local, remote);

        ++files;
        std::size_t copies = 0;
        {
            onestore::section::Arena arena;
            auto section = onestore::section::Section::open(arena, file);
            if (section) {
                if (auto conflicts = section->conflicts()) {
                    for (const auto& [of, list] : *conflicts) copies += list.size();
                }
            }
        }
        std::cout << "two writers: " << path.filename().string() << ": published, " << copies
                  << " conflict pages\n";
    }
    EXPECT_GT(files, 0);
    // Every case ran on some section.
    for (const char* name :
         {"other paragraphs", "the same paragraph", "a table cell", "a page deleted under an edit",
          "deleted pages", "moved pages", "a restored version"}) {
        EXPECT_TRUE(covered.contains(name)) << name << " ran on no section";
    }
}

}  // namespace
}  // namespace notebook

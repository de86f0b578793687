// Killing a section at random moments: a child process (this test program run again) sends page
// edits as the editor does to a real section's replica, written by the store's operation writer
// and queued in the queue's JSON, reporting each row id on a pipe as `apply` returns it, and now
// and then seals the open batch, commits it to a copy of the section file and settles it as the
// sync engine does (the copy becomes the cache's base image, the batch leaves the queue). Edit n
// types n over the whole text of one paragraph, inserts a paragraph before it (n mod 3 = 2; every
// other one holds a new picture) or deletes the paragraph the edit before it inserted (n mod 3 =
// 0), and sets the section's colour to n, so that the page tells the last edit it holds and the
// section agrees. The parent kills the child with SIGKILL; after every kill each reported edit
// must be queued or in the copy, the cache must open and replay to the last reported edit or a
// later one, and the file must validate. The first child is killed only after one batch has been
// settled, so that the copy taking a sealed batch rests on no timing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/seed.hpp"
#include "notebook/tests/support/children.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/typing.hpp"
#include "notebook/section_thread/section_thread.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* CHILD_FOLDER = "QUILLMERE_CRASH_FOLDER";
constexpr const char* CHILD_PIPE = "QUILLMERE_CRASH_PIPE";
constexpr int SEAL_EVERY = 7;

// The paragraph typed over, on the section's first page that takes typing.
const testing::Typed& typed_at() {
    static const testing::Typed at = testing::typed_pages(testing::small_section()).at(0);
    return at;
}

// The paragraph edit n inserts and its text.
onestore::revisions::ExGuid inserted(std::int64_t n) {
    return onestore::testing::sample_id(static_cast<std::uint32_t>(n));
}
onestore::revisions::ExGuid inserted_text(std::int64_t n) {
    return onestore::testing::sample_id(static_cast<std::uint32_t>(n), 2);
}

// Edit n, over the text that edit n - 1 left (the section's own before the first).
onestore::op::Edit edit_number(std::int64_t n, std::uint32_t length) {
    using onestore::op::PageOp;
    const auto& at = typed_at();
    std::vector<PageOp> ops{testing::typing(at, 0, length, std::to_string(n))};
    if (n % 3 == 2) {
        // Every other inserted paragraph holds a picture of its own, whose bytes the queue keeps.
        auto paragraph = n % 6 == 2
                             ? testing::picture_paragraph(inserted(n), inserted_text(n),
                                                          static_cast<std::uint32_t>(n), "inserted")
                             : testing::text_paragraph(inserted(n), inserted_text(n), "inserted");
        paragraph.parent = at.parent;
        paragraph.level = at.level;
        ops.push_back(PageOp{PageOp::Insert{at.outline, at.paragraph, {std::move(paragraph)}}});
    } else if (n % 3 == 0) {
        ops.push_back(PageOp{PageOp::Delete{inserted(n - 1)}});
    }
    auto edit = testing::page_edit(at.space, std::move(ops));
    // The section's colour takes the number too: a section operation in the same edit.
    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{
        onestore::op::SectionOp{onestore::op::SectionOp::Color{static_cast<std::uint32_t>(n)}}}});
    return edit;
}

// The last edit a page holds (0 for the section's own), and whether the page is what edit n
// leaves: the paragraph inserted by edit n when n mod 3 = 2, none of the other inserted ones up to
// `highest`.
struct State {
    std::int64_t n = 0;
    bool consistent = false;
};
State state_of(const onestore::page::Page& page, std::int64_t highest) {
    const auto text = testing::text_on(page, typed_at().text);
    if (!text) return {};
    State state;
    const auto parsed = std::from_chars(text->data(), text->data() + text->size(), state.n);
    if (parsed.ec != std::errc() || parsed.ptr != text->data() + text->size()) state.n = 0;
    state.consistent = true;
    for (std::int64_t m = 2; m <= std::max(highest, state.n); m += 3) {
        if (testing::holds_paragraph(page, inserted(m)) != (m == state.n)) state.consistent = false;
    }
    return state;
}
State state_of(const Bytes& image, std::int64_t highest) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return {};
    auto page = section->page(typed_at().space);
    if (!page) return {};
    State state = state_of(*page, highest);
    if (state.n > 0 && testing::image_color(image) != static_cast<std::uint32_t>(state.n)) {
        state.consistent = false;
    }
    return state;
}

std::filesystem::path cache_in(const std::filesystem::path& folder) {
    return folder / "s.sqlite";
}
std::filesystem::path copy_in(const std::filesystem::path& folder) {
    return folder / "s.one";
}

// The copy's stamp, read as a committer reads it.
std::optional<onestore::commit::Stamp> stamp_of(const std::filesystem::path& copy) {
    const Bytes image = base::testing::read_file(copy);
    if (image.size() < onestore::store::HEADER_SIZE) return std::nullopt;
    onestore::commit::Stamp stamp;
    std::copy_n(image.begin(), stamp.header.size(), stamp.header.begin());
    stamp.length = image.size();
    return stamp;
}

// What the sync engine does once the copy carries a sealed batch: in one cache transaction the
// base image becomes the copy's and the batch with its edits leaves the queue.
bool settle(const Replica& replica, const section_thread::Sealed& sealed) {
    auto lent = replica.lock();
    if (!lent) return false;
    Connection& cache = lent->connection();
    if (!cache.execute("BEGIN IMMEDIATE")) return false;
    bool done = false;
    if (auto base = notebook::images::base(cache)) {
        if (!sealed.transaction || sealed.transaction->apply(*base)) {
            if (notebook::images::write(cache, false, *base)) {
                if (auto drop = cache.prepare("DELETE FROM batches WHERE id=?1")) {
                    done = drop->bind(1, sealed.id).has_value() && drop->run().has_value();
                }
            }
        }
    }
    if (done) done = cache.execute("COMMIT").has_value();
    if (!done && !cache.autocommit()) static_cast<void>(cache.execute("ROLLBACK"));
    return done;
}

// Puts the cache's base image back as the copy (atomically), for a copy a killed commit left torn.
bool restore_base(const Replica& replica, const std::filesystem::path& copy) {
    Result<Bytes> image = Bytes();
    {
        auto lent = replica.lock();
        if (!lent) return false;
        image = notebook::images::base(lent->connection());
    }
    return image && base::os::replace_file(copy, *image).has_value();
}

// Publishes a sealed batch to the copy and settles it. A batch the copy took before a kill (its
// stamp is what the transaction leaves) is only settled. A commit killed on its way left the copy
// either carrying the batch with stale version fields, which confirming renews, or not carrying
// it, with bytes over the base that readers ignore; the sync engine would rebase onto that copy,
// whose content is the base's, so the base image the cache holds is put back and committed to.
bool publish(const Replica& replica, const section_thread::Sealed& sealed,
             const std::filesystem::path& copy) {
    if (sealed.transaction) {
        const auto& transaction = *sealed.transaction;
        const onestore::commit::Stamp after{transaction.header, transaction.length()};
        auto now = stamp_of(copy);
        if (now != transaction.base && now != after) {
            if (onestore::commit::confirm_file(copy, transaction)) return settle(replica, sealed);
            if (!restore_base(replica, copy)) return false;
            now = stamp_of(copy);
        }
        if (now == transaction.base) {
            if (!onestore::commit::commit_file(copy, transaction)) return false;
        } else if (now != after) {
            return false;
        }
    }
    return settle(replica, sealed);
}

// Settles the sealed batch a killed child left, if any.
bool catch_up(const Replica& replica, const std::filesystem::path& copy) {
    Result<std::optional<section_thread::Sealed>> sealed = std::nullopt;
    {
        auto lent = replica.lock();
        if (!lent) return false;
        sealed = section_thread::sealed(lent->connection());
    }
    if (!sealed) return false;
    return !*sealed || publish(replica, **sealed, copy);
}

// The child's body: runs until it is killed.
int child(const std::filesystem::path& folder, int pipe) {
    auto replica = Replica::open_with(cache_in(folder), std::nullopt, section_thread::Services{});
    if (!replica) {
        std::fprintf(stderr, "child could not open: %s\n", replica.error().to_string().c_str());
        return 2;
    }
    if (!catch_up(**replica, copy_in(folder))) {
        std::fprintf(stderr, "child could not settle the sealed batch it found\n");
        return 7;
    }
    auto page = (*replica)->page(typed_at().space);
    if (!page) {
        std::fprintf(stderr, "child could not read its page: %s\n",
                     page.error().to_string().c_str());
        return 8;
    }
    const auto text = testing::text_on(*page, typed_at().text);
    const State found = state_of(*page, 0);
    if (!text || !found.consistent) {
        std::fprintf(stderr, "child found its page not as an edit left it\n");
        return 8;
    }
    std::int64_t edit = found.n;
    auto length = static_cast<std::uint32_t>(onestore::page::text::utf16_length(*text));
    const auto report = [&](const std::string& line) { return testing::report(pipe, line); };
    for (int n = 1;; ++n) {
        ++edit;
        auto id = (*replica)->apply("Crash", edit_number(edit, length));
        if (!id) {
            std::fprintf(stderr, "child apply failed: %s\n", id.error().to_string().c_str());
            return 3;
        }
        length = static_cast<std::uint32_t>(std::to_string(edit).size());
        if (!report(std::to_string(*id) + " " + std::to_string(edit))) return 4;
        if (n % SEAL_EVERY != 0) continue;
        auto sealed = (*replica)->ask<std::optional<section_thread::Sealed>>(
            [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
        if (!sealed) {
            std::fprintf(stderr, "child seal failed: %s\n", sealed.error().to_string().c_str());
            return 5;
        }
        // Every batch is settled, so every seal finds the last one gone and seals anew.
        if (!*sealed || !(*sealed)->transaction) {
            std::fprintf(stderr, "child sealed nothing\n");
            return 6;
        }
        if (!publish(**replica, **sealed, copy_in(folder))) {
            std::fprintf(stderr, "child could not publish its sealed batch\n");
            return 6;
        }
        if (!report("S " + std::to_string(edit))) return 4;
    }
}

// The child is this program run again with its folder and pipe in the environment. It takes over
// before any test runs and never returns, so it is no test of its own (nothing shows as skipped).
class CrashChild final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* folder = std::getenv(CHILD_FOLDER);
        const int pipe = testing::report_pipe(CHILD_PIPE);
        if (folder != nullptr && pipe >= 0) std::_Exit(child(folder, pipe));
    }
};

[[maybe_unused]] ::testing::Environment* const CRASH_CHILD =
    ::testing::AddGlobalTestEnvironment(new CrashChild);

constexpr const char* TEST_NAME = "CrashTest.EveryReportedEditSurvivesAKill";

// What the children reported: each edit's row id and number, and the last edit of each batch they
// settled.
struct Reports {
    std::vector<std::pair<std::int64_t, std::int64_t>> edits;
    std::vector<std::int64_t> settled;
};

testing::OnLine reading_into(Reports& out) {
    return [&out](const std::string& text) {
        std::istringstream line(text);
        if (text.starts_with("S ")) {
            std::string mark;
            std::int64_t edit = 0;
            line >> mark >> edit;
            out.settled.push_back(edit);
        } else {
            std::int64_t id = 0;
            std::int64_t edit = 0;
            line >> id >> edit;
            out.edits.emplace_back(id, edit);
        }
    };
}

TEST(CrashTest, EveryReportedEditSurvivesAKill) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    base::testing::ScratchFolder folder;
    const Bytes original = testing::small_section();
    {
        std::FILE* out = std::fopen(copy_in(folder.path()).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(original.data(), 1, original.size(), out);
        std::fclose(out);
    }
    ASSERT_TRUE(Replica::seed(cache_in(folder.path()), original, std::nullopt).has_value());

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(5, 400);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // However slow the machine, the first child gets this long to settle its first batch.
    const auto first_seal = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    constexpr int MOST_KILLS = 8;
    int kills = 0;
    std::size_t lost = 0;
    Reports reported;
    while (kills < MOST_KILLS && (kills == 0 || std::chrono::steady_clock::now() < deadline)) {
        testing::SelfChild child(TEST_NAME, {{CHILD_FOLDER, folder.path().string()}}, CHILD_PIPE);
        ASSERT_GT(child.pid(), 0);
        const auto on_line = reading_into(reported);
        // The first report shows the child is editing (for the first child: that it settled a
        // batch); then it runs a random while longer.
        const std::size_t before = reported.edits.size();
        const auto started = [&] {
            return kills == 0 ? !reported.settled.empty() : reported.edits.size() > before;
        };
        const auto wait_until = kills == 0 ? first_seal : deadline;
        bool open = true;
        while (open && !started() && std::chrono::steady_clock::now() < wait_until) {
            open = child.read_lines(
                std::chrono::steady_clock::now() + std::chrono::milliseconds(50), on_line);
        }
        if (open) {
            child.read_lines(
                std::chrono::steady_clock::now() + std::chrono::milliseconds(delay(random)),
                on_line);
        }
        child.kill_now();
        // Whatever it wrote before it died is still in the pipe.
        const int status = child.reap(on_line);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the child ended by itself with " << WEXITSTATUS(status);
        ++kills;
        SCOPED_TRACE("after kill " + std::to_string(kills));
        ASSERT_GT(reported.edits.size(), 0U);
        if (kills == 1) {
            ASSERT_FALSE(reported.settled.empty()) << "no batch settled in time";
        }

        const Bytes file = base::testing::read_file(copy_in(folder.path()));
        EXPECT_TRUE(onestore::write::check(file).has_value()) << "the copy no longer validates";
        const std::int64_t highest = reported.edits.back().second;
        const State in_copy = state_of(file, highest);
        EXPECT_TRUE(in_copy.consistent) << "the copy holds no edit whole";
        auto replica =
            Replica::open_with(cache_in(folder.path()), std::nullopt, section_thread::Services{});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        auto queued = (*replica)->pending();
        ASSERT_TRUE(queued.has_value()) << queued.error();
        std::set<std::int64_t> ids;
        for (const auto& edit : *queued) ids.insert(edit.id);
        // An edit answered is queued, or the copy took it: edits count up with the ids.
        for (const auto& [id, edit] : reported.edits) {
            if (!ids.contains(id) && in_copy.n < edit) ++lost;
        }
        EXPECT_EQ(lost, 0U);
        auto snapshot = (*replica)->snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        const State replayed = state_of(*snapshot, highest);
        EXPECT_TRUE(replayed.consistent) << "the replayed cache holds no edit whole";
        EXPECT_GE(replayed.n, highest);
        // What a settled batch put in the copy stays there.
        EXPECT_GE(in_copy.n, reported.settled.empty() ? 0 : reported.settled.back());
    }
    const Bytes file = base::testing::read_file(copy_in(folder.path()));
    const State committed =
        state_of(file, reported.edits.empty() ? 0 : reported.edits.back().second);
    std::cout << "crash test: " << kills << " kills, " << reported.edits.size()
              << " edits reported, " << reported.settled.size() << " batches settled, " << lost
              << " lost; the copy holds edit " << committed.n << "\n";
    EXPECT_GT(kills, 0);
    ASSERT_FALSE(reported.settled.empty());
    EXPECT_TRUE(committed.consistent);
    EXPECT_GE(committed.n, reported.settled.back());
    EXPECT_GT(committed.n, 0);
}

}  // namespace
}  // namespace notebook

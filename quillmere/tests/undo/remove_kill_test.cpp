// Removes and restores killed at random moments, on a copy of the real study notes: a child keeps
// taking a page out of a section (into the recycle bin) and putting it back, and is killed with
// SIGKILL; a second child then opens the notebook from its caches and files and reports where
// each page is. Every page must stand in its section or in the bin, never in neither. At the end
// every page still in the section is removed again, and the bin holds one copy of each page (a
// removal killed between its two writes left one there already).
//
// The parent starts no thread: it only forks children, which open sections.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <optional>
#include <random>
#include <sstream>

#include "base/tests/support/processes.hpp"
#include "onestore/section/read_only.hpp"
#include "quillmere/tests/undo/sites.hpp"

namespace quillmere::undo {
namespace {

using namespace testing;
using base::testing::Channel;
using base::testing::Child;
using base::testing::ScratchFolder;

constexpr std::string_view SECTION = "Quick Notes.one";
constexpr int ROUNDS = 6;

std::string hex(const Guid& guid) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (auto byte : guid) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

// Every identity the section lists, then "bin", then every identity the bin holds, then "end".
int report_places(const fs::path& folder, const fs::path& cache, const Channel& channel) {
    auto library = notebook_at(folder, cache);
    auto opened = open_section(library, std::string(SECTION));
    if (!opened) return 2;
    for (const auto& row : rows(*opened->replica)) {
        if (row.identity) channel.report(hex(*row.identity));
    }
    channel.report("bin");
    for (const auto& identity : binned(folder)) channel.report(hex(identity));
    channel.report("end");
    static_cast<void>(notebook::session::Section::close(std::move(*opened->section)));
    return 0;
}

// A step the kills must never make fail, said on the test's output with why.
template <typename Result>
int refused(const char* step, const Result& result, int code) {
    const std::string why =
        result ? std::string("it found nothing to do") : result.error().to_string();
    std::fprintf(stderr, "the %s was refused: %s\n", step, why.c_str());
    return code;
}

// Takes the first page out and puts it back until killed; `last` removes every page once.
int churn(const fs::path& folder, const fs::path& cache, bool last, const Channel& channel) {
    auto library = notebook_at(folder, cache);
    auto opened = open_section(library, std::string(SECTION));
    if (!opened) return 2;
    Site site = site_on(*opened);
    channel.report("open");
    if (last) {
        // Every page the store can copy (pages holding outline groups it cannot) leaves again.
        std::vector<ExGuid> leaving;
        for (const auto& entry : listing(*opened->replica)) {
            auto page = opened->replica->page(entry.space);
            if (!page || !page->identity || !notebook::session::moved(*page, AUTHOR)) continue;
            leaving.push_back(entry.space);
            channel.report(hex(*page->identity));
        }
        auto removed = site.change(Remove{leaving, std::nullopt, false}, {});
        const bool done = removed && *removed;
        static_cast<void>(notebook::session::Section::close(std::move(*opened->section)));
        return done ? 0 : 3;
    }
    for (;;) {
        // The first page the store can copy: a kill between a removal and its restore leaves
        // that page in the bin, and the next page may hold outline groups.
        std::optional<ExGuid> first;
        for (const auto& entry : listing(*opened->replica)) {
            auto page = opened->replica->page(entry.space);
            if (page && page->identity && notebook::session::moved(*page, AUTHOR)) {
                first = entry.space;
                break;
            }
        }
        if (!first) return 4;
        auto removed = site.change(Remove{{*first}, std::nullopt, false}, {});
        if (!removed || !*removed) return refused("removal", removed, 5);
        channel.report("removed");
        auto restored = site.change(inverse(**removed), {});
        if (!restored || !*restored) return refused("restore", restored, 6);
        channel.report("restored");
    }
}

struct Places {
    std::set<std::string> section;
    std::multiset<std::string> bin;
};

Places places(const fs::path& folder, const fs::path& cache) {
    Places found;
    Child child([&](const Channel& channel) { return report_places(folder, cache, channel); });
    bool in_bin = false;
    for (std::string line = child.read_line(); !line.empty() && line != "end";
         line = child.read_line()) {
        if (line == "bin") {
            in_bin = true;
        } else if (in_bin) {
            found.bin.insert(line);
        } else {
            found.section.insert(line);
        }
    }
    EXPECT_EQ(child.wait(), 0);
    return found;
}

TEST(UndoKill, RemovesAndRestoresKilledAtRandomLeaveEveryPageInItsSectionOrTheBin) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder scratch;
    const fs::path folder = quillmere::testing::study_notes(scratch.path());
    const fs::path cache = scratch / "cache";
    const Places start = places(folder, cache);
    ASSERT_GE(start.section.size(), 2U);
    ASSERT_TRUE(start.bin.empty());

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> after(0, 1500);
    std::size_t steps = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Child child(
                [&](const Channel& channel) { return churn(folder, cache, false, channel); });
            ASSERT_EQ(child.read_line(), "open");
            // Killed at once or after a few steps: between any two writes of a removal.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(after(random));
            while (std::chrono::steady_clock::now() < until) {
                if (child.read_line().empty()) break;
                ++steps;
            }
            child.kill_now();
            EXPECT_EQ(child.wait(), 128 + SIGKILL);
        }
        const Places now = places(folder, cache);
        for (const auto& identity : start.section) {
            EXPECT_TRUE(now.section.contains(identity) || now.bin.contains(identity))
                << identity << " is in neither its section nor the bin";
        }
        for (const auto& identity : now.bin) {
            EXPECT_EQ(now.bin.count(identity), 1U) << identity << " twice in the bin";
        }
    }
    std::set<std::string> removed;
    {
        Child child([&](const Channel& channel) { return churn(folder, cache, true, channel); });
        ASSERT_EQ(child.read_line(), "open");
        for (std::string line = child.read_line(); !line.empty(); line = child.read_line()) {
            removed.insert(line);
        }
        EXPECT_EQ(child.wait(), 0);
    }
    EXPECT_GE(removed.size(), 2U);
    const Places end = places(folder, cache);
    for (const auto& identity : removed) {
        EXPECT_EQ(end.bin.count(identity), 1U) << identity << ": one copy in the bin";
        EXPECT_FALSE(end.section.contains(identity));
    }
    std::cout << "undo kills: " << ROUNDS << " kills after " << steps << " steps\n";
}

}  // namespace
}  // namespace quillmere::undo

// A section rebuilt onto a copy another writer changed: long-text.one with 200 queued text edits
// on 10 of its pages, rebased onto a copy of it that changed 10 other pages and 2 of the queued
// paragraphs, through `sync::rebase` as a sync pass asks it. Each round copies the cache with
// its queue afresh, then times one open of the section and the rebuild, so both figures come from
// the same moment of the machine. The rebuild's limits stand beside them: 1 s, and 64 MB of
// resident memory above the two images it holds. The cache folder is QUILLMERE_BENCH_DIR, or the
// current folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notebook/now.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync/pass.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using notebook::Replica;

constexpr int PAGES = 10;
constexpr int EDITS_PER_PAGE = 20;
constexpr int SHARED = 2;
constexpr double LIMIT_MS = 1000;
constexpr double LIMIT_MB = 64;

Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it is not there.
double status_kb(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) return std::atof(line.c_str() + name.size() + 1);
    }
    return 0;
}
// Sets the peak resident size back to the current one; false where the system cannot.
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

onestore::op::Edit appended(const notebook::testing::Typed& at, std::uint32_t length,
                            const std::string& with) {
    return notebook::testing::page_edit(at.space,
                                        {notebook::testing::typing(at, length, length, with)});
}

// The folder with the original cache (200 queued edits) and the other writer's copy.
struct Prepared {
    fs::path dir;
    Bytes original;
    Bytes theirs;
    std::optional<std::string> failed;

    Prepared() {
        const char* chosen = std::getenv("QUILLMERE_BENCH_DIR");
        dir = fs::path(chosen ? chosen : ".") /
              ("quillmere-rebuild-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "here");
        fs::create_directories(dir / "there");
        original = read(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one");
        const auto typed = notebook::testing::typed_pages(original);
        if (typed.size() < 2 * PAGES) {
            failed = "long-text.one has fewer than 20 pages that take typing";
            return;
        }
        const auto copy = dir / "s.one";
        {
            std::ofstream out(copy, std::ios::binary);
            out.write(reinterpret_cast<const char*>(original.data()),
                      static_cast<std::streamsize>(original.size()));
        }
        for (const char* side : {"here", "there"}) {
            if (!Replica::seed(dir / side / "s.sqlite", original, std::nullopt)) {
                failed = "the cache could not be seeded";
                return;
            }
        }
        // The other writer: one edit on each of 10 other pages, and the first paragraph of two
        // of this side's pages, published to the copy.
        {
            auto there = Replica::open_with(dir / "there" / "s.sqlite", std::nullopt, {});
            if (!there) {
                failed = there.error().to_string();
                return;
            }
            for (int i = 0; i < PAGES + SHARED; ++i) {
                const auto& at =
                    typed[static_cast<std::size_t>(i < SHARED ? i : PAGES + i - SHARED)];
                if (!(*there)->apply("There", appended(at, at.length, " (theirs)"))) {
                    failed = "the other writer's edit was refused";
                    return;
                }
            }
            notebook::sync::FileRemote remote(copy, dir / "there" / "s.sqlite");
            for (int pass = 0; pass < 5; ++pass) {
                auto passed = notebook::sync::sync_once_inner(**there, remote);
                if (!passed) {
                    failed = passed.error().to_string();
                    return;
                }
            }
        }
        theirs = read(copy);
        if (theirs == original) {
            failed = "the other writer published nothing";
            return;
        }
        // This side: 20 edits typed at the end of the first paragraph of each of 10 pages.
        auto here = Replica::open_with(dir / "here" / "s.sqlite", std::nullopt, {});
        if (!here) {
            failed = here.error().to_string();
            return;
        }
        for (int page = 0; page < PAGES; ++page) {
            const auto& at = typed[static_cast<std::size_t>(page)];
            std::uint32_t length = at.length;
            for (int n = 0; n < EDITS_PER_PAGE; ++n) {
                const std::string mark = " [" + std::to_string(page * EDITS_PER_PAGE + n) + "]";
                if (!(*here)->apply("Here", appended(at, length, mark))) {
                    failed = "this side's edit was refused";
                    return;
                }
                length += static_cast<std::uint32_t>(mark.size());
            }
        }
    }
    ~Prepared() { fs::remove_all(dir); }
};

void RebuildOnto10ChangedPagesBesideOneOpen(benchmark::State& state) {
    Prepared prepared;
    if (prepared.failed) {
        state.SkipWithError(prepared.failed->c_str());
        return;
    }
    const auto round_dir = prepared.dir / "round";
    std::vector<double> rebuilds;
    std::vector<double> opens;
    double most_above_mb = 0;
    bool peaks = true;
    std::size_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(round_dir);
        fs::copy(prepared.dir / "here", round_dir);
        auto replica = Replica::open_with(round_dir / "s.sqlite", std::nullopt, {});
        if (!replica) {
            state.SkipWithError(replica.error().to_string().c_str());
            return;
        }
        Bytes image = prepared.theirs;
        state.ResumeTiming();

        const auto open_start = std::chrono::steady_clock::now();
        {
            onestore::section::Arena arena;
            auto section = onestore::section::Section::open(arena, prepared.original);
            if (!section) {
                state.SkipWithError("long-text.one did not open");
                return;
            }
            benchmark::DoNotOptimize(section);
        }
        const auto open_end = std::chrono::steady_clock::now();

        const double before_kb = status_kb("VmRSS");
        peaks = peaks && reset_peak();
        const auto start = std::chrono::steady_clock::now();
        auto rebuilt = notebook::sync::rebase(**replica, std::move(image));
        const auto end = std::chrono::steady_clock::now();
        const double peak_kb = status_kb("VmHWM");
        if (!rebuilt) {
            state.SkipWithError(rebuilt.error().to_string().c_str());
            return;
        }
        changed = rebuilt->size();
        opens.push_back(std::chrono::duration<double, std::milli>(open_end - open_start).count());
        rebuilds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // The images themselves (the cache's base and the snapshot) are what the rebuild must
        // hold in any case.
        const double images_mb =
            static_cast<double>(prepared.original.size() + prepared.theirs.size()) / 1048576.0;
        most_above_mb = std::max(most_above_mb, (peak_kb - before_kb) / 1024.0 - images_mb);
        state.PauseTiming();
        replica->reset();
        state.ResumeTiming();
    }
    if (rebuilds.empty()) return;
    std::sort(rebuilds.begin(), rebuilds.end());
    std::sort(opens.begin(), opens.end());
    const double rebuild_ms = rebuilds[rebuilds.size() / 2];
    state.counters["rebuild_median_ms"] = rebuild_ms;
    state.counters["rebuild_limit_ms"] = LIMIT_MS;
    state.counters["open_median_ms"] = opens[opens.size() / 2];
    state.counters["rebuild_per_open"] = rebuild_ms / opens[opens.size() / 2];
    state.counters["changed_pages"] = static_cast<double>(changed);
    if (peaks) {
        state.counters["above_images_mb"] = most_above_mb;
        state.counters["above_images_limit_mb"] = LIMIT_MB;
    }
    state.counters["within_limits"] =
        rebuild_ms < LIMIT_MS && (!peaks || most_above_mb < LIMIT_MB) ? 1 : 0;
}
BENCHMARK(RebuildOnto10ChangedPagesBesideOneOpen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

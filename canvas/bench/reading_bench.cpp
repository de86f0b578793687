// Reading order of the page of the fixtures with the most page objects: its regions grouped into
// blocks and the blocks ordered, as the reading view does on every edit, beside copying the
// blocks alone (what each ordering starts from) and a 60 Hz frame; and the staircase of 10,000
// blocks that cut one at a time, the worst case of the recursive cuts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/reading/order.hpp"
#include "canvas/tests/support/page_blocks.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/read_only.hpp"

namespace {

using canvas::reading::Block;

// A file that does not open gives an empty vector, not an error; the parser then decides what to
// make of it.
std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The chosen page reduced to the inputs of the benchmarks: `regions` for grouping, `blocks` and
// `tops` for ordering. All are empty when no page qualifies.
struct Longest {
    std::string name;
    std::size_t objects = 0;
    std::vector<canvas::reading::Region> regions;
    canvas::reading::ParagraphTops tops;
    std::vector<Block> blocks;
};

// Counts body outlines, images and ink. Title outlines and other kinds of object are left out: a
// title, two text outlines and a picture make 3.
std::size_t objects_of(const onestore::page::Page& page) {
    std::size_t count = 0;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            if (!outline->title) ++count;
        } else if (std::holds_alternative<onestore::page::Image>(object.value) ||
                   std::holds_alternative<onestore::page::ink::Ink>(object.value)) {
            ++count;
        }
    }
    return count;
}

// Searches every fixture section once, on the first call, and keeps the result for all the
// benchmarks, so the parsing and grouping stay out of their timed loops.
const Longest& longest() {
    static const Longest LONGEST = [] {
        Longest out;
        std::vector<std::filesystem::path> files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(QUILLMERE_FIXTURES_DIR))
            if (entry.path().extension() == ".one") files.push_back(entry.path());
        // Directory iteration has no fixed order. Sorting the paths makes ties fall the same way
        // on each run.
        std::sort(files.begin(), files.end());
        std::optional<onestore::page::Page> best;
        for (const auto& file : files) {
            const auto section = onestore::section::ReadOnly::parse(read(file));
            if (!section) continue;
            auto pages = section->stored_pages();
            if (!pages) continue;
            for (auto& stored : *pages) {
                const std::size_t count = objects_of(stored.page);
                // Strictly more is needed to win, so the first of equal pages is kept, and a page
                // with no counted objects never beats the starting 0.
                if (count <= out.objects) continue;
                out.objects = count;
                // Must come before the move below, which takes the title away with the page.
                out.name = file.filename().string() + " \"" + stored.page.title + "\"";
                best = std::move(stored.page);
            }
        }
        // Leaves `blocks` empty, which `BM_OrderLongestPage` reports as an error.
        if (!best) return out;
        const onestore::page::Page* page = &*best;
        auto engine = canvas::layout::TextEngine::create();
        auto regions = canvas::testing::page_regions(*page, engine);
        out.regions = std::move(regions.regions);
        out.tops = std::move(regions.tops);
        out.blocks = canvas::reading::group(out.regions);
        return out;
    }();
    return LONGEST;
}

void label(benchmark::State& state, const Longest& page) {
    state.SetLabel(page.name + ": " + std::to_string(page.regions.size()) + " regions, " +
                   std::to_string(page.blocks.size()) + " blocks");
}

void BM_OrderLongestPage(benchmark::State& state) {
    const Longest& page = longest();
    if (page.blocks.empty()) {
        state.SkipWithError("no fixture page with blocks");
        return;
    }
    for (auto _ : state) {
        auto ordered = canvas::reading::order(page.blocks, page.tops);
        benchmark::DoNotOptimize(ordered);
    }
    label(state, page);
}
BENCHMARK(BM_OrderLongestPage)->Unit(benchmark::kMicrosecond);

// What `order` copies its input from: the floor under the figure above.
void BM_CopyBlocksOfLongestPage(benchmark::State& state) {
    const Longest& page = longest();
    for (auto _ : state) {
        std::vector<Block> copy = page.blocks;
        benchmark::DoNotOptimize(copy);
    }
    label(state, page);
}
BENCHMARK(BM_CopyBlocksOfLongestPage)->Unit(benchmark::kMicrosecond);

void BM_GroupLongestPage(benchmark::State& state) {
    const Longest& page = longest();
    for (auto _ : state) {
        auto blocks = canvas::reading::group(page.regions);
        benchmark::DoNotOptimize(blocks);
    }
    label(state, page);
}
BENCHMARK(BM_GroupLongestPage)->Unit(benchmark::kMicrosecond);

// Alternates full-width rows and full-height columns, each starting where the steps so far end, so
// only the outermost bar can be cut off at a time.
void BM_OrderStaircaseOf10000(benchmark::State& state) {
    constexpr std::uint32_t N = 10000;
    std::vector<Block> blocks;
    float x = 0, y = 0;
    for (std::uint32_t k = 0; k < N; ++k) {
        Block b;
        b.ids = {onestore::revisions::ExGuid{{}, k}};
        b.kind = canvas::reading::BlockKind::Picture;
        // The first three are (0, 0, 10010, 1), (0, 1, 1, 10010) and (1, 1, 10010, 2). Rows move y
        // on and columns move x, each reaching 5,000 at the end, so the far edge at 10,010 lies
        // beyond every step and each bar spans all that is left.
        b.rect = k % 2 == 0 ? canvas::reading::Rect{x, y, N + 10.0F, y + 1}
                            : canvas::reading::Rect{x, y, x + 1, N + 10.0F};
        (k % 2 == 0 ? y : x) += 1;
        blocks.push_back(std::move(b));
    }
    for (auto _ : state) {
        auto ordered = canvas::reading::order(blocks, {});
        benchmark::DoNotOptimize(ordered);
    }
}
BENCHMARK(BM_OrderStaircaseOf10000)->Unit(benchmark::kMillisecond);

// The budget of one frame at 60 Hz, for scale.
void BM_Frame60Hz(benchmark::State& state) {
    // Does no work: with manual timing the reported figure is the value set here, about 16.67 ms.
    for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}
BENCHMARK(BM_Frame60Hz)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

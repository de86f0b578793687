// One page moved in the page list of "many-pages.one": the batch reads and checks every page of
// the section, regroups the series and the section applies the result. Beside it, in the same run,
// reading the page list once, which every page-list view does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "onestore/pages/changes/section_changes.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/stamps.hpp"

namespace {

namespace section = onestore::section;
namespace pages = onestore::pages;
using onestore::revisions::ExGuid;

const std::filesystem::path FILE =
    std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / "many-pages.one";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

pages::PageEdit move(std::uint32_t n, const ExGuid& space, std::optional<ExGuid> anchor) {
    onestore::revisions::Guid guid{};
    guid[0] = 0xE0;
    for (int b = 0; b < 4; ++b) guid[1 + b] = static_cast<std::uint8_t>(n >> (8 * b));
    return pages::PageEdit{guid, space, 1, {pages::PagePosition::Before{anchor}}};
}

void BM_MoveOnePage(benchmark::State& state) {
    const onestore::create::EditTime clock(133'500'000'000'000'000);
    section::Arena arena;
    auto s = section::Section::open(arena, read(FILE));
    if (!s) {
        state.SkipWithError("many-pages.one does not open");
        return;
    }
    auto listed = s->pages();
    if (!listed || listed->size() < 2) {
        state.SkipWithError("many-pages.one lists too few pages");
        return;
    }
    const ExGuid first = listed->front().space;
    const ExGuid last = listed->back().space;
    // The last page moved to the front, then back to the end: the list keeps its size. Each
    // move starts a series named by its edit, so the edit identities differ from move to move.
    std::uint32_t n = 0;
    bool at_front = false;
    for (auto _ : state) {
        ++n;
        const auto edit = at_front ? move(n, last, std::nullopt) : move(n, last, first);
        auto changes = pages::section_changes(*s, std::vector{edit}, {});
        if (!changes || changes->empty()) {
            state.SkipWithError("the move was refused");
            return;
        }
        for (auto& [space, objects] : *changes) {
            if (!s->apply_changes(space, {}, std::move(objects))) {
                state.SkipWithError("the move was not applied");
                return;
            }
        }
        at_front = !at_front;
    }
    state.counters["pages"] = static_cast<double>(listed->size());
}
BENCHMARK(BM_MoveOnePage)->Unit(benchmark::kMicrosecond);

void BM_ReadThePageList(benchmark::State& state) {
    section::Arena arena;
    auto s = section::Section::open(arena, read(FILE));
    if (!s) {
        state.SkipWithError("many-pages.one does not open");
        return;
    }
    for (auto _ : state) {
        auto listed = s->pages();
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_ReadThePageList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

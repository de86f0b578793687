// The paragraph differences of a rebase: the largest text matching the change sets do (two
// middles of 2,000 characters), and the indexes and change set of a real page edited apart.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notebook/merge/changes.hpp"
#include "notebook/merge/diff.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/section/section.hpp"

namespace {

namespace page = onestore::page;

// Middles of 2,000 characters (the brackets included, as they differ) that share most of them:
// the whole table of 4,000,000 cells is filled and the walk back is long.
void BM_ChangesBetweenLargestMatching(benchmark::State& state) {
    std::string a = "<";
    std::string b = "(";
    for (int i = 0; i < 1998; ++i) {
        a.push_back(static_cast<char>('a' + i % 7));
        b.push_back(static_cast<char>('a' + (i % 11 == 0 ? 8 : i % 7)));
    }
    a += ">";
    b += ")";
    const auto old = page::text::Paragraph::create(a, {});
    const auto now = page::text::Paragraph::create(b, {});
    std::size_t regions = 0;
    for (auto _ : state) {
        auto changes = notebook::merge::Changes::between(old, now);
        regions = changes.regions.size();
        benchmark::DoNotOptimize(changes);
    }
    // One region would say the table was never filled.
    state.counters["regions"] = static_cast<double>(regions);
    // A rebase runs this for every pair of changed paragraphs: the time per run stays under this.
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_ChangesBetweenLargestMatching)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The largest page of long-text.one against itself with one text edited: both indexes, the
// change set of the edited text and every element query a rebase of it would ask.
void BM_DiffOfALongPage(benchmark::State& state) {
    const auto path = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one";
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, read(path));
    if (!section) {
        state.SkipWithError("long-text.one did not open");
        return;
    }
    auto pages = section->pages();
    if (!pages) {
        state.SkipWithError("long-text.one lists no pages");
        return;
    }
    std::optional<page::Page> largest;
    std::size_t most = 0;
    for (const auto& entry : *pages) {
        auto read_page = section->page(entry.space);
        if (!read_page) continue;
        const auto size = notebook::merge::Index::of(*read_page).nodes.size();
        if (size > most) {
            most = size;
            largest = std::move(*read_page);
        }
    }
    if (!largest) {
        state.SkipWithError("long-text.one has no readable page");
        return;
    }
    // The last text object of the page, edited in its middle.
    const auto index = notebook::merge::Index::of(*largest);
    std::optional<onestore::revisions::ExGuid> text;
    for (const auto& [id, node] : index.nodes) {
        if (const auto* own = node.own.get_if<notebook::merge::Own::Text>();
            own != nullptr && own->value.text.text.size() > 8) {
            text = id;
        }
    }
    if (!text) {
        state.SkipWithError("the page holds no text");
        return;
    }
    page::Page edited = *largest;
    if (!onestore::op::model::apply(edited, onestore::op::PageOp{onestore::op::PageOp::Text{
                                                *text, {2, 4}, "edited elsewhere"}})) {
        state.SkipWithError("the edit was refused");
        return;
    }
    for (auto _ : state) {
        auto diff = notebook::merge::Diff::of(*largest, edited);
        std::size_t untouched = 0;
        for (const auto& [id, node] : diff.old.nodes) {
            untouched += diff.untouched(id) ? 1 : 0;
            benchmark::DoNotOptimize(diff.region(id));
        }
        benchmark::DoNotOptimize(untouched);
    }
    state.counters["elements"] = static_cast<double>(most);
}
BENCHMARK(BM_DiffOfALongPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

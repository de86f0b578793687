// Whole pages in JSON: the largest real page by JSON size and the page of
// sections/ink-drawings.one, written compactly, read from text and bytes, round-tripped through a
// value tree and copied with fresh identities (the largest page that copies), beside nlohmann's parse and dump of the same text
// in the same run. Figures are bytes of compact text per second; the goals are 150 MB/s to write
// and 100 MB/s to read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "onestore/bench/real_pages.hpp"
#include "onestore/document/document.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

namespace json = onestore::json;
using onestore::page::Page;

using onestore::bench::FIXTURES;
using onestore::bench::file;
using onestore::bench::pages_of;
using onestore::bench::text_of;

const Page& largest() {
    static const Page page = onestore::bench::largest_of(false);
    return page;
}

const Page& largest_copyable() {
    static const Page page = onestore::bench::largest_of(true);
    return page;
}

const Page& ink() {
    static const Page page = [] {
        auto pages = pages_of(FIXTURES / "sections" / "ink-drawings.one");
        return pages.empty() ? Page{} : pages.front();
    }();
    return page;
}

const Page& pick(int which) {
    return which == 0 ? largest() : ink();
}

void bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["json_bytes"] = static_cast<double>(size);
}

void Write(benchmark::State& state) {
    const Page& page = pick(static_cast<int>(state.range(0)));
    const auto size = text_of(page).size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (auto _ : state) {
        out.clear();
        json::TextWriter writer(out);
        page.serialize(writer);
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, size);
}

void ReadText(benchmark::State& state) {
    const auto text_bytes = text_of(pick(static_cast<int>(state.range(0))));
    const std::string text(text_bytes.begin(), text_bytes.end());
    for (auto _ : state) {
        auto page = json::read_text(text, [](json::Reader& in) { return Page::deserialize(in); });
        if (!page) state.SkipWithError("page does not read");
        benchmark::DoNotOptimize(page);
    }
    bytes(state, text.size());
}

void ReadBytes(benchmark::State& state) {
    const auto text = text_of(pick(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto page = json::read_bytes(text, [](json::Reader& in) { return Page::deserialize(in); });
        if (!page) state.SkipWithError("page does not read");
        benchmark::DoNotOptimize(page);
    }
    bytes(state, text.size());
}

void TreeRoundTrip(benchmark::State& state) {
    const Page& page = pick(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto tree = json::write_tree([&](json::Writer& out) { page.serialize(out); });
        auto back = Page::deserialize(*tree);
        if (!back) state.SkipWithError("page does not read from its tree");
        benchmark::DoNotOptimize(back);
    }
    bytes(state, text_of(page).size());
}

// 0 here is the largest page that copies.
void CopyWith(benchmark::State& state) {
    const Page& page = state.range(0) == 0 ? largest_copyable() : ink();
    for (auto _ : state) {
        std::vector<onestore::revisions::ExGuid> ids;
        auto copy = page.copy_with(ids);
        if (!copy) state.SkipWithError(std::string(copy.error().message()).c_str());
        benchmark::DoNotOptimize(copy);
    }
    bytes(state, text_of(page).size());
}

void NlohmannParse(benchmark::State& state) {
    const auto text = text_of(pick(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(text.begin(), text.end());
        benchmark::DoNotOptimize(tree);
    }
    bytes(state, text.size());
}

void NlohmannDump(benchmark::State& state) {
    const auto text = text_of(pick(static_cast<int>(state.range(0))));
    const auto tree = nlohmann::json::parse(text.begin(), text.end());
    for (auto _ : state) {
        auto dumped = tree.dump();
        benchmark::DoNotOptimize(dumped);
    }
    bytes(state, text.size());
}

// 0: the largest real page (for CopyWith the largest that copies); 1: the ink drawings page.
BENCHMARK(Write)->Arg(0)->Arg(1);
BENCHMARK(ReadText)->Arg(0)->Arg(1);
BENCHMARK(ReadBytes)->Arg(0)->Arg(1);
BENCHMARK(TreeRoundTrip)->Arg(0)->Arg(1);
BENCHMARK(CopyWith)->Arg(0)->Arg(1);
BENCHMARK(NlohmannParse)->Arg(0)->Arg(1);
BENCHMARK(NlohmannDump)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();

// Queued edits in JSON: the edit that imports the largest real page (by its JSON text) written
// compactly into a vector and into a batch buffer and read strictly from text and from bytes,
// beside the page record alone written and read in the same run. Figures are bytes of compact
// text per second; the page record is the measure the envelope and the strict reading of the
// operation records are held against.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "onestore/bench/real_pages.hpp"
#include "onestore/document/document.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/op_json.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

namespace json = onestore::json;
namespace op = onestore::op;
using onestore::page::Page;

using onestore::bench::FIXTURES;
using onestore::bench::file;
using onestore::bench::pages_of;
using onestore::bench::text_of;

const Page& largest() {
    static const Page page = onestore::bench::largest_of(false);
    return page;
}

// The edit that imports the largest page.
const op::Edit& import_edit() {
    static const op::Edit edit = [] {
        onestore::pages::PageCreation creation;
        if (largest().identity) creation.guid = *largest().identity;
        creation.title = largest().title;
        creation.author = "Benchmark";
        creation.created = 1'400'000'000;
        return op::Edit{
            134'100'000'000'000'000,
            {op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Import{creation, largest()}}}}}};
    }();
    return edit;
}

std::vector<std::uint8_t> edit_bytes() {
    auto text = op::edit_text(import_edit());
    return text ? *text : std::vector<std::uint8_t>{};
}

void bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["json_bytes"] = static_cast<double>(size);
}

void PageWrite(benchmark::State& state) {
    const auto size = text_of(largest()).size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (auto _ : state) {
        out.clear();
        json::TextWriter writer(out);
        largest().serialize(writer);
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, size);
}

void PageRead(benchmark::State& state) {
    const auto text = text_of(largest());
    for (auto _ : state) {
        auto page = json::read_bytes(text, [](json::Reader& in) { return Page::deserialize(in); });
        if (!page) state.SkipWithError("page does not read");
        benchmark::DoNotOptimize(page);
    }
    bytes(state, text.size());
}

void EditWriteVector(benchmark::State& state) {
    const auto size = edit_bytes().size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (auto _ : state) {
        out.clear();
        json::TextWriter writer(out);
        op::write_edit(writer, import_edit());
        if (!writer.ok()) state.SkipWithError("edit does not write");
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, size);
}

void EditWriteBatchBuffer(benchmark::State& state) {
    const auto size = edit_bytes().size();
    for (auto _ : state) {
        json::CappedSink sink;
        if (!op::write_op(sink, import_edit().ops.front())) state.SkipWithError("op does not fit");
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    bytes(state, size);
}

void EditReadText(benchmark::State& state) {
    const auto text_bytes = edit_bytes();
    const std::string text(text_bytes.begin(), text_bytes.end());
    for (auto _ : state) {
        auto edit = op::edit_from_text(text);
        if (!edit) state.SkipWithError("edit does not read");
        benchmark::DoNotOptimize(edit);
    }
    bytes(state, text.size());
}

void EditReadBytes(benchmark::State& state) {
    const auto text = edit_bytes();
    for (auto _ : state) {
        auto edit = op::edit_from_bytes(text);
        if (!edit) state.SkipWithError("edit does not read");
        benchmark::DoNotOptimize(edit);
    }
    bytes(state, text.size());
}

BENCHMARK(PageWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(PageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(EditWriteVector)->Unit(benchmark::kMillisecond);
BENCHMARK(EditWriteBatchBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(EditReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(EditReadBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

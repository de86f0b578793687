// Writing and reading the paragraph lists of the largest real page (the page of the fixture
// sections whose outlines' paragraph lists give the most JSON text): into the byte vector, the
// capped sink and a tree, and back from text, bytes and the tree; nlohmann's parse and dump of the
// same text run beside them as the yardstick. Figures are bytes of text per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "onestore/document/document.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

namespace json = onestore::json;
namespace page = onestore::page;
using Lists = std::vector<std::vector<page::PageParagraph>>;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every outline's paragraph list, the title's outlines included.
Lists lists_of(const page::Page& p) {
    Lists lists;
    for (const auto& object : p.objects) {
        if (const auto* o = std::get_if<page::Outline>(&object.value)) {
            lists.push_back(o->paragraphs);
        } else if (const auto* t = std::get_if<page::Title>(&object.value)) {
            for (const auto& inner : t->outlines) lists.push_back(inner.paragraphs);
        }
    }
    return lists;
}

void write_lists(json::Writer& out, const Lists& lists) {
    out.begin_array();
    for (const auto& list : lists) page::write_paragraphs(out, list);
    out.end_array();
}

template <class In>
std::expected<Lists, json::Error> read_lists(In& in) {
    return json::read_list(in, [](auto& e) { return page::read_paragraphs(e); });
}

struct Largest {
    Lists lists;
    std::string text;
    std::string name;
};

const Largest& largest() {
    static const Largest found = [] {
        Largest best;
        const std::filesystem::path root(QUILLMERE_FIXTURES_DIR);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".one") continue;
            const auto image = onestore::store::make_image(read_file(entry.path()));
            auto store = onestore::store::Store::parse(image);
            if (!store) continue;
            auto index = onestore::revisions::RevisionIndex::parse(*store);
            if (!index) continue;
            auto document = onestore::document::Document::parse(*index);
            if (!document) continue;
            const auto pages = document->pages();
            if (!pages) continue;
            for (const auto& [space, element] : *pages) {
                const auto* revision = document->spaces.at(space).active();
                if (revision == nullptr) continue;
                const auto p = page::Page::from_revision(*revision, element);
                if (!p) continue;
                auto lists = lists_of(*p);
                const auto bytes = json::write_text([&](json::Writer& w) { write_lists(w, lists); });
                if (!bytes || bytes->size() <= best.text.size()) continue;
                best.lists = std::move(lists);
                best.text.assign(bytes->begin(), bytes->end());
                best.name = entry.path().filename().string() + ": " + p->title;
            }
        }
        return best;
    }();
    return found;
}

void describe(benchmark::State& state, const Largest& l) {
    std::size_t paragraphs = 0;
    for (const auto& list : l.lists) paragraphs += list.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
    state.counters["text_bytes"] = static_cast<double>(l.text.size());
    state.counters["paragraphs"] = static_cast<double>(paragraphs);
    state.SetLabel(l.name);
}

void BM_WriteVector(benchmark::State& state) {
    const auto& l = largest();
    std::vector<std::uint8_t> out;
    out.reserve(l.text.size());
    for (auto _ : state) {
        out.clear();
        json::TextWriter w(out);
        write_lists(w, l.lists);
        benchmark::DoNotOptimize(out.data());
    }
    describe(state, l);
}

void BM_WriteCappedSink(benchmark::State& state) {
    const auto& l = largest();
    for (auto _ : state) {
        json::CappedSink sink;
        json::TextWriter w(sink);
        write_lists(w, l.lists);
        if (!w.ok()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    describe(state, l);
}

void BM_WriteTree(benchmark::State& state) {
    const auto& l = largest();
    for (auto _ : state) {
        auto tree = json::write_tree([&](json::Writer& w) { write_lists(w, l.lists); });
        benchmark::DoNotOptimize(tree);
    }
    describe(state, l);
}

void BM_ReadText(benchmark::State& state) {
    const auto& l = largest();
    for (auto _ : state) {
        auto read = json::read_text(l.text, [](json::Reader& in) { return read_lists(in); });
        if (!read || *read != l.lists) state.SkipWithError("did not read back");
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_ReadBytes(benchmark::State& state) {
    const auto& l = largest();
    const std::vector<std::uint8_t> bytes(l.text.begin(), l.text.end());
    for (auto _ : state) {
        auto read = json::read_bytes(bytes, [](json::Reader& in) { return read_lists(in); });
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_ReadTree(benchmark::State& state) {
    const auto& l = largest();
    const auto tree = json::write_tree([&](json::Writer& w) { write_lists(w, l.lists); });
    for (auto _ : state) {
        auto read = read_lists(*tree);
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_NlohmannParse(benchmark::State& state) {
    const auto& l = largest();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(l.text);
        benchmark::DoNotOptimize(tree);
    }
    describe(state, l);
}

void BM_NlohmannDump(benchmark::State& state) {
    const auto& l = largest();
    const auto tree = nlohmann::json::parse(l.text);
    for (auto _ : state) {
        auto text = tree.dump();
        benchmark::DoNotOptimize(text);
    }
    describe(state, l);
}

BENCHMARK(BM_WriteVector);
BENCHMARK(BM_WriteCappedSink);
BENCHMARK(BM_WriteTree);
BENCHMARK(BM_ReadText);
BENCHMARK(BM_ReadBytes);
BENCHMARK(BM_ReadTree);
BENCHMARK(BM_NlohmannParse);
BENCHMARK(BM_NlohmannDump);

}  // namespace

BENCHMARK_MAIN();

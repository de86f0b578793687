// Writing and reading the paragraph lists of the largest real pages of the fixture sections: the
// page whose outlines' paragraph lists give the most JSON text (its pictures' Base64 weighs most)
// and the page with the most paragraphs (text and spans weigh most): into the byte vector, the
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

// Binary mode keeps the bytes as stored, with no newline translation on platforms that do it. A
// file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every outline's paragraph list, the title's outlines included.
Lists lists_of(const page::Page& p) {
    // The lists are copied out of the page, so they outlive it. They follow the order of the
    // page's objects, and objects that are neither an outline nor a title add nothing.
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

// An array of arrays, one inner array per outline. Taking the Writer interface lets the same code
// feed the byte vector, the capped sink and the tree.
void write_lists(json::Writer& out, const Lists& lists) {
    out.begin_array();
    for (const auto& list : lists) page::write_paragraphs(out, list);
    out.end_array();
}

// The inverse of write_lists. It is a template because the source is a json::Reader in the text
// and byte runs and the tree's value in BM_ReadTree; the generic lambda takes whichever element
// type that source hands out.
template <class In>
[[nodiscard]] std::expected<Lists, json::Error> read_lists(In& in) {
    return json::read_list(in, [](auto& e) { return page::read_paragraphs(e); });
}

// The chosen page's lists with the JSON text written from exactly those lists, so the write and
// read runs work on matching data. The paragraph count is summed over all lists.
struct Largest {
    Lists lists;
    std::string text;
    std::string name;
    std::size_t paragraphs = 0;
};

enum class By { Text, Paragraphs };

// Scans each section file under the fixtures and keeps the best page by the given measure. A file
// or page that fails at any step is passed over silently, while a missing fixture folder throws
// from the directory iterator.
Largest find_largest(By by) {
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
                // Lists of 4, 0 and 7 paragraphs count as 11.
                std::size_t count = 0;
                for (const auto& list : lists) count += list.size();
                // The text is written under both measures, since it is also what the read runs
                // take as input. This has to come before the lists are moved into the result
                // below.
                const auto bytes = json::write_text([&](json::Writer& w) { write_lists(w, lists); });
                if (!bytes) continue;
                // Strictly larger, so the first page met wins a tie: a count of 11 replaces 10 but
                // not another 11. Directory order is unspecified, so which of two equal pages wins
                // may vary.
                const bool larger = by == By::Text ? bytes->size() > best.text.size()
                                                   : count > best.paragraphs;
                if (!larger) continue;
                best.lists = std::move(lists);
                best.text.assign(bytes->begin(), bytes->end());
                best.name = entry.path().filename().string();
                best.paragraphs = count;
            }
        }
        return best;
}

// The first call runs both searches, whichever measure it asks for; later calls only return a
// reference. The benchmarks call it before their loops, which keeps the search out of the timings.
const Largest& largest(By by) {
    static const Largest by_text = find_largest(By::Text);
    static const Largest by_paragraphs = find_largest(By::Paragraphs);
    return by == By::Text ? by_text : by_paragraphs;
}

// Call it after the loop, when the iteration count is final. Every run is charged the size of the
// JSON text, even those that build or read a tree, so their rates compare directly: 200 iterations
// over 5,000 bytes count as 1,000,000 bytes.
void describe(benchmark::State& state, const Largest& l) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
    state.counters["text_bytes"] = static_cast<double>(l.text.size());
    state.counters["paragraphs"] = static_cast<double>(l.paragraphs);
    state.SetLabel(l.name);
}

void BM_WriteVector(benchmark::State& state, By by) {
    const auto& l = largest(by);
    std::vector<std::uint8_t> out;
    out.reserve(l.text.size());
    for (auto _ : state) {
        // Clearing keeps the reserved capacity, so the loop measures writing and not the vector's
        // growth.
        out.clear();
        json::TextWriter w(out);
        write_lists(w, l.lists);
        benchmark::DoNotOptimize(out.data());
    }
    describe(state, l);
}

void BM_WriteCappedSink(benchmark::State& state, By by) {
    const auto& l = largest(by);
    for (auto _ : state) {
        // A new sink for each iteration, so unlike the vector run, whatever memory it acquires is
        // part of the time.
        json::CappedSink sink;
        json::TextWriter w(sink);
        write_lists(w, l.lists);
        if (!w.ok()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    describe(state, l);
}

void BM_WriteTree(benchmark::State& state, By by) {
    const auto& l = largest(by);
    for (auto _ : state) {
        // The tree is destroyed at the end of each iteration, so freeing it is timed too.
        auto tree = json::write_tree([&](json::Writer& w) { write_lists(w, l.lists); });
        benchmark::DoNotOptimize(tree);
    }
    describe(state, l);
}

void BM_ReadText(benchmark::State& state, By by) {
    const auto& l = largest(by);
    for (auto _ : state) {
        auto read = json::read_text(l.text, [](json::Reader& in) { return read_lists(in); });
        // The comparison with the source lists runs inside the timed loop and is part of this
        // figure; BM_ReadBytes checks only that the read succeeds.
        if (!read || *read != l.lists) state.SkipWithError("did not read back");
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_ReadBytes(benchmark::State& state, By by) {
    const auto& l = largest(by);
    // Copied once before the loop, so only the read is timed.
    const std::vector<std::uint8_t> bytes(l.text.begin(), l.text.end());
    for (auto _ : state) {
        auto read = json::read_bytes(bytes, [](json::Reader& in) { return read_lists(in); });
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_ReadTree(benchmark::State& state, By by) {
    const auto& l = largest(by);
    // Built once outside the loop; each iteration reads the same tree.
    const auto tree = json::write_tree([&](json::Writer& w) { write_lists(w, l.lists); });
    for (auto _ : state) {
        auto read = read_lists(*tree);
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        benchmark::DoNotOptimize(read);
    }
    describe(state, l);
}

void BM_NlohmannParse(benchmark::State& state, By by) {
    const auto& l = largest(by);
    for (auto _ : state) {
        // This yields a generic value tree and no paragraphs, and its destruction is timed as
        // well.
        auto tree = nlohmann::json::parse(l.text);
        benchmark::DoNotOptimize(tree);
    }
    describe(state, l);
}

void BM_NlohmannDump(benchmark::State& state, By by) {
    const auto& l = largest(by);
    const auto tree = nlohmann::json::parse(l.text);
    // The rate uses the size of the original text, not of this dump, whose object keys come out
    // sorted.
    for (auto _ : state) {
        auto text = tree.dump();
        benchmark::DoNotOptimize(text);
    }
    describe(state, l);
}

// The middle argument becomes the name's suffix, as in BM_WriteVector/largest_text, which is what
// a benchmark filter matches.
BENCHMARK_CAPTURE(BM_WriteVector, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_WriteVector, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_WriteCappedSink, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_WriteCappedSink, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_WriteTree, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_WriteTree, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_ReadText, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_ReadText, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_ReadBytes, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_ReadBytes, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_ReadTree, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_ReadTree, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_NlohmannParse, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_NlohmannParse, most_paragraphs, By::Paragraphs);
BENCHMARK_CAPTURE(BM_NlohmannDump, largest_text, By::Text);
BENCHMARK_CAPTURE(BM_NlohmannDump, most_paragraphs, By::Paragraphs);

}  // namespace

BENCHMARK_MAIN();

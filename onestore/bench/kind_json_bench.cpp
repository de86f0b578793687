// Writing and reading the JSON of every element kind and format of the largest real section
// (every revision's elements), into and out of a byte vector, a capped sink and a tree, beside
// nlohmann's parse of the same text. Figures are bytes of text per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "onestore/document/document.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

namespace json = onestore::json;
namespace document = onestore::document;

// Both lists are filled in the same pass, so kinds[i] and formats[i] come from the same element.
// They are kept apart so that each can be written and read as a JSON array of its own.
struct Section {
    std::filesystem::path path;
    std::vector<document::Kind> kinds;
    std::vector<document::Format> formats;
};

// The scan runs once, on the first call, and later calls return the same object. A candidate has
// to pass all three parse stages before it replaces the current choice. With readable files of 5
// and 7 MB and an unreadable one of 9 MB, the 7 MB file is chosen.
const Section& largest_section() {
    static const Section section = [] {
        Section s;
        std::uintmax_t largest = 0;
        const std::filesystem::path fixtures(QUILLMERE_FIXTURES_DIR);
        std::error_code ec;
        // With the error_code overloads, a failure to open or advance the directory listing ends
        // the scan, and the best section found so far is kept.
        for (std::filesystem::recursive_directory_iterator it(fixtures, ec), end; !ec && it != end;
             it.increment(ec)) {
            // The size is tested before the file is read, so smaller files cost no parsing. On a
            // tie the file met first stays.
            if (it->path().extension() != ".one" || it->file_size() <= largest) continue;
            std::ifstream file(it->path(), std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
            auto store = onestore::store::Store::parse(onestore::store::make_image(std::move(bytes)));
            if (!store) continue;
            auto index = onestore::revisions::RevisionIndex::parse(*store);
            if (!index) continue;
            auto doc = document::Document::parse(*index);
            if (!doc) continue;
            // Raised only after the document has parsed. Raising it earlier would let a broken
            // large file shut out smaller readable ones.
            largest = it->file_size();
            // Replaces the whole record, which drops the elements gathered from the previous,
            // smaller section.
            s = Section{it->path(), {}, {}};
            for (const auto& [space_id, space] : doc->spaces) {
                for (const auto& [revision_id, revision] : space.revisions) {
                    for (const auto& [element_id, element] : revision.elements) {
                        // A copy, because the two resets below must not touch the document, which
                        // is const here.
                        document::Kind kind = element.kind;
                        // Payload and ciphertext views have no JSON form and must not outlive the
                        // image.
                        if (auto* f = kind.get<document::Kind::File>()) f->payload.reset();
                        if (auto* e = kind.get<document::Kind::Encrypted>()) e->ciphertext = {};
                        s.kinds.push_back(std::move(kind));
                        s.formats.push_back(*element.format);
                    }
                }
            }
        }
        // Goes to stderr, which keeps it out of a report written to stdout.
        std::fprintf(stderr, "%s: %zu kinds and formats\n", s.path.filename().c_str(),
                     s.kinds.size());
        return s;
    }();
    return section;
}

// Writes one JSON array, the shape that read_list takes back in the read benchmarks. The signature
// has to match the Write parameter of the templates below.
void write_kinds(json::Writer& out) {
    out.begin_array();
    for (const auto& kind : largest_section().kinds) kind.serialize(out);
    out.end_array();
}

void write_formats(json::Writer& out) {
    out.begin_array();
    for (const auto& format : largest_section().formats) document::write_format(out, format);
    out.end_array();
}

// Built on first use and then kept. The benchmarks pass it as an argument, so the scan and the
// first writing are finished before any timed loop starts.
const std::vector<std::uint8_t>& kinds_text() {
    static const auto text = json::write_text(write_kinds).value();
    return text;
}
const std::vector<std::uint8_t>& formats_text() {
    static const auto text = json::write_text(write_formats).value();
    return text;
}

// Write is a template argument, so the same loop serves kinds and formats without a call through a
// stored pointer. The text is used only for its size.
template <void (*Write)(json::Writer&)>
void WriteVector(benchmark::State& state, const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (auto _ : state) {
        // clear() keeps the capacity reserved above, so passes that write the same text do not
        // grow the vector again.
        out.clear();
        json::TextWriter writer(out);
        Write(writer);
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes over all passes: 500 passes over a text of 2,000,000 bytes count as 1,000,000,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The sink is made anew in each pass, so its construction and destruction are timed too, unlike
// the vector that WriteVector reuses.
template <void (*Write)(json::Writer&)>
void WriteSink(benchmark::State& state, const std::vector<std::uint8_t>& text) {
    for (auto _ : state) {
        json::CappedSink sink;
        json::TextWriter writer(sink);
        Write(writer);
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// No text comes out of this one. The size of the equivalent text is still what is counted, so its
// rate can be set beside those of the text writers.
template <void (*Write)(json::Writer&)>
void WriteTree(benchmark::State& state, const std::vector<std::uint8_t>& text) {
    for (auto _ : state) {
        json::TreeWriter writer;
        Write(writer);
        benchmark::DoNotOptimize(writer.take());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The read callable is handed to read_list, which applies it to the elements of the array. Both
// the JSON parsing and the building of the values are timed.
template <class Read>
void ReadText(benchmark::State& state, const std::vector<std::uint8_t>& text, Read read) {
    for (auto _ : state) {
        auto list = json::read_bytes(text, [&](json::Reader& in) { return json::read_list(in, read); });
        if (!list) state.SkipWithError(list.error().to_string().c_str());
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class Read>
void ReadTree(benchmark::State& state, const std::vector<std::uint8_t>& text, Read read) {
    // Parsed once, outside the loop, so the figure covers only turning a finished tree into
    // values. ReadText includes the parsing.
    const auto tree = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto list = json::read_list(tree, read);
        if (!list) state.SkipWithError(list.error().to_string().c_str());
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The auto& parameter lets one lambda serve both ReadText and ReadTree, whatever reader type each
// passes in.
const auto KIND = [](auto& in) { return document::Kind::deserialize(in); };
const auto FORMAT = [](auto& in) { return document::read_format(in); };

void BM_KindsWriteVector(benchmark::State& s) { WriteVector<write_kinds>(s, kinds_text()); }
void BM_KindsWriteSink(benchmark::State& s) { WriteSink<write_kinds>(s, kinds_text()); }
void BM_KindsWriteTree(benchmark::State& s) { WriteTree<write_kinds>(s, kinds_text()); }
void BM_KindsRead(benchmark::State& s) { ReadText(s, kinds_text(), KIND); }
void BM_KindsReadTree(benchmark::State& s) { ReadTree(s, kinds_text(), KIND); }
void BM_FormatsWriteVector(benchmark::State& s) { WriteVector<write_formats>(s, formats_text()); }
void BM_FormatsWriteSink(benchmark::State& s) { WriteSink<write_formats>(s, formats_text()); }
void BM_FormatsWriteTree(benchmark::State& s) { WriteTree<write_formats>(s, formats_text()); }
void BM_FormatsRead(benchmark::State& s) { ReadText(s, formats_text(), FORMAT); }
void BM_FormatsReadTree(benchmark::State& s) { ReadTree(s, formats_text(), FORMAT); }

// The baseline for BM_KindsRead: the same bytes parsed into a generic tree, with no kinds built
// from it. Freeing each tree falls inside the timed loop.
void BM_NlohmannParseKinds(benchmark::State& state) {
    const auto& text = kinds_text();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// These lines only register the functions. The fixtures are scanned when the first selected
// benchmark runs, so a filtered run still works in any order.
BENCHMARK(BM_KindsWriteVector);
BENCHMARK(BM_KindsWriteSink);
BENCHMARK(BM_KindsWriteTree);
BENCHMARK(BM_KindsRead);
BENCHMARK(BM_KindsReadTree);
BENCHMARK(BM_FormatsWriteVector);
BENCHMARK(BM_FormatsWriteSink);
BENCHMARK(BM_FormatsWriteTree);
BENCHMARK(BM_FormatsRead);
BENCHMARK(BM_FormatsReadTree);
BENCHMARK(BM_NlohmannParseKinds);

}  // namespace

BENCHMARK_MAIN();

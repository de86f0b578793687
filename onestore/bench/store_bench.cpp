// Reading a whole file: parse the store, index its revisions, validate the current state, read
// the document model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

const std::filesystem::path REAL = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "real";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// How far a file is read in one iteration.
enum class Depth { Store, Index, Validate, Document };

// One way of reading, stopping at the first error (named in the report).
[[nodiscard]] std::optional<onestore::store::Error> read_once(const onestore::store::Image& image,
                                                              Depth depth) {
    // Each depth repeats the steps of the shallower ones, so the cost of one step is the
    // difference between two benchmarks of the same file.
    auto store = onestore::store::Store::parse(image);
    if (!store) return store.error();
    if (depth == Depth::Store) return std::nullopt;
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index) return index.error();
    // Validate and Document are alternatives on top of the index: the document is read without
    // validating first, so `document/` less `index/` is the cost of the document model alone.
    if (depth == Depth::Validate) {
        if (auto valid = index->validate_current(); !valid) return valid.error();
    } else if (depth == Depth::Document) {
        auto document = onestore::document::Document::parse(*index);
        if (!document) return document.error();
        benchmark::DoNotOptimize(document);
    }
    // Keeps the index observable, so that the compiler can't drop work whose result nobody reads.
    benchmark::DoNotOptimize(index);
    return std::nullopt;
}

// The file is loaded once, before the timed loop, so disk reads stay out of the measurement and
// each iteration parses the same image.
void read_file(benchmark::State& state, const std::string& name, Depth depth) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        if (auto error = read_once(image, depth)) {
            state.SkipWithError(error->to_string().c_str());
            return;
        }
    }
    // Reached only when no iteration failed. Iterations times image size gives the report its
    // bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

const char* const FILES[] = {"file-data.one", "no-file-data.one", "protected.one",
                             "notebook.onetoc2", "no-section.onetoc2"};

// Initializing this constant registers the benchmarks as a side effect, before `main` runs them.
// Five files at four depths make 20, each named by prefix and file, such as `index/protected.one`.
const bool REGISTERED = [] {
    const std::pair<const char*, Depth> depths[] = {{"store_parse/", Depth::Store},
                                                    {"index/", Depth::Index},
                                                    {"validate/", Depth::Validate},
                                                    {"document/", Depth::Document}};
    for (const char* file : FILES) {
        for (const auto& [prefix, depth] : depths) {
            benchmark::RegisterBenchmark((std::string(prefix) + file).c_str(), read_file,
                                         std::string(file), depth);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

// Reading a whole file: parse the store, index its revisions and validate the current state.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

void validate_file(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        auto store = onestore::store::Store::parse(image);
        if (!store) {
            state.SkipWithError(store.error().to_string().c_str());
            return;
        }
        auto index = onestore::revisions::RevisionIndex::parse(*store);
        if (!index) {
            state.SkipWithError(index.error().to_string().c_str());
            return;
        }
        auto valid = index->validate_current();
        if (!valid) {
            state.SkipWithError(valid.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

// What opening a file for reading costs: parse, index, and the whole document model.
void document_file(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        auto store = onestore::store::Store::parse(image);
        if (!store) {
            state.SkipWithError(store.error().to_string().c_str());
            return;
        }
        auto index = onestore::revisions::RevisionIndex::parse(*store);
        if (!index) {
            state.SkipWithError(index.error().to_string().c_str());
            return;
        }
        auto document = onestore::document::Document::parse(*index);
        if (!document) {
            state.SkipWithError(document.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

void index_file(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        auto store = onestore::store::Store::parse(image);
        if (!store) {
            state.SkipWithError(store.error().to_string().c_str());
            return;
        }
        auto index = onestore::revisions::RevisionIndex::parse(*store);
        benchmark::DoNotOptimize(index);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

void store_parse_only(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        auto store = onestore::store::Store::parse(image);
        benchmark::DoNotOptimize(store);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

const char* const FILES[] = {"file-data.one", "no-file-data.one", "protected.one",
                             "notebook.onetoc2", "no-section.onetoc2"};

const bool REGISTERED = [] {
    for (const char* file : FILES) {
        benchmark::RegisterBenchmark((std::string("validate/") + file).c_str(), validate_file,
                                     std::string(file));
        benchmark::RegisterBenchmark((std::string("document/") + file).c_str(), document_file,
                                     std::string(file));
        benchmark::RegisterBenchmark((std::string("index/") + file).c_str(), index_file,
                                     std::string(file));
        benchmark::RegisterBenchmark((std::string("store_parse/") + file).c_str(), store_parse_only,
                                     std::string(file));
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

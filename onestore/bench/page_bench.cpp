// Reading every page of a section into the page model, from its document already parsed, and from
// the file image up.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

using onestore::store::Error;

const std::filesystem::path REAL = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "real";

// A file that cannot be opened gives an empty vector here, not an error.
std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the stages in order, store, revision index, document, and returns the first error. Callers
// keep the image alive while they use the document, since elements can hold views into it.
[[nodiscard]] std::expected<onestore::document::Document, Error> parse(
    const onestore::store::Image& image) {
    ASSIGN_OR_RETURN(auto store, onestore::store::Store::parse(image));
    ASSIGN_OR_RETURN(auto index, onestore::revisions::RevisionIndex::parse(store));
    return onestore::document::Document::parse(index);
}

// Reads every page; the number read, or the first error.
[[nodiscard]] std::expected<std::size_t, Error> read_pages(
    const onestore::document::Document& document) {
    ASSIGN_OR_RETURN(const auto pages, document.pages());
    for (const auto& [space, element] : pages) {
        // at() throws if a listed page names a space the document does not have. A space with no
        // active revision is passed over and is not an error.
        const auto* revision = document.spaces.at(space).active();
        if (revision == nullptr) continue;
        auto page = onestore::page::Page::from_revision(*revision, element);
        if (!page) return std::unexpected(page.error());
        benchmark::DoNotOptimize(page);
    }
    return pages.size();
}

// Reading the file and parsing it happen once, before the loop, so only building the page models
// is timed. The image stays in scope for as long as the document is used.
void pages_of_document(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    const auto document = parse(image);
    if (!document) {
        state.SkipWithError(document.error().to_string().c_str());
        return;
    }
    std::size_t pages = 0;
    for (auto _ : state) {
        // This local hides the function read inside the loop body.
        const auto read = read_pages(*document);
        if (!read) {
            state.SkipWithError(read.error().to_string().c_str());
            return;
        }
        pages += *read;
    }
    // kIsRate divides the total by the elapsed time: 10 pages in each of 200 passes taking 0.5 s
    // show as 4,000 pages per second.
    state.counters["pages"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

// Parsing is inside the loop here, while the file is read from disk before it. The gap to
// pages_of_document is therefore the cost of parsing, not of disk access.
void pages_of_file(benchmark::State& state, const std::string& name) {
    const auto image = onestore::store::make_image(read(REAL / name));
    for (auto _ : state) {
        const auto document = parse(image);
        if (!document) {
            state.SkipWithError(document.error().to_string().c_str());
            return;
        }
        if (const auto read = read_pages(*document); !read) {
            state.SkipWithError(read.error().to_string().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image->size()));
}

// The sections that hold pages in the clear.
const char* const FILES[] = {"file-data.one", "no-file-data.one"};

// The initialiser runs before main, so both files have their two benchmarks registered by the time
// the library looks for them. The bool exists only to give that code a place to run. Names come
// out as "pages/file-data.one", which a filter can select.
const bool REGISTERED = [] {
    for (const char* file : FILES) {
        benchmark::RegisterBenchmark((std::string("pages/") + file).c_str(), pages_of_document,
                                     std::string(file));
        benchmark::RegisterBenchmark((std::string("file_to_pages/") + file).c_str(), pages_of_file,
                                     std::string(file));
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

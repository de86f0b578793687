// Opening the real study-notes notebook: cold (no listing, every file read and parsed), with a
// warm listing (files whose size and time did not change are taken from it), and with a warm
// listing and a cache for every section, as after the sections were opened once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "notebook/seed.hpp"
#include "notebook/session/notebook.hpp"

namespace {

namespace fs = std::filesystem;

struct Copy {
    fs::path base =
        fs::temp_directory_path() / ("quillmere-notebook-bench-" + std::to_string(::getpid()));
    fs::path book = base / "study-notes";
    fs::path cache = base / "cache";
    Copy() {
        fs::create_directories(base);
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", book,
                 fs::copy_options::recursive);
    }
    ~Copy() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

// Opens the copy again and again as it stands.
void open_each_time(benchmark::State& state, const Copy& copy) {
    for (auto _ : state) {
        auto notebook = notebook::session::Notebook::open(copy.book, copy.cache);
        if (!notebook) {
            state.SkipWithError(notebook.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(notebook->root());
    }
}

void BM_OpenCold(benchmark::State& state) {
    Copy copy;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(copy.cache);
        state.ResumeTiming();
        auto notebook = notebook::session::Notebook::open(copy.book, copy.cache);
        if (!notebook) {
            state.SkipWithError(notebook.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(notebook->root());
    }
}
BENCHMARK(BM_OpenCold)->Unit(benchmark::kMillisecond);

void BM_OpenWarmListing(benchmark::State& state) {
    Copy copy;
    if (!notebook::session::Notebook::open(copy.book, copy.cache)) {
        state.SkipWithError("the first open failed");
        return;
    }
    open_each_time(state, copy);
}
BENCHMARK(BM_OpenWarmListing)->Unit(benchmark::kMillisecond);

void BM_OpenWarmWithCaches(benchmark::State& state) {
    Copy copy;
    auto first = notebook::session::Notebook::open(copy.book, copy.cache);
    if (!first) {
        state.SkipWithError("the first open failed");
        return;
    }
    for (const auto& record : first->replicas()) {
        if (!record.replica) continue;
        auto bytes = first->storage().read(record.path);
        if (!bytes || !notebook::seeding::seed(*record.replica, *bytes, std::nullopt)) {
            state.SkipWithError("a section's cache could not be made");
            return;
        }
    }
    open_each_time(state, copy);
}
BENCHMARK(BM_OpenWarmWithCaches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Keeping what was read: a read state of 1,000 sections (ten pages each seen, two unread) saved as
// the UI thread saves it after each page shown. The UI thread only makes the file's bytes and
// hands them to the keeper's job; the longest such stall is reported beside its limit of 5 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "quillmere/unread/reads.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::unread::Reads;

void BM_SaveReadStateOf1000Sections(benchmark::State& state) {
    const fs::path cache =
        fs::temp_directory_path() / ("quillmere-read-bench-" + std::to_string(::getpid()));
    fs::create_directories(cache);
    Reads reads = Reads::load(cache);
    for (std::uint32_t s = 0; s < 1000; ++s) {
        quillmere::unread::Identity section{};
        section[0] = static_cast<std::uint8_t>(s);
        section[1] = static_cast<std::uint8_t>(s >> 8);
        auto& record = reads.section_mut("/home/user/Notebooks/Work", section);
        for (std::uint32_t p = 1; p <= 10; ++p) {
            onestore::revisions::ExGuid page;
            page.guid[0] = static_cast<std::uint8_t>(p);
            page.guid[15] = static_cast<std::uint8_t>(s);
            page.n = p;
            record.pages[page] = quillmere::unread::now();
            if (p <= 2) record.unread.insert(page);
        }
    }
    double longest = 0;
    // On a loaded machine one save can be preempted: the count tells that from a slow save.
    int over = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        reads.save();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        longest = std::max(longest, ms);
        if (ms > 5) ++over;
    }
    reads.keeper()->wait();
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(cache / "read.json"));
    state.counters["longest_stall_ms"] = longest;
    state.counters["limit_ms"] = 5;
    state.counters["saves_over_limit"] = over;
    fs::remove_all(cache);
}
BENCHMARK(BM_SaveReadStateOf1000Sections)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

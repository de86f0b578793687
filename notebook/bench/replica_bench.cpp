// Edit accepted to durable in the cache: `apply` of one edit (it returns once the edit's row is
// committed with a full sync), 200 times, and a burst of 200 edits posted at once and waited for
// with `written_async`, beside one write and fsync of a small file in the same folder, the floor
// either stands on; median and p99 of each single step.
// The cache folder is QUILLMERE_BENCH_DIR, or the current folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"

namespace {

using notebook::Replica;
using Clock = std::chrono::steady_clock;

std::filesystem::path folder() {
    const char* chosen = std::getenv("QUILLMERE_BENCH_DIR");
    auto path = std::filesystem::path(chosen ? chosen : ".") /
                ("quillmere-replica-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
}

// A seeded and opened replica of the small real section, removed with its folder at the end.
struct Opened {
    std::filesystem::path dir = folder();
    std::shared_ptr<Replica> replica;

    Opened() {
        const auto cache = dir / "bench.sqlite";
        if (!Replica::seed(cache, notebook::testing::small_section(), std::nullopt)) std::abort();
        auto opened = Replica::open_with(cache, std::nullopt, notebook::testing::color_services());
        if (!opened) std::abort();
        replica = std::move(*opened);
    }
    ~Opened() {
        replica.reset();
        std::filesystem::remove_all(dir);
    }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

void ApplyOneEdit(benchmark::State& state) {
    Opened opened;
    std::uint32_t color = 1;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto id = opened.replica->apply("Bench", notebook::testing::color_edit(++color));
        const auto end = Clock::now();
        if (!id) {
            state.SkipWithError(id.error().to_string().c_str());
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (micros.empty()) return;
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(ApplyOneEdit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

void Post200ThenWritten(benchmark::State& state) {
    Opened opened;
    std::uint32_t color = 1;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            notebook::working::Reply<std::int64_t> ignored([](auto) {});
            auto sent = opened.replica->send(notebook::working::Request(notebook::working::Accepted{
                "Bench", notebook::testing::color_edit(++color), std::move(ignored), {},
                std::nullopt}));
            if (!sent) {
                state.SkipWithError(sent.error().to_string().c_str());
                return;
            }
        }
        auto written = notebook::task::complete(opened.replica->written_async());
        // Edits still in flight: ask again until every one is in the cache.
        while (!written && written.error().is(notebook::Sentence::EditsWait)) {
            written = notebook::task::complete(opened.replica->written_async());
        }
        if (!written) {
            state.SkipWithError(written.error().to_string().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(Post200ThenWritten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The floor: one small write and fsync of a file on the same disk.
void OneFsync(benchmark::State& state) {
    const auto dir = folder();
    const auto path = dir / "fsync.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the fsync file");
        return;
    }
    char page[4096] = {};
    std::int64_t offset = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        page[0] = static_cast<char>(offset);
        if (::pwrite(fd, page, sizeof page, offset) != static_cast<ssize_t>(sizeof page) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("write or fsync failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        offset = (offset + 4096) % (1 << 20);
    }
    ::close(fd);
    std::filesystem::remove_all(dir);
    if (micros.empty()) return;
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(OneFsync)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

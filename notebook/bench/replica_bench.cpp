// Edit accepted to durable in the cache: `apply` of one edit (it returns once the edit's row is
// committed with a full sync) 200 times, each beside one write and fsync of a small file in the
// same folder, the floor it stands on (median and p99 of both); and a burst of 200 edits posted
// at once and waited for with `written`. Argument 0: a section-colour edit, 1: a page-colour
// edit, both through the operation writer and the queue's JSON codec, as a section writes them.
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

#include "notebook/bench/floor.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/writer.hpp"
#include "onestore/section/section.hpp"

namespace {

using notebook::Replica;

std::filesystem::path folder() {
    const char* chosen = std::getenv("QUILLMERE_BENCH_DIR");
    auto path = std::filesystem::path(chosen ? chosen : ".") /
                ("quillmere-replica-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
}

// A seeded and opened replica of the small real section, removed with its folder at the end;
// `edit(n)` makes the n-th edit of the kind the writer takes.
struct Opened {
    std::filesystem::path dir = folder();
    std::shared_ptr<Replica> replica;
    bool written_for_real = false;
    onestore::revisions::ExGuid page;

    explicit Opened(bool real) : written_for_real(real) {
        const auto cache = dir / "bench.sqlite";
        if (!Replica::seed(cache, notebook::testing::small_section(), std::nullopt)) std::abort();
        const notebook::section_thread::Services services =
            real ? notebook::section_thread::Services{std::make_shared<notebook::queue::JsonCodec>(),
                                               std::make_shared<notebook::testing::SectionWriter>(),
                                               nullptr}
                 : notebook::section_thread::Services{};
        auto opened = Replica::open_with(cache, std::nullopt, services);
        if (!opened) std::abort();
        replica = std::move(*opened);
        auto pages = replica->pages();
        if (!pages || pages->empty()) std::abort();
        page = pages->front().space;
    }
    onestore::op::Edit edit(std::uint32_t n) const {
        if (!written_for_real) return notebook::testing::color_edit(n);
        using onestore::op::Op;
        using onestore::op::PageOp;
        return onestore::op::Edit{notebook::now(),
                                  {Op{Op::Page{page, PageOp{PageOp::Color{n & 0xFFFFFF}}}}}};
    }
    ~Opened() {
        replica.reset();
        std::filesystem::remove_all(dir);
    }
};

// Each round: one fsync of the floor, then one edit handed to the section thread until durable
// (`apply` returns once its row is committed with a full sync). Paired in one loop, both see the
// same disk at the same moment, which a shared machine's load moves a lot.
void ApplyOneEditBesideOneFsync(benchmark::State& state) {
    Opened opened(state.range(0) != 0);
    std::uint32_t color = 1;
    notebook::bench::beside_floor(
        state, opened.dir, "median_ratio", [&]() -> std::optional<std::string> {
            auto id = opened.replica->apply("Bench", opened.edit(++color));
            if (!id) return id.error().to_string();
            return std::nullopt;
        });
}
BENCHMARK(ApplyOneEditBesideOneFsync)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200);

void Post200ThenWritten(benchmark::State& state) {
    Opened opened(state.range(0) != 0);
    std::uint32_t color = 1;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            notebook::section_thread::Reply<std::int64_t> ignored([](auto) {});
            auto sent = opened.replica->send(notebook::section_thread::Request(notebook::section_thread::Accepted{
                "Bench", opened.edit(++color), std::move(ignored), {}, std::nullopt}));
            if (!sent) {
                state.SkipWithError(sent.error().to_string().c_str());
                return;
            }
        }
        auto written = opened.replica->written();
        // Edits still in flight: ask again until every one is in the cache.
        while (!written && written.error().is(notebook::Sentence::EditsWait)) {
            written = opened.replica->written();
        }
        if (!written) {
            state.SkipWithError(written.error().to_string().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(Post200ThenWritten)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

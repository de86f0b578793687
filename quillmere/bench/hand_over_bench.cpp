// A second start that hands its paths to the running window: from exec to exit, beside
// `quillmere --version` (the same start without any of the program's work), with a limit of twice
// the latter. The running instance is this process's own server, so no display is involved; the
// second start has no DISPLAY either, so any attempt to open one would fail the run. Each run is
// one iteration; ten repetitions give the median. The folder the runs use goes when the bench
// ends.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "quillmere/platform/instance.hpp"
#include "quillmere/tests/support/program.hpp"

namespace {

namespace fs = std::filesystem;
namespace instance = quillmere::platform::instance;

struct Setting {
    fs::path home;
    std::unique_ptr<instance::Server> server;
    std::atomic<int> served{0};
    std::string error;
};

Setting& setting() {
    static Setting* const made = [] {
        auto* s = new Setting;
        s->home = fs::temp_directory_path() / ("quillmere-hand-over-" + std::to_string(::getpid()));
        fs::remove_all(s->home);
        // The folder goes when the bench ends.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(setting().home, ignored);
        });
        fs::create_directories(s->home / "run");
        fs::permissions(s->home / "run", fs::perms::owner_all);
        // A section file to hand over: its contents are the running window's business.
        std::ofstream(s->home / "Notes.one") << "";
        auto claimed = instance::claim(s->home / "run" / "quillmere", s->home / "cache", {});
        if (auto* first = std::get_if<instance::Server>(&claimed)) {
            s->server = std::make_unique<instance::Server>(std::move(*first));
            if (!s->server->serve([s](std::vector<std::string>) { ++s->served; })) {
                s->error = "the server did not start";
            }
        } else {
            s->error = "this process could not be the first instance";
        }
        return s;
    }();
    return *made;
}

quillmere::testing::Program program(std::vector<std::string> arguments) {
    quillmere::testing::Program made;
    made.arguments = std::move(arguments);
    made.environment = {{"HOME", setting().home.string()},
                        {"XDG_RUNTIME_DIR", (setting().home / "run").string()}};
    made.standard_error = "/dev/null";
    return made;
}

void run_timed(benchmark::State& state, const quillmere::testing::Program& started) {
    if (!setting().error.empty()) {
        state.SkipWithError(setting().error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        const auto status = started.run(std::chrono::seconds(30));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
        if (status != 0) {
            state.SkipWithError("the start did not end with status 0");
            return;
        }
        state.SetIterationTime(took.count());
    }
}

void BM_Version(benchmark::State& state) {
    run_timed(state, program({"--version"}));
}

void BM_SecondStartHandsOver(benchmark::State& state) {
    const int before = setting().served.load();
    run_timed(state, program({"--cache", (setting().home / "cache").string(),
                              (setting().home / "Notes.one").string()}));
    state.counters["served"] = setting().served.load() - before;
}

BENCHMARK(BM_Version)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStartHandsOver)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

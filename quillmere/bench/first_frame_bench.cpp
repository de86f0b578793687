// From process start to the first presented frame of a page (the program's own "first frame"
// lap, QUILLMERE_PROFILE) on a copy of the study notes, under an X server of the bench's own and
// drawn by llvmpipe: with a fresh cache folder (cold: the section is seeded from its file) and
// with the cache an earlier run left (warm). Each run is one iteration; ten repetitions give the
// median.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "quillmere/tests/support/server.hpp"
#include "quillmere/tests/support/program.hpp"

namespace {

namespace fs = std::filesystem;

struct Setting {
    draw::testing::Xvfb* server = nullptr;  // stopped as the process exits
    fs::path home;
    fs::path notebook;
    std::string error;
};

Setting& setting() {
    static Setting* const made = [] {
        auto* s = new Setting;
        s->server = quillmere::testing::server();
        if (!s->server) {
            s->error = "Xvfb did not start";
            return s;
        }
        s->home =
            fs::temp_directory_path() / ("quillmere-first-frame-" + std::to_string(::getpid()));
        fs::remove_all(s->home);
        fs::create_directories(s->home);
        s->notebook = s->home / "Study Notes";
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", s->notebook,
                 fs::copy_options::recursive);
        std::ofstream(s->home / "script.txt") << "settle\nquit\n";
        return s;
    }();
    return *made;
}

// One run of the program on the notebook with `cache`; the "first frame" lap in seconds, or none
// with the reason in `error`.
std::optional<double> first_frame(const fs::path& cache, std::string& error) {
    Setting& s = setting();
    quillmere::testing::Program program;
    program.arguments = {"--cache", cache.string(), s.notebook.string()};
    program.environment = {{"HOME", s.home.string()},
                           {"DISPLAY", s.server->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"QUILLMERE_PROFILE", "1"},
                           {"QUILLMERE_REPLAY", (s.home / "script.txt").string()}};
    program.standard_error = (s.home / "err.txt").string();
    const auto status = program.run(std::chrono::seconds(120));
    const std::string said = quillmere::testing::read_text(s.home / "err.txt");
    if (status != 0) {
        error =
            "the run ended with " + (status ? std::to_string(*status) : "a timeout") + ": " + said;
        return std::nullopt;
    }
    std::smatch found;
    static const std::regex LAP("profile\tfirst frame\t([0-9]+)\n");
    if (!std::regex_search(said, found, LAP)) {
        error = "no first frame was presented";
        return std::nullopt;
    }
    return std::stod(found[1].str()) / 1e6;
}

void run(benchmark::State& bench, bool warm) {
    Setting& s = setting();
    if (!s.error.empty()) {
        bench.SkipWithError(s.error.c_str());
        return;
    }
    const fs::path cache = s.home / (warm ? "warm" : "cold");
    std::string error;
    if (warm && !fs::exists(cache) && !first_frame(cache, error)) {
        bench.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : bench) {
        if (!warm) fs::remove_all(cache);
        const auto seconds = first_frame(cache, error);
        if (!seconds) {
            bench.SkipWithError(error.c_str());
            return;
        }
        bench.SetIterationTime(*seconds);
    }
}

BENCHMARK_CAPTURE(run, cold, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, warm, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

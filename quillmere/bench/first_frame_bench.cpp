// From process start to the first presented frame of a page (the program's own "first frame"
// lap, QUILLMERE_PROFILE) on a copy of the study notes, the largest fixture notebook, under an X
// server of the bench's own and drawn by llvmpipe: with a fresh cache folder (cold: the section is
// seeded from its file) and with the cache an earlier run left (warm). The same runs give the
// longest UI-thread step while the notebook opens and its first page settles (the "longest step"
// lap: the longest the window could not answer), beside its 50 ms limit. Each run is one
// iteration; ten repetitions give the median. The first-frame runs also show the start's phases
// (window, surface, the toolkit's and the pages' fonts, the section opened, its first page laid out, the
// first present), each from the process's start, beside the aims of 500 ms cold and 200 ms warm.
// The longest-step runs show beside it the longest of the driver's first uses made before the
// first frame (a shading, a copy to the window) and the longest frame.
// The X server and the copy go when the bench ends.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// The phases of the start, each from the process's start to its end, in milliseconds: the
// program's laps, in the order the counters show them. Surface and fonts run on the UI thread
// and a job while the start section opens and lays out on another.
struct Phase {
    const char* lap;
    const char* counter;
};
constexpr Phase PHASES[] = {
    {"start window", "window_ms"},        {"start surface", "surface_ms"},      {"start toolkit fonts", "toolkit_fonts_ms"},
    {"start fonts", "page_fonts_ms"},     {"start open", "open_ms"},
    {"start layout", "layout_ms"},        {"first frame", "first_present_ms"},
};

// The aims for the first page painted, cold and warm.
constexpr double COLD_AIM_MS = 500;
constexpr double WARM_AIM_MS = 200;

// What one run measured, in seconds (the phases in milliseconds).
struct Measured {
    double first_frame = 0;
    std::map<std::string, double> phases;
    double longest_step = 0;
    // The longest step's kind ("about to wait", "user event", "window event").
    std::string step;
    // Milliseconds: the longest of the driver's first uses made before the first frame (one
    // step each: a shading, a copy to the window), and the longest frame.
    double longest_shading = 0;
    double longest_copy = 0;
    double longest_frame = 0;
};

// The longest of the laps named `name` in `said`, in milliseconds; 0 without one.
double longest_lap(const std::string& said, const std::string& name) {
    const std::regex line("profile\t" + name + "\t([0-9]+)\n");
    double longest = 0;
    for (auto it = std::sregex_iterator(said.begin(), said.end(), line);
         it != std::sregex_iterator(); ++it) {
        longest = std::max(longest, std::stod((*it)[1].str()) / 1e3);
    }
    return longest;
}

enum class Measure : std::uint8_t { FirstFrame, LongestStep };

// The UI thread's longest step stalls the window past a frame at 60 Hz and more than this.
constexpr double STALL_LIMIT_MS = 50;

// One run of the program on the notebook with `cache`; its laps, or none with the reason in
// `error`.
std::optional<Measured> measured(const fs::path& cache, std::string& error) {
    Setting& s = setting();
    quillmere::testing::Program program;
    program.arguments = {"--cache", cache.string(), s.notebook.string()};
    program.environment = {{"HOME", s.home.string()},
                           {"DISPLAY", s.server->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"QUILLMERE_PROFILE", "1"},
                           // The driver's compiled shaders in a folder of the bench's own, kept
                           // from run to run as on a machine the program ran on before, and out
                           // of reach of other programs that would fill or empty it meanwhile.
                           {"MESA_SHADER_CACHE_DIR", (s.home / "shaders").string()},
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
    static const std::regex FIRST("profile\tfirst frame\t([0-9]+)\n");
    if (!std::regex_search(said, found, FIRST)) {
        error = "no first frame was presented";
        return std::nullopt;
    }
    Measured out;
    out.first_frame = std::stod(found[1].str()) / 1e6;
    for (const Phase& phase : PHASES) {
        const std::regex line(std::string("profile\t") + phase.lap + "\t([0-9]+)\n");
        if (!std::regex_search(said, found, line)) {
            error = std::string("the run did not report its phase \"") + phase.lap + "\"";
            return std::nullopt;
        }
        out.phases[phase.counter] = std::stod(found[1].str()) / 1e3;
    }
    static const std::regex LONGEST("profile\tlongest step \\(([a-z ]*)\\)\t([0-9]+)\n");
    if (!std::regex_search(said, found, LONGEST)) {
        error = "the run did not report its longest step";
        return std::nullopt;
    }
    out.step = found[1].str();
    out.longest_step = std::stod(found[2].str()) / 1e6;
    out.longest_shading = longest_lap(said, "warm shading");
    out.longest_copy = longest_lap(said, "warm copy");
    out.longest_frame = longest_lap(said, "frame");
    return out;
}

void run(benchmark::State& bench, bool warm, Measure measure) {
    Setting& s = setting();
    if (!s.error.empty()) {
        bench.SkipWithError(s.error.c_str());
        return;
    }
    const fs::path cache = s.home / (warm ? "warm" : "cold");
    std::string error;
    if (warm && !fs::exists(cache) && !measured(cache, error)) {
        bench.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : bench) {
        if (!warm) fs::remove_all(cache);
        const auto laps = measured(cache, error);
        if (!laps) {
            bench.SkipWithError(error.c_str());
            return;
        }
        if (measure == Measure::FirstFrame) {
            bench.SetIterationTime(laps->first_frame);
            for (const auto& [counter, ms] : laps->phases) bench.counters[counter] = ms;
            bench.counters["aim_ms"] = warm ? WARM_AIM_MS : COLD_AIM_MS;
        } else {
            bench.SetIterationTime(laps->longest_step);
            bench.SetLabel("longest: " + laps->step);
            bench.counters["limit_ms"] = STALL_LIMIT_MS;
            bench.counters["shading_ms"] = laps->longest_shading;
            bench.counters["copy_ms"] = laps->longest_copy;
            bench.counters["frame_ms"] = laps->longest_frame;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        bool warm;
        Measure measure;
    } runs[] = {
        {"run/cold", false, Measure::FirstFrame},
        {"run/warm", true, Measure::FirstFrame},
        {"run/cold_longest_ui_step", false, Measure::LongestStep},
        {"run/warm_longest_ui_step", true, Measure::LongestStep},
    };
    for (const auto& r : runs) {
        benchmark::RegisterBenchmark(r.name, run, r.warm, r.measure)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The X server stops as the process exits; the copy and the caches go with the home folder.
    if (const Setting& s = setting(); !s.home.empty()) fs::remove_all(s.home);
    return 0;
}

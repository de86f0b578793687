// The sync button's and panel's facts of a notebook of 60 sections, as the UI thread gathers them
// each frame: the rows last posted copied, the read job asked for (started when none is under
// way), the overall status folded. Once with the sections free, once while the open section's
// thread holds its cache: the figure must not move. The limit is 0.2 ms a frame. Beside them, the
// same facts with the button and the open panel (every row shown) laid out in a toolkit frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "quillmere/jobs.hpp"
#include "quillmere/library/library.hpp"
#include "draw/text/font_system.hpp"
#include "quillmere/sync/button.hpp"
#include "quillmere/sync/panel.hpp"
#include "quillmere/sync/readings.hpp"
#include "ui/lib/ui.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::library::Library;
using notebook::session::Section;

// The file names are cut to two digits, so this must stay at 100 or below for them to stay
// distinct.
constexpr int SECTIONS = 60;
// Only reported as a counter beside the timings: a slower run still passes. The timings are
// printed in microseconds, so the limit reads as 200 there.
constexpr double LIMIT_MS = 0.2;

// Builds the notebook, opens its first section and waits for the rows before the timed loop
// starts. `held` keeps that section's cache locked during the loop; `drawn` adds the layout of
// button and panel to each timed frame.
void facts(benchmark::State& state, bool held, bool drawn) {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path scratch =
        fs::temp_directory_path() / ("quillmere-sync-bench-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    const fs::path folder = scratch / "Sixty";
    fs::create_directories(folder);
    for (int i = 0; i < SECTIONS; ++i) {
        // Adding 100 and dropping the first digit pads the number: 7 gives "107", then "Section
        // 07.one".
        const fs::path to = folder / ("Section " + std::to_string(100 + i).substr(1) + ".one");
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one", to);
        // The copy takes over the fixture's permissions, so one from a read-only tree could not be
        // written without this.
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    }
    auto library = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "cache"));
    // Must match the name the loop above gives to section 0.
    const std::string path = "Section 00.one";
    auto opened = Library::open_by(library, path, std::make_shared<quillmere::library::Wake>(),
                                   quillmere::library::Clock::now() + std::chrono::seconds(30));
    if (!opened) {
        state.SkipWithError(opened.error().to_string().c_str());
        return;
    }
    Section section = std::move(*opened);
    const std::string address = library->address();
    // Only the open section has a live probe to offer; the other 59 get none.
    const auto listed = [&] {
        return quillmere::sync::sources(*library, [&](std::string_view at) {
            return at == path ? std::optional(section.probe()) : std::nullopt;
        });
    };
    quillmere::sync::Readings readings;
    // The rows are copied before the next read is asked for, so a frame shows what earlier reads
    // posted and the first one can return 0 rows.
    const auto frame = [&] {
        std::vector<quillmere::sync::SectionRow> rows;
        if (const auto* posted = readings.rows(address)) rows = *posted;
        (void)readings.ask(address, listed, library->background(), quillmere::spawned, {});
        std::vector<notebook::session::SyncStatus> statuses;
        statuses.reserve(rows.size());
        for (const auto& row : rows) statuses.push_back(row.status);
        return std::pair(rows.size(), quillmere::sync::overall(statuses));
    };
    // The first rows posted, every section in them.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         frame().first != SECTIONS;) {
        if (std::chrono::steady_clock::now() > until) {
            state.SkipWithError("the rows were never posted");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto replica = section.replica();
    std::unique_lock<std::mutex> hold;
    // Taken only once all rows are in, and kept by this same thread through the whole timed loop,
    // so nothing in a frame may lock it again.
    if (held && replica) hold = std::unique_lock((*replica)->thread()->slot.lock);
    std::size_t shown = 0;
    ui::Ui ui{ui::Instant{}, std::chrono::milliseconds(500),
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    // A made-up clock, moved on 16 ms a drawn frame, so the layout sees the same times however
    // fast the loop runs.
    ui::Instant now{};
    ui.open_popup(quillmere::sync::popup());
    for (auto _ : state) {
        auto made = frame();
        shown = made.first;
        benchmark::DoNotOptimize(made);
        // Without drawing, the timing covers `frame()` alone.
        if (!drawn) continue;
        quillmere::sync::Facts facts;
        facts.name = "Sixty";
        facts.location = folder.string();
        // A second copy of the rows, counted in the drawn figure on top of the one in `frame()`.
        if (const auto* posted = readings.rows(address)) facts.sections = *posted;
        facts.button.overall = made.second;
        facts.more = true;
        now += std::chrono::milliseconds(16);
        ui.begin(1200, 800, 1, now);
        quillmere::sync::sync_button(ui, facts.button);
        benchmark::DoNotOptimize(quillmere::sync::panel(ui, facts));
        ui.finish();
    }
    // Released before the closing and the wait below, as a thread blocked on this lock could not
    // finish.
    if (hold) hold.unlock();
    state.counters["sections"] = static_cast<double>(shown);
    state.counters["limit_ms"] = LIMIT_MS;
    (void)Section::close(std::move(section));
    library->close_kept();
    // Read jobs may still be running after the last frame. They get up to 60 s to end before the
    // library is let go and its folder deleted.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         quillmere::RUNNING.load() != 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    library.reset();
    fs::remove_all(scratch);
}

void sections_free(benchmark::State& state) { facts(state, false, false); }
void cache_held(benchmark::State& state) { facts(state, true, false); }
void cache_held_button_and_panel_laid_out(benchmark::State& state) { facts(state, true, true); }

}  // namespace

BENCHMARK(sections_free)->Unit(benchmark::kMicrosecond);
BENCHMARK(cache_held)->Unit(benchmark::kMicrosecond);
BENCHMARK(cache_held_button_and_panel_laid_out)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

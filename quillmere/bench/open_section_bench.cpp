// Opening "Quick Notes.one" of the real study-notes notebook for a pane, up to its first page
// laid out alone and drawn into primitives, as the pane's load job and frame do: cold (its cache
// seeded from the file), warm (its cache there from an earlier open) and kept (its session handed
// back by the notebook). Each figure stands beside the 20 ms aim. The CPU time is the whole
// process's: most of an open is the section thread's work (reading and opening the base image),
// which the opening thread only waits for.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "canvas/interaction/page_view.hpp"
#include "canvas/layout/engine.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/session/session.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::library::Clock;
using quillmere::library::Library;

constexpr const char* SECTION = "Quick Notes.one";
constexpr double AIM_MS = 20;

struct Copy {
    fs::path base = fs::temp_directory_path() /
                    ("quillmere-open-section-bench-" + std::to_string(::getpid()));
    fs::path book = base / "study-notes";
    fs::path cache = base / "cache";
    std::shared_ptr<Library> library;
    Copy() {
        fs::create_directories(base);
        fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", book,
                 fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(book)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        library = std::make_shared<Library>(Library::notebook(book.string(), cache));
    }
    ~Copy() {
        if (library) library->close_kept();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

Copy& copy() {
    static Copy made;
    return made;
}

// Opens the section and reads its session and first page; false (and the error reported) when
// that fails.
bool open_first_page(benchmark::State& state, std::optional<quillmere::ReadSession>& read) {
    auto& shared = copy();
    auto opened = Library::open_by(shared.library, SECTION,
                                   std::make_shared<quillmere::library::Wake>(),
                                   Clock::now() + std::chrono::seconds(30));
    if (!opened) {
        state.SkipWithError(opened.error().to_string().c_str());
        return false;
    }
    std::optional<onestore::revisions::ExGuid> wanted;
    auto session = quillmere::read_session(std::move(*opened), shared.library, SECTION, wanted);
    if (!session) {
        state.SkipWithError(session.error().to_string().c_str());
        return false;
    }
    read = std::move(*session);
    // Laid out and drawn as the pane shows it (the engine is made once, as the window's is).
    static canvas::layout::TextEngine engine = canvas::layout::TextEngine::create();
    const bool right_to_left = read->model.rtl;
    auto scene = canvas::gpu::page::PageScene::create(std::move(read->model), engine);
    if (!scene) {
        state.SkipWithError(scene.error().message().c_str());
        return false;
    }
    const auto view =
        canvas::interaction::PageView::create(std::move(*scene), {1440, 900}, 1, right_to_left);
    state.counters["pictures"] = static_cast<double>(view.scene->picture_map.size());
    auto drawn = view.primitives(canvas::gpu::Paper{});
    if (!drawn) {
        state.SkipWithError(drawn.error().message().c_str());
        return false;
    }
    benchmark::DoNotOptimize(drawn->size());
    return true;
}

void close(std::optional<quillmere::ReadSession>& read) {
    if (read) static_cast<void>(notebook::session::Section::close(std::move(read->session.section)));
    read.reset();
}

void remove_caches() {
    std::error_code ignored;
    fs::remove_all(copy().cache / "replicas", ignored);
}

void report(benchmark::State& state) {
    state.counters["aim_ms"] = AIM_MS;
}

// Opens the section again and again; `between`, untimed, undoes the last open.
template <class Between>
void repeat(benchmark::State& state, bool first, Between between) {
    std::optional<quillmere::ReadSession> read;
    if (first && !open_first_page(state, read)) return;
    for (auto _ : state) {
        state.PauseTiming();
        between(read);
        state.ResumeTiming();
        if (!open_first_page(state, read)) break;
        benchmark::DoNotOptimize(read->page);
    }
    close(read);
    report(state);
}

void BM_OpenSectionCold(benchmark::State& state) {
    repeat(state, false, [](auto& read) {
        close(read);
        remove_caches();
    });
}

void BM_OpenSectionWarm(benchmark::State& state) {
    repeat(state, true, [](auto& read) { close(read); });
}

void BM_OpenSectionKept(benchmark::State& state) {
    repeat(state, true, [](auto& read) {
        copy().library->keep(SECTION, std::move(read->session.section));
        read.reset();
    });
}

BENCHMARK(BM_OpenSectionCold)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenSectionWarm)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenSectionKept)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Opening an earlier version of the largest page with versions in a copy of "page-versions.one"
// (two stored versions read, their changes found and banded, the page laid out) beside showing
// that page itself (read and laid out), and `can_travel`'s test of a full back list of that
// section against the 2 % of a still frame it may take (a 60 Hz frame: 16.7 ms).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "canvas/gpu/page/scene.hpp"
#include "canvas/layout/engine.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/travel.hpp"
#include "quillmere/navigation/trail.hpp"
#include "quillmere/session/session.hpp"

namespace {

namespace fs = std::filesystem;
using onestore::revisions::ExGuid;
using quillmere::library::Library;

constexpr double FRAME_US = 16'667;

struct Opened {
    fs::path base =
        fs::temp_directory_path() / ("quillmere-history-bench-" + std::to_string(::getpid()));
    fs::path file = base / "page-versions.one";
    std::shared_ptr<Library> library;
    std::optional<quillmere::Session> session;
    ExGuid page;
    ExGuid version;

    Opened() {
        fs::create_directories(base);
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "page-versions.one", file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        library = std::make_shared<Library>(Library::section(file, base / "cache"));
        const std::string path = library->tabs("").front().path;
        auto opened = Library::open_by(library, path, std::make_shared<quillmere::library::Wake>(),
                                       quillmere::library::Clock::now() + std::chrono::seconds(30));
        if (!opened) return;
        std::optional<ExGuid> wanted;
        auto read = quillmere::read_session(std::move(*opened), library, path, wanted);
        if (!read) return;
        session.emplace(std::move(read->session));
        // The largest page with two versions or more, by its stored text.
        std::size_t largest = 0;
        for (const auto& [listed, versions] : session->versions) {
            if (versions.size() < 2) continue;
            auto model = session->replica->page(listed);
            if (!model) continue;
            std::size_t size = 0;
            for (const auto& object : model->objects) {
                if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                    size += outline->paragraphs.size();
                }
            }
            if (size > largest) {
                largest = size;
                page = listed;
                version = versions.front().version;
            }
        }
        if (largest == 0) session.reset();
    }
    ~Opened() {
        if (session) (void)notebook::session::Section::close(std::move(session->section));
        library->close_kept();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

Opened& opened() {
    static Opened made;
    return made;
}

canvas::layout::TextEngine& engine() {
    static canvas::layout::TextEngine made = canvas::layout::TextEngine::create();
    return made;
}

void lay_out(benchmark::State& state, quillmere::PageReader reader) {
    auto read = reader();
    if (!read) {
        state.SkipWithError(read.error().to_string().c_str());
        return;
    }
    auto scene = canvas::gpu::page::PageScene::create(std::move(read->model), engine());
    if (!scene) state.SkipWithError(scene.error().message().c_str());
    benchmark::DoNotOptimize(scene);
}

void open_version(benchmark::State& state) {
    auto& o = opened();
    if (!o.session) {
        state.SkipWithError("no page with versions");
        return;
    }
    for (auto _ : state) lay_out(state, o.session->version_reader(o.page, o.version));
}
BENCHMARK(open_version)->Unit(benchmark::kMillisecond)->UseRealTime();

void show_page(benchmark::State& state) {
    auto& o = opened();
    if (!o.session) {
        state.SkipWithError("no page with versions");
        return;
    }
    for (auto _ : state) lay_out(state, o.session->reader(o.page));
}
BENCHMARK(show_page)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full back list whose visits all resolve but the first (a page the shown section lacks), so
// that every visit is tested, as `can_travel` does when nothing else resolves.
void can_travel(benchmark::State& state) {
    auto& o = opened();
    if (!o.session || !o.session->identity) {
        state.SkipWithError("no section");
        return;
    }
    quillmere::navigation::Trail trail;
    const std::string notebook = o.library->address();
    for (std::uint32_t n = 0; n <= quillmere::navigation::BACK_LIMIT; ++n) {
        trail.record({notebook, *o.session->identity, ExGuid{{0x42}, n + 1}, std::nullopt, false});
    }
    const std::vector<std::shared_ptr<Library>> libraries{o.library};
    const std::optional<quillmere::navigation::Shown> shown =
        quillmere::navigation::Shown{o.session->key(), o.session->pages};
    for (auto _ : state) {
        const auto possible = trail.possible([&](const quillmere::navigation::Visit& visit) {
            return quillmere::navigation::resolve(libraries, shown, visit).has_value();
        });
        benchmark::DoNotOptimize(possible);
    }
    state.counters["limit_us"] = FRAME_US * 0.02;
}
BENCHMARK(can_travel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

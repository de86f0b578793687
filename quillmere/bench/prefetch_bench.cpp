// A switch to a page of long-text.one on its load job, made ahead by the prefetcher beside one that
// was not: the load reads the page from the section either way, then takes the scene made ahead
// or lays the page out itself under the text engine's lock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "quillmere/prefetch/prefetch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using onestore::revisions::ExGuid;

// The section open once for every run, on a scratch copy with its own cache.
struct Opened {
    fs::path scratch;
    std::shared_ptr<library::Library> library;
    // Empty until the section is open; the destructor has to close it, so it is kept here beside
    // the replica.
    std::optional<notebook::session::Section> session;
    std::shared_ptr<notebook::Replica> replica;
    ExGuid page;
    // Shared by both benchmarks: one lays out under its lock, the other hands it to the
    // prefetcher. Null whenever `failure` is set.
    std::shared_ptr<fonts::SharedEngine> engine;
    // Empty when the set-up succeeded. Each benchmark must test it before using any other member.
    std::string failure;

    Opened() {
        scratch = fs::temp_directory_path() /
                  ("quillmere-prefetch-bench-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        const fs::path file = scratch / "long-text.one";
        fs::copy_file(fs::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one", file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        library = std::make_shared<library::Library>(
            library::Library::section(file, scratch / "cache"));
        // Opens the section on a thread of its own; `get()` waits for it at once, so capturing by
        // reference is sound.
        auto opened = std::async(std::launch::async, [&] {
            return library::Library::open_by(library, library->address(),
                                             std::make_shared<library::Wake>(),
                                             library::Clock::now() + std::chrono::seconds(30));
        }).get();
        if (!opened) {
            failure = opened.error().to_string();
            return;
        }
        // The replica is asked for before `opened` is moved into `session`.
        auto held = opened->replica();
        if (!held) {
            failure = held.error().to_string();
            return;
        }
        replica = *held;
        session.emplace(std::move(*opened));
        auto listed = replica->pages();
        if (!listed || listed->empty()) {
            failure = "the section lists no page";
            return;
        }
        // The first page listed; the test above rules out an empty list.
        page = listed->front().space;
        engine = std::make_shared<fonts::SharedEngine>(canvas::layout::TextEngine::create());
    }
    // Lets go of the replica before closing the section it came from, and removes the files last.
    ~Opened() {
        replica.reset();
        if (session) (void)notebook::session::Section::close(std::move(*session));
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // The section was opened with the library's address as its path too, hence the address twice.
    // `send` and `take` must use the same key, or the scene made ahead would not be found.
    std::string key() const {
        return library::Library::key(library->address(), library->address());
    }
    // The reader holds its own copies of the replica pointer and the page, so it can run on the
    // prefetcher's thread. Each call gives a fresh model, which the layout may consume.
    PageReader reader() const {
        return PageReader([replica = replica, page = page]() -> library::Result<ReadPage> {
            auto model = replica->page(page);
            // Built in place: GCC 12 takes a moved temporary's nested variant for unset.
            if (!model) {
                return library::Result<ReadPage>(std::unexpect, Error::notebook(model.error()));
            }
            return ReadPage{page, std::move(*model), {}};
        });
    }
};

Opened& opened() {
    static Opened once;
    return once;
}

// Times the whole of an unprepared switch: reading the page, taking the engine's lock and laying
// the page out.
void BM_SwitchToAPageNotMadeAhead(benchmark::State& state) {
    Opened& o = opened();
    if (!o.failure.empty()) {
        state.SkipWithError(o.failure.c_str());
        return;
    }
    for (auto _ : state) {
        auto read = o.reader()();
        if (!read) {
            state.SkipWithError("the page could not be read");
            return;
        }
        // Held to the end of the iteration, so it covers the layout, which uses the shared engine.
        std::lock_guard hold(o.engine->lock);
        auto made = prefetch::scene_of(std::move(read->model), o.engine->engine);
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_SwitchToAPageNotMadeAhead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwitchToAPagePrefetched(benchmark::State& state) {
    Opened& o = opened();
    if (!o.failure.empty()) {
        state.SkipWithError(o.failure.c_str());
        return;
    }
    // Fulfilled before the prefetcher is made, so no job has to wait for the engine.
    std::promise<std::shared_ptr<fonts::SharedEngine>> made;
    made.set_value(o.engine);
    prefetch::Prefetch prefetch(made.get_future().share(), {});
    std::uint64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Read before the job is sent: a job finished before the count was read would leave the
        // loop below waiting for one more. With 4 done, it waits until the count leaves 4.
        const std::uint64_t before = prefetch.done();
        prefetch.send(prefetch::Job{prefetch::Job::Page{{o.key(), o.page}, o.reader()}});
        while (prefetch.done() == before) std::this_thread::yield();
        // The layout made ahead stays out of the time; from here only the read and the `take`
        // count.
        state.ResumeTiming();
        auto read = o.reader()();
        if (!read) {
            state.SkipWithError("the page could not be read");
            return;
        }
        auto taken = prefetch::Prefetch::take(prefetch.kept(), o.key(), read->page, read->model);
        // A miss is not laid out here, so it would cost little more than the read. The time stands
        // for a prefetched switch only if `hits` equals the number of iterations.
        if (taken) ++hits;
        benchmark::DoNotOptimize(taken);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SwitchToAPagePrefetched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Edit to the section file on long-text.one: one typed edit handed to the section thread and then
// published by one sync pass (seal, commit, acknowledgement), 100 times, each beside one write and
// fsync of a small file in the same folder (median and p99 of both, and the median as a count of
// fsyncs); the same through the section's sync thread, asked for a pass at once (`woken`), until it
// reports the publication; and 100 edits posted at once and published by one pass, which must take
// one commit.
// The folder is QUILLMERE_BENCH_DIR, or the current folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "notebook/bench/floor.hpp"
#include "notebook/replica.hpp"
#include "notebook/session/section.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync/pass.hpp"
#include "notebook/tests/support/typing.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "onestore/store/header.hpp"

namespace {

using notebook::Replica;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, with no error of its own.
Bytes read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One section file and the cache seeded from the same bytes, so both sides start out equal and
// whatever a pass publishes comes from the edits made here. The process id in the folder's name
// keeps simultaneous runs apart.
struct Opened {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::shared_ptr<Replica> replica;
    std::unique_ptr<notebook::sync::FileRemote> remote;
    notebook::testing::Typed at;

    // There is no benchmark state to report to here, so a step of the setup that fails ends the
    // whole process.
    Opened() {
        const char* chosen = std::getenv("QUILLMERE_BENCH_DIR");
        dir = std::filesystem::path(chosen ? chosen : ".") /
              ("quillmere-publish-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const Bytes section =
            read_all(std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one");
        file = dir / "long-text.one";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the remote is given its path.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(section.data()),
                   static_cast<std::streamsize>(section.size()));
        const auto cache = dir / "long-text.sqlite";
        if (!Replica::seed(cache, section, std::nullopt)) std::abort();
        auto opened = Replica::open_with(cache, std::nullopt, notebook::section_thread::Services{});
        if (!opened) std::abort();
        replica = std::move(*opened);
        remote = std::make_unique<notebook::sync::FileRemote>(file, cache);
        auto typed = notebook::testing::typed_pages(section);
        if (typed.empty()) std::abort();
        at = typed.front();
    }
    // Appends one character to the same paragraph each time. The local length moves on without
    // asking the replica: from length 40 the first edit types at 40 and the next at 41. The edits
    // must therefore be applied in the order they were made, with none left out.
    onestore::op::Edit edit() {
        auto made = notebook::testing::page_edit(
            at.space, {notebook::testing::typing(at, at.length, at.length, "x")});
        ++at.length;
        return made;
    }
    // Takes the count from the header of the file on disk, not from the replica, so the difference
    // between two calls shows what reached the file. The file must hold at least a whole header.
    std::uint32_t transactions() const {
        const Bytes image = read_all(file);
        std::array<std::uint8_t, onestore::store::HEADER_SIZE> header{};
        std::copy(image.begin(), image.begin() + header.size(), header.begin());
        return onestore::store::Header::parse(header).value().transactions;
    }
    ~Opened() {
        // Members are destroyed after this body has run, so without the reset this object would
        // still hold the replica while the folder with its cache is being removed.
        replica.reset();
        std::filesystem::remove_all(dir);
    }
};

void EditToFileBesideOneFsync(benchmark::State& state) {
    Opened opened;
    notebook::bench::beside_floor(state, opened.dir, "median_in_fsyncs",
                                  [&]() -> std::optional<std::string> {
                                      auto id = opened.replica->apply("Bench", opened.edit());
                                      auto passed = notebook::sync::sync_once_inner(*opened.replica,
                                                                                    *opened.remote);
                                      // The pass runs even when the edit was refused, and both
                                      // results are judged here. A pass that returns without a
                                      // status also ends the loop.
                                      if (!id || !passed || !passed->status)
                                          return "the edit did not reach the file";
                                      return std::nullopt;
                                  });
}
// The fixed count sets the sample size: of 100 sorted times, `percentile` takes index 50 as the
// median and index 98, the second largest, as the p99.
BENCHMARK(EditToFileBesideOneFsync)->Iterations(100)->Unit(benchmark::kMillisecond);

void EditToFileThroughTheSyncThread(benchmark::State& state) {
    Opened opened;
    auto [events, heard] = notebook::task::make_channel<notebook::session::Event>(64);
    notebook::sync_thread::Sync sync;
    sync.recipe = notebook::sync_thread::folder(opened.file, opened.dir / "long-text.sqlite");
    sync.pass = notebook::sync_thread::engine_pass();
    sync.events = std::move(events);
    auto worker = notebook::sync_thread::start_sync_replacing(opened.replica, std::move(sync));
    if (!worker) {
        state.SkipWithError(worker.error().to_string().c_str());
        return;
    }
    // Passes over other events until a publication arrives. The 30 seconds start again with each
    // event, so they limit the silence between two events, not the whole wait.
    const auto published = [&heard] {
        for (;;) {
            auto [event, why] = heard.receive_for(std::chrono::seconds(30));
            if (!event) return false;
            if (std::holds_alternative<notebook::session::Event::Published>(event->value)) {
                return true;
            }
        }
    };
    notebook::bench::beside_floor(state, opened.dir, "median_in_fsyncs",
                                  [&]() -> std::optional<std::string> {
                                      auto id = opened.replica->apply("Bench", opened.edit());
                                      // The edit is already applied and the flag is set before the
                                      // wake, so a worker roused by it finds both.
                                      worker->signal()->woken.store(true);
                                      worker->signal()->wake();
                                      // A refused edit ends the round at once instead of waiting
                                      // for a publication.
                                      if (!id || !published())
                                          return "the edit did not reach the file";
                                      return std::nullopt;
                                  });
    // Stopped while `opened` is still alive, so the worker is done with the file and the cache
    // before their folder is removed.
    if (auto stopped = std::move(*worker).stop(); !stopped) {
        state.SkipWithError(stopped.error().to_string().c_str());
    }
}
BENCHMARK(EditToFileThroughTheSyncThread)->Iterations(100)->Unit(benchmark::kMillisecond);

void HundredPostedEditsInOneCommit(benchmark::State& state) {
    Opened opened;
    for (auto _ : state) {
        // Read inside the timed loop, as is the second count below, so each round's time includes
        // reading the whole file twice.
        const std::uint32_t before = opened.transactions();
        using Reply = notebook::section_thread::Reply<std::int64_t>;
        std::vector<notebook::task::Receiver<Reply::Value>> posted;
        for (int n = 0; n < 100; ++n) {
            auto [reply, answer] = Reply::channel();
            if (!opened.replica->send(notebook::section_thread::Accepted{
                    "Bench", opened.edit(), std::move(reply), {}, std::nullopt})) {
                state.SkipWithError("an edit was not posted");
            }
            posted.push_back(std::move(answer));
        }
        // Every answer is collected before the pass starts. Otherwise the pass could run with part
        // of the hundred still on the way, and the rest would miss its commit. The check covers
        // both an answer that never came and one that carries a failure.
        for (auto& answer : posted) {
            auto id = answer.receive();
            if (!id || !*id) state.SkipWithError("an edit failed");
        }
        auto passed = notebook::sync::sync_once_inner(*opened.replica, *opened.remote);
        if (!passed) {
            state.SkipWithError(passed.error().to_string().c_str());
            break;
        }
        // Each round overwrites the counter, so the last round's figure is the one reported: a
        // count going from 7 to 8 gives 1.
        state.counters["commits"] = opened.transactions() - before;
    }
}
BENCHMARK(HundredPostedEditsInOneCommit)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

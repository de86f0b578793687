// Taking one page out of the largest section of the study notes (into the recycle bin) and putting
// it back, beside one edit of one paragraph applied and made durable in the section's cache, on a
// copy of the notebook. Each is reported with its ratio to the edit and its limit of 1 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "quillmere/library/library.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/rename/retitled.hpp"
#include "quillmere/undo/site.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::undo::Site;

struct Copy {
    fs::path root;
    std::shared_ptr<quillmere::library::Library> library;
    std::optional<notebook::session::Section> section;
    std::shared_ptr<notebook::Replica> replica;
    onestore::revisions::ExGuid page;

    Copy() {
        const fs::path source = fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes";
        root = fs::temp_directory_path() / ("quillmere-undo-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(source, root / "Study Notes", fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        std::string largest;
        std::uintmax_t size = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / "Study Notes")) {
            const auto relative = fs::relative(entry.path(), root / "Study Notes").generic_string();
            if (entry.path().extension() != ".one" || relative.starts_with("OneNote_RecycleBin")) {
                continue;
            }
            if (entry.file_size() > size) {
                size = entry.file_size();
                largest = relative;
            }
        }
        library = std::make_shared<quillmere::library::Library>(
            quillmere::library::Library::notebook((root / "Study Notes").string(), root / "cache"));
        auto opened = quillmere::library::Library::open_by(
            library, largest, std::make_shared<quillmere::library::Wake>(),
            quillmere::library::Clock::now() + std::chrono::seconds(30));
        if (!opened) {
            std::cerr << largest << ": " << opened.error().to_string() << '\n';
            std::exit(1);
        }
        replica = opened->replica().value();
        section = std::move(*opened);
        // The first page the store can copy and retitle.
        const auto listing = replica->pages().value();
        for (const auto& entry : listing) {
            auto read = replica->page(entry.space);
            if (read && notebook::session::moved(*read, "Ann") &&
                quillmere::rename::retitled(read->objects, entry.space, "x")) {
                page = entry.space;
                break;
            }
        }
        std::cout << "section " << largest << " (" << size << " bytes), page " << page.to_string() << "\n";
    }
    ~Copy() {
        replica.reset();
        if (section) static_cast<void>(notebook::session::Section::close(std::move(*section)));
        fs::remove_all(root);
    }

    Site site() const {
        Site made;
        made.author = "Ann";
        made.replica = replica;
        made.library = library;
        return made;
    }
};

Copy& copy() {
    static Copy made;
    return made;
}

void BM_ParagraphEditMadeDurable(benchmark::State& state) {
    auto& c = copy();
    int n = 0;
    for (auto _ : state) {
        auto read = c.replica->page(c.page).value();
        auto op = quillmere::rename::retitled(read.objects, c.page, "Edit " + std::to_string(n++));
        auto applied = c.replica->apply("Ann", onestore::op::Edit{quillmere::filetime(), {*op}});
        auto written = notebook::task::complete(c.replica->written_async());
        if (!applied || !written) state.SkipWithError("the edit failed");
    }
}

// Times the removal (`restore` false) or the restore of one page; the other half runs untimed.
void remove_or_restore(benchmark::State& state, bool restore) {
    auto& c = copy();
    Site site = c.site();
    // A page put back is a new page of the section: the copy follows it from run to run.
    auto& page = c.page;
    for (auto _ : state) {
        if (restore) state.PauseTiming();
        auto removed = site.change(quillmere::undo::Remove{{page}, std::nullopt, false}, page);
        if (restore) state.ResumeTiming();
        if (!removed || !*removed) {
            if (!removed) std::cerr << removed.error().to_string() << '\n';
            state.SkipWithError("the removal failed");
            break;
        }
        if (!restore) state.PauseTiming();
        auto restored = site.change(std::get<quillmere::undo::Change>((*removed)->undo), page);
        if (!restore) state.ResumeTiming();
        if (!restored || !*restored) {
            state.SkipWithError("the restore failed");
            break;
        }
        page = (*restored)->show;

    }
}

void BM_RemoveOnePage(benchmark::State& state) {
    remove_or_restore(state, false);
}
void BM_RestoreOnePage(benchmark::State& state) {
    remove_or_restore(state, true);
}

}  // namespace

BENCHMARK(BM_ParagraphEditMadeDurable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemoveOnePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RestoreOnePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();

// Reading real notebooks at disk speed: for every section and table of contents of the fixture
// notebooks (or of the folder QUILLMERE_NOTEBOOKS names), the MB/s of parse + index + validate and
// of the whole read through every page, beside the CRC-32 of the same bytes in the same run; then
// the minimum and median of each, and the peak heap of one whole read of each file with the heap
// held after each of its steps.
//
// Peak memory is measured after the speed runs by counting every allocation of this program: the
// most bytes live at once during a whole read, beyond what was live before it (the file image is
// loaded already), reported beside the file size and as (image + peak) / size.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

// Live and peak heap bytes, counted only while `COUNTING` is on: the speed runs measure the
// reader, not these atomics. Each block carries its size in front of it, and whether it was
// counted, so that a block freed after the switch changed is taken off only when it was added.
std::atomic<bool> COUNTING{false};
std::atomic<std::size_t> LIVE{0};
std::atomic<std::size_t> PEAK{0};
constexpr std::size_t HEADER = alignof(std::max_align_t);
constexpr std::size_t COUNTED = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

void* counted_alloc(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) throw std::bad_alloc();
    const bool counting = COUNTING.load(std::memory_order_relaxed);
    *static_cast<std::size_t*>(block) = counting ? size | COUNTED : size;
    if (counting) {
        const std::size_t live = LIVE.fetch_add(size, std::memory_order_relaxed) + size;
        std::size_t peak = PEAK.load(std::memory_order_relaxed);
        while (live > peak && !PEAK.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
    }
    return static_cast<char*>(block) + HEADER;
}

void counted_free(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    const std::size_t header = *static_cast<std::size_t*>(block);
    if ((header & COUNTED) != 0) LIVE.fetch_sub(header & ~COUNTED, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* pointer) noexcept {
    counted_free(pointer);
}
void operator delete[](void* pointer) noexcept {
    counted_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    counted_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    counted_free(pointer);
}

namespace {

using onestore::store::Error;

struct File {
    std::string name;
    onestore::store::Image image;
};

std::vector<File> files() {
    std::vector<std::filesystem::path> roots;
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own != nullptr && *own != '\0') {
        roots.emplace_back(own);
    } else {
        const std::filesystem::path fixtures(QUILLMERE_FIXTURES_DIR);
        roots = {fixtures / "sections", fixtures / "notebooks"};
    }
    std::vector<File> out;
    for (const auto& root : roots) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            const auto ext = it->path().extension();
            if (!it->is_regular_file(ec) || (ext != ".one" && ext != ".onetoc2")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            out.push_back({std::filesystem::relative(it->path(), root.parent_path()).string(),
                           onestore::store::make_image(std::move(bytes))});
        }
    }
    std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.name < b.name; });
    return out;
}

enum class Depth { Crc, Validate, Whole };

// One read to `depth`; the first error met, if any.
[[nodiscard]] std::optional<Error> read_once(const onestore::store::Image& image, Depth depth) {
    auto store = onestore::store::Store::parse(image);
    if (!store) return store.error();
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index) return index.error();
    if (auto valid = index->validate_current(); !valid) return valid.error();
    if (depth == Depth::Validate) return std::nullopt;
    auto document = onestore::document::Document::parse(*index);
    if (!document) return document.error();
    if (store->header().kind == onestore::store::FileKind::TableOfContents) {
        benchmark::DoNotOptimize(document);
        return std::nullopt;
    }
    const auto pages = document->pages();
    if (!pages) return pages.error();
    for (const auto& [space, element] : *pages) {
        const auto* revision = document->spaces.at(space).active();
        if (revision == nullptr) continue;
        auto page = onestore::page::Page::from_revision(*revision, element);
        if (!page) return page.error();
        benchmark::DoNotOptimize(page);
    }
    return std::nullopt;
}

void read_file(benchmark::State& state, const File* file, Depth depth) {
    const auto& bytes = *file->image;
    for (auto _ : state) {
        if (depth == Depth::Crc) {
            benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
        } else if (auto error = read_once(file->image, depth)) {
            state.SkipWithError(error->to_string().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

const char* const DEPTHS[] = {"crc32", "parse+index+validate", "whole read"};

// Prints the usual table, keeps each run's MB/s and ends with the summary per depth.
class Summary : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved report reads as plain text.
    Summary() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) {
                failed_.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            // With repetitions each file counts once, by its median: a mean, deviation or
            // single repetition beside it would count the file again.
            const bool repeated = run.repetitions > 1;
            if (repeated &&
                !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                continue;
            }
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            const auto slash = name.find('/');
            rates_[name.substr(0, slash)].push_back(found->second.value / 1e6);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nsummary over %zu files (MB/s)\n",
                    rates_.empty() ? std::size_t{0} : rates_.begin()->second.size());
        for (const char* depth : DEPTHS) {
            auto rates = rates_[depth];
            if (rates.empty()) continue;
            std::sort(rates.begin(), rates.end());
            const double median = rates.size() % 2 == 1
                                      ? rates[rates.size() / 2]
                                      : (rates[rates.size() / 2 - 1] + rates[rates.size() / 2]) / 2;
            std::printf("  %-22s min %9.1f  median %9.1f\n", depth, rates.front(), median);
        }
        for (const auto& failure : failed_) std::printf("  refused: %s\n", failure.c_str());
    }

  private:
    std::map<std::string, std::vector<double>> rates_;
    std::vector<std::string> failed_;
};

// Heap in use after each step of one whole read, beyond what was live before it: the step where
// memory goes is what a change has to look at.
struct Phases {
    std::size_t store = 0, index = 0, validated = 0, document = 0, page = 0;
};

// One whole read as `read_once` makes it, noting the live heap after each step and the largest
// page model.
[[nodiscard]] std::optional<Error> read_noting(const onestore::store::Image& image,
                                               std::size_t before, Phases& phases) {
    auto store = onestore::store::Store::parse(image);
    if (!store) return store.error();
    phases.store = LIVE.load() - before;
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index) return index.error();
    phases.index = LIVE.load() - before;
    if (auto valid = index->validate_current(); !valid) return valid.error();
    phases.validated = LIVE.load() - before;
    auto document = onestore::document::Document::parse(*index);
    if (!document) return document.error();
    phases.document = LIVE.load() - before;
    if (store->header().kind == onestore::store::FileKind::TableOfContents) return std::nullopt;
    const auto pages = document->pages();
    if (!pages) return pages.error();
    for (const auto& [space, element] : *pages) {
        const auto* revision = document->spaces.at(space).active();
        if (revision == nullptr) continue;
        const std::size_t at = LIVE.load();
        auto page = onestore::page::Page::from_revision(*revision, element);
        if (!page) return page.error();
        phases.page = std::max(phases.page, LIVE.load() - at);
    }
    return std::nullopt;
}

// What the elements a document holds store, at a cost no representation of them goes below: an
// identity is 20 bytes, a GUID 16, text its UTF-8 bytes, a run its two ends, an unread property
// its 4-byte id and its payload (8 bytes for a view of stored bytes or a range of nested sets),
// and owned bytes (ink) themselves. Formats, layouts, numbers, flags and every other field of a
// kind are not counted, nor any header, pointer or padding: the figure is below what any
// structure holding those elements takes. Identities held count 20 bytes each, map entries 4.
constexpr std::size_t ID_BYTES = 20;

struct Floor {
    std::size_t distinct = 0;
    std::size_t bytes = 0;
};

std::size_t unread_floor(const onestore::document::Remainder& extra) {
    using onestore::document::Field;
    std::size_t bytes = 0;
    for (const auto& set : extra) {
        for (const auto& field : set) {
            bytes += 4;
            std::visit(
                [&bytes](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, Field::Bytes> ||
                                  std::is_same_v<T, Field::Sets>) {
                        bytes += 8;
                    } else if constexpr (!std::is_same_v<T, Field::Flag>) {
                        bytes += ID_BYTES * value.ids.size();
                    }
                },
                field.value);
        }
    }
    return bytes;
}

std::size_t element_floor(const onestore::document::Element& element) {
    using onestore::document::Kind;
    std::size_t ids = element.children.size() + element.contents.size() + element.structure.size() +
                      element.spaces.size() + (element.author ? 1 : 0) +
                      (element.last_author ? 1 : 0);
    // The kind's index and the declared type; a tag's status and action type.
    std::size_t bytes =
        5 + 4 * element.tags.size() + 16 * element.media.size() + unread_floor(element.extra);
    for (const auto& tag : element.tags) ids += tag.definition ? 1 : 0;
    if (const auto* text = element.kind.get<Kind::RichText>()) {
        bytes += text->text.size() + 8 * text->runs.size();
        for (const auto& run : text->runs) ids += run.format ? 1 : 0;
        ids += text->paragraph_style ? 1 : 0;
    } else if (const auto* paragraph = element.kind.get<Kind::Paragraph>()) {
        ids += paragraph->lists.size() + (paragraph->paragraph_style ? 1 : 0);
    } else if (const auto* stroke = element.kind.get<Kind::InkStroke>()) {
        bytes += stroke->path.size();
    } else if (const auto* ink = element.kind.get<Kind::Ink>()) {
        bytes += (ink->line ? ink->line->size() : 0) + (ink->anchors ? ink->anchors->size() : 0);
    }
    return bytes + ID_BYTES * ids;
}

Floor held_floor(const onestore::document::Document& document) {
    std::set<const onestore::document::Element*> distinct;
    std::set<onestore::revisions::ExGuid> identities;
    Floor floor;
    for (const auto& [space_id, space] : document.spaces) {
        for (const auto& [revision_id, revision] : space.revisions) {
            floor.bytes += 4 * revision.elements.size();
            for (const auto entry : revision.elements) {
                identities.insert(entry.first);
                if (distinct.insert(&entry.second).second) {
                    floor.bytes += element_floor(entry.second);
                }
            }
        }
    }
    floor.distinct = distinct.size();
    floor.bytes += ID_BYTES * identities.size();
    return floor;
}

// The floor of a read that holds its elements, outside the heap counts: the document of `image`.
std::optional<Floor> floor_of(const onestore::store::Image& image) {
    auto store = onestore::store::Store::parse(image);
    if (!store) return std::nullopt;
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index || !index->validate_current()) return std::nullopt;
    auto document = onestore::document::Document::parse(*index);
    if (!document) return std::nullopt;
    return held_floor(*document);
}

void report_memory(const std::vector<File>& all) {
    std::printf(
        "\npeak heap of one whole read (image loaded before), and the heap in use after each step\n"
        "(store, index, validation, document; the largest page model), each / size\n");
    // The heaps of each file's read, for the room below; null for a refused file. Room for all
    // is made before counting, so that no growth of it falls within a read.
    std::vector<std::optional<Phases>> noted;
    noted.reserve(all.size());
    COUNTING.store(true);
    double worst = 0;
    for (const auto& file : all) {
        const std::size_t before = LIVE.load();
        PEAK.store(before);
        Phases phases;
        const auto error = read_noting(file.image, before, phases);
        noted.push_back(error ? std::nullopt : std::optional<Phases>(phases));
        const std::size_t peak = PEAK.load() - before;
        const double size = static_cast<double>(file.image->size());
        const double ratio = (size + static_cast<double>(peak)) / size;
        worst = std::max(worst, ratio);
        const auto part = [size](std::size_t bytes) { return static_cast<double>(bytes) / size; };
        std::printf(
            "  %-60s %10zu bytes  peak %10zu  (image + peak) / size %5.2f  "
            "[%4.2f %4.2f %4.2f %4.2f; %4.2f]%s\n",
            file.name.c_str(), file.image->size(), peak, ratio, part(phases.store),
            part(phases.index), part(phases.validated), part(phases.document), part(phases.page),
            error ? " (refused)" : "");
    }
    std::printf("  worst (image + peak) / size: %.2f\n", worst);
    COUNTING.store(false);

    // Against the goal of 3 x size: what is left of it, for each element held, once the image,
    // the floor of the held elements and the larger of two heaps are taken: what the store, index
    // and validation hold when the parse ends, or what the store and index hold with the largest
    // page model (as if validation let go of its state before the pages are read). The parse's
    // own state, and every header, pointer and field the floor leaves out, have to fit in it.
    std::printf(
        "\nroom that 3 x size leaves a read that holds its elements, after the image, the floor "
        "of the elements' contents and the heap of the store, index, validation or largest page "
        "model (bytes per element held; an element record alone is %zu bytes)\n",
        sizeof(onestore::document::Element));
    for (std::size_t f = 0; f < all.size(); ++f) {
        const File& file = all[f];
        if (!noted[f]) continue;
        const Phases& phases = *noted[f];
        const auto floor = floor_of(file.image);
        if (!floor || floor->distinct == 0) continue;
        const double size = static_cast<double>(file.image->size());
        // As if what validation keeps were let go before the pages are read.
        const std::size_t held = std::max(phases.validated, phases.index + phases.page);
        const double taken = size + static_cast<double>(held + floor->bytes);
        std::printf("  %-60s %6zu elements  floor %4.2f x  room %8.1f bytes each\n",
                    file.name.c_str(), floor->distinct, floor->bytes / size,
                    (3 * size - taken) / static_cast<double>(floor->distinct));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto all = files();
    // One read of one file and nothing else, for a profiler: "whole read/sections/tables.one".
    if (const char* one = std::getenv("QUILLMERE_READ_PROFILE"); one != nullptr) {
        const std::string wanted(one);
        for (int d = 1; d < 3; ++d) {
            for (const auto& file : all) {
                if (std::string(DEPTHS[d]) + "/" + file.name != wanted) continue;
                const auto error = read_once(file.image, static_cast<Depth>(d));
                return error ? 1 : 0;
            }
        }
        std::fprintf(stderr, "no benchmark %s\n", one);
        return 1;
    }
    for (int d = 0; d < 3; ++d) {
        for (const auto& file : all) {
            benchmark::RegisterBenchmark((std::string(DEPTHS[d]) + "/" + file.name).c_str(),
                                         read_file, &file, static_cast<Depth>(d));
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    report_memory(all);
    return 0;
}

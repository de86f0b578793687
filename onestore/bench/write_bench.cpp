// Appending one revision with one changed object to the largest real section: the live revision
// started from the current revision, the edit prepared and committed, the manifest and log
// written (build_on); then the transaction check of the result. Beside it, in the same run, the
// read of the same file (parse, index, validate) the edit starts from.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/write/build.hpp"
#include "onestore/write/verify.hpp"

namespace {

namespace write = onestore::write;
namespace store = onestore::store;
namespace revisions = onestore::revisions;

const std::filesystem::path FIXTURES = std::filesystem::path(QUILLMERE_FIXTURES_DIR);

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The largest readable section of the fixtures.
std::filesystem::path largest() {
    std::filesystem::path best;
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURES)) {
        if (entry.path().extension() != ".one" || entry.file_size() <= size) continue;
        auto parsed = store::Store::parse(store::make_image(read(entry.path())));
        if (!parsed) continue;
        auto index = revisions::RevisionIndex::parse(*parsed);
        if (!index || !index->validate_current()) continue;
        best = entry.path();
        size = entry.file_size();
    }
    return best;
}

// One changed object: the root object of the root space gets one more property.
write::EditClosure one_change(std::uint32_t value) {
    return [value](const store::Store&, const revisions::RevisionIndex& index)
               -> std::expected<write::SpaceEdits, store::Error> {
        const auto space = index.root();
        ASSIGN_OR_RETURN(auto active, index.active(space));
        ASSIGN_OR_RETURN(auto resolved, index.resolved(space, active));
        const auto root = (resolved)->roots.at(1);
        ASSIGN_OR_RETURN(auto edit,
                         write::PropertyObject::from_object((resolved)->objects.at(root)));
        std::vector<std::uint8_t> bytes;
        onestore::bytes::append_u32(bytes, value);
        RETURN_IF_ERROR(edit.set({{0x14003457, bytes}}));
        write::SpaceEdits edits;
        edits[space].edits.emplace(root, std::move(edit));
        return edits;
    };
}

struct Section {
    std::filesystem::path path;
    store::Image image;
    std::optional<revisions::RevisionIndex> index;
};

const Section& section() {
    static const Section loaded = [] {
        Section out;
        out.path = largest();
        out.image = store::make_image(read(out.path));
        auto parsed = store::Store::parse(out.image);
        out.index.emplace(*revisions::RevisionIndex::parse(*parsed));
        return out;
    }();
    return loaded;
}

void append_one_revision(benchmark::State& state) {
    const Section& s = section();
    std::uint64_t appended = 0;
    std::uint32_t value = 0;
    for (auto _ : state) {
        auto transaction = write::build_on(*s.index, one_change(++value));
        if (!transaction || !*transaction) {
            state.SkipWithError(transaction ? "nothing changed"
                                            : transaction.error().to_string().c_str());
            return;
        }
        appended = (*transaction)->append.size();
        benchmark::DoNotOptimize(transaction);
    }
    state.SetLabel(s.path.filename().string() + ", " + std::to_string(s.image->size()) +
                   " bytes");
    state.counters["bytes_appended"] = static_cast<double>(appended);
}
BENCHMARK(append_one_revision)->Unit(benchmark::kMillisecond);

// The same transaction applied to a copy of the image and the whole result validated, as a
// table-of-contents edit is checked before it is committed.
void append_and_validate(benchmark::State& state) {
    const Section& s = section();
    std::uint32_t value = 0;
    for (auto _ : state) {
        auto transaction = write::build_on(*s.index, one_change(++value));
        auto image = write::applied(*s.image, &**transaction);
        if (auto ok = write::check(*image); !ok) {
            state.SkipWithError(ok.error().to_string().c_str());
            return;
        }
    }
}
BENCHMARK(append_and_validate)->Unit(benchmark::kMillisecond);

// The read every edit starts from: parse, index and validate the section.
void read_section(benchmark::State& state) {
    const Section& s = section();
    for (auto _ : state) {
        auto parsed = store::Store::parse(s.image);
        auto index = revisions::RevisionIndex::parse(*parsed);
        if (auto ok = index->validate_current(); !ok) {
            state.SkipWithError(ok.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(index);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.image->size()));
}
BENCHMARK(read_section)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Importing the page of pictures.one that holds the most pictures into a copy of many-pages.one:
// the new page created, filled by differencing and written by the operation writer, then sealed.
// Reported beside it: the bytes the seal appends, and the bytes the page's pictures hold, which
// the import has to write at the least.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/section/section.hpp"

namespace {

namespace section = onestore::section;
namespace op = onestore::op;
namespace page = onestore::page;
using onestore::revisions::ExGuid;

const std::filesystem::path SECTIONS = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void count_in(const std::vector<page::PageParagraph>& paragraphs, std::size_t& count,
              std::size_t& bytes) {
    for (const auto& paragraph : paragraphs) {
        if (const auto* image = paragraph.content.get_if<page::Image>()) {
            ++count;
            bytes += image->bytes ? image->bytes->size() : 0;
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) count_in(cell.paragraphs, count, bytes);
            }
        }
    }
}

// The pictures of the page, at any depth; their bytes are added to `bytes`.
std::size_t pictures_on(const page::Page& page, std::size_t* bytes) {
    std::size_t count = 0;
    for (const auto& object : page.objects) {
        if (const auto* image = std::get_if<page::Image>(&object.value)) {
            ++count;
            *bytes += image->bytes ? image->bytes->size() : 0;
        } else if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            count_in(outline->paragraphs, count, *bytes);
        }
    }
    return count;
}

// The page of pictures.one with the most pictures, and their bytes.
std::optional<std::pair<page::Page, std::size_t>> picture_page() {
    section::Arena arena;
    auto source = section::Section::open(arena, read(SECTIONS / "pictures.one"));
    if (!source) return std::nullopt;
    auto listed = source->pages();
    if (!listed) return std::nullopt;
    std::optional<std::pair<page::Page, std::size_t>> best;
    std::size_t most = 0;
    for (const auto& entry : *listed) {
        auto read_page = source->page(entry.space);
        if (!read_page) continue;
        std::size_t bytes = 0;
        const std::size_t count = pictures_on(*read_page, &bytes);
        if (count > most) {
            most = count;
            best.emplace(std::move(*read_page), bytes);
        }
    }
    return best;
}

onestore::pages::PageCreation request() {
    onestore::pages::PageCreation out;
    out.guid = {0xA7, 0x01, 0, 0, 0, 0, 0, 0x40, 0x80};
    out.series_guid = {0xB7, 0x01, 0, 0, 0, 0, 0, 0x40, 0x80};
    out.title = "Imported";
    out.author = "Ann Lee";
    out.created = 0x5F00AB12;
    return out;
}

void BM_ImportThePicturePageAndSeal(benchmark::State& state) {
    const auto wanted = picture_page();
    if (!wanted) {
        state.SkipWithError("pictures.one has no page with pictures");
        return;
    }
    const auto target = read(SECTIONS / "many-pages.one");
    op::Edit edit;
    edit.at = 133'485'408'000'000'000;
    edit.ops.push_back(
        op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Import{request(), wanted->first}}}});
    std::size_t appended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        section::Arena arena;
        auto s = section::Section::open(arena, target);
        state.ResumeTiming();
        if (!s) {
            state.SkipWithError("many-pages.one does not open");
            return;
        }
        const auto done = op::apply::apply(*s, "Ann Lee", edit);
        if (!done) {
            state.SkipWithError(done.error().to_string().c_str());
            return;
        }
        auto sealed = s->seal_as({});
        if (!sealed || !sealed->has_value()) {
            state.SkipWithError("seal failed");
            return;
        }
        appended = (*sealed)->append.size();
        benchmark::DoNotOptimize(appended);
    }
    std::size_t count_bytes = 0;
    state.counters["pictures"] = static_cast<double>(pictures_on(wanted->first, &count_bytes));
    state.counters["picture_bytes"] = static_cast<double>(wanted->second);
    state.counters["appended_bytes"] = static_cast<double>(appended);
}
BENCHMARK(BM_ImportThePicturePageAndSeal)->Unit(benchmark::kMillisecond);

// The same section opened, which every import into a freshly opened section starts from.
void BM_OpenManyPages(benchmark::State& state) {
    const auto target = read(SECTIONS / "many-pages.one");
    for (auto _ : state) {
        section::Arena arena;
        auto s = section::Section::open(arena, target);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_OpenManyPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

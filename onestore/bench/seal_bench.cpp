// Editing one paragraph of the largest real section and sealing it: the in-memory change applied
// to the page's live space, then change detection, the appended transaction and its read-back
// check. The section keeps the sealed edits, as an open section does between saves. Beside it, in
// the same run, opening the same file, which every edit of a freshly opened section starts from.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"

namespace {

namespace section = onestore::section;
namespace write = onestore::write;
namespace properties = onestore::properties;
namespace objects = onestore::objects;
using onestore::revisions::ExGuid;

const std::filesystem::path FIXTURES = std::filesystem::path(QUILLMERE_FIXTURES_DIR);
constexpr std::uint32_t UNICODE_TEXT = 0x1C001C22;
constexpr std::uint32_t ASCII_TEXT = 0x1C003498;

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The largest section of the fixtures that opens.
std::filesystem::path largest() {
    std::filesystem::path best;
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURES)) {
        if (entry.path().extension() != ".one" || entry.file_size() <= size) continue;
        section::Arena arena;
        if (!section::Section::open(arena, read(entry.path()))) continue;
        best = entry.path();
        size = entry.file_size();
    }
    return best;
}

// A paragraph with text of its own: its space, its id and its text property.
struct Paragraph {
    ExGuid space;
    ExGuid id;
    std::uint32_t property = UNICODE_TEXT;
    std::vector<std::uint8_t> text;
};

std::optional<Paragraph> find_paragraph(section::Section& s) {
    auto pages = s.pages();
    if (!pages) return std::nullopt;
    for (const auto& entry : *pages) {
        auto live = s.editable(entry.space);
        if (!live) continue;
        const auto& view = (*live)->page;
        for (const auto& [id, element] : view.document.elements) {
            if (!element.kind.is<onestore::document::Kind::RichText>()) continue;
            const auto* plain =
                std::get_if<objects::Properties>(&view.revision.objects.at(id).data);
            if (plain == nullptr) continue;
            auto sets = properties::PropertySets::parse(plain->bytes);
            if (!sets) continue;
            for (const auto& property : sets->sets.front()) {
                const std::uint32_t pid = property.id & 0x7FFFFFFF;
                if (pid != UNICODE_TEXT && pid != ASCII_TEXT) continue;
                const auto* value = std::get_if<properties::ByteValue>(&property.value);
                if (value == nullptr || value->bytes.size() < 2) continue;
                return Paragraph{entry.space, id, pid, {value->bytes.begin(), value->bytes.end()}};
            }
        }
    }
    return std::nullopt;
}

void BM_EditOneParagraphAndSeal(benchmark::State& state) {
    const auto path = largest();
    const auto bytes = read(path);
    section::Arena arena;
    auto s = section::Section::open(arena, bytes);
    if (!s) {
        state.SkipWithError("no section opens");
        return;
    }
    auto paragraph = find_paragraph(*s);
    if (!paragraph) {
        state.SkipWithError("no paragraph to edit");
        return;
    }
    std::uint16_t turn = 0;
    for (auto _ : state) {
        // The first character takes a new letter each time, so every seal writes a revision.
        auto text = paragraph->text;
        text[0] = static_cast<std::uint8_t>('a' + turn++ % 26);
        if (paragraph->property == UNICODE_TEXT) text[1] = 0;
        const auto& live = *s->spaces().at(paragraph->space).live;
        auto edit = write::PropertyObject::from_object(live.page.revision.objects.at(paragraph->id));
        if (!edit || !edit->set({{paragraph->property, text}})) {
            state.SkipWithError("paragraph edit failed");
            return;
        }
        std::map<ExGuid, write::PropertyObject> changes;
        changes.emplace(paragraph->id, std::move(*edit));
        auto applied = s->apply_changes(paragraph->space, {}, std::move(changes));
        auto sealed = s->seal_as({});
        if (!applied || !sealed || !*sealed) {
            state.SkipWithError("seal failed");
            return;
        }
        benchmark::DoNotOptimize(sealed);
    }
    state.SetLabel(path.filename().string() + ", " + std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_EditOneParagraphAndSeal)->Unit(benchmark::kMillisecond);

// The same file opened, for scale.
void BM_OpenTheSameSection(benchmark::State& state) {
    const auto path = largest();
    const auto bytes = read(path);
    for (auto _ : state) {
        section::Arena arena;
        auto s = section::Section::open(arena, bytes);
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(path.filename().string());
}
BENCHMARK(BM_OpenTheSameSection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

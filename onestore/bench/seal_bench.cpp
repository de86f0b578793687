// Editing one paragraph of the largest real section and sealing it: the in-memory change applied
// to the page's live space, then change detection, the appended transaction and its read-back
// check. The section keeps the sealed edits, as an open section does between saves. Beside it, in
// the same run, the same change made by one text operation through the operation writer, and
// opening the same file, which every edit of a freshly opened section starts from.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace {

namespace property = onestore::store::property;

namespace section = onestore::section;
namespace write = onestore::write;
namespace properties = onestore::properties;
namespace objects = onestore::objects;
namespace op = onestore::op;
using onestore::revisions::ExGuid;

const std::filesystem::path FIXTURES = std::filesystem::path(QUILLMERE_FIXTURES_DIR);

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

// The largest section, opened once for one benchmark.
struct Opened {
    std::filesystem::path path = largest();
    std::vector<std::uint8_t> bytes = read(path);
    section::Arena arena;
    std::optional<section::Section> section;

    Opened() {
        if (auto s = section::Section::open(arena, bytes)) section.emplace(std::move(*s));
    }
    std::string label() const {
        return path.filename().string() + ", " + std::to_string(bytes.size()) + " bytes";
    }
};

// A paragraph with text of its own: its space, its id and its text property.
struct Paragraph {
    ExGuid space;
    ExGuid id;
    std::uint32_t property = property::RICH_EDIT_TEXT_UNICODE;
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
                if (pid != property::RICH_EDIT_TEXT_UNICODE && pid != property::TEXT_EXTENDED_ASCII)
                    continue;
                const auto* value = std::get_if<properties::ByteValue>(&property.value);
                if (value == nullptr || value->bytes.size() < 2) continue;
                return Paragraph{entry.space, id, pid, {value->bytes.begin(), value->bytes.end()}};
            }
        }
    }
    return std::nullopt;
}

void BM_EditOneParagraphAndSeal(benchmark::State& state) {
    Opened o;
    if (!o.section) {
        state.SkipWithError("no section opens");
        return;
    }
    auto& s = o.section;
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
        if (paragraph->property == property::RICH_EDIT_TEXT_UNICODE) text[1] = 0;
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
    state.SetLabel(o.label());
}
BENCHMARK(BM_EditOneParagraphAndSeal)->Unit(benchmark::kMillisecond);

// The first page's first body text that starts with an ASCII letter, as the page model reads it.
struct Body {
    ExGuid space;
    ExGuid text;
};

std::optional<Body> find_body(section::Section& s) {
    auto pages = s.pages();
    if (!pages) return std::nullopt;
    for (const auto& entry : *pages) {
        auto page = s.page(entry.space);
        if (!page) continue;
        for (const auto& object : page->objects) {
            const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
            if (outline == nullptr) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
                if (text == nullptr || text->date_field || text->text.text.empty()) continue;
                const auto first = static_cast<unsigned char>(text->text.text.front());
                if (first >= 0x80) continue;
                return Body{entry.space, text->id};
            }
        }
    }
    return std::nullopt;
}

// The same kind of change as an operation: one `Text` replacing the first character through
// `apply` (author check, clock, journal decision, writer, page passes), then the seal.
void BM_OneTextOperationAndSeal(benchmark::State& state) {
    Opened o;
    if (!o.section) {
        state.SkipWithError("no section opens");
        return;
    }
    auto& s = o.section;
    const auto body = find_body(*s);
    if (!body) {
        state.SkipWithError("no body text to edit");
        return;
    }
    // 2024-01-01 00:00:00 UTC in 100-ns ticks since 1601.
    constexpr std::uint64_t AT = 133'485'408'000'000'000;
    std::uint16_t turn = 0;
    for (auto _ : state) {
        const std::string letter(1, static_cast<char>('a' + turn++ % 26));
        op::Edit edit{AT,
                      {op::Op{op::Op::Page{
                          body->space, op::PageOp{op::PageOp::Text{body->text, {0, 1}, letter}}}}}};
        auto applied = op::apply::apply(*s, "Quillmere Bench", edit);
        auto sealed = s->seal_as({});
        if (!applied || !sealed || !*sealed) {
            state.SkipWithError("apply or seal failed");
            return;
        }
        benchmark::DoNotOptimize(sealed);
    }
    state.SetLabel(o.label());
}
BENCHMARK(BM_OneTextOperationAndSeal)->Unit(benchmark::kMillisecond);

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

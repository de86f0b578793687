// Every outline of the fixtures' long-text and tables sections laid out at its stored width, as
// paragraphs per second, beside the text engine laying out the same text paragraphs alone (the
// rate the outline walk spends its time on top of).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/read_only.hpp"

namespace {

using onestore::page::Outline;

struct Section {
    std::vector<onestore::page::Page> pages;
    // Every text paragraph, cells included, with the width its outline gives level 1.
    std::vector<std::pair<onestore::page::text::Paragraph, float>> texts;
};

void collect(const std::vector<onestore::page::PageParagraph>& list, float width,
             std::vector<std::pair<onestore::page::text::Paragraph, float>>& out) {
    for (const auto& paragraph : list) {
        if (const auto* text = std::get_if<onestore::page::TextObject>(&paragraph.content.value))
            out.emplace_back(text->text, width);
        else if (const auto* table = paragraph.content.table())
            for (const auto& row : table->rows)
                for (std::size_t j = 0; j < row.cells.size() && j < table->columns.size(); ++j)
                    collect(row.cells[j].paragraphs, table->columns[j].width - 27, out);
    }
}

const Section& section(const std::string& name) {
    static std::map<std::string, Section> SECTIONS;
    auto [at, added] = SECTIONS.try_emplace(name);
    if (!added) return at->second;
    const auto path = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / name;
    std::ifstream in(path, std::ios::binary);
    auto file = onestore::section::ReadOnly::parse(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!file) return at->second;
    const auto pages = file->stored_pages();
    if (!pages) return at->second;
    for (const auto& stored : *pages) {
        at->second.pages.push_back(stored.page);
        for (const auto& object : stored.page.objects)
            if (const auto* outline = std::get_if<Outline>(&object.value))
                collect(outline->paragraphs, canvas::outline::stored_width(*outline) - 27,
                        at->second.texts);
    }
    return at->second;
}

using canvas::bench::engine;

void outline_layout(benchmark::State& state, const std::string& name) {
    const auto& held = section(name);
    if (held.pages.empty()) {
        state.SkipWithError("the section does not read");
        return;
    }
    // One untimed pass loads the fonts and fallbacks the section needs.
    for (const auto& page : held.pages)
        for (const auto& object : page.objects)
            if (const auto* outline = std::get_if<Outline>(&object.value))
                benchmark::DoNotOptimize(canvas::outline::outline_layout(
                    *outline, engine(), page.definitions, canvas::outline::stored_width(*outline)));
    std::size_t paragraphs = 0;
    std::size_t outlines = 0;
    std::size_t markers = 0;
    std::size_t equations = 0;
    for (auto _ : state) {
        paragraphs = 0;
        outlines = 0;
        markers = 0;
        equations = 0;
        for (const auto& page : held.pages) {
            for (const auto& object : page.objects) {
                const auto* outline = std::get_if<Outline>(&object.value);
                if (outline == nullptr) continue;
                auto laid = canvas::outline::outline_layout(
                    *outline, engine(), page.definitions, canvas::outline::stored_width(*outline));
                if (!laid) {
                    state.SkipWithError(laid.error().message().c_str());
                    return;
                }
                paragraphs += laid->paragraphs.size();
                for (const auto& paragraph : laid->paragraphs) {
                    markers += paragraph.markers.size();
                    equations += paragraph.equations.size();
                }
                ++outlines;
                benchmark::DoNotOptimize(laid);
            }
        }
    }
    state.counters["outlines"] = static_cast<double>(outlines);
    state.counters["paragraphs"] = static_cast<double>(paragraphs);
    state.counters["markers"] = static_cast<double>(markers);
    state.counters["equations"] = static_cast<double>(equations);
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(paragraphs), benchmark::Counter::kIsIterationInvariantRate);
}

// The text engine alone over the same text paragraphs, each at the width its outline or column
// leaves a paragraph at level 1.
void text_engine(benchmark::State& state, const std::string& name) {
    const auto& held = section(name);
    if (held.texts.empty()) {
        state.SkipWithError("the section has no text");
        return;
    }
    for (const auto& [paragraph, width] : held.texts)
        benchmark::DoNotOptimize(engine().layout_with(paragraph, width, {}));
    for (auto _ : state) {
        for (const auto& [paragraph, width] : held.texts) {
            auto laid = engine().layout_with(paragraph, width, {});
            benchmark::DoNotOptimize(laid);
        }
    }
    state.counters["paragraphs"] = static_cast<double>(held.texts.size());
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(held.texts.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(outline_layout, long_text, std::string("long-text.one"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_engine, long_text, std::string("long-text.one"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outline_layout, tables, std::string("tables.one"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_engine, tables, std::string("tables.one"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

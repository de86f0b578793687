// A 10,000-word page made of the paragraphs of the fixtures' long-text section, in page order
// (the section holds fewer words than that, so its paragraphs come round again),
// laid out at 500 points paragraph by paragraph as the outline layout asks, beside HarfBuzz
// shaping the same paragraphs alone (the floor no layout goes under) and a 60 Hz frame; the copy
// of an engine a new pane takes; and one paragraph of 256 KiB and of 1 MiB (linear time).
#include <benchmark/benchmark.h>

#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/layout/engine.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/read_only.hpp"

namespace {

using onestore::page::text::Paragraph;

const std::filesystem::path SECTION =
    std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void collect(const std::vector<onestore::page::PageParagraph>& list, std::vector<Paragraph>& out) {
    for (const auto& paragraph : list) {
        if (const auto* text = std::get_if<onestore::page::TextObject>(&paragraph.content.value))
            out.push_back(text->text);
        else if (const auto* table = paragraph.content.table())
            for (const auto& row : table->rows)
                for (const auto& cell : row.cells) collect(cell.paragraphs, out);
    }
}

std::size_t words(const std::vector<Paragraph>& paragraphs) {
    std::size_t count = 0;
    for (const auto& p : paragraphs) {
        std::istringstream in(p.text);
        std::string word;
        while (in >> word) ++count;
    }
    return count;
}

// The section's text paragraphs, page after page and then again from the first, until they hold
// 10,000 words.
const std::vector<Paragraph>& longest_page() {
    static const std::vector<Paragraph> PAGE = [] {
        std::vector<Paragraph> all;
        auto file = onestore::section::ReadOnly::parse(read(SECTION));
        if (!file) return all;
        const auto pages = file->stored_pages();
        if (!pages) return all;
        for (const auto& stored : *pages) {
            for (const auto& object : stored.page.objects) {
                if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value))
                    collect(outline->paragraphs, all);
            }
        }
        std::vector<Paragraph> page;
        if (words(all) == 0) return page;
        std::size_t count = 0;
        for (std::size_t i = 0; count < 10000; ++i) {
            const auto& paragraph = all[i % all.size()];
            count += words({paragraph});
            page.push_back(paragraph);
        }
        return page;
    }();
    return PAGE;
}

using canvas::bench::engine;

bool page_ready(benchmark::State& state) {
    if (longest_page().empty()) {
        state.SkipWithError("long-text.one has no text");
        return false;
    }
    return true;
}

// Lays the page out paragraph by paragraph at 500 points, as the outline layout asks.
void lay_out(benchmark::State& state, const std::vector<Paragraph>& page) {
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (const auto& paragraph : page) {
            auto laid = engine().layout_with(paragraph, 500, {});
            if (!laid) {
                state.SkipWithError(laid.error().message().c_str());
                return;
            }
            lines += laid->lines.size();
            benchmark::DoNotOptimize(laid);
        }
    }
    state.counters["words"] = static_cast<double>(words(page));
    state.counters["paragraphs"] = static_cast<double>(page.size());
    state.counters["lines"] = static_cast<double>(lines);
}

void layout_page(benchmark::State& state) {
    if (!page_ready(state)) return;
    lay_out(state, longest_page());
}

// The same page with tabs in one paragraph of ten: every fourth space of it a tab, as in pasted
// code or tabbed columns.
void layout_page_with_tabs(benchmark::State& state) {
    if (!page_ready(state)) return;
    std::vector<Paragraph> page = longest_page();
    std::size_t tabs = 0;
    for (std::size_t i = 0; i < page.size(); i += 10) {
        std::size_t spaces = 0;
        for (char& c : page[i].text)
            if (c == ' ' && ++spaces % 4 == 0) {
                c = '\t';
                ++tabs;
            }
    }
    lay_out(state, page);
    state.counters["tabs"] = static_cast<double>(tabs);
}

// HarfBuzz alone over the same text in one face: no breaking, fallback or measuring.
void harfbuzz_floor(benchmark::State& state) {
    if (!page_ready(state)) return;
    const auto& page = longest_page();
    auto shaped = engine().shape(page.front(), 500, {});
    if (!shaped || (*shaped)->fonts().empty()) {
        state.SkipWithError("no font");
        return;
    }
    hb_font_t* font = (*shaped)->fonts().front()->hb();
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state) {
        for (const auto& paragraph : page) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, paragraph.text.data(),
                               static_cast<int>(paragraph.text.size()), 0, -1);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
        }
    }
    hb_buffer_destroy(buffer);
    state.counters["words"] = static_cast<double>(words(page));
}

void clone_engine(benchmark::State& state) {
    auto& source = engine();
    // Only warms the engine's caches; the layout itself is not looked at.
    (void)source.layout_with(Paragraph::create("warm", {}), 500, {});
    for (auto _ : state) {
        auto copy = source.clone();
        benchmark::DoNotOptimize(copy);
    }
}

// The start-up's engine: the installed fonts listed and every script's fallback asked for.
void create_engine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(canvas::layout::TextEngine::create());
}

// The first layout of a fresh copy, as a new pane does it.
void clone_then_layout_page(benchmark::State& state) {
    if (!page_ready(state)) return;
    const auto& page = longest_page();
    for (auto _ : state) {
        auto copy = engine().clone();
        for (const auto& paragraph : page)
            benchmark::DoNotOptimize(copy.layout_with(paragraph, 500, {}));
    }
}

// One paragraph of the page's text repeated to the size asked: each run shaped once, lines
// broken in one pass.
void long_paragraph(benchmark::State& state) {
    if (!page_ready(state)) return;
    std::string text;
    for (std::size_t i = 0; text.size() < std::size_t(state.range(0)); ++i) {
        const auto& p = longest_page()[i % longest_page().size()].text;
        text += p;
        text += ' ';
    }
    text.resize(std::size_t(state.range(0)));
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    const auto paragraph = Paragraph::create(text, longest_page().front().spans.front().format);
    for (auto _ : state) benchmark::DoNotOptimize(engine().layout_with(paragraph, 500, {}));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// The budget of one frame at 60 Hz, beside the figures above.
void frame_budget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}

BENCHMARK(layout_page)->Unit(benchmark::kMillisecond);
BENCHMARK(layout_page_with_tabs)->Unit(benchmark::kMillisecond);
BENCHMARK(harfbuzz_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(create_engine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(clone_engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(clone_then_layout_page)->Unit(benchmark::kMillisecond);
BENCHMARK(long_paragraph)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(frame_budget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One keystroke on a long page: a `Text` operation through `apply` on a page whose one outline
// holds every paragraph of sections/long-text.one (under the title of its first page), typing a
// letter into the middle paragraph and taking it out again. Beside it in the same run: the copy of
// the page that callers apply to, one walk of the page's paragraph lists (every lookup makes one),
// and the 60 Hz frame the keystroke has to fit in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "onestore/bench/real_pages.hpp"
#include "onestore/op/model/model.hpp"

namespace {

namespace model = onestore::op::model;
using onestore::op::PageOp;
using onestore::page::Page;
using onestore::page::PageParagraph;

using onestore::bench::long_page;
using onestore::bench::page_copy;

const std::vector<PageParagraph>& paragraphs() {
    return std::get<onestore::page::Outline>(long_page().objects.front().value).paragraphs;
}

// The text object of the middle text paragraph.
onestore::revisions::ExGuid middle_text() {
    const auto& list = paragraphs();
    for (std::size_t i = list.size() / 2; i < list.size(); ++i) {
        if (const auto* text = list[i].content.get_if<onestore::page::TextObject>()) {
            return text->id;
        }
    }
    std::fprintf(stderr, "long-text.one has no text paragraph past its middle\n");
    std::abort();
}

void text_through_apply(benchmark::State& state) {
    Page page = long_page();
    const auto text = middle_text();
    const PageOp typed{PageOp::Text{text, {0, 0}, "x"}};
    const PageOp taken{PageOp::Text{text, {0, 1}, ""}};
    bool in = false;
    for (auto _ : state) {
        const auto done = model::apply(page, in ? taken : typed);
        if (!done) state.SkipWithError("the Text operation was refused");
        in = !in;
        benchmark::DoNotOptimize(page);
    }
    state.counters["paragraphs"] = static_cast<double>(paragraphs().size());
    // With those of the table cells the outline holds.
    std::size_t all = 0;
    for (const auto& list : model::lists(long_page().objects)) all += list.list->size();
    state.counters["with_cells"] = static_cast<double>(all);
}
BENCHMARK(text_through_apply)->Unit(benchmark::kMicrosecond);

BENCHMARK(page_copy)->Unit(benchmark::kMicrosecond);

void paragraph_lists(benchmark::State& state) {
    for (auto _ : state) {
        auto found = model::lists(long_page().objects);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(paragraph_lists)->Unit(benchmark::kMicrosecond);

// The budget of one frame at 60 Hz, beside the figures above.
void frame_budget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}
BENCHMARK(frame_budget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

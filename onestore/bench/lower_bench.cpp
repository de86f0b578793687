// The page lowering after one keystroke on a long page: the page whose one outline holds every
// paragraph of sections/long-text.one, with a letter typed into its middle paragraph, lowered as
// the editor lowers one outline (`lower`) and as a whole page (`lower_page`); then the same
// page after its last paragraph moved to the top. Beside them in the same run: one deep copy of
// the page, and the 4 ms of a frame that the keystroke has to fit in well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "onestore/bench/real_pages.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"

namespace {

namespace model = onestore::op::model;
using onestore::op::PageOp;
using onestore::page::Page;
using onestore::page::PageParagraph;

using onestore::bench::long_page;
using onestore::bench::page_copy;

const onestore::page::Outline& outline_of(const Page& page) {
    return std::get<onestore::page::Outline>(page.objects.front().value);
}

// The long page with "x" typed at the start of its middle text paragraph.
const Page& typed_page() {
    static const Page page = [] {
        Page typed = long_page();
        const auto& list = outline_of(typed).paragraphs;
        for (std::size_t i = list.size() / 2; i < list.size(); ++i) {
            const auto* text = list[i].content.get_if<onestore::page::TextObject>();
            if (text == nullptr) continue;
            if (!model::apply(typed, PageOp{PageOp::Text{text->id, {0, 0}, "x"}})) break;
            return typed;
        }
        std::fprintf(stderr, "long-text.one has no text paragraph past its middle to type into\n");
        std::abort();
    }();
    return page;
}

// The long page with its last top-level paragraph (and what is indented under it) moved first.
const Page& moved_page() {
    static const Page page = [] {
        Page moved = long_page();
        const auto& o = outline_of(moved);
        const PageParagraph* last = nullptr;
        for (const auto& p : o.paragraphs) {
            if (!p.parent) last = &p;
        }
        if (last == nullptr || last == &o.paragraphs.front() ||
            !model::apply(moved, PageOp{PageOp::Move{last->id, o.id, o.paragraphs.front().id}})) {
            std::fprintf(stderr, "long-text.one has no last paragraph to move to the top\n");
            std::abort();
        }
        return moved;
    }();
    return page;
}

// The change from the long page to `after` lowered as the editor lowers its one outline, which
// must give one operation.
void lower_outline(benchmark::State& state, const Page& after_page) {
    const auto& before = outline_of(long_page());
    const auto& after = outline_of(after_page);
    for (auto _ : state) {
        auto ops = onestore::op::lower::lower(before.id, long_page().definitions, before.paragraphs,
                                              after.paragraphs);
        if (!ops || ops->size() != 1) state.SkipWithError("the change did not lower to one op");
        benchmark::DoNotOptimize(ops);
    }
    state.counters["paragraphs"] = static_cast<double>(before.paragraphs.size());
}

// The same change lowered as a whole page.
void lower_whole_page(benchmark::State& state, const Page& after_page) {
    for (auto _ : state) {
        auto ops = onestore::op::lower::lower_page(long_page(), after_page);
        if (!ops || ops->size() != 1) state.SkipWithError("the change did not lower to one op");
        benchmark::DoNotOptimize(ops);
    }
}

void keystroke_lower_outline(benchmark::State& state) {
    lower_outline(state, typed_page());
}
BENCHMARK(keystroke_lower_outline)->Unit(benchmark::kMicrosecond);
void keystroke_lower_page(benchmark::State& state) {
    lower_whole_page(state, typed_page());
}
BENCHMARK(keystroke_lower_page)->Unit(benchmark::kMicrosecond);
void move_lower_outline(benchmark::State& state) {
    lower_outline(state, moved_page());
}
BENCHMARK(move_lower_outline)->Unit(benchmark::kMicrosecond);
void move_lower_page(benchmark::State& state) {
    lower_whole_page(state, moved_page());
}
BENCHMARK(move_lower_page)->Unit(benchmark::kMicrosecond);

BENCHMARK(page_copy)->Unit(benchmark::kMicrosecond);

// A quarter of a 60 Hz frame, beside the figures above.
void frame_4ms(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.004);
}
BENCHMARK(frame_4ms)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

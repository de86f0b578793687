// Equation layout: a 20 × 20 matrix of subscripted letters (a_(r,c)) laid out by
// `Context::row`, beside one text box alone (each cell holds four: a, the row, the comma and the
// column) and a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <string>

#include "canvas/layout/engine.hpp"
#include "canvas/math/context.hpp"
#include "onestore/page/linear/linear.hpp"

namespace {

std::string matrix_text(int n) {
    std::string text = "■(";
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (c > 0) text += '&';
            text += "a_(" + std::to_string(r + 1) + "," + std::to_string(c + 1) + ")";
        }
        if (r + 1 < n) text += '@';
    }
    return text + ")";
}

void BM_RowOfMatrix20x20(benchmark::State& state) {
    auto engine = canvas::layout::TextEngine::create();
    const auto tree = onestore::page::linear::read(matrix_text(20), false);
    std::size_t items = 0;
    for (auto _ : state) {
        // One context per equation, as the outline layout makes them: nothing is warm.
        canvas::math::Context context(engine);
        auto box = context.row(tree, 11);
        if (!box) {
            state.SkipWithError("the matrix did not lay out");
            return;
        }
        items = box->items.size();
        benchmark::DoNotOptimize(box);
    }
    state.SetLabel(std::to_string(items) + " items");
}
BENCHMARK(BM_RowOfMatrix20x20)->Unit(benchmark::kMillisecond);

void BM_OneTextBox(benchmark::State& state) {
    auto engine = canvas::layout::TextEngine::create();
    for (auto _ : state) {
        canvas::math::Context context(engine);
        auto box = context.text("\U0001D44E", 11);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(BM_OneTextBox)->Unit(benchmark::kMicrosecond);

void BM_Frame60Hz(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}
BENCHMARK(BM_Frame60Hz)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

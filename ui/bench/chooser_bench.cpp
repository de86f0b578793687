// A keystroke in the command palette: 10,000 rows filtered, scored, sorted and turned into the
// list's rows. The figure is set beside one frame at 60 Hz, the budget a keystroke must fit in.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/popup/matcher.hpp"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;

std::vector<ui::popup::Item> palette(std::size_t count) {
    static const char* const words[] = {"Meeting", "notes", "Project", "Budget", "Draft",
                                        "Review", "Ideas", "Travel", "Recipes", "Résumé",
                                        "Weekly", "plan", "Lecture", "Chapter", "Summary"};
    std::vector<ui::popup::Item> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string label = words[i % 15];
        label += ' ';
        label += words[(i / 15) % 15];
        label += " / ";
        label += words[(i / 225) % 15];
        label += ' ';
        label += std::to_string(i);
        items[i].label = std::move(label);
        items[i].rule_before = i % 50 == 0;
    }
    return items;
}

// Each iteration is one keystroke: the query differs from the previous one, so the result cache
// never answers it.
void run(benchmark::State& state, const std::vector<const char*>& queries, bool warm) {
    const std::vector<ui::popup::Item> items = palette(10000);
    ui::popup::Matcher matcher;
    if (warm) matcher.rows(items, "x");  // the labels' normal forms are kept from the first frame
    std::size_t k = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            matcher = ui::popup::Matcher();
            state.ResumeTiming();
        }
        const char* query = queries[k++ % queries.size()];
        std::vector<std::size_t> rows = matcher.rows(items, query);
        const ui::popup::Matches m = ui::popup::matches(items, std::move(rows), false, 9);
        listed = m.rows.size();
        benchmark::DoNotOptimize(ui::popup::first_highlight(m));
        benchmark::DoNotOptimize(m.height(22));
    }
    state.counters["rows_listed"] = static_cast<double>(listed);
    state.counters["budget_ms"] = FRAME_MS;
}

void keystroke(benchmark::State& state) {
    run(state, {"m", "me", "mee", "meet", "meeti", "meetin", "meeting"}, true);
}
void keystroke_two_atoms(benchmark::State& state) {
    run(state, {"pro", "pro b", "pro bu", "pro bud"}, true);
}
void first_keystroke(benchmark::State& state) {
    run(state, {"r", "re"}, false);
}

BENCHMARK(keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(keystroke_two_atoms)->Unit(benchmark::kMillisecond);
BENCHMARK(first_keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A keystroke in the command palette: 10,000 rows filtered, scored, sorted and turned into the
// list's rows. The figure is set beside one frame at 60 Hz, the budget a keystroke must fit in.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/popup/chooser.hpp"
#include "ui/popup/matcher.hpp"
#include "ui/widgets/roles.hpp"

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
    double listed = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            matcher = ui::popup::Matcher();
            state.ResumeTiming();
        }
        const char* query = queries[k++ % queries.size()];
        std::vector<std::size_t> rows = matcher.rows(items, query);
        const ui::popup::Matches m = ui::popup::matches(items, std::move(rows), false, 9);
        listed += static_cast<double>(m.rows.size());
        benchmark::DoNotOptimize(ui::popup::first_highlight(m));
        benchmark::DoNotOptimize(m.height(22));
    }
    state.counters["rows_listed"] = listed / static_cast<double>(state.iterations());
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

// The whole frame of a keystroke in the open palette: the key reaches the filter field, which
// edits the query; the rows are scored and sorted, the visible ones laid out and painted. Typing
// and deleting a letter in turn keeps every frame's query new.
void palette_frame(benchmark::State& state) {
    using namespace std::chrono_literals;
    const std::vector<ui::popup::Mode> modes = {{">", palette(100)}, {"", palette(10000)}};
    ui::Instant now = ui::Instant{} + 1000s;
    ui::Ui ui(now);
    const ui::Id id = ui::Id::child(ui::Id{0}, "palette");
    const auto frame = [&] {
        now += 16ms;
        ui.begin(1280, 800, 1, now);
        ui::popup::choose(ui, id, ui::widgets::role::DIALOG,
                          ui::Anchor{ui::Anchor::BelowCentre, {}, 0, 0}, modes,
                          std::string_view("Search pages"), 560, 28);
        ui.finish();
        ui.paint_window();
    };
    ui::popup::open_with(ui, id, "me");
    frame();
    frame();
    bool add = true;
    for (auto _ : state) {
        ui.event(ui::Event{ui::Event::Key{add ? ui::Key::character("e")
                                              : ui::Key(ui::NamedKey::Backspace)}});
        add = !add;
        frame();
    }
    state.counters["budget_ms"] = FRAME_MS;
    state.counters["rows_drawn"] =
        static_cast<double>(ui.lists[ui::Id::child(id, "rows")].shown.size());
    state.counters["query_bytes"] = static_cast<double>(ui.popup(id)->filter.size());
}

BENCHMARK(keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(palette_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(keystroke_two_atoms)->Unit(benchmark::kMillisecond);
BENCHMARK(first_keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

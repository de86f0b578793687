// One toolkit frame of 2,000 labelled boxes, from `Ui::begin` to the accessibility diff: input
// routing, building, layout, painting into layers, focus stops and the tree update. A page frame
// has 4 ms for everything; the toolkit's part is aimed at 0.5 ms (`limit_ms`), for a still
// window and for one where something changes each frame (a box moves, a label's text changes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/access/node.hpp"
#include "ui/layout/layout.hpp"
#include "ui/lib/ui.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t ROWS = 100;
constexpr std::size_t COLUMNS = 20;  // 2,000 labelled boxes, whose rows fit the window's width

// `step` > 0 makes the frame change: a dragged box moves and one label counts the frames.
void build(ui::Ui& ui, const std::vector<std::string>& texts, std::size_t step) {
    ui.open("pane", [](ui::BoxSpec& pane) {
        pane.width = ui::Size::share(1);
        pane.height = ui::Size::share(1);
        pane.vertical = true;
        pane.flags = ui::SCROLL | ui::CLIP;
        pane.fill = ui::Colour{1, 1, 1, 1};
    });
    for (std::size_t r = 0; r < ROWS; ++r) {
        ui.open(r, [](ui::BoxSpec& row) {
            row.width = ui::Size::share(1);
            row.height = ui::Size::children();
            row.gap = 2;
            row.role = ui::access::role_byte(ui::access::Role::Toolbar);
        });
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            (void)ui.leaf(c, [&](ui::BoxSpec& cell) {
                cell.width = ui::Size{ui::Size::Content, 0, 0.5f};
                cell.height = ui::Size::content();
                cell.padding = {4, 2};
                cell.text = step > 0 && r == 7 && c == 3 ? "Edited " + std::to_string(step)
                                                         : texts[r * COLUMNS + c];
                cell.overflow = ui::Ellipsis;
                cell.fill_target = ui::Colour{0, 0.47f, 0.84f, 0.2f};
                cell.radius = 3;
                cell.flags = ui::POINTER;
                cell.role = ui::access::role_byte(ui::access::Role::Button);
            });
        }
        ui.pop();
    }
    (void)ui.leaf("dragged", [&](ui::BoxSpec& dragged) {
        dragged.width = ui::Size::fixed(120);
        dragged.height = ui::Size::fixed(24);
        dragged.flags = ui::DETACHED;
        dragged.offset = {static_cast<float>(step % 400), 200};
        dragged.fill = ui::Colour{0, 0.47f, 0.84f, 0.5f};
        dragged.text = "Dragged page";
        dragged.role = ui::access::role_byte(ui::access::Role::Label);
    });
    ui.pop();
}

void frame(benchmark::State& state, bool changing) {
    ui::Instant time = ui::Instant{} + 1000s;
    ui::Ui ui(time, 500ms,
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < ROWS * COLUMNS; ++i) texts.push_back("Item " + std::to_string(i));
    std::size_t sent = 0;
    std::size_t step = 0;
    const auto one = [&] {
        if (changing) ++step;
        time += 16ms;
        ui.event(ui::Event{ui::Event::PointerMoved{400, 300}});
        ui.begin(1600, 1000, 1, time);
        build(ui, texts, step);
        ui.finish();
        ui.paint_window();
        sent = ui.accessibility("Quillmere", 1).nodes.size();
    };
    one();  // labels shaped, first full tree sent
    for (auto _ : state) {
        one();
        benchmark::DoNotOptimize(sent);
    }
    state.counters["boxes"] = static_cast<double>(ui.boxes.size());
    state.counters["display"] = static_cast<double>(ui.display.size());
    state.counters["layers"] = static_cast<double>(ui.layers.size());
    state.counters["nodes_sent"] = static_cast<double>(sent);
    // 1 when the nodes kept for the next update are what a whole walk gives: updates step over
    // parts of the tree that read as before.
    state.counters["nodes_whole"] =
        ui.access_nodes == ui.accessibility_tree("Quillmere", 1).nodes ? 1 : 0;
    state.counters["limit_ms"] = 0.5;
}

}  // namespace

// QUILLMERE_FRAME_PROFILE=N runs exactly N frames after the first, for instruction counts under
// callgrind (the difference of two counts is the cost of the frames between).
int main(int argc, char** argv) {
    for (const bool changing : {false, true}) {
        auto* registered = benchmark::RegisterBenchmark(changing ? "frame/changing" : "frame/still",
                                                        frame, changing);
        registered->Unit(benchmark::kMillisecond);
        if (const char* count = std::getenv("QUILLMERE_FRAME_PROFILE"); count != nullptr)
            registered->Iterations(std::max(1L, std::strtol(count, nullptr, 10)));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

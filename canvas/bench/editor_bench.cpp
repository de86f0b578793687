// The page editor on the long text page: building it from the stored page beside building the
// read-only scene, and the operations of one typed character in the first, a middle and the last
// paragraph (a keystroke repaints in about 4 ms; the operations are aimed under 0.5 ms).
#include <benchmark/benchmark.h>

#include "canvas/bench/engine.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "onestore/bench/real_pages.hpp"

namespace {

using canvas::editor::CanvasEditor;

const onestore::page::Page& page() {
    static const auto PAGE = onestore::bench::long_text_page();
    return PAGE;
}

void BM_EditorFromPage(benchmark::State& state) {
    for (auto _ : state) {
        auto editor = CanvasEditor::from_page(page(), canvas::bench::engine());
        if (!editor) return state.SkipWithError("the page built no editor");
        benchmark::DoNotOptimize(editor);
    }
}
BENCHMARK(BM_EditorFromPage)->Unit(benchmark::kMillisecond);

void BM_SceneCreate(benchmark::State& state) {
    for (auto _ : state) {
        auto scene = canvas::gpu::page::PageScene::create(page(), canvas::bench::engine());
        if (!scene) return state.SkipWithError("the page built no scene");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_SceneCreate)->Unit(benchmark::kMillisecond);

// One character typed at the end of the text paragraph at position 0, the middle or the end
// (range 0, 1, 2) of the page's long outline.
void BM_ChangeOpsTypedCharacter(benchmark::State& state) {
    static auto made = CanvasEditor::from_page(page(), canvas::bench::engine());
    if (!made) return state.SkipWithError("the page built no editor");
    auto& editor = *made;
    std::size_t outline = 0;
    for (; outline < editor.outlines.size(); ++outline)
        if (!editor.outlines[outline].title) break;
    if (outline == editor.outlines.size()) return state.SkipWithError("no body outline");
    auto copy = editor.outlines[outline];
    const auto& nodes = copy.document.nodes();
    std::vector<std::size_t> texts;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i].parent && nodes[i].content.holds<onestore::page::TextObject>())
            texts.push_back(i);
    if (texts.empty()) return state.SkipWithError("no text paragraph");
    const std::size_t at = state.range(0) == 0   ? texts.front()
                           : state.range(0) == 1 ? texts[texts.size() / 2]
                                                 : texts.back();
    auto typed = nodes[at];
    auto& text = typed.content.get_if<onestore::page::TextObject>()->text;
    const auto format = *text.spans.back().format;
    if (!text.append(onestore::page::text::Paragraph::create("x", format)))
        return state.SkipWithError("the character did not append");
    auto inverse = copy.document.apply({std::nullopt, at, at + 1, {typed}, {}});
    if (!inverse) return state.SkipWithError("the edit did not apply");
    const canvas::editor::TextChange change{std::move(*inverse), {}};
    std::size_t ops = 0;
    for (auto _ : state) {
        auto lowered = canvas::editor::ops::change_ops(editor, copy, change);
        if (!lowered) return state.SkipWithError("the change did not lower");
        ops = lowered->size();
        benchmark::DoNotOptimize(lowered);
    }
    state.counters["ops"] = static_cast<double>(ops);
    state.counters["paragraphs"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_ChangeOpsTypedCharacter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

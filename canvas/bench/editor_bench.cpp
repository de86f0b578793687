// The page editor on the long text page: building it from the stored page beside building the
// read-only scene, and the operations of one typed character in the first, a middle and the last
// paragraph (a keystroke repaints in about 4 ms; the operations are aimed under 0.5 ms).
#include <benchmark/benchmark.h>

#include <string>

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
    const canvas::editor::TextChange change{std::move(*inverse), {}, {}};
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

// A fresh editor of the long page focused on its body outline, with the caret at the end of the
// middle text paragraph.
struct Typing {
    CanvasEditor editor;
    std::uint64_t leaf = 0;
};
std::optional<Typing> typing() {
    auto made = CanvasEditor::from_page(page(), canvas::bench::engine());
    if (!made) return std::nullopt;
    for (const auto& o : made->outlines) {
        if (o.title) continue;
        if (!made->focus_outline(o.id)) return std::nullopt;
        const auto& d = made->active_outline().document;
        const auto leaf = d.leaf_count() / 2;
        const auto* text = d.paragraph(leaf);
        if (text == nullptr) return std::nullopt;
        const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text));
        if (!made->select(canvas::editor::Selection::at({leaf, end}))) return std::nullopt;
        return Typing{std::move(*made), leaf};
    }
    return std::nullopt;
}

// One typed character through `commit` (validation, relayout, splice, lowering, record) and the
// burst's folding, with the queue taken as the window takes it every frame.
bool keystroke(Typing& t, std::size_t mark) {
    auto& editor = t.editor;
    const auto caret = editor.selection().positions[1];
    const auto* text = editor.active_outline().document.paragraph(caret.paragraph);
    const auto format = *text->spans.back().format;
    auto edit = editor.active_outline().document.replace(
        caret, caret, {onestore::page::text::Paragraph::create("x", format)});
    if (!edit) return false;
    if (!editor.commit(canvas::bench::engine(), std::move(*edit),
                       canvas::editor::Selection::at({caret.paragraph, caret.offset + 1},
                                                     canvas::editor::TextAffinity::Upstream)))
        return false;
    editor.group(mark, false);
    return canvas::editor::ops::take_ops(editor).has_value();
}

// After range(0) keystrokes of one burst; with range(1) 0 the history is dropped before the
// timed keystrokes start a new burst, so the paragraph is as long but the burst is new.
void BM_CommitTypedCharacter(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to type into");
    std::size_t mark = t->editor.history.size();
    for (std::int64_t k = 0; k < state.range(0); ++k)
        if (!keystroke(*t, mark)) return state.SkipWithError("a keystroke failed");
    if (state.range(1) == 0) {
        t->editor.history.clear();
        mark = 0;
    }
    for (auto _ : state)
        if (!keystroke(*t, mark)) return state.SkipWithError("a keystroke failed");
    state.counters["history"] = static_cast<double>(t->editor.history.size());
}
BENCHMARK(BM_CommitTypedCharacter)
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMicrosecond);

// One Down step over the long outline, from its first line to its last and again.
void BM_NavigateDown(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to move in");
    const auto& o = t->editor.active_outline();
    auto selection = canvas::editor::Selection::at({0, 0});
    std::optional<float> goal;
    for (auto _ : state) {
        auto step = canvas::editor::OutlineGeometry::navigate(
            o.document, o.layout, selection, canvas::editor::Movement::Down, false, goal);
        if (!step) return state.SkipWithError("the step failed");
        if (step->at_edge) {
            selection = canvas::editor::Selection::at({0, 0});
            goal.reset();
        } else {
            selection = step->selection;
            goal = step->column;
        }
    }
}
BENCHMARK(BM_NavigateDown)->Unit(benchmark::kMicrosecond);

// The editor's own keys at the caret of the middle paragraph, each with the queue taken as the
// window takes it every frame (a keystroke repaints in about 4 ms; each is aimed under 2 ms).
bool taken(Typing& t) {
    return canvas::editor::ops::take_ops(t.editor).has_value();
}

void BM_InsertCharacter(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to type into");
    for (auto _ : state)
        if (!t->editor.insert(canvas::bench::engine(), "x") || !taken(*t))
            return state.SkipWithError("a keystroke failed");
    state.counters["history"] = static_cast<double>(t->editor.history.size());
}
BENCHMARK(BM_InsertCharacter)->Unit(benchmark::kMicrosecond);

// A Backspace inside a burst of typing, the letter it takes typed untimed before it.
void BM_Backspace(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to type into");
    for (auto _ : state) {
        state.PauseTiming();
        const bool typed_in = t->editor.insert(canvas::bench::engine(), "x") && taken(*t);
        state.ResumeTiming();
        if (!typed_in || !t->editor.delete_(canvas::bench::engine(), true) || !taken(*t))
            return state.SkipWithError("a keystroke failed");
    }
}
BENCHMARK(BM_Backspace)->Unit(benchmark::kMicrosecond);

// Enter at the caret, which then stands at the start of the new paragraph.
void BM_Enter(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to split");
    const auto caret = t->editor.selection().positions[1];
    if (!t->editor.select(canvas::editor::Selection::at({caret.paragraph, caret.offset / 2})))
        return state.SkipWithError("no caret in the paragraph");
    for (auto _ : state)
        if (!t->editor.split(canvas::bench::engine()) || !taken(*t))
            return state.SkipWithError("Enter failed");
}
BENCHMARK(BM_Enter)->Unit(benchmark::kMicrosecond);

// One update of an open composition, its text growing and shrinking by a letter.
void BM_CompositionUpdate(benchmark::State& state) {
    auto t = typing();
    if (!t) return state.SkipWithError("no body text to type into");
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        const std::string text = longer ? "abc" : "ab";
        const auto n = static_cast<std::uint32_t>(text.size());
        if (!t->editor.compose(canvas::bench::engine(), text, n, n))
            return state.SkipWithError("a composition update failed");
    }
}
BENCHMARK(BM_CompositionUpdate)->Unit(benchmark::kMicrosecond);

// A plain paste of 1,000 lines at the caret of a fresh editor.
void BM_Paste1000Lines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "pasted line " + std::to_string(i) + "\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto t = typing();
        state.ResumeTiming();
        if (!t) return state.SkipWithError("no body text to paste into");
        if (!t->editor.paste(canvas::bench::engine(), text, 1033) || !taken(*t))
            return state.SkipWithError("the paste failed");
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paste1000Lines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

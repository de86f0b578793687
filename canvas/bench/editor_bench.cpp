// The page editor on the long text page: building it from the stored page beside building the
// read-only scene, and the operations of one typed character in the first, a middle and the last
// paragraph (a keystroke repaints in about 4 ms; the operations are aimed under 0.5 ms); typing
// in a table and Bold over the whole page.
#include <benchmark/benchmark.h>

#include <string>

#include "canvas/bench/engine.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "onestore/bench/real_pages.hpp"
#include "onestore/page/text/identity.hpp"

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

// A page of one outline holding a table of 100 rows of two cells, the caret at the end of the
// last cell: each keystroke fits the column it changes (only the changed cell is measured).
std::optional<Typing> table_typing() {
    using onestore::page::PageParagraph;
    const auto text = [](std::string s) -> std::optional<PageParagraph> {
        auto made = canvas::document::node(onestore::page::text::Paragraph::create(std::move(s), {}),
                                           {});
        if (!made) return std::nullopt;
        made->level = 1;
        return std::move(*made);
    };
    std::vector<onestore::page::TableRow> rows;
    for (int r = 0; r < 100; ++r) {
        onestore::page::TableRow row;
        auto id = onestore::page::text::new_id();
        if (!id) return std::nullopt;
        row.id = *id;
        for (int c = 0; c < 2; ++c) {
            auto p = text("row " + std::to_string(r) + " cell " + std::to_string(c));
            if (!p) return std::nullopt;
            auto cell = canvas::editor::table::new_cell({18, 0}, std::nullopt, {std::move(*p)});
            if (!cell) return std::nullopt;
            row.cells.push_back(std::move(*cell));
        }
        rows.push_back(std::move(row));
    }
    auto first = text("above");
    if (!first) return std::nullopt;
    auto table = canvas::editor::table::table_paragraph(*first, 2, std::move(rows));
    if (!table) return std::nullopt;
    onestore::page::Outline o;
    auto id = onestore::page::text::new_id();
    if (!id) return std::nullopt;
    o.id = *id;
    o.layout.max_width = 468.0F;
    o.layout.x = 36.0F;
    o.layout.y = 86.0F;
    o.indents = std::vector<float>{18.0F, 0.0F, 27.0F, 27.0F};
    o.paragraphs = {std::move(*first), std::move(*table)};
    auto laid = canvas::editor::TextOutline::from_outline(canvas::bench::engine(), o, {});
    if (!laid) return std::nullopt;
    auto made = CanvasEditor::from_text_outlines({std::move(*laid)}, {}, std::nullopt);
    if (!made) return std::nullopt;
    const auto& d = made->active_outline().document;
    const auto leaf = d.leaf_count() - 1;
    const auto end =
        static_cast<std::uint32_t>(onestore::page::text::utf16_length(d.paragraph(leaf)->text));
    if (!made->select(canvas::editor::Selection::at({leaf, end}))) return std::nullopt;
    return Typing{std::move(*made), leaf};
}

void BM_InsertCharacterInTable(benchmark::State& state) {
    auto t = table_typing();
    if (!t) return state.SkipWithError("the table page did not build");
    for (auto _ : state)
        if (!t->editor.insert(canvas::bench::engine(), "x") || !taken(*t))
            return state.SkipWithError("a keystroke failed");
}
BENCHMARK(BM_InsertCharacterInTable)->Unit(benchmark::kMicrosecond);

// Bold over the whole long text page, on and off in turn: one undo step each, its operations
// taken as the window takes them.
void BM_BoldWholePage(benchmark::State& state) {
    std::size_t paragraphs = 0;
    for (const auto& object : page().objects)
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value))
            paragraphs += o->paragraphs.size();
    auto made = CanvasEditor::from_page(page(), canvas::bench::engine());
    if (!made) return state.SkipWithError("the page built no editor");
    state.counters["paragraphs"] = static_cast<double>(paragraphs);
    std::optional<Typing> t;
    for (const auto& o : made->outlines)
        if (!o.title && made->focus_outline(o.id) && made->select_all()) {
            t = Typing{std::move(*made), 0};
            break;
        }
    if (!t) return state.SkipWithError("no body text");
    for (int i = 0; i < 4 && t->editor.whole_kind() != canvas::editor::WholeKind::Page; ++i)
        if (!t->editor.widen_selection()) return state.SkipWithError("select-all failed");
    const canvas::editor::format::Formatting bold{
        canvas::editor::format::Formatting::Toggle{canvas::editor::format::Toggle::Bold}};
    for (auto _ : state) {
        if (auto done = t->editor.format(canvas::bench::engine(), bold); !done)
            return state.SkipWithError(done.error().message().c_str());
        if (auto ops = canvas::editor::ops::take_ops(t->editor); !ops)
            return state.SkipWithError(ops.error().to_string().c_str());
    }
    state.counters["history"] = static_cast<double>(t->editor.history.size());
}
BENCHMARK(BM_BoldWholePage)->Unit(benchmark::kMillisecond);

// One eraser move from corner to corner of the drawings of the page of sections/ink-drawings.one
// that has the most, at the 3-point reach the pane gives the eraser at 100 %, with the queue taken
// as the window takes it; each iteration's erasing is undone untimed, so each erases the same.
void BM_EraseMove(benchmark::State& state) {
    const auto pages = onestore::bench::pages_of(onestore::bench::FIXTURES / "sections" / "ink-drawings.one");
    const auto drawings = [](const onestore::page::Page& p) {
        return std::ranges::count_if(p.objects, [](const onestore::page::PageObject& object) {
            return std::holds_alternative<onestore::page::ink::Ink>(object.value);
        });
    };
    const auto most = std::ranges::max_element(pages, {}, drawings);
    if (most == pages.end() || drawings(*most) == 0) return state.SkipWithError("no drawings");
    auto made = CanvasEditor::from_page(*most, canvas::bench::engine());
    if (!made) return state.SkipWithError("the page built no editor");
    auto& editor = *made;
    std::vector<onestore::page::ExGuid> ids;
    std::size_t strokes = 0;
    for (const auto& c : editor.content)
        if (const auto* held = std::get_if<canvas::editor::page::Content::Ink>(&c.value)) {
            ids.push_back(held->ink.id);
            strokes += held->ink.strokes.size();
        }
    const auto extent = editor.ink_extent(ids);
    if (!extent) return state.SkipWithError("the drawings have no points");
    const onestore::page::ink::Point from{(*extent)[0], (*extent)[1]};
    const onestore::page::ink::Point to{(*extent)[2], (*extent)[3]};
    constexpr float REACH = 3.0F;
    if (!canvas::editor::ops::take_ops(editor)) return state.SkipWithError("the queue was refused");
    std::size_t left = 0;
    for (auto _ : state) {
        auto erased = editor.erase(from, to, REACH, false);
        if (!erased || !*erased) return state.SkipWithError("the move erased nothing");
        if (!canvas::editor::ops::take_ops(editor)) return state.SkipWithError("the queue was refused");
        state.PauseTiming();
        left = 0;
        for (const auto& c : editor.content)
            if (const auto* held = std::get_if<canvas::editor::page::Content::Ink>(&c.value))
                left += held->ink.strokes.size();
        const bool undone = editor.undo(canvas::bench::engine()).has_value() &&
                            canvas::editor::ops::take_ops(editor).has_value();
        state.ResumeTiming();
        if (!undone) return state.SkipWithError("the erasing did not undo");
    }
    state.counters["drawings"] = static_cast<double>(ids.size());
    state.counters["strokes"] = static_cast<double>(strokes);
    state.counters["erased"] = static_cast<double>(strokes - left);
}
BENCHMARK(BM_EraseMove)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

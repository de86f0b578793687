// One keystroke's document work on the single outline of 1,460 paragraphs of the long-text page:
// a leaf lookup, one typed character's edit, its validation and splice, an Enter (new ids, so
// validation walks the whole document), a point's paragraph and a caret; beside building the
// document and laying the whole outline out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/bench/real_pages.hpp"

namespace {

using canvas::document::TextDocument;
using canvas::document::TextPosition;
using onestore::page::Outline;
using onestore::page::text::Paragraph;

// Finds the first Outline among the page's objects and copies it into a static, so the reference
// stays valid for the whole run and later calls cost only a lookup. A page without an outline
// gives an empty one.
const Outline& long_outline() {
    static const Outline OUTLINE = [] {
        for (const auto& object : onestore::bench::long_page().objects)
            if (const auto* outline = std::get_if<Outline>(&object.value)) return *outline;
        return Outline{};
    }();
    return OUTLINE;
}

// The document is built on the first call and shared by the benchmarks after that. Null means
// from_nodes refused the paragraphs, which callers learn through ready before they dereference it.
const TextDocument* long_document() {
    static const auto DOCUMENT = TextDocument::from_nodes(long_outline().paragraphs);
    return DOCUMENT ? &*DOCUMENT : nullptr;
}

const canvas::editor::TextOutline* long_text_outline() {
    static const auto OUTLINE = canvas::editor::TextOutline::from_outline(
        canvas::bench::engine(), long_outline(), onestore::bench::long_page().definitions);
    return OUTLINE ? &*OUTLINE : nullptr;
}

// A caret in the middle of the document, inside a paragraph that has text.
TextPosition middle(const TextDocument& doc) {
    // The search runs from the middle leaf to the end: with 1,460 leaves it starts at 730. Offset
    // 1 counts UTF-16 units, so byte_offset must also accept it as a place in the UTF-8 text. If
    // no leaf qualifies, the caret falls back to the document's start.
    for (std::uint64_t leaf = doc.leaf_count() / 2; leaf < doc.leaf_count(); ++leaf) {
        const auto units = onestore::page::text::utf16_length(doc.paragraph(leaf)->text);
        if (units >= 2 && Paragraph::byte_offset(doc.paragraph(leaf)->text, 1)) return {leaf, 1};
    }
    return {0, 0};
}

// Called ahead of the timed loop, so the one-time build of the shared document is not measured. On
// false the caller must return at once, as the state is already marked as skipped.
bool ready(benchmark::State& state) {
    if (long_document() != nullptr) return true;
    state.SkipWithError("the long outline does not become a document");
    return false;
}

void from_nodes(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        auto doc = TextDocument::from_nodes(long_outline().paragraphs);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["paragraphs"] = static_cast<double>(long_outline().paragraphs.size());
}

void paragraphs_copy(benchmark::State& state) {
    for (auto _ : state) {
        auto copy = long_outline().paragraphs;
        benchmark::DoNotOptimize(copy);
    }
}

void leaf(benchmark::State& state) {
    if (!ready(state)) return;
    const auto& doc = *long_document();
    std::uint64_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.leaf(at));
        // The large stride makes successive lookups land far apart instead of on neighbours. With
        // 1,460 leaves the order begins 0, 619, 1238, 397.
        at = (at + 7919) % doc.leaf_count();
    }
}

void typed_character(benchmark::State& state) {
    if (!ready(state)) return;
    const auto& doc = *long_document();
    const auto caret = middle(doc);
    for (auto _ : state) {
        // Rebuilt in each iteration because replace is handed the vector by move; its construction
        // is therefore part of the figure.
        std::vector<Paragraph> typed{Paragraph::create("x", {})};
        auto edit = doc.replace(caret, caret, std::move(typed));
        benchmark::DoNotOptimize(edit);
    }
}

// The typed character's edit validated and spliced, then taken back, as undo would.
void validate_and_splice(benchmark::State& state) {
    if (!ready(state)) return;
    // A private copy, since splice changes the document and the shared one must stay as it is for
    // the other benchmarks.
    TextDocument doc = *long_document();
    const auto caret = middle(doc);
    auto edit = doc.replace(caret, caret, {Paragraph::create("x", {})});
    if (!edit) {
        state.SkipWithError("the typed character is refused");
        return;
    }
    for (auto _ : state) {
        // splice consumes its edit, so each iteration spends a copy and keeps the original for the
        // next.
        auto copy = *edit;
        if (!doc.validate_edit(copy)) state.SkipWithError("the edit does not validate");
        auto inverse = doc.splice(std::move(copy));
        // Splicing the inverse restores the text, so the same edit fits again in the next
        // iteration.
        benchmark::DoNotOptimize(doc.splice(std::move(inverse)));
    }
}

void enter(benchmark::State& state) {
    if (!ready(state)) return;
    const auto& doc = *long_document();
    const auto caret = middle(doc);
    for (auto _ : state) {
        // The edit is validated but not spliced, so every iteration splits the same unchanged
        // paragraph.
        auto edit = doc.replace(caret, caret,
                                {Paragraph::create("", {}), Paragraph::create("", {})});
        if (!edit || !doc.validate_edit(*edit)) state.SkipWithError("Enter is refused");
        benchmark::DoNotOptimize(edit);
    }
}

bool outline_ready(benchmark::State& state) {
    if (long_text_outline() != nullptr) return true;
    state.SkipWithError("the long outline does not open");
    return false;
}

void paragraph_at(benchmark::State& state) {
    if (!outline_ready(state)) return;
    const auto& o = *long_text_outline();
    float y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            canvas::editor::OutlineGeometry::paragraph_at(o.document, o.layout, 40, y));
        // Steps down the outline and returns to the top once the next step would pass its height:
        // at a height of 2,500 the points are 0, 997, 1994, then 0 again.
        y = y + 997 > o.layout.height ? 0 : y + 997;
    }
}

void caret_at(benchmark::State& state) {
    if (!outline_ready(state)) return;
    const auto& o = *long_text_outline();
    const auto caret = middle(o.document);
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas::editor::OutlineGeometry::caret_at(
            o.document, o.layout.paragraphs, caret.paragraph, caret.offset,
            canvas::layout::TextAffinity::Downstream, 1));
}

void full_layout(benchmark::State& state) {
    const auto& outline = long_outline();
    const auto& definitions = onestore::bench::long_page().definitions;
    // One untimed layout first, so that what the engine caches on first use does not weigh on the
    // timed passes.
    benchmark::DoNotOptimize(canvas::outline::outline_layout(
        outline, canvas::bench::engine(), definitions, canvas::outline::stored_width(outline)));
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas::outline::outline_layout(
            outline, canvas::bench::engine(), definitions, canvas::outline::stored_width(outline)));
}

BENCHMARK(leaf);
BENCHMARK(typed_character);
BENCHMARK(validate_and_splice);
BENCHMARK(enter);
BENCHMARK(paragraph_at);
BENCHMARK(caret_at);
BENCHMARK(from_nodes)->Unit(benchmark::kMillisecond);
BENCHMARK(paragraphs_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(full_layout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

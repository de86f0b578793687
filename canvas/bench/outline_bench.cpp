// Every outline of the fixtures' long-text and tables sections laid out at its stored width, as
// paragraphs per second, beside the text engine laying out the same text paragraphs alone (the
// rate the outline walk spends its time on top of). Then keystrokes in the one long outline of
// every long-text paragraph: relayout and commit of one edit, beside a full layout of it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "canvas/bench/engine.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/bench/real_pages.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/read_only.hpp"

namespace {

using onestore::page::Outline;

// What one fixture file gives the benchmarks. `section` fills it once per name, and both vectors
// stay empty when the file does not read, which is what the benchmarks test before timing.
struct Section {
    std::vector<onestore::page::Page> pages;
    // Every text paragraph, cells included, with the width its outline gives level 1.
    std::vector<std::pair<onestore::page::text::Paragraph, float>> texts;
};

// Walks the paragraphs in order and recurses into table cells, so nested tables are reached too.
// `width` is already reduced by the caller. A cell ignores it and starts from its own column: a
// column 100 wide hands its paragraphs 73, whatever the outer width. Paragraphs that are neither
// text nor table add nothing, and cells beyond the last column are passed over.
void collect(const std::vector<onestore::page::PageParagraph>& list, float width,
             std::vector<std::pair<onestore::page::text::Paragraph, float>>& out) {
    for (const auto& paragraph : list) {
        if (const auto* text = std::get_if<onestore::page::TextObject>(&paragraph.content.value))
            out.emplace_back(text->text, width);
        else if (const auto* table = paragraph.content.table())
            for (const auto& row : table->rows)
                for (std::size_t j = 0; j < row.cells.size() && j < table->columns.size(); ++j)
                    collect(row.cells[j].paragraphs, table->columns[j].width - 27, out);
    }
}

// Reads and parses a file on the first call for its name and returns the held result after that.
// The references handed out stay good as other names are added, because a `std::map` does not move
// its elements.
const Section& section(const std::string& name) {
    static std::map<std::string, Section> SECTIONS;
    auto [at, added] = SECTIONS.try_emplace(name);
    // The entry exists before the file is read, so a failed read is remembered as an empty
    // `Section` and is not tried again.
    if (!added) return at->second;
    const auto path = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / name;
    std::ifstream in(path, std::ios::binary);
    auto file = onestore::section::ReadOnly::parse(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!file) return at->second;
    const auto pages = file->stored_pages();
    if (!pages) return at->second;
    for (const auto& stored : *pages) {
        at->second.pages.push_back(stored.page);
        for (const auto& object : stored.page.objects)
            if (const auto* outline = std::get_if<Outline>(&object.value))
                collect(outline->paragraphs, canvas::outline::stored_width(*outline) - 27,
                        at->second.texts);
    }
    return at->second;
}

using canvas::bench::engine;

// Times one full pass over every outline of the section per iteration. Reading the file happens in
// `section`, before the timed loop.
void outline_layout(benchmark::State& state, const std::string& name) {
    const auto& held = section(name);
    if (held.pages.empty()) {
        state.SkipWithError("the section does not read");
        return;
    }
    // One untimed pass loads the fonts and fallbacks the section needs.
    for (const auto& page : held.pages)
        for (const auto& object : page.objects)
            if (const auto* outline = std::get_if<Outline>(&object.value))
                benchmark::DoNotOptimize(canvas::outline::outline_layout(
                    *outline, engine(), page.definitions, canvas::outline::stored_width(*outline)));
    // Declared outside the loop because the counters are set from them after it.
    std::size_t paragraphs = 0;
    std::size_t outlines = 0;
    std::size_t markers = 0;
    std::size_t equations = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counters describe one pass and not the sum: three iterations
        // over 10 paragraphs leave 10, not 30.
        paragraphs = 0;
        outlines = 0;
        markers = 0;
        equations = 0;
        for (const auto& page : held.pages) {
            for (const auto& object : page.objects) {
                const auto* outline = std::get_if<Outline>(&object.value);
                if (outline == nullptr) continue;
                // The result lives inside the loop body, so freeing it is part of the measured
                // time as well.
                auto laid = canvas::outline::outline_layout(
                    *outline, engine(), page.definitions, canvas::outline::stored_width(*outline));
                if (!laid) {
                    state.SkipWithError(laid.error().message().c_str());
                    return;
                }
                paragraphs += laid->paragraphs.size();
                for (const auto& paragraph : laid->paragraphs) {
                    markers += paragraph.markers.size();
                    equations += paragraph.equations.size();
                }
                ++outlines;
                benchmark::DoNotOptimize(laid);
            }
        }
    }
    state.counters["outlines"] = static_cast<double>(outlines);
    state.counters["paragraphs"] = static_cast<double>(paragraphs);
    state.counters["markers"] = static_cast<double>(markers);
    state.counters["equations"] = static_cast<double>(equations);
    // The flag multiplies by the iterations and divides by the measured time: 500 paragraphs a
    // pass and 10 passes in 2 s give 2,500 per second.
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(paragraphs), benchmark::Counter::kIsIterationInvariantRate);
}

// The text engine alone over the same text paragraphs, each at the width its outline or column
// leaves a paragraph at level 1.
void text_engine(benchmark::State& state, const std::string& name) {
    const auto& held = section(name);
    if (held.texts.empty()) {
        state.SkipWithError("the section has no text");
        return;
    }
    // The same untimed pass as in `outline_layout`, so that neither side of the comparison pays
    // for first use inside its loop.
    for (const auto& [paragraph, width] : held.texts)
        benchmark::DoNotOptimize(engine().layout_with(paragraph, width, {}));
    for (auto _ : state) {
        for (const auto& [paragraph, width] : held.texts) {
            auto laid = engine().layout_with(paragraph, width, {});
            benchmark::DoNotOptimize(laid);
        }
    }
    state.counters["paragraphs"] = static_cast<double>(held.texts.size());
    state.counters["paragraphs/s"] = benchmark::Counter(
        static_cast<double>(held.texts.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The long outline of every paragraph of the long-text section, laid out once.
struct Long {
    // Copied from the page, so it outlives the page it was read from.
    Outline outline;
    // Stays default-constructed when the layout fails; `keystroke` notices by comparing its block
    // count with the outline's paragraphs.
    canvas::outline::OutlineLayout laid;
    // Indices into `outline.paragraphs`, in rising order. Text inside table cells is not listed,
    // so an index can serve directly as the start of a top-level edit.
    std::vector<std::size_t> texts;  // top-level text paragraphs
};

// Built on the first call and shared by the benchmarks as a constant; one that needs to change the
// layout has to copy it.
const Long& long_outline() {
    static const Long HELD = [] {
        Long out;
        const auto page = onestore::bench::long_text_page();
        // Each outline found overwrites the one before, so the last on the page is the one kept.
        for (const auto& object : page.objects)
            if (const auto* outline = std::get_if<Outline>(&object.value)) out.outline = *outline;
        if (auto laid = canvas::outline::outline_layout(out.outline, engine(), {},
                                                        canvas::outline::stored_width(out.outline)))
            out.laid = std::move(*laid);
        for (std::size_t i = 0; i < out.outline.paragraphs.size(); ++i)
            if (out.outline.paragraphs[i].content.get_if<onestore::page::TextObject>() != nullptr)
                out.texts.push_back(i);
        return out;
    }();
    return HELD;
}

void long_outline_layout(benchmark::State& state) {
    // Building the held outline already lays it out once, outside the timing, which stands in for
    // a warm-up pass.
    const auto& held = long_outline();
    for (auto _ : state) {
        auto laid = canvas::outline::outline_layout(held.outline, engine(), {},
                                                    canvas::outline::stored_width(held.outline));
        if (!laid) {
            state.SkipWithError(laid.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(laid);
    }
    state.counters["paragraphs"] = static_cast<double>(held.outline.paragraphs.size());
}

// First, Middle and Last pick the paragraph that takes one character. Line and Enter both work in
// the middle paragraph and differ in what `typed` does to it.
enum class Keystroke { First, Middle, Last, Line, Enter };

// The paragraph typed in, and what it becomes.
std::vector<onestore::page::PageParagraph> typed(const onestore::page::PageParagraph& p,
                                                 Keystroke key) {
    // Works on a copy, and `text` refers into that copy, so applying the edit below changes
    // `changed` itself. An empty result means the edit was refused; otherwise there is one
    // paragraph, or two for Enter.
    auto changed = p;
    auto& text = std::get<onestore::page::TextObject>(changed.content.value).text;
    // Positions in the text are UTF-16 units, so a letter outside the basic plane counts as two.
    const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text.text));
    const auto format = text.format_at(end);
    std::string added = "x";
    // Makes 97 characters in all, the x and 16 times the six of " wordy".
    if (key == Keystroke::Line)
        for (int k = 0; k < 16; ++k) added += " wordy";
    // Start and end are both `end`, so this is a pure insertion after the last character, in the
    // format found there.
    if (!format ||
        !text.apply({onestore::page::text::Paragraph::create(added, format->get()), end, end}))
        return {};
    if (key != Keystroke::Enter) return {changed};
    // `end` is still the length from before the insertion: a text of 10 units is cut into 0 to 5
    // and 5 to 10. Both slices are taken before `text` is overwritten, since it is the source of
    // each.
    auto head = text.slice(0, end / 2);
    auto tail = text.slice(end / 2, end);
    if (!head || !tail) return {};
    auto second = changed;
    // The second paragraph is a copy, so it and its text object would share the ids of the first.
    // XOR with a nonzero constant always gives a different value.
    second.id.n ^= 0x7E770000u;
    std::get<onestore::page::TextObject>(second.content.value).id.n ^= 0x7E770000u;
    text = std::move(*head);
    std::get<onestore::page::TextObject>(second.content.value).text = std::move(*tail);
    return {changed, second};
}

// One edit and its undoing per iteration, each a relayout and a commit; the figure is per edit.
void keystroke(benchmark::State& state, Keystroke key) {
    const auto& held = long_outline();
    // The edit is placed by paragraph index, so the layout must hold exactly one block for each
    // top-level paragraph. This also catches a layout that failed in `long_outline`.
    if (held.laid.blocks.size() != held.outline.paragraphs.size() || held.texts.empty()) {
        state.SkipWithError("the long outline does not lay out");
        return;
    }
    // Middle, Line and Enter fall through to the last case: of 9 text paragraphs they take the one
    // at index 4.
    const std::size_t i = key == Keystroke::First  ? held.texts.front()
                          : key == Keystroke::Last ? held.texts.back()
                                                   : held.texts[held.texts.size() / 2];
    auto paragraphs = held.outline.paragraphs;
    auto replacement = typed(paragraphs[i], key);
    if (replacement.empty()) {
        state.SkipWithError("the paragraph does not take the edit");
        return;
    }
    std::vector<onestore::page::PageParagraph> original = {paragraphs[i]};
    // The list as it stands after the edit. The undoing step is relaid against this one, because
    // its range counts paragraphs in the edited list.
    auto edited = paragraphs;
    edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(i));
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(i), replacement.begin(),
                  replacement.end());

    // The two edits are inverses. With Enter at index 5, `forth` replaces 5 to 6 by two paragraphs
    // and `back` replaces 5 to 7 by the single original.
    canvas::document::DocumentEdit forth;
    forth.start = i;
    forth.end = i + 1;
    forth.paragraphs = replacement;
    canvas::document::DocumentEdit back;
    back.start = i;
    back.end = i + replacement.size();
    back.paragraphs = original;

    // Empty, like the definitions `long_outline` laid the outline out with, so relaid paragraphs
    // are shaped under the same conditions as the rest.
    const onestore::page::Definitions definitions;
    const auto shape = [&](const onestore::page::PageParagraph& p,
                           const canvas::outline::ListNumber* n, float w,
                           std::span<const float> indents) {
        return canvas::outline::ParagraphLayout::shape(engine(), p, n, w, indents, definitions);
    };
    const float width = canvas::outline::stored_width(held.outline);
    // A copy, because `held` is shared with the other keystroke benchmarks and each commit changes
    // the layout.
    auto layout = held.laid;
    // Relayout works out the new state and commit puts it in place; when the first fails, nothing
    // is committed. `from` must be the list that `layout` currently describes.
    const auto step = [&](const std::vector<onestore::page::PageParagraph>& from,
                          const canvas::document::DocumentEdit& edit) {
        auto relaid = layout.relayout(from, edit, edit.start, edit.end, held.outline.indents, width,
                                      false, shape);
        if (!relaid) return false;
        layout.commit(std::move(*relaid));
        return true;
    };
    for (auto _ : state) {
        // The order matters: `back` only fits the state `forth` leaves. After the pair the layout
        // stands for the original paragraphs again, so every iteration starts from the same text.
        if (!step(paragraphs, forth) || !step(edited, back)) {
            state.SkipWithError("the relayout fails");
            return;
        }
    }
    benchmark::DoNotOptimize(layout);
    // Two edits an iteration as a rate, then inverted to time per edit: 1,000 iterations in 10 ms
    // are 200,000 edits per second, shown as 5 µs.
    state.counters["per_edit"] = benchmark::Counter(
        2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(long_outline_layout)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, first, Keystroke::First)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, middle, Keystroke::Middle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, last, Keystroke::Last)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, adds_a_line, Keystroke::Line)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, enter, Keystroke::Enter)->Unit(benchmark::kMicrosecond);

// The second argument only names the run; the string is the file that `section` looks up. Both
// long-text runs share one parsed copy.
BENCHMARK_CAPTURE(outline_layout, long_text, std::string("long-text.one"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_engine, long_text, std::string("long-text.one"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(outline_layout, tables, std::string("tables.one"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_engine, tables, std::string("tables.one"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

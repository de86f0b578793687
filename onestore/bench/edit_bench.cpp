// One typed character on the largest page of "long-text.one": the rewrite builds its change set,
// the section applies it and refreshes the page's view. Beside it, in the same run, opening that
// view afresh, which the refresh saves every edit from.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "onestore/edit/rewrite.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/stamps.hpp"

namespace {

namespace section = onestore::section;
using onestore::document::Kind;
using onestore::revisions::ExGuid;

const std::filesystem::path FILE =
    std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / "long-text.one";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Target {
    ExGuid space;
    ExGuid text;
};

// The page space with the most elements, and its first body text that takes a rewrite.
std::optional<Target> largest_page(section::Section& s) {
    auto pages = s.pages();
    if (!pages) return std::nullopt;
    std::optional<ExGuid> best;
    std::size_t size = 0;
    for (const auto& entry : *pages) {
        auto live = s.editable(entry.space);
        if (!live || (*live)->page.document.elements.size() <= size) continue;
        best = entry.space;
        size = (*live)->page.document.elements.size();
    }
    if (!best) return std::nullopt;
    auto live = s.editable(*best);
    if (!live) return std::nullopt;
    const auto& view = (*live)->page;
    for (const auto& [id, element] : view.document.elements) {
        const auto* text = element.kind.get<Kind::RichText>();
        if (text == nullptr || text->boilerplate || view.titles.contains(id) ||
            text->text.empty()) {
            continue;
        }
        const std::uint32_t end = text->runs.back().end;
        if (onestore::edit::rewrite(view, id, end, end, "x", false)) return Target{*best, id};
    }
    return std::nullopt;
}

// The section open and its largest page found, or the benchmark skipped with the reason.
struct Opened {
    section::Arena arena;
    std::optional<section::Section> s;
    std::optional<Target> target;
    const onestore::active::ActivePage* view = nullptr;

    explicit Opened(benchmark::State& state) {
        auto opened = section::Section::open(arena, read(FILE));
        if (!opened) {
            state.SkipWithError("long-text.one does not open");
            return;
        }
        s.emplace(std::move(*opened));
        target = largest_page(*s);
        if (!target) {
            state.SkipWithError("no page text takes a rewrite");
            return;
        }
        view = &(*s->editable(target->space))->page;
    }
};

void BM_RewriteOneCharacter(benchmark::State& state) {
    const onestore::create::EditTime clock(133'500'000'000'000'000);
    Opened o(state);
    if (o.view == nullptr) return;
    auto& s = o.s;
    const auto& target = o.target;
    const auto& view = *o.view;
    bool typed = false;
    for (auto _ : state) {
        // Typed, then taken back: the page stays the same size.
        const std::uint32_t end =
            view.document.elements.at(target->text).kind.get<Kind::RichText>()->runs.back().end;
        auto changes = typed ? onestore::edit::rewrite(view, target->text, end - 1, end, "", false)
                             : onestore::edit::rewrite(view, target->text, end, end, "x", false);
        if (!changes) {
            state.SkipWithError("the rewrite was refused");
            return;
        }
        auto applied = s->apply_changes(target->space, {}, std::move(*changes));
        if (!applied) {
            state.SkipWithError("the change was not applied");
            return;
        }
        typed = !typed;
    }
    state.counters["elements"] = static_cast<double>(view.document.elements.size());
}
BENCHMARK(BM_RewriteOneCharacter)->Unit(benchmark::kMicrosecond);

void BM_OpenThePageView(benchmark::State& state) {
    Opened o(state);
    if (o.view == nullptr) return;
    const auto& view = *o.view;
    for (auto _ : state) {
        auto opened = onestore::active::ActivePage::open(view.revision.clone(), view.resolver);
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenThePageView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// One typed character through the operation writer: a `Text` inserting a letter in the middle
// paragraph of a page, then one taking it out again, each through `apply` (author check, clock,
// journal decision, writer, page passes) without the seal. The page is the largest of
// "long-text.one" grown or cut to 99 and to 1,460 top-level paragraphs (the paragraph count of
// `long_text_page()`); the writer's share must not grow with the paragraphs it does not touch.
// Beside it, in the same run: the same edit sealed, and one fsync of a small file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/os/file.hpp"
#include "onestore/bench/real_pages.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"

namespace {

namespace section = onestore::section;
namespace op = onestore::op;
namespace page = onestore::page;
using onestore::revisions::ExGuid;

// 2024-01-01 00:00:00 UTC in 100-ns ticks since 1601.
constexpr std::uint64_t AT = 133'485'408'000'000'000;

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

op::Edit edit_of(const ExGuid& space, std::vector<op::PageOp> ops) {
    op::Edit edit{AT, {}};
    for (auto& each : ops) edit.ops.push_back(op::Op{op::Op::Page{space, std::move(each)}});
    return edit;
}

// A section whose largest page has `count` top-level paragraphs in its first body outline, sealed,
// and the middle one's text.
struct Grown {
    section::Arena arena;
    std::optional<section::Section> s;
    ExGuid space;
    ExGuid text;
    std::size_t paragraphs = 0;
    std::string failure;

    explicit Grown(std::size_t count) {
        auto opened = section::Section::open(
            arena, read(onestore::bench::FIXTURES / "sections" / "long-text.one"));
        if (!opened) {
            failure = "long-text.one does not open";
            return;
        }
        s.emplace(std::move(*opened));
        if (!largest()) return;
        if (!resize(count)) return;
        auto sealed = s->seal_as({});
        if (!sealed) {
            failure = "the grown page does not seal";
            return;
        }
        middle();
    }

    const page::Outline* body(const page::Page& p) {
        for (const auto& object : p.objects)
            if (const auto* o = std::get_if<page::Outline>(&object.value)) return o;
        return nullptr;
    }

    bool largest() {
        auto pages = s->pages();
        if (!pages) return (failure = "no page list", false);
        std::size_t most = 0;
        for (const auto& entry : *pages) {
            auto p = s->page(entry.space);
            if (!p) continue;
            const auto* o = body(*p);
            if (o == nullptr || o->paragraphs.size() <= most) continue;
            most = o->paragraphs.size();
            space = entry.space;
        }
        if (most == 0) return (failure = "no page with body text", false);
        return true;
    }

    // New plain paragraphs after the last top-level one, their texts those of the long page, or
    // the last top-level paragraphs deleted.
    bool resize(std::size_t count) {
        auto p = s->page(space);
        if (!p) return (failure = "the page does not read", false);
        const auto* o = body(*p);
        // Top-level paragraphs by position; each stands for itself and its children.
        std::vector<std::size_t> top;
        for (std::size_t i = 0; i < o->paragraphs.size(); ++i)
            if (!o->paragraphs[i].parent) top.push_back(i);
        std::size_t total = o->paragraphs.size();
        std::vector<op::PageOp> ops;
        if (total > count) {
            for (std::size_t k = top.size(); k-- > 1 && total > count;) {
                const std::size_t end = k + 1 < top.size() ? top[k + 1] : o->paragraphs.size();
                ops.push_back(op::PageOp{op::PageOp::Delete{o->paragraphs[top[k]].id}});
                total -= end - top[k];
            }
        } else {
            std::vector<std::string> texts;
            for (const auto& q : body(onestore::bench::long_page())->paragraphs)
                if (const auto* t = q.content.get_if<page::TextObject>();
                    t != nullptr && !t->date_field && !t->text.text.empty())
                    texts.push_back(t->text.text);
            std::vector<page::PageParagraph> made;
            for (std::size_t i = total; i < count; ++i) {
                auto id = page::text::new_id();
                auto text_id = page::text::new_id();
                if (!id || !text_id) return (failure = "no identities", false);
                page::PageParagraph q;
                q.id = *id;
                q.level = o->paragraphs[top.back()].level;
                q.content.value =
                    page::TextObject{*text_id, std::nullopt,
                                     page::text::Paragraph::create(
                                         texts.empty() ? "line" : texts[i % texts.size()], {}),
                                     {}};
                made.push_back(std::move(q));
            }
            if (!made.empty())
                ops.push_back(op::PageOp{op::PageOp::Insert{o->id, std::nullopt, std::move(made)}});
        }
        if (!ops.empty()) {
            auto applied = op::apply::apply(*s, "Quillmere Bench", edit_of(space, std::move(ops)));
            if (!applied) return (failure = "resizing refused: " + applied.error().to_string(), false);
        }
        return true;
    }

    void middle() {
        auto p = s->page(space);
        if (!p) return (void)(failure = "the grown page does not read");
        const auto* o = body(*p);
        paragraphs = o->paragraphs.size();
        for (std::size_t i = paragraphs / 2; i < paragraphs; ++i) {
            const auto* t = o->paragraphs[i].content.get_if<page::TextObject>();
            if (t == nullptr || t->date_field || t->text.text.empty() ||
                static_cast<unsigned char>(t->text.text.front()) >= 0x80)
                continue;
            text = t->id;
            return;
        }
        failure = "no plain text in the page's second half";
    }
};

// A letter typed at the start of the middle paragraph, then taken out: the page keeps its size.
void typing(benchmark::State& state, bool seal) {
    Grown g(static_cast<std::size_t>(state.range(0)));
    if (!g.failure.empty()) {
        state.SkipWithError(g.failure.c_str());
        return;
    }
    bool typed = false;
    for (auto _ : state) {
        const op::PageOp step{op::PageOp::Text{g.text, {0, typed ? 1U : 0U}, typed ? "" : "x"}};
        auto applied = op::apply::apply(*g.s, "Quillmere Bench", edit_of(g.space, {step}));
        if (!applied) {
            state.SkipWithError(("the keystroke was refused: " + applied.error().to_string()).c_str());
            return;
        }
        if (seal) {
            auto sealed = g.s->seal_as({});
            if (!sealed) {
                state.SkipWithError("the seal failed");
                return;
            }
            benchmark::DoNotOptimize(sealed);
        }
        typed = !typed;
    }
    state.counters["paragraphs"] = static_cast<double>(g.paragraphs);
}

void BM_TypedCharacterThroughTheWriter(benchmark::State& state) { typing(state, false); }
BENCHMARK(BM_TypedCharacterThroughTheWriter)->Arg(99)->Arg(1460)->Unit(benchmark::kMicrosecond);

void BM_TypedCharacterSealed(benchmark::State& state) { typing(state, true); }
BENCHMARK(BM_TypedCharacterSealed)->Arg(99)->Arg(1460)->Unit(benchmark::kMicrosecond);

// One fsync of a 4 KiB write to a file in the temporary folder, for scale.
void BM_OneFsync(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "quillmere-op-apply-bench-fsync";
    std::filesystem::remove(path);
    auto file = base::os::File::create_new(path);
    if (!file) {
        state.SkipWithError("no temporary file");
        return;
    }
    const std::vector<std::uint8_t> block(4096, 0x51);
    for (auto _ : state) {
        auto written = file->write_at(0, block);
        auto flushed = file->flush();
        if (!written || !flushed) {
            state.SkipWithError("the write or fsync failed");
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_OneFsync)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

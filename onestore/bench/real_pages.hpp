#pragma once
// The pages of real sections, read as the benchmarks of the page and edit JSON measure them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace onestore::bench {

inline const std::filesystem::path FIXTURES(QUILLMERE_FIXTURES_DIR);

inline std::vector<std::uint8_t> file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every page of the section at `path` that reads; none when the section does not.
inline std::vector<page::Page> pages_of(const std::filesystem::path& path) {
    std::vector<page::Page> pages;
    const auto image = store::make_image(file(path));
    auto parsed = store::Store::parse(image);
    if (!parsed) return pages;
    auto index = revisions::RevisionIndex::parse(*parsed);
    if (!index) return pages;
    auto document = document::Document::parse(*index);
    if (!document) return pages;
    const auto refs = document->pages();
    if (!refs) return pages;
    for (const auto& [space, element] : *refs) {
        const auto* revision = document->spaces.at(space).active();
        if (revision == nullptr) continue;
        if (auto page = page::Page::from_revision(*revision, element)) pages.push_back(std::move(*page));
    }
    return pages;
}

// Every identity a page's outlines and title carry, with the outlines' own.
inline std::vector<revisions::ExGuid> held_identities(const page::Page& page) {
    std::vector<revisions::ExGuid> out;
    const auto add = [&](const page::Outline& o) {
        out.push_back(o.id);
        const auto held = op::model::identities(o.paragraphs);
        out.insert(out.end(), held.begin(), held.end());
    };
    for (const auto& object : page.objects) {
        if (const auto* title = std::get_if<page::Title>(&object.value)) {
            for (const auto& o : title->outlines) add(o);
        } else if (const auto* o = std::get_if<page::Outline>(&object.value)) {
            add(*o);
        }
    }
    return out;
}

// Every paragraph of the outlines of sections/long-text.one, in page order, in one outline of one
// page, under the title of its first page, with the definitions they name: without them every
// style dangles and a command over the whole page refuses. A page that repeats an identity
// already joined (a page copied from another keeps its paragraphs' identities) comes in as a
// copy with fresh ones, so the joined page holds one object per identity.
inline page::Page long_text_page() {
    const auto pages = pages_of(FIXTURES / "sections" / "long-text.one");
    page::Page joined;
    page::Outline outline;
    std::set<revisions::ExGuid> seen;
    for (const auto& stored : pages) {
        const page::Page* p = &stored;
        std::optional<page::Page> fresh;
        auto ids = held_identities(stored);
        if (std::ranges::any_of(ids, [&](const auto& id) { return seen.contains(id); }) ||
            std::set(ids.begin(), ids.end()).size() != ids.size()) {
            std::vector<revisions::ExGuid> made;
            auto copied = stored.copy_with(made);
            // A page a copy refuses is left out rather than joined twice over.
            if (!copied) continue;
            fresh = std::move(*copied);
            p = &*fresh;
            ids = held_identities(*p);
        }
        seen.insert(ids.begin(), ids.end());
        for (const auto& [id, definition] : p->definitions) joined.definitions.try_emplace(id, definition);
        for (const auto& object : p->objects) {
            if (std::holds_alternative<page::Title>(object.value) && joined.objects.empty()) {
                joined.objects.push_back(object);
            }
            const auto* held = std::get_if<page::Outline>(&object.value);
            if (held == nullptr) continue;
            if (outline.paragraphs.empty()) outline.id = held->id;
            outline.paragraphs.insert(outline.paragraphs.end(), held->paragraphs.begin(),
                                      held->paragraphs.end());
        }
    }
    joined.objects.insert(joined.objects.begin(), page::PageObject{std::move(outline)});
    return joined;
}

// The long text page, read once per program.
inline const page::Page& long_page() {
    static const page::Page page = long_text_page();
    return page;
}

// One deep copy of the long page: what a change to it is measured beside.
inline void page_copy(benchmark::State& state) {
    for (auto _ : state) {
        page::Page copy = long_page();
        benchmark::DoNotOptimize(copy);
    }
}

// The page's compact JSON text; empty when it does not serialize.
inline std::vector<std::uint8_t> text_of(const page::Page& page) {
    std::vector<std::uint8_t> out;
    json::TextWriter writer(out);
    page.serialize(writer);
    return writer.ok() ? out : std::vector<std::uint8_t>{};
}

// The largest page of every real section by the length of its JSON text; with `copyable`, the
// largest that `copy_with` takes (the largest of all may hold what a copy refuses).
inline page::Page largest_of(bool copyable) {
    page::Page best;
    std::size_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURES)) {
        if (entry.path().extension() != ".one") continue;
        for (auto& p : pages_of(entry.path())) {
            const auto n = text_of(p).size();
            if (n <= size) continue;
            std::vector<revisions::ExGuid> ids;
            if (copyable && !p.copy_with(ids)) continue;
            size = n;
            best = std::move(p);
        }
    }
    return best;
}

}  // namespace onestore::bench
